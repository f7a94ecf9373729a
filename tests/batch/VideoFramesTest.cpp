// The frames of a video as images: which frames a selection takes, the
// command line, and extraction of real clips (whole, stopped and resumed,
// cut short, not a video, too large) with the decoder the program uses.
#include "batch/BatchFixtures.h"

#include "annotation/ImageFiles.h"
#include "annotation/ImageHeader.h"
#include "batch/FramesOptions.h"
#include "batch/VideoFrames.h"

#include <QDateTime>
#include <QProcess>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <csignal>
#include <vector>

#include <sys/types.h>

namespace {

// A clip whose frame i is filled with grey level 8 * i, so a written frame
// shows which frame of the video it is. MJPG in AVI is what Debian's OpenCV
// writes without further codecs.
QString writeClip(const QString& path, int frames, double fps = 10.0, cv::Size size = { 64, 48 })
{
    cv::VideoWriter writer(path.toStdString(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps, size);
    EXPECT_TRUE(writer.isOpened()) << path.toStdString();
    // Grey stops at 255 because 8 * 32 = 256, so frames from 32 on all look alike; the tests that
    // check grey only do so on frames below 32.
    for (int i = 0; i < frames; ++i)
        writer.write(cv::Mat(size, CV_8UC3, cv::Scalar::all(std::min(255, 8 * i))));
    // release() closes the file, so the whole clip is on disk before any extraction reads it.
    writer.release();
    return path;
}

// Applies frameSelected to each index from 0 to count - 1 and keeps the ones it accepts, giving
// the list that the table compares against.
std::vector<qint64> selectedFrames(const FrameSelection& selection, double fps, qint64 count)
{
    std::vector<qint64> frames;
    for (qint64 i = 0; i < count; ++i) {
        if (frameSelected(selection, fps, i))
            frames.push_back(i);
    }
    return frames;
}

// Takes every n-th frame with no time window; start and end keep their defaults.
FrameSelection every(int n)
{
    FrameSelection selection;
    selection.every = n;
    return selection;
}

// Selects by rate: fps frames per second of video time, between start and an optional end, both in
// seconds.
FrameSelection perSecond(double fps, double start = 0.0, std::optional<double> end = std::nullopt)
{
    FrameSelection selection;
    selection.fps = fps;
    selection.start = start;
    selection.end = end;
    return selection;
}

// A time window in seconds that takes every n-th frame; an end of nullopt runs to the last frame.
FrameSelection range(double start, std::optional<double> end, int n = 1)
{
    FrameSelection selection;
    selection.every = n;
    selection.start = start;
    selection.end = end;
    return selection;
}

// Only .jpg files, sorted by name, so .partial files and the marker are left out; the zero-padded
// frame numbers make name order the same as frame order.
QStringList frameFiles(const QString& folder)
{
    return QDir(folder).entryList({ "*.jpg" }, QDir::Files, QDir::Name);
}

// Mean grey of the image read as a single channel, or -1 when it cannot be read, so a negative
// value marks a missing or broken frame.
double greyOf(const QString& path)
{
    const cv::Mat image = cv::imread(path.toStdString(), cv::IMREAD_GRAYSCALE);
    return image.empty() ? -1.0 : cv::mean(image)[0];
}

} // namespace

TEST(VideoFrameSelection, TakesTheFramesTheOptionsName)
{
    // Each case gives a selection, the video's frame rate and length, and the frame indices
    // expected. Per-second cases take the first frame at or after each tick: at 25 frames/s, ticks
    // of 0.1 s fall at frames 2.5, 5, 7.5 and 10, giving 3, 5, 8, 10. At 30000/1001 frames/s, 1 s
    // and 2 s fall at frames 29.97 and 59.94, giving 30 and 60, and 3 s is the excluded end.
    const struct {
        const char* name;
        FrameSelection selection;
        double videoFps;
        qint64 frames;
        std::vector<qint64> expected;
    } cases[] = {
        { "all", every(1), 10.0, 5, { 0, 1, 2, 3, 4 } },
        { "every 3", every(3), 10.0, 10, { 0, 3, 6, 9 } },
        { "5 of 10 per second", perSecond(5.0), 10.0, 10, { 0, 2, 4, 6, 8 } },
        { "10 of 25 per second", perSecond(10.0), 25.0, 11, { 0, 3, 5, 8, 10 } },
        { "more per second than the video has", perSecond(60.0), 25.0, 4, { 0, 1, 2, 3 } },
        // Frame 5 lies exactly at 0.5 s and is in; frame 10 at 1.0 s is out.
        { "start and end", range(0.5, 1.0), 10.0, 20, { 5, 6, 7, 8, 9 } },
        { "every 2 counted from the start", range(0.3, std::nullopt, 2), 10.0, 9, { 3, 5, 7 } },
        { "start between frames", range(0.25, 0.5), 10.0, 10, { 3, 4 } },
        { "per second from a start", perSecond(2.0, 1.0, 2.0), 10.0, 30, { 10, 15 } },
        { "29.97 frames/s, 1 per second", perSecond(1.0, 0.0, 3.0), 30000.0 / 1001.0, 100, { 0, 30, 60 } },
    };
    // Windows take the first frame at or after the start and leave out the end. At 10 frames/s,
    // 0.25 s is frame 2.5, so frames 3 and 4 are taken and frame 5 at 0.5 s is not. With every 2
    // from 0.3 s, the count starts at frame 3, giving 3, 5, 7 rather than even frames.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(selectedFrames(c.selection, c.videoFps, c.frames), c.expected);
        // The count must match the per-frame test, because both are checked against the same
        // expected list.
        EXPECT_EQ(selectedFrameCount(c.selection, c.videoFps, c.frames), static_cast<qint64>(c.expected.size()));
    }
}

