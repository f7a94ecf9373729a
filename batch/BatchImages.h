#pragma once

#include <QString>
#include <QStringList>

// The images a batch run visits.
struct BatchImageList {
    QStringList images;
    QStringList notImages; // files named on the command line that no image pattern matches
    QString error; // a path that does not exist; the run cannot start
};

// The image files of the given paths, in order: a file as given (when an
// image pattern matches it), a folder's images in the image stream's natural
// order and, with recursive, then its sub-folders in natural order, each in
// the same way. An image reached twice (by a folder and by name, or through a
// link) is listed once.
[[nodiscard]] BatchImageList collectBatchImages(const QStringList& paths, bool recursive);
