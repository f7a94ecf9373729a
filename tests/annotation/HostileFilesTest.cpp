// The readers and the writer facing files that are not what their names say:
// named pipes, devices, folders, sparse giants, absurd image headers and
// symbolic links leading out of the folder.
#include "annotation/AnnotationFile.h"
#include "annotation/EmbeddingFile.h"
#include "annotation/FileWrite.h"
#include "annotation/ImageHeader.h"
#include "annotation/ImageStream.h"
#include "annotation/MetaFile.h"
#include "annotation/PrintablePath.h"
#include "annotation/SortedSet.h"

#include "support/ScratchFolder.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <functional>
#include <random>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray bigEndian16(int value)
{
    return QByteArray(1, static_cast<char>((value >> 8) & 0xFF)) + QByteArray(1, static_cast<char>(value & 0xFF));
}

// A JPEG that is nothing but its start, an APP0 segment and a frame header
// declaring width x height: a few dozen bytes that a decoder would blow up to
// the full size.
QByteArray headerOnlyJpeg(int width, int height)
{
    QByteArray bytes("\xFF\xD8", 2);
    bytes += QByteArray("\xFF\xE0", 2) + bigEndian16(16) + QByteArray("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14);
    bytes += QByteArray("\xFF\xC0", 2) + bigEndian16(17) + QByteArray(1, 8) + bigEndian16(height) + bigEndian16(width)
        + QByteArray(1, 3);
    for (int component = 1; component <= 3; ++component)
        bytes += QByteArray(1, static_cast<char>(component)) + QByteArray("\x11\x00", 2);
    return bytes;
}

QByteArray encoded(const char* suffix, int width, int height)
{
    const cv::Mat image(height, width, CV_8UC3, cv::Scalar(10, 200, 30));
    std::vector<uchar> bytes;
    EXPECT_TRUE(cv::imencode(suffix, image, bytes)) << suffix;
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

// A file of size bytes that takes no room on the disk beyond its start.
bool writeSparse(const QString& path, const QByteArray& start, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(start) == start.size() && file.resize(size);
}

ImageHeader headerOf(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readImageHeader(buffer);
}

} // namespace

// Every reader refuses what is not a regular file, at once and with a reason,
// whether the name is the thing itself or a link to it. A pipe would keep a
// plain open waiting for a writer forever; /dev/zero would feed a plain read
// without end.
TEST(HostileFiles, ReadersOpenOnlyRegularFiles)
{
    QTemporaryDir dir(scratchFolderTemplate());
    const QString fifo = dir.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(dir.filePath("folder")));

    struct Kind {
        const char* name;
        QString target; // what the name leads to
        bool link;
        const char* reason; // a word of the reason given
    };
    const Kind kinds[] = {
        { "named pipe", fifo, false, "named pipe" },
        { "link to a named pipe", fifo, true, "named pipe" },
        { "link to /dev/zero", "/dev/zero", true, "device" },
        { "folder", dir.filePath("folder"), false, "folder" },
    };
    struct Reader {
        const char* name;
        std::function<QString(const QString&)> read; // the failure's message; "ok" when it read something
        bool givesReason = true;
    };
    const Reader readers[] = {
        { "annotation file",
            [](const QString& path) {
                const AnnotationFileRead read = readAnnotationFile(path);
                return read.ok ? QString("ok") : QString::fromStdString(read.error);
            } },
        { "meta file",
            [](const QString& path) {
                try {
                    (void)readMetaFile(path);
                    return QString("ok");
                } catch (const std::exception& e) {
                    return QString::fromUtf8(e.what());
                }
            } },
        { "image",
            [](const QString& path) {
                const Vantor::ImageLoad load = Vantor::loadImageFile(path, pixelBudget(250));
                return load.image.empty() ? load.error : QString("ok");
            } },
        { "embedding cache",
            // The cache reader has no message: an unusable cache is simply absent.
            [](const QString& path) { return readEmbeddingFile(path).empty() ? QString() : QString("ok"); }, false },
    };
    int n = 0;
    for (const Kind& kind : kinds) {
        QString path = kind.target;
        if (kind.link) {
            path = dir.filePath(QString("link%1.png").arg(n++));
            ASSERT_TRUE(QFile::link(kind.target, path));
        }
        for (const Reader& reader : readers) {
            SCOPED_TRACE(std::string(reader.name) + " from a " + kind.name);
            const QString message = reader.read(path);
            EXPECT_NE(message, "ok");
            if (reader.givesReason) {
                EXPECT_TRUE(message.contains(kind.reason)) << message.toStdString();
            }
        }
    }
}