TEST(VideoFrameSelection, NamesNeverShareAnAnnotationFileAndSortInFrameOrder)
{
    // Dots in the base name become underscores and the extension is dropped, so
    // match.2024.final.mkv gives match_2024_final.
    EXPECT_EQ(videoFrameStem("/v/clip.mp4"), "clip");
    EXPECT_EQ(videoFrameStem("/v/match.2024.final.mkv"), "match_2024_final");
    // Frame numbers are padded to six digits and grow past six when needed, so 42 gives f000042
    // and 1234567 keeps all seven digits.
    EXPECT_EQ(videoFrameName("clip", 42), "clip_f000042.jpg");
    EXPECT_EQ(videoFrameName("clip", 1234567), "clip_f1234567.jpg");
    // The frames folder sits beside the video and is named after the stem with _frames added.
    EXPECT_EQ(videoFramesFolder("/v/match.2024.mkv"), "/v/match_2024_frames");
    // Two frames of a dotted video name keep annotation files of their own.
    const QString stem = videoFrameStem("/v/match.2024.mkv");
    EXPECT_NE(annotationFilePath("/v/" + videoFrameName(stem, 1)), annotationFilePath("/v/" + videoFrameName(stem, 2)));
}

TEST(FramesCommandLine, ReadsTimesAndRefusesWhatCannotBeMeant)
{
    // A time is seconds, M:SS or H:MM:SS, with a fraction allowed only on the last field:
    // 1:02:03.5 is 3600 + 120 + 3.5 = 3723.5. An empty or negative value, a seconds field of 75,
    // four fields, a fraction before a colon and "inf" all give nullopt.
    const struct {
        const char* text;
        std::optional<double> seconds;
    } times[] = { { "12", 12.0 }, { "12.5", 12.5 }, { "1:05", 65.0 }, { "1:02:03.5", 3723.5 }, { "0:00", 0.0 },
        { "", std::nullopt }, { "-3", std::nullopt }, { "1:75", std::nullopt }, { "a", std::nullopt },
        { "1:2:3:4", std::nullopt }, { "1.5:00", std::nullopt }, { "inf", std::nullopt } };
    for (const auto& t : times) {
        SCOPED_TRACE(t.text);
        EXPECT_EQ(parseVideoTime(t.text), t.seconds);
    }

    // A full command line with the program name first; --start 1:00 ends up as 60 seconds in the
    // selection.
    const FramesOptions good
        = parseFramesOptions({ "lumitag frames", "v.mp4", "--out", "dir", "--fps", "2.5", "--start", "1:00" });
    EXPECT_TRUE(good.error.isEmpty()) << good.error.toStdString();
    EXPECT_EQ(good.video, "v.mp4");
    EXPECT_EQ(good.outDir, "dir");
    EXPECT_EQ(good.selection.fps, 2.5);
    EXPECT_EQ(good.selection.start, 60.0);

    // Each wrong command line must give an error containing the listed text, which names the
    // option at fault or the reason, so a reworded message must keep it.
    const struct {
        QStringList arguments;
        const char* error;
    } wrong[] = {
        { { "v.mp4" }, "--out" },
        { { "--out", "d" }, "Name the video file" },
        { { "a.mp4", "b.mp4", "--out", "d" }, "Name one video file" },
        { { "v.mp4", "--out", "d", "--every", "0" }, "--every takes" },
        { { "v.mp4", "--out", "d", "--every", "2", "--fps", "5" }, "give one of them" },
        { { "v.mp4", "--out", "d", "--fps", "0" }, "--fps takes" },
        { { "v.mp4", "--out", "d", "--start", "5", "--end", "5" }, "--end must lie after --start" },
        { { "v.mp4", "--out", "d", "--end", "x" }, "--end takes a time" },
        { { "v.mp4", "--out", "d", "--max-megapixels", "0" }, "--max-megapixels takes" },
        { { "v.mp4", "--out", "d", "--frobnicate" }, "frobnicate" },
    };
    for (const auto& w : wrong) {
        SCOPED_TRACE(w.arguments.join(' ').toStdString());
        // Each case gets the program name in front, in the same shape as the good command line
        // above.
        const FramesOptions options = parseFramesOptions(QStringList { "lumitag frames" } + w.arguments);
        EXPECT_TRUE(options.error.contains(w.error)) << options.error.toStdString();
    }
}

