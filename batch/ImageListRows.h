#pragma once

#include "annotation/ReviewLog.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ImageReviewRow;

// The rows of the window's image list as plain data: every image of a folder
// with its review state and what its annotation file holds, and the order in
// which a filter and a sort show them. No widgets and no threads: the window's
// list model reads it, a background reader fills in the figures, and the
// tests drive it directly.

// What the list says about an image.
enum class ImageListState : std::uint8_t {
    Reading, // its figures are not read yet
    NoAnnotationFile,
    NotReviewed, // annotated, not confirmed by a person (or changed since)
    Reviewed,
    Unsaved, // edited in this session and not written
};

// "reading…", "no annotation file", "not reviewed", "reviewed", "unsaved edits"
[[nodiscard]] QString imageListStateText(ImageListState state);

struct ImageListRow {
    QString path; // absolute
    QString name; // relative to the listed folder, as shown
    bool known = false; // figures read
    // Figures read on the window's thread after a save or a mark: a
    // background result that arrives later is older and is dropped.
    bool refreshed = false;
    bool unsaved = false;
    ReviewState review = ReviewState::NoAnnotationFile;
    int annotations = 0;
    // Lowest model confidence, when model-made entries are in the file.
    std::optional<float> lowest;
    std::vector<int> classes; // ids of ImageListRows::className, ascending
    QString error; // the annotation file cannot be read (why)

    [[nodiscard]] ImageListState state() const;
    [[nodiscard]] bool hasModelEntries() const { return lowest.has_value(); }
};

// Which rows a filter lets through.
struct ImageListFilter {
    // Only rows in this state; none: every state.
    std::optional<ImageListState> state;
    // With state NotReviewed: only those with model-made entries.
    bool modelEntriesOnly = false;
    // Only rows with an annotation of this class (an id of className); -1: any.
    int classId = -1;
    // Only rows whose lowest model confidence lies below this value.
    std::optional<float> lowestBelow;

    [[nodiscard]] bool accepts(const ImageListRow& row) const;
};

enum class ImageListSortKey : std::uint8_t {
    Name, // natural order of the names, as listed
    State, // reading, no annotation file, not reviewed, unsaved, reviewed; then name
    LowestConfidence, // most doubtful first; rows without model entries last; then name
    Annotations, // fewest first; then name
};

struct ImageListSort {
    ImageListSortKey key = ImageListSortKey::Name;
    bool descending = false;
};

class ImageListRows {
public:
    // Starts over with these images (absolute paths, in natural order) and
    // their names as shown; every row is Reading.
    void setImages(const QStringList& paths, const QStringList& names);
    void clear();

    [[nodiscard]] int size() const { return static_cast<int>(rows_.size()); }
    [[nodiscard]] const ImageListRow& row(int index) const { return rows_[static_cast<std::size_t>(index)]; }
    // The row of an image (absolute path), or -1.
    [[nodiscard]] int indexOf(const QString& path) const;

    // Takes what was read of row index. A background result (refreshed
    // false) for a row refreshed on the window's thread since is dropped;
    // false then.
    bool setFigures(int index, const ImageReviewRow& read, bool refreshed);
    // The review state of row index changed (marked reviewed).
    void setReview(int index, ReviewState review);
    // The rows whose images keep edits not written (absolute paths); the
    // rows whose mark changed, in ascending order.
    std::vector<int> setUnsaved(const QStringList& paths);

    // Class names met so far, by id; ids stay while the rows stay.
    [[nodiscard]] const std::vector<std::string>& classNames() const { return classNames_; }
    // The id of a class name, or -1 when no row holds it.
    [[nodiscard]] int classId(const std::string& name) const;

    // Rows whose figures are read, and of those the reviewed ones.
    [[nodiscard]] int knownRows() const { return known_; }
    [[nodiscard]] int reviewedRows() const { return reviewed_; }

    // The rows the filter lets through, in the sort's order (row indices).
    [[nodiscard]] std::vector<int> ordered(const ImageListFilter& filter, const ImageListSort& sort) const;

private:
    int internClass(const std::string& name);

    std::vector<ImageListRow> rows_;
    QHash<QString, int> byPath_;
    std::vector<std::string> classNames_;
    QHash<QByteArray, int> classIds_;
    QStringList unsaved_;
    int known_ = 0;
    int reviewed_ = 0;
};

// The image to open from the image at row `from` (-1: none is open) going
// direction (+1 next, -1 previous) through order, whose state is not
// Reviewed; the search wraps around the order once and never gives `from`
// itself. -1 when there is none. Rows still Reading count as not reviewed
// unless isReviewed (asked only for them) says otherwise.
template <typename IsReviewed>
[[nodiscard]] int nextNotReviewed(
    const ImageListRows& rows, const std::vector<int>& order, int from, int direction, IsReviewed&& isReviewed)
{
    const int count = static_cast<int>(order.size());
    if (count == 0)
        return -1;
    int position = -1;
    for (int i = 0; i < count; ++i) {
        if (order[static_cast<std::size_t>(i)] == from) {
            position = i;
            break;
        }
    }
    // An image the filter hides: start where its name would stand.
    if (position < 0 && from >= 0) {
        position = direction > 0 ? -1 : count;
        for (int i = 0; i < count; ++i) {
            if (order[static_cast<std::size_t>(i)] > from) {
                position = direction > 0 ? i - 1 : i;
                break;
            }
        }
    } else if (position < 0) {
        position = direction > 0 ? -1 : count;
    }
    for (int step = 1; step <= count; ++step) {
        const int at = ((position + direction * step) % count + count) % count;
        const int index = order[static_cast<std::size_t>(at)];
        if (index == from)
            continue;
        const ImageListRow& row = rows.row(index);
        const bool reviewed = row.known ? row.review == ReviewState::Reviewed : isReviewed(index);
        if (!reviewed)
            return index;
    }
    return -1;
}

// The images of a folder as the image list shows them: the folder's images in
// the image stream's natural order (the order PgUp and PgDown follow) and,
// with recursive, then each sub-folder's in natural order of the folder names
// (a link back up the tree is not followed). paths are absolute, names
// relative to folder.
struct ImageListListing {
    QStringList paths;
    QStringList names;
    QString error; // the folder does not exist or cannot be listed
};
[[nodiscard]] ImageListListing listImageListFolder(const QString& folder, bool recursive);
