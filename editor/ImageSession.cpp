#include "editor/ImageSession.h"

#include "annotation/AnnotationFile.h"
#include "annotation/EmbeddingFile.h"
#include "annotation/ImageFiles.h"

#include <QFileInfo>

ImageSession::Loaded ImageSession::load(const QString& imagePath)
{
    Loaded loaded;
    currentImagePath = imagePath;
    imageEmbedding.clear();
    const QString embeddingPath = embeddingFilePath(imagePath);
    if (QFileInfo(embeddingPath).isFile())
        imageEmbedding = readEmbeddingFile(embeddingPath);
    annotationFilePath = ::annotationFilePath(imagePath);
    storedAnnotations.clear();
    if (QFileInfo(annotationFilePath).isFile()) {
        loaded.annotationFileExists = true;
        AnnotationFileRead read = readAnnotationFile(annotationFilePath);
        loaded.readFailed = !read.ok;
        storedAnnotations = std::move(read.annotations);
    }
    return loaded;
}

FileWriteResult ImageSession::saveAnnotations(const AnnotationList& annotations, bool withContours) const
{
    return writeAnnotationFile(annotationFilePath, annotations, withContours);
}

void ImageSession::autoSaveEmbedding(bool autoSave) const
{
    if (imageEmbedding.empty() || !autoSave)
        return;
    // A cache that cannot be written is computed again next time; nothing is lost.
    (void)writeEmbeddingFile(embeddingFilePath(currentImagePath), imageEmbedding);
}

SavePolicyOutcome applySavePolicy(const ImageSession& session, const AnnotationList& annotations,
    const SaveSettings& settings, const std::function<QMessageBox::StandardButton()>& ask)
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
    if (save) {
        outcome.write = session.saveAnnotations(annotations, settings.withContours);
        outcome.wrote = outcome.write.ok;
        outcome.mayLeave = outcome.write.ok;
    }
    return outcome;
}
