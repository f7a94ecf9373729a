#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// An image left out because the list already holds the same file under
// another name, reached through a symbolic link.
struct BatchDuplicate {
    QString path;
    QString sameAs; // the name the image is annotated under
    QString shareKey; // as for BatchImageList::shareKeys
};

// The images a batch run visits.
struct BatchImageList {
    QStringList images;
    // One for each image: its annotation file's path (folder and base name)
    // relative to the folder argument it was found in, or as given for a file
    // named on the command line or in a list. Images that would share an
    // annotation file share the key. The split into shares hashes it.
    QStringList shareKeys;
    // One for each image: its path relative to the folder argument it was
    // found in ("sub/frame.0001.png"), or the file name of an image named on
    // the command line or in a list.
    QStringList relativePaths;
    QList<BatchDuplicate> duplicates;
    QStringList notImages; // files named on the command line that no image pattern matches
    QStringList undecodable; // image files found whose names are not valid UTF-8, as printable text
    QString error; // a path that does not exist; the run cannot start
};

// The image files of the given paths, in order: a file as given (when an
// image pattern matches it), a folder's images in the image stream's natural
// order and, with recursive, then its sub-folders in natural order, each in
// the same way (a link back up the tree is not followed). An image reached
// twice under the same name is listed once. An image reached under several
// names through symbolic links is annotated under one of them: the name given
// on the command line, else a name that goes through no link, else the first
// one found; the others are reported as duplicates.
[[nodiscard]] BatchImageList collectBatchImages(const QStringList& paths, bool recursive);

// Keeps only the images (and duplicates) whose share key falls into the given
// share, in their order.
[[nodiscard]] BatchImageList keepShare(const BatchImageList& list, int index, int count);
