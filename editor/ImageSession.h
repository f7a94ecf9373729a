#pragma once

#include "annotation/Annotation.h"
#include "annotation/FileWrite.h"
#include "annotation/ImageEmbedding.h"
#include "editor/AnnotationFileSnapshot.h"
#include "editor/FileVersion.h"
#include "editor/SavePolicy.h"

#include <QString>

#include <opencv2/core/types.hpp>

#include <functional>

// Where an annotation file that could not be read is kept before it is
// replaced: <file>.unreadable, or <file>.unreadable-2, -3 … when taken.
[[nodiscard]] QString unreadableCopyPath(const QString& annotationFilePath);

// The files of the image being edited: its path, its annotation file and the
// annotations as they were read from it (for the modified test and "Revert
// Annotations"), and its segment-anything embedding.
class ImageSession {
public:
    // What loading found.
    struct Loaded {
        bool annotationFileExists = false;
        // The annotation file exists but could not be read; the image then
        // counts as one without annotations.
        bool readFailed = false;
    };

    // Takes imagePath (an image of imageSize) as the current image: the
    // embedding from its cache file (empty without one, or when the cache
    // was computed for an image of another size, see EmbeddingCache), the
    // annotation file path, and the stored annotations from that file
    // (empty without one). An empty imageSize skips the size check.
    // With readAhead (the file as the decode thread read it), that read is
    // taken instead of reading here while the file is still the version it
    // read; otherwise the file is read again.
    Loaded load(const QString& imagePath, cv::Size imageSize = {}, const AnnotationFileSnapshot* readAhead = nullptr);

    // Reads the annotation file again (after it was changed on disk): the
    // stored annotations and the file's version are the file's as it is now.
    Loaded reloadAnnotations(const AnnotationFileSnapshot* readAhead = nullptr);

    // The annotation file is not as this session last read or wrote it: some
    // other program wrote, created or removed it since.
    [[nodiscard]] bool annotationFileChangedOnDisk() const;

    // Writes annotations to the annotation file, with or without contours.
    // After a successful write the stored annotations are what was written. An annotation
    // file that could not be read at load time is not simply overwritten:
    // it is first copied aside (unreadableCopyPath), and when that copy
    // fails nothing is written.
    [[nodiscard]] FileWriteResult saveAnnotations(const AnnotationList& annotations, bool withContours);
    // The two halves of saveAnnotations around a write made elsewhere (on a
    // thread of its own, see AnnotationFileWriter): before it, the copy of an
    // unreadable file (a failure means nothing may be written); after a
    // successful write, the stored annotations and the file's version as the
    // write left them.
    [[nodiscard]] FileWriteResult keepUnreadableFile();
    void wrote(const AnnotationList& annotations, bool withContours, const FileVersion& version);

    // Writes the embedding to the image's cache file when there is one and
    // autoSave is on (also when the file exists already), but never over a
    // cache computed for an image of another size.
    void autoSaveEmbedding(bool autoSave) const;

    QString currentImagePath;
    QString annotationFilePath;
    // The annotation file could not be read at load time and has not been
    // copied aside yet.
    bool annotationFileUnreadable = false;
    AnnotationList storedAnnotations;
    // The annotation file as it was when it was last read or written here
    // (no file: exists false).
    FileVersion annotationFileVersion;
    ImageEmbedding imageEmbedding;
    // The size of the current image, as given to load().
    cv::Size imageSize;
};

// The choices of the "Image Change Actions" and "Quick Segmentation" groups
// that decide what leaving an image does.
struct SaveSettings {
    OverwritePolicy policy = OverwritePolicy::Never;
    bool withContours = true;
    bool autoSaveEmbedding = false;
};

// What applySavePolicy did.
struct SavePolicyOutcome {
    // The caller may leave the image: nothing needed saving, the user chose
    // not to save, or the annotations were written.
    bool mayLeave = true;
    bool wrote = false;
    // The file had changed on disk and the user chose it over the annotations.
    bool reloaded = false;
    // A failed write (ok false) keeps the user on the image.
    FileWriteResult write;
};

// Leaves the current image under the save policy: the embedding cache is
// written when wanted; changed annotations are written, skipped or asked
// about (ask returns the button pressed in "Save/Overwrite current
// annotations?"). annotations are the image's annotations as they would be
// saved. A write over an annotation file changed on disk since it was read
// asks outsideChange first (without one, nothing is written and the caller
// stays): Reload leaves without writing (the file wins; reloaded is set),
// Cancel stays on the image.
[[nodiscard]] SavePolicyOutcome applySavePolicy(ImageSession& session, const AnnotationList& annotations,
    const SaveSettings& settings, const std::function<QMessageBox::StandardButton()>& ask,
    const std::function<OutsideChangeAnswer()>& outsideChange = {});