// The pixel size comes from the header alone, for every format the image
// patterns name, including the forms a writer of our own would not make.
TEST(HostileFiles, ImageHeaderGivesTheDeclaredSize)
{
    QByteArray coreBmp = encoded(".bmp", 8, 4);
    // The old 12-byte core header: 16-bit width and height at 18 and 20.
    coreBmp.replace(14, 8, QByteArray("\x0C\0\0\0\x2A\x01\x07\x00", 8));
    QByteArray bigTiff("II+\0\x08\0\0\0\x10\0\0\0\0\0\0\0", 16);
    bigTiff += QByteArray("\x02\0\0\0\0\0\0\0", 8); // two entries
    bigTiff += QByteArray("\x00\x01\x10\x00\x01\0\0\0\0\0\0\0", 12) + QByteArray("\x40\x9c\0\0\0\0\0\0", 8);
    bigTiff += QByteArray("\x01\x01\x04\x00\x01\0\0\0\0\0\0\0", 12) + QByteArray("\x30\x75\0\0\0\0\0\0", 8);
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* format;
        qint64 width;
        qint64 height;
    };
    const Case cases[] = {
        { "PNG", encoded(".png", 37, 21), "PNG", 37, 21 },
        { "JPEG", encoded(".jpg", 37, 21), "JPEG", 37, 21 },
        { "BMP", encoded(".bmp", 37, 21), "BMP", 37, 21 },
        { "TIFF", encoded(".tiff", 37, 21), "TIFF", 37, 21 },
        { "header-only JPEG", headerOnlyJpeg(30000, 30000), "JPEG", 30000, 30000 },
        { "JPEG with fill bytes and a comment first",
            QByteArray("\xFF\xD8\xFF\xFF\xFE", 5) + bigEndian16(5) + "abc" + headerOnlyJpeg(640, 480).mid(2), "JPEG",
            640, 480 },
        { "BMP with the core header", coreBmp, "BMP", 298, 7 },
        { "BigTIFF declaring 40000 x 30000", bigTiff, "TIFF", 40000, 30000 },
        { "PNG cut inside its header", encoded(".png", 37, 21).left(20), "", 0, 0 },
        { "JPEG whose segments never reach a frame", QByteArray("\xFF\xD8\xFF\xDA\0\x02", 6), "", 0, 0 },
        { "JPEG followed by zeros", QByteArray("\xFF\xD8", 2) + QByteArray(64, '\0'), "", 0, 0 },
        { "text", QByteArray("just some text, no image at all"), "", 0, 0 },
        { "nothing", QByteArray(), "", 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageHeader header = headerOf(c.bytes);
        EXPECT_EQ(header.format, QString(c.format));
        EXPECT_EQ(header.width, c.width);
        EXPECT_EQ(header.height, c.height);
    }
}

