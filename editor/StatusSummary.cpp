/*
 * Builds the status bar's text from plain fields. The setters record the image, annotation,
 * sharing and note state, and each *Text() getter turns part of that state into a string, or into
 * an empty one when the part does not apply. text() joins the note, image, position, annotation,
 * unsaved and shared parts; callers read zoom, review and mode separately. setUnreadableImage and
 * clearImage reset the annotation, unsaved and shared state, but setImage keeps them until
 * setAnnotations and setSharedWith are called again.
 */
#include "editor/StatusSummary.h"

#include <QFileInfo>

void StatusSummary::setImage(const QString& imagePath, int index, int count)
{
    imageName_ = QFileInfo(imagePath).fileName();
    unreadable_ = false;
    // setImage clears the incomplete flag, so setImageIncomplete only takes effect when it is
    // called after setImage.
    incomplete_ = false;
    index_ = index;
    count_ = count;
}

void StatusSummary::setUnreadableImage(const QString& imagePath, int index, int count)
{
    setImage(imagePath, index, count);
    // This flag is set after setImage, which clears it. The counts are zeroed so that an
    // unreadable image shows no unsaved mark left over from the image before it.
    unreadable_ = true;
    annotationCount_ = 0;
    unsaved_ = false;
    sharedWith_.clear();
}

void StatusSummary::clearImage()
{
    imageName_.clear();
    unreadable_ = false;
    incomplete_ = false;
    // An index of -1 and a count of 0 make positionText() return empty.
    index_ = -1;
    count_ = 0;
    annotationCount_ = 0;
    unsaved_ = false;
    sharedWith_.clear();
}

void StatusSummary::setAnnotations(int count, bool unsaved)
{
    annotationCount_ = count;
    unsaved_ = unsaved;
}

void StatusSummary::setSharedWith(const QStringList& otherImages)
{
    sharedWith_ = otherImages;
}

void StatusSummary::noteSaved(const QString& filePath)
{
    note_ = "Saved " + QFileInfo(filePath).fileName();
    noteIsFailure_ = false;
}

void StatusSummary::noteMessage(const QString& text)
{
    // simplified() trims the text and turns every run of whitespace, line breaks included, into
    // one space.
    note_ = text.simplified();
    noteIsFailure_ = false;
}

void StatusSummary::noteFailure(const QString& text)
{
    // A status bar has one line: the box's paragraphs become one sentence run.
    note_ = text.simplified();
    noteIsFailure_ = true;
}

void StatusSummary::clearNote()
{
    note_.clear();
    noteIsFailure_ = false;
}

QString StatusSummary::imageText() const
{
    if (imageName_.isEmpty())
        return "No image";
    // This is checked before the incomplete flag, so an unreadable image never gets the incomplete
    // suffix.
    if (unreadable_)
        return "Could not read " + imageName_;
    return incomplete_ ? imageName_ + " (incomplete file: the picture is cut off)" : imageName_;
}

QString StatusSummary::positionText() const
{
    if (imageName_.isEmpty() || index_ < 0 || count_ <= 0)
        return QString();
    // The index is 0-based: index 4 with count 12 reads "5 of 12".
    return QString("%1 of %2").arg(index_ + 1).arg(count_);
}

QString StatusSummary::annotationText() const
{
    // An unreadable image has no annotation part at all, while a readable one with none says "No
    // annotations".
    if (imageName_.isEmpty() || unreadable_)
        return QString();
    if (annotationCount_ == 0)
        return "No annotations";
    if (annotationCount_ == 1)
        return "1 annotation";
    return QString("%1 annotations").arg(annotationCount_);
}

QString StatusSummary::unsavedText() const
{
    const QString others
        = otherUnsaved_ == 1 ? QStringLiteral("1 other image") : QString("%1 other images").arg(otherUnsaved_);
    // With the open image unsaved and otherUnsaved_ 2, this gives "Unsaved, and 2 other images".
    if (hasImage() && unsaved_)
        return otherUnsaved_ > 0 ? "Unsaved, and " + others : QStringLiteral("Unsaved");
    // This branch does not need an image: with no image open and otherUnsaved_ 1, it gives "1
    // other image unsaved".
    return otherUnsaved_ > 0 ? others + " unsaved" : QString();
}

QString StatusSummary::sharedText() const
{
    if (!hasImage() || sharedWith_.isEmpty())
        return QString();
    return "Annotation file shared with " + sharedWith_.join(", ");
}

QString StatusSummary::zoomText() const
{
    if (zoomPercent_ <= 0 || !hasImage())
        return {};
    return QString("Zoom %1%").arg(zoomPercent_);
}

QString StatusSummary::text() const
{
    QStringList parts;
    for (const QString& part :
        { noteText(), imageText(), positionText(), annotationText(), unsavedText(), sharedText() }) {
        // Empty parts are skipped so the result has no empty separators, e.g. "Saved a.json |
        // a.png | 3 of 9 | No annotations".
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(" | ");
}
