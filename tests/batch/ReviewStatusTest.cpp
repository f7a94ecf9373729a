// `lumitag status`: the states and figures of a folder of images, the cache
// that follows file changes, and the command line.
#include "support/ScratchFolder.h"

#include "annotation/FileWrite.h"
#include "annotation/ReviewLog.h"
#include "batch/StatusCommand.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace {

// Six images in one scratch folder, annotation files for b, c, d and the frame pair, and a review
// log marking d and the frames; each test collects a report whose cache lives in a second scratch
// folder.
class ReviewStatusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each image is an 8 by 8 picture of one grey; the tests use only their names.
        for (const char* image : { "a.jpg", "b.jpg", "c.jpg", "d.jpg", "frame.0001.png", "frame.0002.png" })
            ASSERT_TRUE(
                cv::imwrite(images_.filePath(image).toStdString(), cv::Mat(8, 8, CV_8UC3, cv::Scalar(9, 9, 9))));
        // b: two model-made boxes; c: made by hand (a click's 0, a number key's 1.0);
        // d and the frames: one model box each, reviewed below.
        write("b.anns.json",
            R"([{"bbox":[0.2,0.2,0.1,0.1],"classes":[{"name":"car","conf":0.35}]},)"
            R"({"bbox":[0.6,0.6,0.1,0.1],"classes":[{"name":"person","conf":0.9}]}])");
        write("c.anns.json",
            R"([{"bbox":[0.2,0.2,0.1,0.1],"classes":[{"name":"car","conf":0.0}]},)"
            R"({"bbox":[0.6,0.6,0.1,0.1],"classes":[{"name":"car","conf":1.0}]}])");
        write("d.anns.json", R"([{"bbox":[0.5,0.5,0.1,0.1],"classes":[{"name":"person","conf":0.6}]}])");
        // One file, frame.anns.json, serves both frame.0001.png and frame.0002.png.
        write("frame.anns.json", R"([{"bbox":[0.5,0.5,0.1,0.1],"classes":[{"name":"person","conf":0.2}]}])");
        ReviewLog log(images_.path());
        ASSERT_TRUE(log.load().ok());
        // The log is loaded before marking, and the annotation files already exist when they are
        // marked.
        ASSERT_TRUE(log.markReviewed("d.anns.json").ok());
        ASSERT_TRUE(log.markReviewed("frame.anns.json").ok());
    }

    // With settled false the file keeps the current modification time, so the status collection
    // treats it as just written and does not cache its figures.
    void write(const QString& name, const QByteArray& text, bool settled = true)
    {
        const QString file = images_.filePath(name);
        ASSERT_TRUE(writeFileAtomically(file, text, FileMode::Binary).ok);
        if (settled) {
            // Written a minute ago: old enough for the comparison by size and time.
            QFile handle(file);
            ASSERT_TRUE(handle.open(QIODevice::ReadWrite));
            ASSERT_TRUE(
                handle.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60), QFileDevice::FileModificationTime));
        }
    }

    // Collects over the image folder with the cache in cache_, so calls within one test share the
    // cache.
    ReviewStatusReport collect() const
    {
        ReviewStatusOptions options;
        options.paths = QStringList { images_.path() };
        options.cacheFolder = cache_.path();
        return collectReviewStatus(options);
    }

    // Finds a row by the image's file name; a missing row fails the test and returns
    // NoAnnotationFile only so the test can go on.
    static ReviewState stateOf(const ReviewStatusReport& report, const QString& fileName)
    {
        for (const ImageReviewRow& row : report.rows)
            if (QFileInfo(row.image).fileName() == fileName)
                return row.state;
        ADD_FAILURE() << "no row for " << fileName.toStdString();
        return ReviewState::NoAnnotationFile;
    }

    // Both folders are removed when the fixture is destroyed.
    QTemporaryDir images_ { scratchFolderTemplate() };
    QTemporaryDir cache_ { scratchFolderTemplate() };
};

TEST_F(ReviewStatusTest, StatesCountsAndTheMostDoubtful)
{
    const ReviewStatusReport report = collect();
    ASSERT_TRUE(report.error.isEmpty()) << report.error.toStdString();
    EXPECT_TRUE(report.problems.isEmpty());
    // One row per image, a included though it has no annotation file.
    ASSERT_EQ(report.rows.size(), 6);
    EXPECT_EQ(stateOf(report, "a.jpg"), ReviewState::NoAnnotationFile);
    EXPECT_EQ(stateOf(report, "b.jpg"), ReviewState::Annotated);
    EXPECT_EQ(stateOf(report, "c.jpg"), ReviewState::Annotated);
    EXPECT_EQ(stateOf(report, "d.jpg"), ReviewState::Reviewed);
    // Frames that share an annotation file share its state.
    EXPECT_EQ(stateOf(report, "frame.0001.png"), ReviewState::Reviewed);
    EXPECT_EQ(stateOf(report, "frame.0002.png"), ReviewState::Reviewed);

    const nlohmann::json json = nlohmann::json::parse(statusJson(report, 5).toStdString());
    EXPECT_EQ(json["images"], 6);
    EXPECT_EQ(json["no_annotation_file"], 1);
    // b and c are the two not reviewed; d and the two frames make the three reviewed.
    EXPECT_EQ(json["not_reviewed"], 2);
    // c holds only a person's entries (0 for a click, 1.0 for a number key).
    EXPECT_EQ(json["not_reviewed_with_model_entries"], 1);
    EXPECT_EQ(json["reviewed"], 3);
    // car 3 is b's one box plus c's two; person 4 is b's, d's, and the shared frame box counted
    // once for each of the two frames.
    EXPECT_EQ(json["classes"]["car"], 3);
    EXPECT_EQ(json["classes"]["person"], 4);
    // Reviewed images are no longer doubtful; b's lowest is its car at 0.35.
    ASSERT_EQ(json["doubtful"].size(), 1u);
    EXPECT_TRUE(QString::fromStdString(json["doubtful"][0]["image"]).endsWith("b.jpg"));
    EXPECT_FLOAT_EQ(json["doubtful"][0]["lowest_confidence"].get<float>(), 0.35f);

    const QString text = statusText(report, 0);
    EXPECT_TRUE(text.contains("Reviewed 3 of 6")) << text.toStdString();
}