// Images over the pixel budget are refused from their header, before the
// decoder allocates anything; a giant sparse file with a small valid start
// is not read into memory; images within the budget load as before.
TEST(HostileFiles, ImageLoadingKeepsToThePixelBudget)
{
    QTemporaryDir dir(scratchFolderTemplate());
    ASSERT_TRUE(writeFileBytes(dir.filePath("huge.jpg"), headerOnlyJpeg(30000, 30000)));
    ASSERT_TRUE(writeFileBytes(dir.filePath("photo.png"), encoded(".png", 400, 300)));
    ASSERT_TRUE(writeSparse(dir.filePath("sparse.png"), encoded(".png", 64, 64).left(33), qint64(1900) << 20));
    ASSERT_TRUE(writeFileBytes(dir.filePath("text.png"), "not an image"));
    struct Case {
        const char* file;
        qint64 budget;
        bool loads;
        bool overBudget;
        const char* message;
    };
    const Case cases[] = {
        { "huge.jpg", pixelBudget(250), false, true,
            "the image declares 30000 x 30000 pixels (900.0 megapixels), more than the limit of 250 megapixels" },
        { "photo.png", pixelBudget(250), true, false, "" },
        { "photo.png", 119999, false, true,
            "the image declares 400 x 300 pixels (0.1 megapixels), more than the limit of 0.119999 megapixels" },
        { "photo.png", 120000, true, false, "" },
        { "sparse.png", pixelBudget(250), false, false, "the PNG image cannot be decoded" },
        { "text.png", pixelBudget(250), false, false,
            "not a PNG, JPEG, BMP, TIFF or WebP image, or its header is damaged" },
        { "missing.png", pixelBudget(250), false, false, "No such file or directory" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " with a budget of " + std::to_string(c.budget));
        const Vantor::ImageLoad load = Vantor::loadImageFile(dir.filePath(c.file), c.budget);
        EXPECT_EQ(!load.image.empty(), c.loads);
        EXPECT_EQ(load.overBudget, c.overBudget);
        EXPECT_EQ(load.error, QString(c.message));
        if (c.loads) {
            EXPECT_EQ(load.image.cols, 400);
            EXPECT_EQ(load.image.type(), CV_8UC3);
        }
    }

    // The image stream keeps the reason for the editor to show.
    Vantor::ImageStream stream;
    EXPECT_FALSE(stream.loadImage(dir.filePath("huge.jpg")));
    EXPECT_TRUE(stream.lastLoad().overBudget);
    EXPECT_TRUE(stream.currentImage().empty());
    EXPECT_TRUE(stream.loadImage(dir.filePath("photo.png")));
    EXPECT_TRUE(stream.lastLoad().error.isEmpty());
}

// The cache file's length is checked before a byte is read: a sparse 6 GB
// file is refused at once, a file of the encoder's length is read.
TEST(HostileFiles, EmbeddingCacheLengthIsCheckedBeforeReading)
{
    QTemporaryDir dir(scratchFolderTemplate());
    const QString giant = dir.filePath("giant.embed.bin");
    ASSERT_TRUE(writeSparse(giant, QByteArray(16, '\0'), qint64(6) << 30));
    const QString fitting = dir.filePath("fitting.embed.bin");
    const float values[3] = { 1.5f, -2.0f, 0.25f };
    ASSERT_TRUE(writeFileBytes(fitting, QByteArray(reinterpret_cast<const char*>(values), sizeof values)));
    struct Case {
        const char* name;
        QString path;
        std::size_t expected;
        ImageEmbedding result;
    };
    const Case cases[] = {
        { "giant, any length", giant, 0, {} },
        { "giant, length of the encoder", giant, 3, {} },
        { "fitting, length of the encoder", fitting, 3, { 1.5f, -2.0f, 0.25f } },
        { "fitting, another encoder", fitting, 4, {} },
        { "fitting, any length", fitting, 0, { 1.5f, -2.0f, 0.25f } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readEmbeddingFile(c.path, c.expected), c.result);
    }
}

