/*
 * Tests ImageStream together with the free functions it relies on: decodeImageBytes, naturalSort,
 * listImageFiles and loadImageFile. The main test is table-driven. Each case fills a fresh
 * temporary Folder with tiny PNGs, runs its Steps in order against a new stream, checking each
 * step's boolean result, and then compares the stream's list, index, path and image with Expected.
 * The other tests each build their own folder and cover one topic: switching folders, relative
 * paths, the debug line on a failed load, the file watcher, sorting under several locales,
 * listing, and truncated JPEG or PNG data.
 */
#include "annotation/ImageStream.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <opencv2/imgcodecs.hpp>

#include <functional>
#include <vector>

using Vantor::ImageStream;

namespace {

// A tiny PNG whose single colour tells the images apart.
void writeImage(const QString& path, int shade)
{
    // Channel 0 of the BGR pixel carries the shade, so a later read of blue at (0,0) names the
    // file. For example, shade 10 gives (10, 245, 17). The matrix is 4 rows by 6 columns, which is
    // cv::Size(6, 4).
    const cv::Mat image(4, 6, CV_8UC3, cv::Scalar(shade, 255 - shade, 17));
    std::vector<uchar> bytes;
    // ASSERT inside a void helper returns only from the helper. The failure is still recorded, but
    // the calling test carries on.
    ASSERT_TRUE(cv::imencode(".png", image, bytes));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Collects the debug lines written while it lives.
class DebugLines {
public:
    // The handler is a plain function pointer and can hold no state, so lines go into a
    // function-local static list. The previous handler is put back on destruction. Messages are
    // collected and not forwarded while this object lives.
    DebugLines() { previous_ = qInstallMessageHandler(&DebugLines::handle); }
    ~DebugLines() { qInstallMessageHandler(previous_); }
    static QStringList& lines()
    {
        // This list outlives every DebugLines object and every test, so users clear it before they
        // rely on it.
        static QStringList collected;
        return collected;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text) { lines().append(text); }
    QtMessageHandler previous_ = nullptr;
};

struct Folder {
    // QTemporaryDir deletes the folder and its files when the Folder is destroyed, which happens
    // at the end of each case or test.
    QTemporaryDir root;
    QString path(const QString& name) const { return root.path() + "/" + name; }
};

struct Step {
    // What the step does with the stream and the folder; its result is
    // compared with `result`.
    std::function<bool(ImageStream&, Folder&)> run;
    // Most steps expect success; refused loads and selections pass false.
    bool result = true;
};

struct Expected {
    QStringList fileNames;
    int currentIndex = 0;
    QString currentPathName; // file name of currentPath, relative to the folder
    // Defaults to true. Failure cases set it to false, because a failed load leaves the image
    // empty even though the earlier path is kept.
    bool imageLoaded = true;
    // The default of -1 skips the pixel check.
    int shade = -1; // blue value of the current image when >= 0
};

struct StreamCase {
    const char* name;
    // A shade of -1 writes non-decodable bytes and -2 writes an empty file (see the loop below);
    // any other value writes a real PNG.
    std::vector<std::pair<QString, int>> files; // name, shade
    std::vector<Step> steps;
    Expected expected;
};

Step load(const QString& name, bool result = true)
{
    // Paths are absolute inside the case's folder, so currentPath can be compared with
    // folder.path(name).
    return { [name](ImageStream& stream, Folder& folder) { return stream.loadImage(folder.path(name)); }, result };
}

Step select(int index, bool result = true)
{
    return { [index](ImageStream& stream, Folder&) { return stream.selectIndex(index); }, result };
}

Step addFile(const QString& name, int shade)
{
    // The step always reports true; a failed write surfaces through the ASSERT inside writeImage
    // instead.
    return { [name, shade](ImageStream&, Folder& folder) {
                writeImage(folder.path(name), shade);
                return true;
            },
        true };
}

// The watcher's notice, as the editor panel forwards it.
Step folderChanged()
{
    // Passing the stream's own directory imitates the watcher's signal without waiting on real
    // file-system events.
    return { [](ImageStream& stream, Folder&) {
                stream.handleDirectoryChanged(stream.directory());
                return true;
            },
        true };
}

} // namespace

TEST(ImageStreamTest, LoadsListsAndSelectsAsTheTableSays)
{
    const std::vector<StreamCase> cases {
        { "natural order of numbered names", { { "a10.png", 10 }, { "a2.png", 2 }, { "a1.png", 1 } },
            { load("a2.png") }, { { "a1.png", "a2.png", "a10.png" }, 1, "a2.png", true, 2 } },
        { "upper-case suffix is listed", { { "B.PNG", 3 }, { "a.jpg", 4 } }, { load("a.jpg") },
            { { "a.jpg", "B.PNG" }, 0, "a.jpg" } },
        { "every pattern and no other suffix",
            { { "p.png", 1 }, { "b.bmp", 2 }, { "t.tif", 3 }, { "tt.tiff", 4 }, { "j.jpg", 5 }, { "jj.jpeg", 6 },
                { "n.gif", 7 }, { "x.png.txt", 8 } },
            { load("p.png") }, { { "b.bmp", "j.jpg", "jj.jpeg", "p.png", "t.tif", "tt.tiff" }, 3, "p.png" } },
        { "an unlisted name loads with index -1", { { "picture.dat", 9 }, { "a.png", 1 } }, { load("picture.dat") },
            { { "a.png" }, -1, "picture.dat", true, 9 } },
        { "selectIndex steps through the list", { { "a1.png", 1 }, { "a2.png", 2 }, { "a3.png", 3 } },
            { load("a1.png"), select(2) }, { { "a1.png", "a2.png", "a3.png" }, 2, "a3.png", true, 3 } },
        { "selectIndex(-1) changes nothing", { { "a1.png", 1 }, { "a2.png", 2 } },
            { load("a2.png"), select(-1, false) }, { { "a1.png", "a2.png" }, 1, "a2.png", true, 2 } },
        { "selectIndex(fileCount) changes nothing", { { "a1.png", 1 }, { "a2.png", 2 } },
            { load("a1.png"), select(2, false) }, { { "a1.png", "a2.png" }, 0, "a1.png", true, 1 } },
        { "selectIndex before any load is refused", { { "a1.png", 1 } }, { select(0, false) }, { {}, 0, "", false } },
        { "a file added later is unreachable until another file is opened", { { "a1.png", 1 }, { "a2.png", 2 } },
            { load("a1.png"), addFile("a3.png", 3), folderChanged(), load("a1.png"), select(2, false) },
            { { "a1.png", "a2.png" }, 0, "a1.png", true, 1 } },
        { "opening another file lists the added one", { { "a1.png", 1 }, { "a2.png", 2 } },
            { load("a1.png"), addFile("a3.png", 3), folderChanged(), load("a2.png"), select(2) },
            { { "a1.png", "a2.png", "a3.png" }, 2, "a3.png", true, 3 } },
        { "a corrupt file fails and keeps the previous path", { { "a1.png", 1 }, { "bad.png", -1 } },
            { load("a1.png"), load("bad.png", false) }, { { "a1.png", "bad.png" }, 0, "a1.png", false } },
        { "a missing file fails and keeps the previous path", { { "a1.png", 1 } },
            { load("a1.png"), load("gone.png", false) }, { { "a1.png" }, 0, "a1.png", false } },
        { "an empty file fails", { { "a1.png", 1 }, { "empty.png", -2 } }, { load("a1.png"), load("empty.png", false) },
            { { "a1.png", "empty.png" }, 0, "a1.png", false } },
        { "non-ASCII names load and sort",
            { { QString::fromUtf8("b\xc3\xa4r 2.png"), 5 }, { QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac.png"), 6 },
                { QString::fromUtf8("b\xc3\xa4r 10.png"), 7 } },
            { load(QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac.png")) },
            { { QString::fromUtf8("b\xc3\xa4r 2.png"), QString::fromUtf8("b\xc3\xa4r 10.png"),
                  QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac.png") },
                2, QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac.png"), true, 6 } },
    };

    for (const StreamCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Folder folder;
        ASSERT_TRUE(folder.root.isValid());
        for (const auto& [name, shade] : testCase.files) {
            // The marker shades are checked before writeImage could receive them as colours.
            if (shade == -1)
                writeBytes(folder.path(name), QByteArray("\x89PNG\r\n\x1a\n this is not really an image"));
            else if (shade == -2)
                writeBytes(folder.path(name), QByteArray());
            else
                writeImage(folder.path(name), shade);
        }

        // A fresh stream per case, so no list, path or stale flag carries over.
        ImageStream stream;
        for (size_t i = 0; i < testCase.steps.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "step " << i);
            EXPECT_EQ(testCase.steps[i].run(stream, folder), testCase.steps[i].result);
        }

        const Expected& expected = testCase.expected;
        EXPECT_EQ(stream.fileNames(), expected.fileNames);
        // The count must agree with the list, not just match a separate number.
        EXPECT_EQ(stream.fileCount(), expected.fileNames.size());
        EXPECT_EQ(stream.currentIndex(), expected.currentIndex);
        if (expected.currentPathName.isEmpty()) {
            EXPECT_TRUE(stream.currentPath().isEmpty());
        } else {
            EXPECT_EQ(stream.currentPath(), folder.path(expected.currentPathName));
            // The directory is only meaningful once some path was loaded.
            EXPECT_EQ(stream.directory(), folder.root.path());
        }
        EXPECT_EQ(!stream.currentImage().empty(), expected.imageLoaded);
        if (expected.imageLoaded) {
            // Every table image was written as 6x4 three-channel data, so a loaded one must come
            // back the same.
            EXPECT_EQ(stream.currentImage().type(), CV_8UC3);
            EXPECT_EQ(stream.currentImage().size(), cv::Size(6, 4));
        }
        if (expected.shade >= 0) {
            // Index [0] is the blue channel, which writeImage set to the shade.
            EXPECT_EQ(stream.currentImage().at<cv::Vec3b>(0, 0)[0], expected.shade);
        }
    }
}

TEST(ImageStreamTest, OpeningAFileElsewhereSwitchesFolderAndIndex)
{
    Folder first, second;
    writeImage(first.path("a.png"), 1);
    writeImage(second.path("x1.png"), 2);
    writeImage(second.path("x2.png"), 3);
    writeImage(second.path("x3.png"), 4);

    ImageStream stream;
    ASSERT_TRUE(stream.loadImage(first.path("a.png")));
    // The first folder holds only a.png, so the list has one entry before the switch.
    ASSERT_EQ(stream.fileCount(), 1);

    ASSERT_TRUE(stream.loadImage(second.path("x2.png")));
    EXPECT_EQ(stream.directory(), second.root.path());
    EXPECT_EQ(stream.fileNames(), (QStringList { "x1.png", "x2.png", "x3.png" }));
    EXPECT_EQ(stream.currentIndex(), 1);
    EXPECT_EQ(stream.fileCount(), 3);
    // After the switch the watcher follows the new folder only; the first one is no longer
    // watched.
    EXPECT_EQ(stream.directoryWatcher()->directories(), QStringList { second.root.path() });
}

TEST(ImageStreamTest, RelativePathsKeepTheirFolderAsGiven)
{
    Folder folder;
    QDir(folder.root.path()).mkdir("sub");
    writeImage(folder.path("sub/k2.png"), 2);
    writeImage(folder.path("sub/k1.png"), 1);
    const QString previous = QDir::currentPath();
    // The relative path below is resolved against this working directory.
    ASSERT_TRUE(QDir::setCurrent(folder.root.path()));

    ImageStream stream;
    const bool loaded = stream.loadImage("sub/k2.png");
    const bool stepped = stream.selectIndex(0);
    // Restored before any assertion, so a failure cannot leave later tests running inside a
    // temporary folder that is about to be deleted.
    QDir::setCurrent(previous);

    EXPECT_TRUE(loaded);
    EXPECT_TRUE(stepped);
    // The folder part is kept relative, as given, and the selected path is built from it.
    EXPECT_EQ(stream.directory(), "sub");
    EXPECT_EQ(stream.currentPath(), "sub/k1.png");
    EXPECT_EQ(stream.currentIndex(), 0);
}

TEST(ImageStreamTest, AFailedLoadWritesTheDebugLine)
{
    Folder folder;
    writeBytes(folder.path("broken.jpg"), "not a picture");
    DebugLines debug;
    // The static list may still hold lines from earlier tests.
    DebugLines::lines().clear();

    ImageStream stream;
    EXPECT_FALSE(stream.loadImage(folder.path("broken.jpg")));
    EXPECT_TRUE(DebugLines::lines().contains("Could not load image file: " + folder.path("broken.jpg")))
        << DebugLines::lines().join("\n").toStdString();
    // With no earlier successful load there is nothing to keep, so the path stays empty and the
    // list unread.
    EXPECT_TRUE(stream.currentPath().isEmpty());
    EXPECT_EQ(stream.fileCount(), 0);
    EXPECT_EQ(stream.currentIndex(), 0);
}

TEST(ImageStreamTest, ByteDecoderReadsImagesAndRefusesGarbage)
{
    // This is a one-channel grey image, 3 rows by 5 columns.
    const cv::Mat image(3, 5, CV_8UC1, cv::Scalar(200));
    std::vector<uchar> png;
    ASSERT_TRUE(cv::imencode(".png", image, png));
    const QByteArray bytes(reinterpret_cast<const char*>(png.data()), static_cast<int>(png.size()));

    const cv::Mat decoded = Vantor::decodeImageBytes(bytes);
    ASSERT_EQ(decoded.type(), CV_8UC3); // grey files become three channels
    EXPECT_EQ(decoded.size(), cv::Size(5, 3));
    // (2, 4) is the last pixel; all three channels carry the grey value 200.
    EXPECT_EQ(decoded.at<cv::Vec3b>(2, 4), cv::Vec3b(200, 200, 200));

    // The inputs are empty bytes, a single byte, and the first half of a valid PNG; each must give
    // an empty Mat rather than a partial image.
    for (const QByteArray& garbage : { QByteArray(), QByteArray("x"), bytes.left(bytes.size() / 2) }) {
        SCOPED_TRACE(garbage.size());
        EXPECT_TRUE(Vantor::decodeImageBytes(garbage).empty());
    }
}

TEST(ImageStreamTest, TheWatcherFollowsTheFolderAndLeavesTheListAlone)
{
    Folder folder;
    writeImage(folder.path("a1.png"), 1);
    ImageStream stream;
    ASSERT_TRUE(stream.loadImage(folder.path("a1.png")));
    // The spy is attached before the new file is written, so the signal cannot be missed.
    QSignalSpy spy(stream.directoryWatcher(), &QFileSystemWatcher::directoryChanged);
    QObject::connect(stream.directoryWatcher(), &QFileSystemWatcher::directoryChanged, &stream,
        &ImageStream::handleDirectoryChanged);

    writeImage(folder.path("a0.png"), 0);
    // This waits up to 5000 ms for the real file-system notice.
    EXPECT_TRUE(spy.wait(5000));
    // The notice only marks the list stale; the list itself keeps its single entry until another
    // file is opened.
    EXPECT_TRUE(stream.listStale());
    EXPECT_EQ(stream.fileNames(), QStringList { "a1.png" });
    EXPECT_EQ(stream.fileCount(), 1);
}

TEST(ImageStreamTest, NaturalSortComparesDigitRunsByValueInEveryLocale)
{
    // Copies the default locale at entry; it is put back after the loop even if a comparison
    // fails, because EXPECT does not return.
    const QLocale previous;
    for (const QLocale& locale :
        { QLocale::c(), QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::Swedish, QLocale::Sweden) }) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        QStringList names { "img10.png", "img2.png", "img1.png", "a.png", "img100.png" };
        Vantor::naturalSort(names);
        // Digit runs compare by value, so img2 comes before img10 and img100 in each locale.
        EXPECT_EQ(names, (QStringList { "a.png", "img1.png", "img2.png", "img10.png", "img100.png" }));
    }
    QLocale::setDefault(previous);
}

TEST(ImageStreamTest, ListsFilesOnly)
{
    Folder folder;
    writeImage(folder.path("a.png"), 1);
    writeImage(folder.path("c.JPEG"), 2);
    // A directory with an image suffix must not be listed.
    ASSERT_TRUE(QDir(folder.root.path()).mkdir("b.png"));
    EXPECT_EQ(Vantor::listImageFiles(folder.root.path()), (QStringList { "a.png", "c.JPEG" }));
    // A folder that does not exist yields an empty list rather than an error.
    EXPECT_TRUE(Vantor::listImageFiles(folder.path("missing")).isEmpty());
}

// A JPEG cut off in its compressed data decodes (the codec paints the rest
// grey) but is marked incomplete; a whole one, one with bytes after its end
// marker, and a PNG are not. A cut-off PNG does not decode at all.
TEST(ImageCompleteness, ACutOffJpegDecodesButIsMarkedIncomplete)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    cv::Mat image(240, 320, CV_8UC3);
    // Random pixels keep the JPEG's compressed data large, so cutting at two thirds lands inside
    // it.
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(255));
    std::vector<uchar> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", image, jpeg));
    std::vector<uchar> png;
    ASSERT_TRUE(cv::imencode(".png", image, png));
    const QByteArray whole(reinterpret_cast<const char*>(jpeg.data()), static_cast<int>(jpeg.size()));
    const QByteArray wholePng(reinterpret_cast<const char*>(png.data()), static_cast<int>(png.size()));
    struct Case {
        const char* name;
        QByteArray bytes;
        bool decodes;
        bool incomplete;
    };
    const Case cases[] = {
        { "whole.jpg", whole, true, false },
        { "trailer.jpg", whole + QByteArray(300, '\0') + "camera trailer", true, false },
        { "cut.jpg", whole.left(whole.size() * 2 / 3), true, true },
        { "cut-end-marker.jpg", whole.left(whole.size() - 2), true, true },
        { "whole.png", wholePng, true, false },
        { "cut.png", wholePng.left(wholePng.size() - 12), false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.path() + "/" + c.name;
        writeBytes(path, c.bytes);
        // The second argument is passed as 0 here and not varied.
        const Vantor::ImageLoad load = Vantor::loadImageFile(path, 0);
        EXPECT_EQ(!load.image.empty(), c.decodes) << load.error.toStdString();
        EXPECT_EQ(load.incomplete, c.incomplete);
        // The stream keeps what the load said, for the status bar.
        Vantor::ImageStream stream;
        EXPECT_EQ(stream.loadImage(path), c.decodes);
        if (c.decodes) {
            // The flag is only read when the load succeeded.
            EXPECT_EQ(stream.lastLoad().incomplete, c.incomplete);
        }
    }
}
