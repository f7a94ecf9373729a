#pragma once

#include "annotation/Result.h"
#include "batch/ImageListRows.h"
#include "batch/ReviewStatus.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class ImageListModel;

// The image list of the working folder: every image with its review state,
// number of annotations and lowest model confidence, in the order a filter and
// a sort choose, and the review marks of this session.
//
// The folder is listed and its annotation files read on a thread of its own:
// the rows come as soon as the names are listed, their figures in chunks
// after that (through ReviewStatusReader, with the figures cache of `lumitag
// status`), so that a folder of 100,000 images never blocks the window.
// Filters and sorts run over the plain rows (ImageListRows) with one key per
// row. The rows follow this session's edits (setUnsavedImages), saves
// (annotationFileWritten) and marks (markReviewed). The window shows model()
// and wires the rest.
class ImageList : public QObject {
    Q_OBJECT

public:
    explicit ImageList(QObject* parent = nullptr);
    ~ImageList() override;

    // Lists folder (with recursive also its sub-folders) afresh; an empty
    // folder empties the list. The same folder and choice again do nothing.
    void setFolder(const QString& folder, bool recursive);
    // Lists the folder again (files added or changed by other programs).
    void refresh();
    // Where the figures of annotation files are kept between readings (the
    // cache of `lumitag status` by default); empty: none. Used from the next
    // listing on.
    void setCacheFolder(const QString& folder) { cacheFolder_ = folder; }
    [[nodiscard]] const QString& folder() const { return folder_; }
    [[nodiscard]] bool recursive() const { return recursive_; }
    // The background listing or reading runs.
    [[nodiscard]] bool reading() const { return reading_; }
    // Waits, handling the window's events, until the reading has ended;
    // false when timeoutMs passed first. For tests and benchmarks.
    bool waitForReading(int timeoutMs);
    // Why the folder could not be listed (empty when it could).
    [[nodiscard]] const QString& listingError() const { return listingError_; }
    // Annotation files or review records that could not be read.
    [[nodiscard]] const QStringList& problems() const { return problems_; }

    [[nodiscard]] const ImageListRows& rows() const { return rows_; }
    [[nodiscard]] ImageListModel* model() const { return model_; }
    // The rows shown, in their order (indices of rows()).
    [[nodiscard]] const std::vector<int>& order() const;

    void setFilter(const ImageListFilter& filter);
    [[nodiscard]] const ImageListFilter& filter() const { return filter_; }
    void setSort(const ImageListSort& sort);
    [[nodiscard]] const ImageListSort& sort() const { return sort_; }

    // The images whose edits are not written (absolute paths): their rows say
    // "unsaved edits" until they are written or dropped.
    void setUnsavedImages(const QStringList& images);
    // The annotation file of the image was written in this session: the rows
    // of the images that share it are read again.
    void annotationFileWritten(const QString& image);
    // Records that a person confirmed the image's annotation file as it is on
    // disk (see ReviewLog); the file must exist.
    [[nodiscard]] Result<bool> markReviewed(const QString& image);
    // The next (direction +1) or previous (-1) image of the list as shown that
    // is not reviewed, from image; wraps around; empty when there is none.
    [[nodiscard]] QString nextNotReviewed(const QString& image, int direction);

    // The working folder's figures: "Reviewed 1,234 of 20,000".
    [[nodiscard]] int imageCount() const { return rows_.size(); }
    [[nodiscard]] int reviewedCount() const { return rows_.reviewedRows(); }
    [[nodiscard]] QString progressText() const;

signals:
    // The counts of progressText() or the reading state changed.
    void progressChanged();
    // New class names were met (for a class filter).
    void classesChanged();

private:
    struct Listing;
    struct Chunk;
    void stopReading();
    void startReading();
    void applyListing(const Listing& listing);
    void applyChunk(const Chunk& chunk);
    void readingEnded(const QStringList& problems);
    // Orders the rows again after their figures or the filter changed.
    void reorder();
    // Reads a row now on this thread (after a save or for a search).
    void readNow(int index);
    [[nodiscard]] ReviewStatusReader& windowReader();

    QString folder_;
    bool recursive_ = false;
    QString cacheFolder_;
    bool reading_ = false;
    QString listingError_;
    QStringList problems_;
    ImageListRows rows_;
    ImageListFilter filter_;
    ImageListSort sort_;
    ImageListModel* model_ = nullptr;
    // Reads on this thread: rows read again after a save, and the marks. Made
    // afresh with every listing, so that it loads the review records as they
    // are then.
    std::unique_ptr<ReviewStatusReader> windowReader_;
    // The background reader: its generation (results of an earlier one are
    // dropped), its stop flag and its thread.
    int generation_ = 0;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::thread thread_;
};