// A file read in any order gives the list that inserting its entries one by
// one gives: sorted, and of equivalent entries the first in the file stays.
// Classes and keypoints likewise.
TEST(HostileFiles, AnnotationFileReadsTheSameInAnyOrder)
{
    std::vector<Annotation> entries;
    for (int i = 0; i < 300; ++i) {
        Annotation a;
        a.rect = { static_cast<float>(i % 17) / 17.0f, static_cast<float>(i % 5) / 5.0f, 0.1f, 0.2f };
        a.id = i; // tells equivalent entries apart
        ClassEntry entry;
        entry.name = "class" + std::to_string(i % 3);
        entry.conf = static_cast<float>(i % 2) / 2.0f;
        for (int k = 5; k > 0; --k)
            entry.keypoints.insert(Keypoint { "k" + std::to_string((k + i) % 4), 0.5f, 0.1f * k, 0.2f });
        a.classes.insert(entry);
        entries.push_back(a);
    }

    const auto fileOf = [](const std::vector<Annotation>& order) {
        nlohmann::json root = nlohmann::json::array();
        for (const Annotation& a : order) {
            nlohmann::json classes = nlohmann::json::array();
            for (const ClassEntry& c : a.classes) {
                nlohmann::json keypoints = nlohmann::json::array();
                for (auto k = c.keypoints.items().rbegin(); k != c.keypoints.items().rend(); ++k)
                    keypoints.push_back({ { "key", k->key }, { "x", k->x }, { "y", k->y }, { "conf", k->conf } });
                const nlohmann::json entry = { { "name", c.name }, { "conf", c.conf }, { "keypoints", keypoints } };
                classes.insert(classes.begin(), entry);
            }
            root.push_back({ { "rect",
                                 { { "x_c", a.rect.x_c }, { "y_c", a.rect.y_c }, { "width", a.rect.width },
                                     { "height", a.rect.height } } },
                { "classes", classes }, { "id", a.id } });
        }
        return root.dump();
    };
    std::vector<Annotation> reversed(entries.rbegin(), entries.rend());
    std::vector<Annotation> shuffled = entries;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(19));
    const std::pair<const char*, std::vector<Annotation>> orders[] = {
        { "in order", entries },
        { "reversed", reversed },
        { "shuffled", shuffled },
    };
    for (const auto& [name, order] : orders) {
        SCOPED_TRACE(name);
        AnnotationList inserted;
        for (const Annotation& a : order)
            inserted.insert(a);
        const AnnotationFileRead read = parseAnnotationText(fileOf(order));
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_EQ(read.annotations.size(), inserted.size());
        EXPECT_TRUE(read.annotations == inserted);
    }
    // Class names in reverse order within one annotation, one of them twice.
    const AnnotationFileRead read = parseAnnotationText(R"([{"classes": [{"name": "zebra", "conf": 0.125},
        {"name": "yak", "conf": 0.25}, {"name": "ant", "conf": 0.5}, {"name": "yak", "conf": 0.75}]}])");
    ASSERT_EQ(read.annotations.size(), 1u);
    std::vector<std::pair<std::string, float>> classes;
    for (const ClassEntry& c : read.annotations.front().classes)
        classes.emplace_back(c.name, c.conf);
    EXPECT_EQ(classes,
        (std::vector<std::pair<std::string, float>> { { "ant", 0.5f }, { "yak", 0.25f }, { "zebra", 0.125f } }));
}

TEST(HostileFiles, SortedSetFromUnorderedKeepsTheFirstOfEquivalents)
{
    struct ByKey {
        bool operator()(const std::pair<int, char>& a, const std::pair<int, char>& b) const
        {
            return a.first < b.first;
        }
    };
    using Set = SortedSet<std::pair<int, char>, ByKey>;
    const std::vector<std::pair<int, char>> items { { 3, 'a' }, { 1, 'b' }, { 3, 'c' }, { 2, 'd' }, { 1, 'e' } };
    Set inserted;
    for (const auto& item : items)
        inserted.insert(item);
    const Set built = Set::fromUnordered(items);
    EXPECT_TRUE(built == inserted);
    EXPECT_EQ(built.items(), (std::vector<std::pair<int, char>> { { 1, 'b' }, { 2, 'd' }, { 3, 'a' } }));
    EXPECT_TRUE(Set::fromUnordered({}).empty());
}

// Writes never go through a symbolic link: a link at the name is refused with
// a message, and neither the link nor its target changes.
TEST(HostileFiles, WritesDoNotFollowLinksOutOfTheFolder)
{
    QTemporaryDir images(scratchFolderTemplate());
    QTemporaryDir elsewhere(scratchFolderTemplate());
    const QString outsideFile = elsewhere.filePath("precious.txt");
    ASSERT_TRUE(writeFileBytes(outsideFile, "keep me"));
    struct Case {
        const char* name;
        QString target; // the link's target
    };
    const Case cases[] = {
        { "dangling link", elsewhere.filePath("created.anns.json") },
        { "link to a file elsewhere", outsideFile },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = images.filePath(QString("a%1.anns.json").arg(n++));
        ASSERT_TRUE(QFile::link(c.target, path));
        const FileWriteResult written = writeFileAtomically(path, "[]\n", FileMode::Text);
        EXPECT_FALSE(written.ok);
        EXPECT_EQ(written.reason, "it is a symbolic link, and links are not written through");
        EXPECT_EQ(written.error, "Cannot write " + path + ": " + written.reason);
        EXPECT_EQ(QFileInfo(path).symLinkTarget(), c.target);
    }
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "precious.txt" });
    EXPECT_EQ(fileBytes(outsideFile), "keep me");
}

