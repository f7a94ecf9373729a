#include "editor/AnnotationFileWriter.h"

#include "annotation/AnnotationFile.h"
#include "support/AnnotationBuilders.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

namespace {

AnnotationList boxes(int count)
{
    AnnotationList list;
    for (int i = 0; i < count; ++i) {
        Annotation annotation;
        annotation.rect = { 0.1f + 0.0002f * static_cast<float>(i), 0.5f, 0.1f, 0.1f };
        annotation.classes.insert(ClassEntry { "cat", 1.0f, {} });
        list.insert(annotation);
    }
    return list;
}

struct Handed {
    QString path;
    bool ok = false;
    FileVersion version;
    QThread* thread = nullptr;
};

} // namespace

// Writes land in the order asked, the outcomes come back on the owner's
// thread through its event loop (never inside write()), each with the
// file's version as the write left it; a list changed after write() was
// asked is written as it was then.
TEST(AnnotationFileWriter, WritesInOrderAndHandsTheOutcomesOverOnTheOwnersThread)
{
    QTemporaryDir dir { scratchFolderTemplate() };
    const QString a = dir.filePath("a.anns.json");
    const QString b = dir.filePath("b.anns.json");
    AnnotationFileWriter writer;
    std::vector<Handed> handed;
    const auto record = [&handed](const AnnotationFileWriter::Outcome& outcome) {
        handed.push_back({ outcome.path, outcome.result.ok, outcome.version, QThread::currentThread() });
    };
    AnnotationList list = boxes(3);
    writer.write(a, list, true, record);
    list.insert(annotationWith({ 0.9f, 0.9f, 0.1f, 0.1f }));
    writer.write(b, boxes(5), true, record);
    writer.write(b, boxes(2), true, record);
    EXPECT_TRUE(handed.empty());
    EXPECT_TRUE(writer.busy());
    EXPECT_TRUE(writer.writing(a));
    EXPECT_FALSE(writer.writing(dir.filePath("c.anns.json")));
    for (int i = 0; i < 500 && handed.size() < 3; ++i)
        QTest::qWait(10);
    ASSERT_EQ(handed.size(), 3u);
    EXPECT_FALSE(writer.busy());
    EXPECT_FALSE(writer.writing(a));
    const QString order[] = { a, b, b };
    for (size_t i = 0; i < handed.size(); ++i) {
        EXPECT_EQ(handed[i].path, order[i]);
        EXPECT_TRUE(handed[i].ok);
        EXPECT_EQ(handed[i].thread, QThread::currentThread());
    }
    EXPECT_EQ(handed[0].version, fileVersion(a));
    EXPECT_EQ(readAnnotationFile(a).annotations.size(), 3u) << "the list as it was when the write was asked";
    EXPECT_EQ(readAnnotationFile(b).annotations.size(), 2u) << "the later write lands last";
}

// finish() waits for every write and hands the outcomes over at once; a
// write that fails says why; the destructor writes what is still queued.
TEST(AnnotationFileWriter, FinishWaitsFailuresAreReportedAndNothingQueuedIsLost)
{
    QTemporaryDir dir { scratchFolderTemplate() };
    const QString path = dir.filePath("a.anns.json");
    const QString unwritable = dir.filePath("missing/folder/a.anns.json");
    std::vector<AnnotationFileWriter::Outcome> outcomes;
    {
        AnnotationFileWriter writer;
        const auto record = [&outcomes](const AnnotationFileWriter::Outcome& o) { outcomes.push_back(o); };
        writer.write(unwritable, boxes(2), true, record);
        writer.write(path, boxes(2), true, record);
        writer.finish();
        ASSERT_EQ(outcomes.size(), 2u);
        EXPECT_FALSE(writer.busy());
        EXPECT_FALSE(outcomes[0].result.ok);
        EXPECT_FALSE(outcomes[0].result.error.isEmpty());
        EXPECT_TRUE(outcomes[1].result.ok);

        // Queued and not waited for: the writer's end writes it all the same.
        writer.write(path, boxes(4000), true, record);
    }
    EXPECT_EQ(outcomes.size(), 2u) << "no outcome is handed over from the destructor";
    EXPECT_EQ(readAnnotationFile(path).annotations.size(), 4000u);
}
