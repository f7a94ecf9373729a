/*
 * Keeps the image list's rows as plain data and works out which rows to show, and in what order.
 * setImages starts a fresh table indexed by path. setFigures, setReview and setUnsaved then update
 * single rows, and the known and reviewed counters follow each row's known flag and review state.
 * Class names from the figures are interned as small integer ids, so each row holds a sorted id
 * list that the filter can binary-search. ordered applies an ImageListFilter and then a sort whose
 * ties fall back to the row index, and listImageListFolder produces the paths and names that
 * setImages takes.
 */
#include "batch/ImageListRows.h"

#include "batch/ReviewStatus.h"

#include "annotation/ImageStream.h"
#include "annotation/PrintablePath.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

QString imageListStateText(ImageListState state)
{
    switch (state) {
    case ImageListState::Reading:
        return QString::fromUtf8("reading…");
    case ImageListState::NoAnnotationFile:
        return "no annotation file";
    case ImageListState::NotReviewed:
        return "not reviewed";
    case ImageListState::Reviewed:
        return "reviewed";
    case ImageListState::Unsaved:
        return "unsaved edits";
    }
    return QString();
}

// Unsaved edits win over everything, even over a row whose figures are not read yet. Only after
// that does an unread row show as Reading, and a read row maps its review state one to one.
ImageListState ImageListRow::state() const
{
    if (unsaved)
        return ImageListState::Unsaved;
    if (!known)
        return ImageListState::Reading;
    switch (review) {
    case ReviewState::NoAnnotationFile:
        return ImageListState::NoAnnotationFile;
    case ReviewState::Annotated:
        return ImageListState::NotReviewed;
    case ReviewState::Reviewed:
        return ImageListState::Reviewed;
    }
    return ImageListState::Reading;
}

// Each condition that is set must hold. modelEntriesOnly matters only when the state filter asks
// for NotReviewed. A row without a lowest confidence fails any lowestBelow: with lowestBelow 0.5,
// a row at 0.4 passes, while a row at 0.5 or one with no model entries does not.
bool ImageListFilter::accepts(const ImageListRow& row) const
{
    if (state) {
        if (row.state() != *state)
            return false;
        if (*state == ImageListState::NotReviewed && modelEntriesOnly && !row.hasModelEntries())
            return false;
    }
    // The binary search needs classes in ascending order, which setFigures ensures by sorting
    // after interning.
    if (classId >= 0 && !std::binary_search(row.classes.begin(), row.classes.end(), classId))
        return false;
    if (lowestBelow && !(row.lowest && *row.lowest < *lowestBelow))
        return false;
    return true;
}

// Names are matched to paths by position, and a path without a name shows its path instead. A path
// given twice keeps the index of its last occurrence in byPath_, because insert replaces the
// value.
void ImageListRows::setImages(const QStringList& paths, const QStringList& names)
{
    // clear also drops the interned class names, so class ids handed out before this call no
    // longer mean anything.
    clear();
    rows_.resize(static_cast<std::size_t>(paths.size()));
    byPath_.reserve(paths.size());
    for (int i = 0; i < paths.size(); ++i) {
        ImageListRow& row = rows_[static_cast<std::size_t>(i)];
        row.path = paths[i];
        row.name = i < names.size() ? names[i] : paths[i];
        byPath_.insert(row.path, i);
    }
}

void ImageListRows::clear()
{
    rows_.clear();
    byPath_.clear();
    classNames_.clear();
    classIds_.clear();
    unsaved_.clear();
    known_ = 0;
    reviewed_ = 0;
}

int ImageListRows::indexOf(const QString& path) const
{
    return byPath_.value(path, -1);
}

// A known name returns its existing id. A new name gets the current count of names, so ids run 0,
// 1, 2 in order of first appearance and index classNames_ directly.
int ImageListRows::internClass(const std::string& name)
{
    const QByteArray key = QByteArray::fromStdString(name);
    const auto found = classIds_.constFind(key);
    if (found != classIds_.constEnd())
        return found.value();
    const int id = static_cast<int>(classNames_.size());
    classNames_.push_back(name);
    classIds_.insert(key, id);
    return id;
}

int ImageListRows::classId(const std::string& name) const
{
    return classIds_.value(QByteArray::fromStdString(name), -1);
}

bool ImageListRows::setFigures(int index, const ImageReviewRow& read, bool refreshed)
{
    if (index < 0 || index >= size())
        return false;
    ImageListRow& row = rows_[static_cast<std::size_t>(index)];
    // A row already refreshed on the window's thread ignores a later background result, while a
    // refreshed result always replaces the figures.
    if (!refreshed && row.refreshed)
        return false;
    // Takes the row's old share out of the counters before adding the new one, so reading a row
    // again never counts it twice. For example, a reviewed row read again as Annotated leaves
    // known_ unchanged and lowers reviewed_ by one.
    if (row.known) {
        --known_;
        if (row.review == ReviewState::Reviewed)
            --reviewed_;
    }
    row.known = true;
    row.refreshed = row.refreshed || refreshed;
    row.review = read.state;
    row.annotations = read.summary.annotations;
    row.lowest = read.summary.lowestModelConfidence;
    row.error = read.error;
    row.classes.clear();
    for (const auto& entry : read.summary.classes)
        row.classes.push_back(internClass(entry.first));
    std::sort(row.classes.begin(), row.classes.end());
    ++known_;
    if (row.review == ReviewState::Reviewed)
        ++reviewed_;
    return true;
}

