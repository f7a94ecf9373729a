#pragma once

#include "annotation/Annotation.h"
#include "annotation/FileWrite.h"
#include "editor/FileVersion.h"
#include "editor/SavePolicy.h"

#include <QString>
#include <QStringList>

#include <functional>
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
        // The annotation file as it was when the image was opened: a file
        // changed on disk since is asked about before it is replaced.
        FileVersion fileVersion;
        // The annotations are the auto-annotation's results of the image's
        // opening, not changed by the user: opening the image again may
        // annotate it afresh instead of bringing them back.
        bool byModel = false;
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
    struct SaveAllOutcome {
        std::vector<Failure> failures;
        // The user cancelled at an annotation file changed on disk; the images
        // not written yet stay.
        bool cancelled = false;
    };
    // Writes the edits of every kept image to its annotation file (with or
    // without contours). Written images are forgotten; those that failed stay
    // and are returned. An annotation file changed on disk since its image
    // was opened is asked about first (outsideChange, given the image path;
    // without one nothing is written over it): Overwrite writes, Reload
    // forgets the image's edits and leaves the file, Cancel stops.
    SaveAllOutcome saveAll(
        bool withContours, const std::function<OutsideChangeAnswer(const QString& imagePath)>& outsideChange = {});

private:
    std::map<QString, Edit> edits_;
};
