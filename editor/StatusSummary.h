#pragma once

#include <QString>
#include <QStringList>

// What the main window's status bar says about the image being edited,
// composed as text without any widget so that tests can read it.
//
// The parts, in the order the status bar shows them:
//   note       "Saved <file>" after a write, or the text of the last failure
//              that was shown in a message box; both stay until the next user
//              action (clearNote()).
//   image      the image's file name, or "Could not read <file>"; a file that
//              ends early adds " (incomplete file: the picture is cut off)".
//   position   "i of N" in the working directory's image list.
//   annotations "No annotations", "1 annotation", "N annotations".
//   unsaved    "Unsaved" when the live annotations differ from the file, and
//              how many other images keep unsaved edits ("Unsaved, and 2
//              other images", "1 other image unsaved").
//   shared     the other images whose names share this image's annotation file.
//   zoom       "Zoom 100%": screen pixels per image pixel, while an image is
//              shown. Not part of text(): it follows the view, not the file.
//   review     the working folder's review progress, "Reviewed 1,234 of
//              20,000" (the image list's figures). Not part of text(): it is
//              about the folder, not the image.
//   mode       the editing mode when it is not Default mode ("Vertex editing",
//              "Brush 8 px"). Not part of text() either.
//
// How to feed it: the editor panel holds one StatusSummary (status()), sets
// the parts as its state changes and then emits statusChanged(); the main
// window's StatusBarView shows the parts. Other parts of the status bar (for
// example a running job) are widgets of their own beside it.
class StatusSummary {
public:
    // The open image: its path, its 0-based position among count images
    // (position -1 or count 0: no position shown).
    void setImage(const QString& imagePath, int index, int count);
    // The image at imagePath could not be decoded; it still has its position.
    void setUnreadableImage(const QString& imagePath, int index, int count);
    void clearImage();
    // The open image's file ends before its picture does (a cut-off copy):
    // the image part says so until the next setImage().
    void setImageIncomplete(bool incomplete) { incomplete_ = incomplete; }
    // The live annotations: how many, and whether they differ from the file.
    void setAnnotations(int count, bool unsaved);
    // The other images (file names) that share the open image's annotation file.
    void setSharedWith(const QStringList& otherImages);
    // How many other images keep edits in memory that are not written.
    void setOtherUnsavedImages(int count) { otherUnsaved_ = count; }
    // The view's zoom in percent (screen pixels per image pixel); 0 hides it.
    void setZoomPercent(int percent) { zoomPercent_ = percent; }
    // The working folder's review progress as the image list words it
    // (empty hides it).
    void setReviewProgress(const QString& text) { review_ = text; }
    // The editing mode's name; empty in Default mode.
    void setModeText(const QString& text) { mode_ = text; }

    // A file was written: "Saved <file name>" until the next action.
    void noteSaved(const QString& filePath);
    // A message for the user (not a failure): its text until the next action.
    void noteMessage(const QString& text);
    // A failure the user was shown: its text (on one line) until the next action.
    void noteFailure(const QString& text);
    // A new user action: the saved note and the failure go.
    void clearNote();

    [[nodiscard]] QString noteText() const { return note_; }
    [[nodiscard]] bool noteIsFailure() const { return noteIsFailure_; }
    [[nodiscard]] QString imageText() const;
    [[nodiscard]] QString positionText() const;
    [[nodiscard]] QString annotationText() const;
    [[nodiscard]] QString unsavedText() const;
    [[nodiscard]] QString sharedText() const;
    [[nodiscard]] QString zoomText() const;
    [[nodiscard]] QString reviewText() const { return review_; }
    [[nodiscard]] QString modeText() const { return mode_; }
    // The non-empty parts in display order, joined by " | ".
    [[nodiscard]] QString text() const;

    [[nodiscard]] bool hasImage() const { return !imageName_.isEmpty(); }
    [[nodiscard]] bool imageUnreadable() const { return unreadable_; }
    [[nodiscard]] bool unsaved() const { return unsaved_; }

private:
    QString imageName_;
    bool unreadable_ = false;
    bool incomplete_ = false;
    int index_ = -1;
    int count_ = 0;
    int annotationCount_ = 0;
    bool unsaved_ = false;
    int otherUnsaved_ = 0;
    int zoomPercent_ = 0;
    QString mode_;
    QStringList sharedWith_;
    QString review_;
    QString note_;
    bool noteIsFailure_ = false;
};