// A writer killed between writing its temporary file and renaming it leaves
// the file behind; the next write into that folder removes it, but neither a
// temporary file that a live writer holds nor a file of the user's that only
// looks similar.
TEST(HostileFiles, LeftoverTemporaryFilesAreRemovedOnTheNextWrite)
{
    QTemporaryDir dir(scratchFolderTemplate());
    const QString leftover = dir.filePath("a.anns.json.lumitag-Xy12Zq.tmp");
    const QString held = dir.filePath("b.anns.json.lumitag-Ab34Cd.tmp");
    const QString usersOwn = dir.filePath("a.anns.json.backup");
    for (const QString& path : { leftover, held, usersOwn })
        ASSERT_TRUE(writeFileBytes(path, "[]\n"));
    const int holder = ::open(QFile::encodeName(held).constData(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    EXPECT_TRUE(isTemporaryWriteName("a.anns.json.lumitag-Xy12Zq.tmp"));
    EXPECT_FALSE(isTemporaryWriteName("a.anns.json.backup"));
    EXPECT_FALSE(isTemporaryWriteName("a.anns.json.lumitag-Xy12Z.tmp"));

    ASSERT_TRUE(writeFileAtomically(dir.filePath("c.anns.json"), "[]\n", FileMode::Text).ok);
    ::close(holder);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
        (QStringList { "a.anns.json.backup", "b.anns.json.lumitag-Ab34Cd.tmp", "c.anns.json" }));
    // Once its writer is gone, the held one goes as well.
    EXPECT_EQ(removeLeftoverTemporaryFiles(dir.path()), QStringList { held });
}

// A write keeps the permissions of the file it replaces.
TEST(HostileFiles, ReplacedFileKeepsItsPermissions)
{
    QTemporaryDir dir(scratchFolderTemplate());
    const QString path = dir.filePath("a.anns.json");
    ASSERT_TRUE(writeFileBytes(path, "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_TRUE(writeFileAtomically(path, "new", FileMode::Binary).ok);
    EXPECT_EQ(fileBytes(path), "new");
    struct stat status { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// Names with line breaks or escape sequences print quoted and escaped; plain
// names print as they are; names that are not UTF-8 show their bytes.
TEST(HostileFiles, PrintablePaths)
{
    const std::pair<QString, QString> cases[] = {
        { "/data/plain name.png", "/data/plain name.png" },
        { QString::fromUtf8("/data/caf\xc3\xa9.png"), QString::fromUtf8("/data/caf\xc3\xa9.png") },
        { "/data/a\nb.png", "\"/data/a\\nb.png\"" },
        { "/data/\x1b[31mred.png", "\"/data/\\x1b[31mred.png\"" },
        { QString("/data/tab\there \"q\" \\.png"), "\"/data/tab\\there \\\"q\\\" \\\\.png\"" },
        { QString::fromUtf8("/data/\xe2\x80\xae") + "gnp.exe", "\"/data/\\u202egnp.exe\"" },
    };
    for (const auto& [path, printed] : cases) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(printablePath(path), printed);
    }
    EXPECT_EQ(printableNativePath(QByteArray("/data/bad\xff\xfe.png")), "\"/data/bad\\xff\\xfe.png\"");
    EXPECT_EQ(
        printableNativePath(QByteArray("/data/caf\xc3\xa9\n.png")), QString::fromUtf8("\"/data/caf\xc3\xa9\\n.png\""));
    EXPECT_FALSE(isDecodableFileName(QByteArray("bad\xff.png")));
    EXPECT_TRUE(isDecodableFileName(QByteArray("caf\xc3\xa9.png")));
}
