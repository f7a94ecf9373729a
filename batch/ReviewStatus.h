#pragma once

#include "annotation/AnnotationSummary.h"
#include "annotation/ReviewLog.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

// How far the review of a set of images is: for every image its review state
// and what its annotation file holds. Used by `lumitag status`; the figures of
// unchanged annotation files come from a cache that follows file changes (by
// size, modification time and inode), so a second look at a large job reads
// only what changed.

struct ImageReviewRow {
    QString image; // as listed
    QString annotationFile; // absolute path
    ReviewState state = ReviewState::NoAnnotationFile;
    // The annotation file exists but cannot be read (the reason); state is then
    // Annotated and summary empty.
    QString error;
    AnnotationSummary summary;
};

struct ReviewStatusOptions {
    QStringList paths;
    bool recursive = false;
    // Where the figures of annotation files are kept between runs; empty: no cache.
    QString cacheFolder;
};

struct ReviewStatusReport {
    QList<ImageReviewRow> rows;
    QStringList problems; // what could not be read, one sentence each
    QString error; // the listing could not start (a path that does not exist)
    int filesRead = 0; // annotation files read and parsed in this run
    int filesFromCache = 0; // annotation files whose figures came from the cache
};

[[nodiscard]] ReviewStatusReport collectReviewStatus(const ReviewStatusOptions& options);

// Reads the state and figures of images one at a time: each folder's review
// record and figures cache are loaded once, at the first image of the folder.
// collectReviewStatus and the window's image list both read through it. One
// reader serves one thread.
class ReviewStatusReader {
public:
    // cacheFolder: where the figures of annotation files are kept between
    // runs; empty: no cache.
    explicit ReviewStatusReader(QString cacheFolder);
    ~ReviewStatusReader();
    ReviewStatusReader(const ReviewStatusReader&) = delete;
    ReviewStatusReader& operator=(const ReviewStatusReader&) = delete;

    // The state and figures of the image (absolute path) as its files are now.
    [[nodiscard]] ImageReviewRow read(const QString& image);
    // The review record of a folder, as this reader loaded it (marks made
    // through it are seen by the next read).
    [[nodiscard]] ReviewLog& reviewLog(const QString& folder);
    // Writes the figures read in this run to the cache.
    void saveCaches();

    [[nodiscard]] const QStringList& problems() const { return problems_; }
    [[nodiscard]] int filesRead() const { return filesRead_; }
    [[nodiscard]] int filesFromCache() const { return filesFromCache_; }

private:
    struct Folder;
    Folder& folder(const QString& path);

    QString cacheFolder_;
    std::map<QString, std::unique_ptr<Folder>> folders_;
    QStringList problems_;
    int filesRead_ = 0;
    int filesFromCache_ = 0;
};

// "Reviewed 1,234 of 20,000": the progress line of `lumitag status` and of
// the window's status bar, figures with group separators.
[[nodiscard]] QString reviewProgressText(int reviewed, int images);

// The default cache folder: <user cache>/lumitag/status.
[[nodiscard]] QString defaultReviewStatusCacheFolder();