// Fixture with a scratch folder. request() builds an extraction of one video into the folder's
// "frames" unless another output is named, with the pixel budget of the default megapixel limit.
class VideoFrames : public ::testing::Test {
protected:
    BatchFolder folder;

    FramesRequest request(const QString& video, const QString& out = QString())
    {
        FramesRequest r;
        r.video = video;
        r.outDir = out.isEmpty() ? folder.path("frames") : out;
        r.pixelBudget = pixelBudget(kDefaultMaxImageMegapixels);
        return r;
    }
};

TEST_F(VideoFrames, WritesEveryFrameInOrderAsWholeImages)
{
    const QString clip = writeClip(folder.path("my.clip.avi"), 30);
    // Default selection: all 30 frames are to be written and are written, and none were already
    // there.
    const FramesSummary summary = extractFrames(request(clip));

    ASSERT_TRUE(summary.complete()) << summary.error.toStdString();
    EXPECT_EQ(summary.info.frameCount, 30);
    EXPECT_EQ(summary.toWrite, 30);
    EXPECT_EQ(summary.written, 30);
    EXPECT_EQ(summary.existing, 0);
    const QStringList files = frameFiles(folder.path("frames"));
    ASSERT_EQ(files.size(), 30);
    EXPECT_EQ(files.first(), "my_clip_f000000.jpg");
    EXPECT_EQ(files.last(), "my_clip_f000029.jpg");
    // firstFrame holds the full path of frame 0's file.
    EXPECT_EQ(summary.firstFrame, folder.path("frames/my_clip_f000000.jpg"));
    // Each file holds the frame its number names (grey 8 * i, JPEG rounding aside).
    for (const int i : { 0, 7, 29 })
        EXPECT_NEAR(greyOf(folder.path("frames/" + videoFrameName("my_clip", i))), 8.0 * i, 3.0) << i;
    // Nothing but the frames: no marker, no partial file.
    EXPECT_EQ(folderEntries(folder.path("frames")).size(), 30);
}

TEST_F(VideoFrames, TheSelectionDecidesWhichFramesAreWritten)
{
    const QString clip = writeClip(folder.path("clip.avi"), 30);
    FramesRequest r = request(clip);
    // range(1.0, 2.0, 3) at 10 frames/s covers frames 10 to 19 and takes every third frame counted
    // from 10: 10, 13, 16, 19.
    r.selection = range(1.0, 2.0, 3);
    const FramesSummary summary = extractFrames(r);
    ASSERT_TRUE(summary.complete()) << summary.error.toStdString();
    EXPECT_EQ(frameFiles(r.outDir),
        QStringList({ "clip_f000010.jpg", "clip_f000013.jpg", "clip_f000016.jpg", "clip_f000019.jpg" }));
    EXPECT_EQ(summary.toWrite, 4);
    // The decoder stops at the end of the range, not at the end of the video.
    EXPECT_EQ(summary.decoded, 21);
    EXPECT_NEAR(greyOf(r.outDir + "/clip_f000013.jpg"), 8.0 * 13, 3.0);
}

