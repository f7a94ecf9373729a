#include "editor/ImageSession.h"

#include "annotation/AnnotationFile.h"
#include "annotation/EmbeddingCache.h"
#include "annotation/ImageFiles.h"

#include <QFile>
#include <QFileInfo>

ImageSession::Loaded ImageSession::load(
    const QString& imagePath, cv::Size size, const AnnotationFileSnapshot* readAhead)
{
    currentImagePath = imagePath;
    imageSize = size;
    imageEmbedding = readEmbeddingCache(imagePath, size).embedding;
    annotationFilePath = ::annotationFilePath(imagePath);
    return reloadAnnotations(readAhead);
}

ImageSession::Loaded ImageSession::reloadAnnotations(const AnnotationFileSnapshot* readAhead)
{
    Loaded loaded;
    storedAnnotations.clear();
    annotationFileUnreadable = false;
    // Taken before the read: a write that lands while the file is read then
    // counts as a change.
    annotationFileVersion = fileVersion(annotationFilePath);
    // The read made ahead counts only while the file is the version it read.
    const bool readAheadFits = readAhead && !readAhead->path.isEmpty() && readAhead->path == annotationFilePath
        && readAhead->version == annotationFileVersion;
    if (annotationFileVersion.exists) {
        loaded.annotationFileExists = true;
        AnnotationFileRead read = readAheadFits ? readAhead->read : readAnnotationFile(annotationFilePath);
        loaded.readFailed = !read.ok;
        annotationFileUnreadable = !read.ok;
        storedAnnotations = std::move(read.annotations);
    }
    return loaded;
}

bool ImageSession::annotationFileChangedOnDisk() const
{
    return !annotationFilePath.isEmpty() && writtenSince(annotationFileVersion, annotationFilePath);
}

QString unreadableCopyPath(const QString& annotationFilePath)
{
    QString path = annotationFilePath + ".unreadable";
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = annotationFilePath + ".unreadable-" + QString::number(n);
    return path;
}

FileWriteResult ImageSession::keepUnreadableFile()
{
    // The user was told the file could not be read; whatever it holds (a
    // file damaged by hand, or one of a newer program) must not vanish
    // under an automatic save.
    if (annotationFileUnreadable && QFileInfo(annotationFilePath).isFile()) {
        const QString copy = unreadableCopyPath(annotationFilePath);
        if (!QFile::copy(annotationFilePath, copy))
            return { false, QString("Could not keep a copy of the unreadable file as %1").arg(copy), QString() };
    }
    annotationFileUnreadable = false;
    return {};
}

void ImageSession::wrote(const AnnotationList& annotations, bool withContours, const FileVersion& version)
{
    annotationFileVersion = version;
    // The stored copy is what the file now holds: "Revert" comes back to
    // it and the modified test compares with it. It is kept as written
    // from memory (the file rounds to six decimals; reading it back would
    // make every saved box count as changed), without contours when they
    // were left out.
    storedAnnotations = annotations;
    if (!withContours) {
        for (size_t i = 0; i < storedAnnotations.size(); ++i) {
            if (storedAnnotations[i].contours.empty())
                continue;
            storedAnnotations.modify(storedAnnotations.begin() + static_cast<std::ptrdiff_t>(i),
                [](Annotation& stored) { stored.contours.clear(); });
        }
    }
}

FileWriteResult ImageSession::saveAnnotations(const AnnotationList& annotations, bool withContours)
{
    if (FileWriteResult kept = keepUnreadableFile(); !kept.ok)
        return kept;
    const FileWriteResult result = writeAnnotationFile(annotationFilePath, annotations, withContours);
    if (result.ok)
        wrote(annotations, withContours, fileVersion(annotationFilePath));
    return result;
}

void ImageSession::autoSaveEmbedding(bool autoSave) const
{
    if (imageEmbedding.empty() || !autoSave)
        return;
    // A cache that cannot be written is computed again next time; nothing is lost.
    (void)writeEmbeddingCache(currentImagePath, imageSize, imageEmbedding);
}

SavePolicyOutcome applySavePolicy(ImageSession& session, const AnnotationList& annotations,
    const SaveSettings& settings, const std::function<QMessageBox::StandardButton()>& ask,
    const std::function<OutsideChangeAnswer()>& outsideChange)
{
    session.autoSaveEmbedding(settings.autoSaveEmbedding);
    SavePolicyOutcome outcome;
    const bool unchanged = sameAnnotations(session.storedAnnotations, annotations);
    bool save = false;
    switch (savePolicyStep(unchanged, settings.policy, !session.annotationFilePath.isEmpty())) {
    case SavePolicyStep::Leave:
        break;
    case SavePolicyStep::SaveAndLeave:
        save = true;
        break;
    case SavePolicyStep::AskUser:
        switch (saveAnswer(ask())) {
        case SaveAnswer::SaveAndLeave:
            save = true;
            break;
        case SaveAnswer::Leave:
            break;
        case SaveAnswer::Stay:
            outcome.mayLeave = false;
            return outcome;
        }
        break;
    }
    if (save && session.annotationFileChangedOnDisk()) {
        switch (outsideChange ? outsideChange() : OutsideChangeAnswer::Cancel) {
        case OutsideChangeAnswer::Overwrite:
            break;
        case OutsideChangeAnswer::Reload:
            (void)session.reloadAnnotations();
            outcome.reloaded = true;
            return outcome;
        case OutsideChangeAnswer::Cancel:
            outcome.mayLeave = false;
            return outcome;
        }
    }
    if (save) {
        outcome.write = session.saveAnnotations(annotations, settings.withContours);
        outcome.wrote = outcome.write.ok;
        outcome.mayLeave = outcome.write.ok;
    }
    return outcome;
}
