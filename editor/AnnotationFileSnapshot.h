#pragma once

#include "annotation/AnnotationFile.h"
#include "editor/FileVersion.h"

#include <QString>

// An image's annotation file as read on the decode thread together with the
// image, so that a file of tens of thousands of annotations is parsed while
// the window goes on. The window uses it only while the file is still the
// version that was read (see ImageSession::load); otherwise it reads again.
struct AnnotationFileSnapshot {
    // The annotation file's path; empty when nothing was read.
    QString path;
    // The file before it was read (exists false: there was none).
    FileVersion version;
    AnnotationFileRead read;
};

// Reads the annotation file of the image at imagePath (any thread).
[[nodiscard]] AnnotationFileSnapshot readAnnotationFileSnapshot(const QString& imagePath);