TEST_F(VideoFrames, AStoppedExtractionResumesWithoutWritingAFrameTwice)
{
    const QString clip = writeClip(folder.path("clip.avi"), 20);
    const FramesRequest r = request(clip);
    // The marker path depends on the output folder and the stem "clip"; whether it exists tells a
    // stopped run from a finished one.
    const QString marker = incompleteMarkerPath(r.outDir, "clip");

    int frames = 0;
    // The stop check counts its calls and returns true on the sixth, so the run ends with six
    // frames written (0 to 5) and is interrupted, not complete.
    const FramesSummary first = extractFrames(r, [&frames] { return ++frames == 6; });
    EXPECT_TRUE(first.interrupted);
    EXPECT_FALSE(first.complete());
    EXPECT_EQ(first.written, 6);
    EXPECT_TRUE(QFileInfo::exists(marker)) << "a stopped extraction says it is incomplete";
    ASSERT_EQ(frameFiles(r.outDir).size(), 6);

    // What a killed run may leave: a partial file, and a frame cut short.
    const QString cut = r.outDir + "/clip_f000005.jpg";
    const QByteArray whole = readBytes(cut);
    // Halving frame 5 leaves a file that exists but is not a whole JPEG; the resumed run must
    // notice this instead of counting the frame as already there.
    folder.writeBytes("frames/clip_f000005.jpg", whole.left(whole.size() / 2));
    folder.writeBytes("frames/clip_f000006.jpg.partial", "half a frame");
    // Frame 2's modification time is kept to show that whole frames are not rewritten on resume.
    const QDateTime kept = QFileInfo(r.outDir + "/clip_f000002.jpg").lastModified();

    std::vector<QString> writtenNow;
    // No stop check is given; the third argument reports each frame, with written true for frames
    // this run wrote, so writtenNow lists them in order.
    const FramesSummary second = extractFrames(r, {}, [&writtenNow](const QString& path, bool written, const auto&) {
        if (written)
            writtenNow.push_back(QFileInfo(path).fileName());
    });
    ASSERT_TRUE(second.complete()) << second.error.toStdString();
    // The 5 existing frames are 0 to 4, and the cut frame 5 is not among them; the 15 written are
    // 5 to 19, making 20 in all.
    EXPECT_EQ(second.existing, 5);
    EXPECT_EQ(second.written, 15);
    ASSERT_FALSE(writtenNow.empty());
    EXPECT_EQ(writtenNow.front(), "clip_f000005.jpg") << "the cut frame is written again";
    EXPECT_EQ(QFileInfo(r.outDir + "/clip_f000002.jpg").lastModified(), kept);
    EXPECT_NEAR(greyOf(cut), 8.0 * 5, 3.0);
    EXPECT_FALSE(QFileInfo::exists(marker));
    // 20 entries means both the .partial leftover and the marker are gone.
    EXPECT_EQ(folderEntries(r.outDir).size(), 20) << folderEntries(r.outDir).join(' ').toStdString();
}

