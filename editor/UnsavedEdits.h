#pragma once

#include "annotation/Annotation.h"
#include "annotation/FileWrite.h"

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

// Edits of images the user left without writing them (the "Never" choice
// writes no file): kept in memory for the session, by image path, so that
// returning to an image brings them back and the exit question can offer to
// save them.
class UnsavedEdits {
public:
    struct Edit {
        // The image's annotations as the user left them.
        AnnotationList annotations;
        // The annotation file they belong to.
        QString annotationFilePath;
        // The file could not be read when the image was opened: it is kept
        // aside before it is replaced.
        bool annotationFileUnreadable = false;
    };

    void keep(const QString& imagePath, Edit edit) { edits_[imagePath] = std::move(edit); }
    void forget(const QString& imagePath) { edits_.erase(imagePath); }
    [[nodiscard]] const Edit* find(const QString& imagePath) const;
    [[nodiscard]] bool empty() const { return edits_.empty(); }
    [[nodiscard]] QStringList images() const;

    struct Failure {
        QString imagePath;
        FileWriteResult write;
    };
    // Writes the edits of every kept image to its annotation file (with or
    // without contours). Written images are forgotten; those that failed stay
    // and are returned.
    std::vector<Failure> saveAll(bool withContours);

private:
    std::map<QString, Edit> edits_;
};
