#include "editor/ImageLoader.h"

#include "annotation/AnnotationFile.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <opencv2/imgcodecs.hpp>

#include <vector>

namespace {

// Images told apart by their colour; the pixel (0, 0) names the file.
struct LoaderFixture : ::testing::Test {
    QTemporaryDir dir { scratchFolderTemplate() };
    ImageLoader loader;
    // What was handed over, in order: path, blue value of pixel (0, 0), and
    // the thread it was handed over on.
    struct Delivered {
        QString path;
        int blue = -1;
        QString error;
        QThread* thread = nullptr;
    };
    std::vector<Delivered> delivered;

    QString write(const QString& name, int blue, cv::Size size = { 64, 48 })
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(cv::imwrite(QFile::encodeName(path).toStdString(), cv::Mat(size, CV_8UC3, cv::Scalar(blue, 1, 2))));
        return path;
    }

    ImageLoader::Delivery record()
    {
        return [this](ImageLoader::Result& result) {
            Delivered entry { result.path, -1, result.load.error, QThread::currentThread() };
            if (!result.load.image.empty())
                entry.blue = result.load.image.at<cv::Vec3b>(0, 0)[0];
            delivered.push_back(entry);
        };
    }

    // Lets the decodes end and their results come back through the event loop.
    void settle()
    {
        for (int i = 0; i < 200 && (loader.pending() || (!loader.prefetchPath().isEmpty() && !loader.prefetchDone()));
             ++i)
            QTest::qWait(10);
        QTest::qWait(20);
    }
};

} // namespace

TEST_F(LoaderFixture, HandsTheDecodedImageOverOnTheOwnersThreadThroughTheEventLoop)
{
    const QString a = write("a.png", 10);
    loader.load(a, record());
    // Never inside load(): the window goes on with its event first.
    EXPECT_TRUE(delivered.empty());
    EXPECT_TRUE(loader.pending());
    EXPECT_EQ(loader.pendingPath(), a);
    settle();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].path, a);
    EXPECT_EQ(delivered[0].blue, 10);
    EXPECT_EQ(delivered[0].thread, QThread::currentThread());
    EXPECT_FALSE(loader.pending());

    // A file that is no image comes back with the reason, like any other.
    const QString text = dir.filePath("b.png");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an image");
    file.close();
    loader.load(text, record());
    ASSERT_TRUE(loader.wait(10000));
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1].blue, -1);
    EXPECT_FALSE(delivered[1].error.isEmpty());
}

TEST_F(LoaderFixture, OnlyTheLoadAskedForLastIsHandedOver)
{
    const QString a = write("a.png", 10);
    const QString b = write("b.png", 20);
    const QString c = write("c.png", 30);
    // Three quick steps: only the last one is shown.
    loader.load(a, record());
    loader.load(b, record());
    loader.load(c, record());
    settle();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].path, c);

    // Cancelled: nothing comes, even once the decode has ended.
    loader.load(a, record());
    loader.cancel();
    EXPECT_FALSE(loader.pending());
    QTest::qWait(300);
    EXPECT_EQ(delivered.size(), 1u);

    // wait() hands the result over at once, and only once.
    loader.load(b, record());
    ASSERT_TRUE(loader.wait(10000));
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1].blue, 20);
    QTest::qWait(50);
    EXPECT_EQ(delivered.size(), 2u);
}

TEST_F(LoaderFixture, APrefetchedImageIsHandedOverInsideLoadWithoutASecondDecode)
{
    const QString a = write("a.png", 10);
    const QString b = write("b.png", 20);
    loader.prefetch(a);
    EXPECT_EQ(loader.prefetchPath(), a);
    settle();
    ASSERT_TRUE(loader.prefetchDone());
    EXPECT_TRUE(delivered.empty()); // decoded ahead, not shown
    const int decodes = loader.decodesStarted();
    loader.load(a, record());
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].blue, 10);
    EXPECT_EQ(loader.decodesStarted(), decodes);
    EXPECT_TRUE(loader.prefetchPath().isEmpty());

    // Asked for while the decode ahead still runs: that decode becomes the load.
    loader.prefetch(b);
    loader.load(b, record());
    EXPECT_EQ(loader.decodesStarted(), decodes + 1);
    settle();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1].blue, 20);

    // A prefetch of the image being loaded, or of the one prefetched, does nothing.
    loader.load(a, record());
    loader.prefetch(a);
    EXPECT_TRUE(loader.prefetchPath().isEmpty());
    settle();
    EXPECT_EQ(loader.decodesStarted(), decodes + 2);
}

TEST_F(LoaderFixture, APrefetchIsDiscardedWhenTheUserGoesElsewhereOrTheFileChanges)
{
    const QString a = write("a.png", 10);
    const QString b = write("b.png", 20);
    const QString c = write("c.png", 30);
    loader.prefetch(b);
    settle();
    // At most one image is kept ahead: a new prefetch replaces it.
    loader.prefetch(c);
    EXPECT_EQ(loader.prefetchPath(), c);
    // Going elsewhere drops it.
    loader.load(a, record());
    EXPECT_TRUE(loader.prefetchPath().isEmpty());
    settle();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].path, a);

    // The file was replaced after it was decoded ahead: the new content is shown.
    loader.prefetch(b);
    settle();
    ASSERT_TRUE(loader.prefetchDone());
    QThread::msleep(20);
    write("b.png", 99, { 80, 40 });
    loader.load(b, record());
    settle();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1].blue, 99);
}

// The image's annotation file comes with the image, read on the decode
// thread, with the file's version from before the read; an image without
// one brings an empty list and a version of no file.
TEST_F(LoaderFixture, TheAnnotationFileIsReadWithTheImage)
{
    const QString a = write("a.png", 10);
    const QString b = write("b.png", 20);
    AnnotationList list;
    Annotation annotation;
    annotation.rect = { 0.5f, 0.5f, 0.2f, 0.2f };
    list.insert(annotation);
    ASSERT_TRUE(writeAnnotationFile(dir.filePath("a.anns.json"), list, true).ok);
    std::vector<AnnotationFileSnapshot> files;
    const auto keep = [&files](ImageLoader::Result& result) { files.push_back(result.annotations); };
    loader.load(a, keep);
    ASSERT_TRUE(loader.wait(10000));
    loader.prefetch(b);
    settle();
    loader.load(b, keep);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].path, dir.filePath("a.anns.json"));
    EXPECT_TRUE(files[0].version.exists);
    EXPECT_EQ(files[0].version, fileVersion(dir.filePath("a.anns.json")));
    EXPECT_TRUE(files[0].read.ok);
    EXPECT_EQ(files[0].read.annotations, list);
    EXPECT_EQ(files[1].path, dir.filePath("b.anns.json")) << "read ahead with the image decoded ahead";
    EXPECT_FALSE(files[1].version.exists);
    EXPECT_TRUE(files[1].read.annotations.empty());
}