TEST_F(VideoFrames, BadInputIsSaidAndNothingIsPresentedAsComplete)
{
    // cut.avi holds only the first half of clip.avi's bytes.
    const QString clip = writeClip(folder.path("clip.avi"), 30);
    const QByteArray bytes = readBytes(clip);
    folder.writeBytes("cut.avi", bytes.left(bytes.size() / 2));
    folder.writeBytes("notes.mp4", "this is a text file, not a video\n");
    {
        // A writer opened and closed in its own scope, with nothing written, leaves a video file
        // with no frames.
        cv::VideoWriter empty(folder.path("empty.avi").toStdString(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10.0,
            cv::Size(64, 48));
    }

    // A budget of 0 still lets cut.avi write frames, so 0 sets no limit here. 64 * 48 - 1 = 3071
    // pixels is one below the clip's 3072, and the message shows it as 0.00307 megapixels. Input
    // failures are refused before any output; cut.avi fails part way through.
    const struct {
        const char* video;
        qint64 budget;
        FramesFailure failure;
        const char* message;
    } cases[] = {
        { "notes.mp4", 0, FramesFailure::Input, "cannot be read as a video" },
        { "missing.mp4", 0, FramesFailure::Input, "cannot be read as a video" },
        { "empty.avi", 0, FramesFailure::Input, "holds no frames" },
        { "clip.avi", 64 * 48 - 1, FramesFailure::Input, "64 x 48 pixels, more than the limit of 0.00307 megapixels" },
        { "cut.avi", 0, FramesFailure::Partial, "cut short" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.video);
        // Each video gets its own output folder, so a folder made by one case cannot affect the
        // check of another.
        FramesRequest r = request(folder.path(c.video), folder.path(QString("out-%1").arg(c.video)));
        r.pixelBudget = c.budget;
        const FramesSummary summary = extractFrames(r);
        EXPECT_EQ(summary.failure, c.failure);
        EXPECT_FALSE(summary.complete());
        EXPECT_TRUE(summary.error.contains(c.message)) << summary.error.toStdString();
        // The error must name the video as well as the reason.
        EXPECT_TRUE(summary.error.contains(c.video)) << summary.error.toStdString();
        if (c.failure == FramesFailure::Input) {
            EXPECT_FALSE(QFileInfo::exists(r.outDir)) << "nothing is made for input that cannot be extracted";
            continue;
        }
        // Part of the frames: each whole, and the marker says the rest is missing.
        EXPECT_TRUE(QFileInfo::exists(incompleteMarkerPath(r.outDir, "cut")));
        const QStringList files = frameFiles(r.outDir);
        EXPECT_GT(files.size(), 0);
        EXPECT_LT(files.size(), 30);
        // greyOf is -1 for an unreadable file, so a value of at least 0 means every file written
        // from the cut clip decodes.
        for (const QString& file : files)
            EXPECT_GE(greyOf(r.outDir + "/" + file), 0.0) << file.toStdString();
        EXPECT_TRUE(QDir(r.outDir).entryList({ "*.partial" }, QDir::Files).isEmpty());
    }
}

namespace {

// exitCode stays -1 for a process that did not exit normally.
struct FramesRun {
    int exitCode = -1;
    QString out;
    QString err;
};

FramesRun runFrames(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(LUMITAG_EXECUTABLE), QStringList { "frames" } + arguments);
    // Waits up to 60 s; both output streams are read only after the process has ended.
    EXPECT_TRUE(process.waitForFinished(60000));
    // A crash or kill gives -1 instead of the exit code the process object reports.
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromLocal8Bit(process.readAllStandardOutput()),
        QString::fromLocal8Bit(process.readAllStandardError()) };
}

} // namespace

// The command's exit codes follow the batch command's: 0 done, 1 part way,
// 2 for a command line or input that cannot be used.
TEST_F(VideoFrames, TheCommandExitsWithTheBatchCodes)
{
    // 40 frames at 10 frames/s, so the clip is 4 s long.
    const QString clip = writeClip(folder.path("clip.avi"), 40);
    const QByteArray bytes = readBytes(clip);
    folder.writeBytes("cut.avi", bytes.left(bytes.size() / 2));
    folder.writeBytes("notes.mp4", "not a video\n");

    // The first two cases run the same command into the same folder: every 4th of 40 frames is 10
    // frames, written the first time and found there the second, both with exit 0. --start 4 at 10
    // frames/s is frame 40, past the last frame 39, so no frame is in range and the exit is 2.
    const struct {
        QStringList arguments;
        int exitCode;
        const char* text;
    } cases[] = {
        { { clip, "--out", folder.path("a"), "--every", "4" }, 0, "Written:              10" },
        { { clip, "--out", folder.path("a"), "--every", "4" }, 0, "Already there:        10 (skipped)" },
        { { folder.path("cut.avi"), "--out", folder.path("b") }, 1, "cut short" },
        { { folder.path("notes.mp4"), "--out", folder.path("c") }, 2, "cannot be read as a video" },
        { { clip, "--out", folder.path("d"), "--start", "4" }, 2, "no frame of its 40 frames lies in the range" },
        { { clip }, 2, "--out" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const FramesRun run = runFrames(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        // A message may go to either stream, so a case passes if either one holds the text.
        EXPECT_TRUE(run.out.contains(c.text) || run.err.contains(c.text))
            << run.out.toStdString() << run.err.toStdString();
    }
    EXPECT_EQ(frameFiles(folder.path("a")).size(), 10);
    // value(1) is the second file; with --every 4 the files are frames 0, 4, 8 and so on.
    EXPECT_EQ(frameFiles(folder.path("a")).value(1), "clip_f000004.jpg");
}
