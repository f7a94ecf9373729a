#pragma once

#include "annotation/Annotation.h"
#include "editor/UnsavedEdits.h"

#include <QString>
#include <QStringList>

// What of the user's work is in no file: the open image's annotations
// compared with what its file holds, and the edits kept for the images left
// under "Never". The status bar's unsaved mark and the exit question both
// ask here, so that what one calls unsaved the other offers to save; the
// opening's auto-annotation results count like any edit.
class UnsavedWork {
public:
    // The open image's annotations as its file holds them now (read when it
    // opened, last written or reloaded).
    void setFileAnnotations(const AnnotationList& annotations) { file_ = annotations; }
    [[nodiscard]] const AnnotationList& fileAnnotations() const { return file_; }
    // The open image's annotations as opening it left them (the file's, or
    // the auto-annotation's results).
    void setOpenedAnnotations(const AnnotationList& annotations) { opened_ = annotations; }

    // live differs from the open image's file.
    [[nodiscard]] bool differsFromFile(const AnnotationList& live) const { return !sameAnnotations(file_, live); }
    // live is what opening the image made (the user changed nothing since).
    [[nodiscard]] bool asOpened(const AnnotationList& live) const { return sameAnnotations(opened_, live); }

    // The open image at imagePath is left without writing: its annotations
    // are kept when they differ from its file (edit: where they belong).
    void leave(const QString& imagePath, const AnnotationList& live, UnsavedEdits::Edit edit);
    // The images whose work is in no file, the open one (currentImage with
    // live annotations) included when it differs from its file.
    [[nodiscard]] QStringList images(const QString& currentImage, const AnnotationList& live) const;

    // The edits kept for images left under "Never".
    [[nodiscard]] UnsavedEdits& kept() { return kept_; }
    [[nodiscard]] const UnsavedEdits& kept() const { return kept_; }

    // The exit question has settled the images' work; nothing is left to ask.
    void settle() { settled_ = true; }
    [[nodiscard]] bool settled() const { return settled_; }

private:
    AnnotationList file_;
    AnnotationList opened_;
    UnsavedEdits kept_;
    bool settled_ = false;
};
