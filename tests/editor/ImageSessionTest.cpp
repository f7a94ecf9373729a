/*
 * Tests how ImageSession finds and reads the annotation and embedding files beside an image, and
 * how applySavePolicy decides whether to write the live annotations and whether the user may leave
 * the image. Each test works in a fresh temporary folder. The image "frame.0001.png" maps to
 * "frame.anns.json" and "frame.embed.bin". The usual order is to load an image, change or keep the
 * annotations, then apply the save policy with a question callback that stands in for the dialog.
 * The tests also check the copy kept of an unreadable file, embeddings shared between frames, and
 * reads made ahead that are taken only while the file is unchanged.
 */
#include "editor/ImageSession.h"

#include "annotation/AnnotationFile.h"
#include "annotation/EmbeddingFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

namespace {

// Builds a one-class "cat" annotation whose box has x_c = x, y 0.5 and sides 0.2, so different x
// values give distinct annotations that a list keeps apart.
Annotation cat(float x)
{
    Annotation annotation;
    annotation.rect = { x, 0.5f, 0.2f, 0.2f };
    annotation.classes.insert(ClassEntry { "cat", 1.0f, {} });
    return annotation;
}

// Gives an empty array when the path cannot be opened, for example a missing file or a folder, so
// tests compare bytes without checking existence first.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Members are initialised in declaration order, so dir must stay above image and annotations,
// which call dir.filePath while they are built.
struct SessionFixture : ::testing::Test {
    QTemporaryDir dir;
    QString image = dir.filePath("frame.0001.png");
    QString annotations = dir.filePath("frame.anns.json");
    ImageSession session;

    // An ASSERT inside a helper returns only from the helper, so a failed write does not stop the
    // calling test by itself.
    void writeStored(const AnnotationList& list) { ASSERT_TRUE(writeAnnotationFile(annotations, list, true).ok); }
};

} // namespace

TEST_F(SessionFixture, LoadReadsAnnotationsAndEmbeddingBesideTheImage)
{
    // No file exists yet, but load still sets the absolute annotation path that a later save would
    // write to.
    ImageSession::Loaded loaded = session.load(image);
    EXPECT_FALSE(loaded.annotationFileExists);
    EXPECT_EQ(session.annotationFilePath, QDir(dir.path()).absoluteFilePath("frame.anns.json"));
    EXPECT_TRUE(session.storedAnnotations.empty());
    EXPECT_TRUE(session.imageEmbedding.empty());

    // Two annotations and a two-value embedding are written, then a different frame of the same
    // base name is loaded to show both files are shared.
    writeStored({ cat(0.25f), cat(0.75f) });
    ASSERT_TRUE(writeEmbeddingFile(dir.filePath("frame.embed.bin"), { 1.0f, 2.0f }).ok);
    // A second image whose name agrees up to the first dot shares both files.
    loaded = session.load(dir.filePath("frame.0002.png"));
    EXPECT_TRUE(loaded.annotationFileExists);
    EXPECT_FALSE(loaded.readFailed);
    EXPECT_EQ(session.storedAnnotations.size(), 2u);
    EXPECT_EQ(session.imageEmbedding, (ImageEmbedding { 1.0f, 2.0f }));
    EXPECT_EQ(session.currentImagePath, dir.filePath("frame.0002.png"));

    // Truncated JSON makes the read fail, and the two annotations loaded before are not kept as
    // the stored copy.
    QFile broken(annotations);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("[{\"rect\": ");
    broken.close();
    loaded = session.load(image);
    EXPECT_TRUE(loaded.readFailed);
    EXPECT_TRUE(session.storedAnnotations.empty());
}

