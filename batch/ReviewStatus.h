#pragma once

#include "annotation/AnnotationSummary.h"
#include "annotation/ReviewLog.h"

#include <QList>
#include <QString>
#include <QStringList>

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

// The default cache folder: <user cache>/lumitag/status.
[[nodiscard]] QString defaultReviewStatusCacheFolder();