// Marks the row known and refreshed without touching its figures, so a background result that
// arrives later is dropped by setFigures. The counters are adjusted the same way as in setFigures.
void ImageListRows::setReview(int index, ReviewState review)
{
    if (index < 0 || index >= size())
        return;
    ImageListRow& row = rows_[static_cast<std::size_t>(index)];
    if (row.known && row.review == ReviewState::Reviewed)
        --reviewed_;
    if (!row.known)
        ++known_;
    row.known = true;
    row.refreshed = true;
    row.review = review;
    if (review == ReviewState::Reviewed)
        ++reviewed_;
}

// Compares the previous list with the new one: rows that left it are cleared, rows that joined it
// are set, and rows in both are left alone. Paths that have no row are ignored.
std::vector<int> ImageListRows::setUnsaved(const QStringList& paths)
{
    const QSet<QString> now(paths.begin(), paths.end());
    std::vector<int> changed;
    for (const QString& path : unsaved_) {
        const int index = indexOf(path);
        if (index >= 0 && !now.contains(path)) {
            rows_[static_cast<std::size_t>(index)].unsaved = false;
            changed.push_back(index);
        }
    }
    for (const QString& path : paths) {
        const int index = indexOf(path);
        if (index >= 0 && !rows_[static_cast<std::size_t>(index)].unsaved) {
            rows_[static_cast<std::size_t>(index)].unsaved = true;
            changed.push_back(index);
        }
    }
    // This list is what the next call compares against.
    unsaved_ = paths;
    // Sorting and removing duplicates gives the caller an ascending list with each row once, even
    // when the previous list named a path twice.
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    return changed;
}

namespace {

// Where a state stands when sorted by state: what needs a look first.
int stateRank(ImageListState state)
{
    switch (state) {
    case ImageListState::Reading:
        return 0;
    case ImageListState::NoAnnotationFile:
        return 1;
    case ImageListState::NotReviewed:
        return 2;
    case ImageListState::Unsaved:
        return 3;
    case ImageListState::Reviewed:
        return 4;
    }
    // Placed after every listed state.
    return 5;
}

} // namespace

std::vector<int> ImageListRows::ordered(const ImageListFilter& filter, const ImageListSort& sort) const
{
    std::vector<int> order;
    order.reserve(rows_.size());
    for (int i = 0; i < size(); ++i) {
        if (filter.accepts(rows_[static_cast<std::size_t>(i)]))
            order.push_back(i);
    }
    // Name order is the row order itself, since the images arrive already in natural order.
    // Descending just reverses it.
    if (sort.key == ImageListSortKey::Name) {
        if (sort.descending)
            std::reverse(order.begin(), order.end());
        return order;
    }
    // One key per row, computed once: the sort compares numbers only. Ties
    // keep the natural order of the names (the row index), in both
    // directions.
    std::vector<float> keys(rows_.size());
    for (const int i : order) {
        const ImageListRow& row = rows_[static_cast<std::size_t>(i)];
        switch (sort.key) {
        case ImageListSortKey::State:
            keys[static_cast<std::size_t>(i)] = static_cast<float>(stateRank(row.state()));
            break;
        case ImageListSortKey::LowestConfidence:
            // Rows without model entries after every confidence, unread rows last.
            keys[static_cast<std::size_t>(i)] = row.lowest ? *row.lowest : (row.known ? 2.0f : 3.0f);
            break;
        case ImageListSortKey::Annotations:
            // Unread rows get -1, so in ascending order they come before images with no
            // annotations.
            keys[static_cast<std::size_t>(i)] = static_cast<float>(row.known ? row.annotations : -1);
            break;
        case ImageListSortKey::Name:
            break;
        }
    }
    const bool descending = sort.descending;
    // Descending by annotations, rows 3 and 7 that both hold 5 still come out as 3 and then 7.
    std::sort(order.begin(), order.end(), [&keys, descending](int a, int b) {
        const float ka = keys[static_cast<std::size_t>(a)];
        const float kb = keys[static_cast<std::size_t>(b)];
        if (ka != kb)
            return descending ? ka > kb : ka < kb;
        return a < b;
    });
    return order;
}

namespace {

// Depth-first: the folder's own images first, then each subfolder in natural order, with its name
// added to the prefix. ancestors holds only the folders on the current path, so a link back to one
// of them is skipped, while one folder reached through two sibling links is listed twice.
void listInto(
    ImageListListing& listing, const QString& folder, const QString& prefix, bool recursive, QSet<QString>& ancestors)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // An empty canonical path means the folder does not resolve, and it is skipped without an
    // error.
    if (canonical.isEmpty() || ancestors.contains(canonical))
        return;
    ancestors.insert(canonical);
    // Avoids a double slash when the folder already ends with one.
    const QString base = folder.endsWith('/') ? folder : folder + '/';
    for (const QString& name : Vantor::listImageFiles(folder)) {
        listing.paths.append(base + name);
        listing.names.append(prefix + name);
    }
    if (recursive) {
        QStringList subfolders = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        Vantor::naturalSort(subfolders);
        for (const QString& sub : subfolders)
            listInto(listing, base + sub, prefix + sub + '/', recursive, ancestors);
    }
    ancestors.remove(canonical);
}

} // namespace

ImageListListing listImageListFolder(const QString& folder, bool recursive)
{
    ImageListListing listing;
    const QFileInfo info(folder);
    if (!info.isDir()) {
        listing.error = QString("%1 is not a folder").arg(printablePath(folder));
        return listing;
    }
    QSet<QString> ancestors;
    // absoluteFilePath makes every path absolute, and the empty prefix keeps the names relative to
    // the listed folder.
    listInto(listing, info.absoluteFilePath(), QString(), recursive, ancestors);
    return listing;
}