TEST_F(SessionFixture, SavePolicyMatrix)
{
    const AnnotationList stored { cat(0.25f) };
    const AnnotationList changed { cat(0.25f), cat(0.75f) };
    using B = QMessageBox::StandardButton;
    // Each row is one policy, whether the live list differs from the file, the answer the question
    // callback gives, and the expected leave and write results.
    const struct {
        const char* name;
        OverwritePolicy policy;
        bool modified;
        B answer; // NoButton: no question expected
        bool mayLeave;
        bool written;
    } cases[] = {
        { "Ask, unchanged", OverwritePolicy::Ask, false, B::NoButton, true, false },
        { "Always, unchanged", OverwritePolicy::Always, false, B::NoButton, true, false },
        { "Never, unchanged", OverwritePolicy::Never, false, B::NoButton, true, false },
        { "Ask, changed, Yes", OverwritePolicy::Ask, true, B::Yes, true, true },
        { "Ask, changed, No", OverwritePolicy::Ask, true, B::No, true, false },
        { "Ask, changed, Cancel", OverwritePolicy::Ask, true, B::Cancel, false, false },
        { "Always, changed", OverwritePolicy::Always, true, B::NoButton, true, true },
        { "Never, changed", OverwritePolicy::Never, true, B::NoButton, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rewrites the file and reloads, so a case that wrote the changed list does not
        // leave its file for the next one.
        writeStored(stored);
        const QByteArray before = contents(annotations);
        session.load(image);
        int questions = 0;
        SaveSettings settings;
        settings.policy = c.policy;
        // The callback counts how often it is called and returns the row's answer; under Always
        // and Never, and for unchanged lists, it must never be called.
        const SavePolicyOutcome outcome = applySavePolicy(session, c.modified ? changed : stored, settings, [&] {
            ++questions;
            return c.answer;
        });
        EXPECT_EQ(questions, c.answer == B::NoButton ? 0 : 1);
        EXPECT_EQ(outcome.mayLeave, c.mayLeave);
        EXPECT_EQ(outcome.wrote, c.written);
        const QByteArray after = contents(annotations);
        // A written file must match annotationFileText(changed, true) byte for byte; otherwise the
        // file keeps its bytes from before the call.
        EXPECT_EQ(after, c.written ? QByteArray::fromStdString(annotationFileText(changed, true)) : before);
        // The stored copy is what the file holds afterwards: "Revert" comes
        // back to it and "Ask" does not ask again about what was written.
        EXPECT_EQ(session.storedAnnotations, c.written ? changed : stored);
    }
}

TEST_F(SessionFixture, ClearedAnnotationsUnderAlwaysWriteAnEmptyFile)
{
    writeStored({ cat(0.25f) });
    session.load(image);
    SaveSettings settings;
    settings.policy = OverwritePolicy::Always;
    // Under Always the callback is not consulted, and an empty live list still writes a file
    // holding "[]\n" instead of skipping the write.
    const SavePolicyOutcome outcome = applySavePolicy(session, {}, settings, [] { return QMessageBox::Cancel; });
    EXPECT_TRUE(outcome.wrote);
    EXPECT_EQ(contents(annotations), QByteArray("[]\n"));
}

// Nothing is loaded, so the session knows no annotation file; Ask then neither asks nor writes,
// and leaving is allowed.
TEST_F(SessionFixture, AskWithoutAnnotationFileNeverAsks)
{
    SaveSettings settings;
    settings.policy = OverwritePolicy::Ask;
    const SavePolicyOutcome outcome = applySavePolicy(session, { cat(0.5f) }, settings, [] {
        ADD_FAILURE() << "asked without an annotation file";
        return QMessageBox::Cancel;
    });
    EXPECT_TRUE(outcome.mayLeave);
    EXPECT_FALSE(outcome.wrote);
}

TEST_F(SessionFixture, FailedWriteKeepsTheUserOnTheImage)
{
    // A folder at the annotation path makes the write fail; the outcome then refuses to leave and
    // carries a non-empty error text.
    session.load(image);
    // A folder where the annotation file should be: the write cannot replace it.
    ASSERT_TRUE(QDir(dir.path()).mkdir("frame.anns.json"));
    SaveSettings settings;
    settings.policy = OverwritePolicy::Always;
    const SavePolicyOutcome outcome
        = applySavePolicy(session, { cat(0.5f) }, settings, [] { return QMessageBox::Yes; });
    EXPECT_FALSE(outcome.mayLeave);
    EXPECT_FALSE(outcome.wrote);
    EXPECT_FALSE(outcome.write.ok);
    EXPECT_FALSE(outcome.write.error.isEmpty());
}

TEST_F(SessionFixture, EmbeddingIsRewrittenOnEveryLeaveWhenAutoSaveIsOn)
{
    const QString cache = dir.filePath("frame.embed.bin");
    // SaveSettings starts with embedding auto-save off, so the first two leaves write no cache
    // even once an embedding exists.
    session.load(image);
    SaveSettings settings;
    const auto noQuestion = [] { return QMessageBox::Cancel; };
    (void)applySavePolicy(session, {}, settings, noQuestion);
    EXPECT_FALSE(QFileInfo::exists(cache)); // nothing computed yet

    session.imageEmbedding = { 0.5f, 0.25f };
    (void)applySavePolicy(session, {}, settings, noQuestion);
    EXPECT_FALSE(QFileInfo::exists(cache)); // auto-save off

    // With auto-save on, each leave writes the current embedding, replacing what an earlier leave
    // wrote.
    settings.autoSaveEmbedding = true;
    (void)applySavePolicy(session, {}, settings, noQuestion);
    EXPECT_EQ(readEmbeddingFile(cache), session.imageEmbedding);
    session.imageEmbedding = { 9.0f };
    (void)applySavePolicy(session, {}, settings, noQuestion);
    EXPECT_EQ(readEmbeddingFile(cache), (ImageEmbedding { 9.0f }));
}

TEST_F(SessionFixture, UnreadableFileIsCopiedAsideBeforeItIsReplaced)
{
    // A cut-off JSON text that fails to parse; the same bytes are written twice to test how copies
    // are numbered.
    const QByteArray damaged = "[{\"rect\": [0.5, 0.5, 0.1, 0.1], \"classes\": {\"cat\": ";
    const auto writeDamaged = [&] {
        QFile file(annotations);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    };
    writeDamaged();
    ASSERT_TRUE(session.load(image).readFailed);
    // Leaving under "Always" writes the (empty) live list, as for any image
    // without annotations, but the damaged bytes survive beside it.
    SaveSettings settings;
    settings.policy = OverwritePolicy::Always;
    const SavePolicyOutcome outcome = applySavePolicy(session, AnnotationList { cat(0.25f) }, settings, [] {
        ADD_FAILURE() << "no question under Always";
        return QMessageBox::Cancel;
    });
    EXPECT_TRUE(outcome.wrote);
    // Before being replaced, the damaged bytes are copied to "<annotations>.unreadable", and the
    // new file reads back successfully.
    EXPECT_EQ(contents(annotations + ".unreadable"), damaged);
    EXPECT_TRUE(readAnnotationFile(annotations).ok);

    // Saving again in the same session replaces the file it wrote itself.
    ASSERT_TRUE(session.saveAnnotations({}, true).ok);
    // A second save in the same session overwrites the file the session wrote itself, so no
    // further copy appears.
    EXPECT_FALSE(QFileInfo::exists(annotations + ".unreadable-2"));

    // A second damaged file later does not overwrite the first copy.
    writeDamaged();
    ASSERT_TRUE(session.load(image).readFailed);
    ASSERT_TRUE(session.saveAnnotations({}, true).ok);
    // A later damaged file goes to ".unreadable-2", leaving the first copy's bytes unchanged.
    EXPECT_EQ(contents(annotations + ".unreadable-2"), damaged);
    EXPECT_EQ(contents(annotations + ".unreadable"), damaged);
}

// Images sharing a cache file: another frame, of another size or of the
// same, neither uses the first one's embedding nor writes over it when it
// leaves with its own; the first one still finds its own.
TEST_F(SessionFixture, ASharedCacheOfAnotherImageIsNeitherUsedNorOverwritten)
{
    const QString cache = dir.filePath("frame.embed.bin");
    // Creates the three image files empty, so each path exists on disk.
    for (const char* name : { "frame.0001.png", "frame.0002.png", "frame.0003.png" }) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The second argument is the image size; the first frame is 64 x 48 and saves its embedding to
    // the shared cache.
    session.load(image, { 64, 48 });
    session.imageEmbedding = { 1.0f, 2.0f };
    session.autoSaveEmbedding(true);
    ASSERT_EQ(readEmbeddingFile(cache), (ImageEmbedding { 1.0f, 2.0f }));

    // Frame 0002 has another size and frame 0003 the same size; in both cases the loaded embedding
    // is empty and saving their own leaves the cache as frame 0001 wrote it.
    for (const cv::Size size : { cv::Size(48, 64), cv::Size(64, 48) }) {
        SCOPED_TRACE(size.width);
        session.load(dir.filePath(size == cv::Size(64, 48) ? "frame.0003.png" : "frame.0002.png"), size);
        EXPECT_TRUE(session.imageEmbedding.empty());
        session.imageEmbedding = { 9.0f, 9.0f };
        session.autoSaveEmbedding(true);
        EXPECT_EQ(readEmbeddingFile(cache), (ImageEmbedding { 1.0f, 2.0f }));
    }

    // Reloading the first frame at its own size finds its embedding in the cache again.
    session.load(image, { 64, 48 });
    EXPECT_EQ(session.imageEmbedding, (ImageEmbedding { 1.0f, 2.0f }));
}

// A read made ahead (on the decode thread) stands for the file only while the
// file is the version it read; a file changed since is read again.
TEST_F(SessionFixture, AReadMadeAheadIsTakenOnlyWhileTheFileIsUnchanged)
{
    writeStored({ cat(0.25f) });
    // A read ahead that says something else than the file: taking it shows.
    AnnotationFileSnapshot ahead;
    // The path has to be absolute to match the session's annotationFilePath, or the snapshot
    // counts as another file.
    ahead.path = QDir(dir.path()).absoluteFilePath("frame.anns.json");
    ahead.version = fileVersion(annotations);
    // Three annotations where the file holds one, so the size seen after load shows which source
    // was used.
    ahead.read.annotations = { cat(0.1f), cat(0.2f), cat(0.3f) };
    ImageSession::Loaded loaded = session.load(image, {}, &ahead);
    EXPECT_TRUE(loaded.annotationFileExists);
    EXPECT_EQ(session.storedAnnotations.size(), 3u) << "taken, not read again";
    EXPECT_EQ(session.annotationFileVersion, ahead.version);

    const struct {
        const char* name;
        std::function<void(AnnotationFileSnapshot&)> spoil;
    } cases[] = {
        { "another version", [](AnnotationFileSnapshot& s) { s.version.size += 1; } },
        { "another file", [&](AnnotationFileSnapshot& s) { s.path = dir.filePath("other.anns.json"); } },
        { "nothing read", [](AnnotationFileSnapshot& s) { s = AnnotationFileSnapshot(); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnnotationFileSnapshot spoiled = ahead;
        c.spoil(spoiled);
        session.load(image, {}, &spoiled);
        // Every spoiled snapshot falls back to reading the file, which holds the single annotation
        // at x_c 0.25.
        ASSERT_EQ(session.storedAnnotations.size(), 1u) << "read from the file";
        EXPECT_EQ(session.storedAnnotations[0].rect.x_c, 0.25f);
    }
}
