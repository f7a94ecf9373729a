#pragma once

#include "annotation/Result.h"

#include <QString>

#include <map>

// The list of what an export wrote into a dataset folder: every folder, every
// file with its size and every symbolic link with its target, by path
// relative to the dataset's top ("labels/train/a.txt"). The next export into
// the same folder replaces it only when the folder holds nothing else, so
// that files someone put there since (annotation files written by an import,
// notes, other data) are never deleted with it.
struct DatasetManifest {
    struct Entry {
        enum class Kind { Folder, File, Link } kind = Kind::File;
        qint64 size = 0; // files
        QString link; // links: the target as stored in the link
    };
    std::map<QString, Entry> entries;
};

// What is under root now (root itself and the manifest file excluded),
// without following links; a FIFO, device or socket under root fails it.
[[nodiscard]] Result<DatasetManifest> scanDatasetFolder(const QString& root);

// The manifest as written into the dataset: JSON, one entry a line, in path
// order, so that the same dataset gives the same bytes.
[[nodiscard]] std::string datasetManifestText(const DatasetManifest& manifest);

// Reads a manifest file written by datasetManifestText.
[[nodiscard]] Result<DatasetManifest> parseDatasetManifest(const QByteArray& text);

// The first entries (at most limit) of actual that expected does not list as
// they are (another kind, size or link target); empty when every entry is
// listed.
[[nodiscard]] QStringList unlistedEntries(const DatasetManifest& actual, const DatasetManifest& expected, int limit);