TEST_F(ReviewStatusTest, ASecondRunReadsOnlyWhatChanged)
{
    const ReviewStatusReport cold = collect();
    // Four annotation files are read (b, c, d, frame); a has none to read.
    EXPECT_EQ(cold.filesRead, 4);
    EXPECT_EQ(cold.filesFromCache, 0);
    const ReviewStatusReport warm = collect();
    EXPECT_EQ(warm.filesRead, 0);
    EXPECT_EQ(warm.filesFromCache, 4);

    // The batch re-annotates d: new figures, and no longer reviewed.
    write("d.anns.json", R"([{"bbox":[0.5,0.5,0.1,0.1],"classes":[{"name":"dog","conf":0.5}]}])");
    // The new d file is found changed by size and time; only it is read again, the other three
    // come from the cache.
    const ReviewStatusReport changed = collect();
    EXPECT_EQ(changed.filesRead, 1);
    EXPECT_EQ(changed.filesFromCache, 3);
    EXPECT_EQ(stateOf(changed, "d.jpg"), ReviewState::Annotated);
    const nlohmann::json json = nlohmann::json::parse(statusJson(changed, 0).toStdString());
    EXPECT_EQ(json["classes"]["dog"], 1);
    // Only the two frames remain reviewed.
    EXPECT_EQ(json["reviewed"], 2);

    // A damaged cache is only a slower run.
    for (const QString& name : QDir(cache_.path()).entryList(QDir::Files))
        ASSERT_TRUE(writeFileAtomically(QDir(cache_.path()).filePath(name), "{\"version\":1,", FileMode::Binary).ok);
    const ReviewStatusReport afterDamage = collect();
    EXPECT_EQ(afterDamage.filesRead, 4);
    EXPECT_EQ(stateOf(afterDamage, "b.jpg"), ReviewState::Annotated);
}

// A file written a moment ago is read like any other, but its figures are not
// kept: it may change again within the same file time.
TEST_F(ReviewStatusTest, AFileWrittenJustNowIsReadButNotCached)
{
    write("b.anns.json", R"([{"bbox":[0.2,0.2,0.1,0.1],"classes":[{"name":"car","conf":0.5}]}])", false);
    const ReviewStatusReport first = collect();
    EXPECT_TRUE(first.problems.isEmpty()) << first.problems.join("\n").toStdString();
    // Nothing is cached yet, so all four files are read.
    EXPECT_EQ(first.filesRead, 4);
    const ReviewStatusReport second = collect();
    EXPECT_TRUE(second.problems.isEmpty());
    // Only b is read again, since its figures were not kept; the other three come from the cache.
    EXPECT_EQ(second.filesRead, 1);
    EXPECT_EQ(second.filesFromCache, 3);
    EXPECT_EQ(stateOf(second, "b.jpg"), ReviewState::Annotated);
}

TEST_F(ReviewStatusTest, AnUnreadableAnnotationFileIsNamed)
{
    // Cut-off JSON that cannot be parsed.
    write("b.anns.json", "[{");
    const ReviewStatusReport report = collect();
    ASSERT_EQ(report.problems.size(), 1);
    EXPECT_TRUE(report.problems.first().contains("b.anns.json")) << report.problems.first().toStdString();
    // The image still counts as having annotations, and its file is named once under problems and
    // in the text report.
    EXPECT_EQ(stateOf(report, "b.jpg"), ReviewState::Annotated);
    EXPECT_TRUE(statusText(report, 0).contains("Unreadable annotation files:"));
}

// Each case gives the arguments after the program name, whether they parse, and the json, doubtful
// and recursive values checked only when they do.
TEST(StatusCommandLineTest, ArgumentsAndTheirErrors)
{
    struct Case {
        QStringList arguments;
        bool ok;
        bool json;
        int doubtful;
        bool recursive;
    };
    // No folder is an error, and --doubtful must be a whole number above 0 that fits in an int; an
    // unknown option is refused.
    const std::vector<Case> cases {
        { { "folder" }, true, false, 0, false },
        { { "-r", "--json", "--doubtful", "20", "a", "b" }, true, true, 20, true },
        { {}, false, false, 0, false },
        { { "--doubtful", "0", "a" }, false, false, 0, false },
        { { "--doubtful", "many", "a" }, false, false, 0, false },
        { { "--doubtful", "99999999999", "a" }, false, false, 0, false },
        { { "--frobnicate", "a" }, false, false, 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // The first entry stands for the program name, ahead of the arguments.
        const StatusCommandLine line = parseStatusCommandLine(QStringList { "lumitag status" } + c.arguments);
        EXPECT_EQ(line.error.isEmpty(), c.ok) << line.error.toStdString();
        if (!c.ok)
            continue;
        EXPECT_EQ(line.json, c.json);
        EXPECT_EQ(line.doubtful, c.doubtful);
        EXPECT_EQ(line.options.recursive, c.recursive);
    }
}

} // namespace
