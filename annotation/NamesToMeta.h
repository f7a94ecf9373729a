#pragma once

#include "annotation/DetectorMeta.h"
#include "annotation/FileWrite.h"

#include <QString>

// Turns a names file (one class name per line) into a meta file that lists
// those classes without keypoints and with an empty model path: a starting
// point for a detector's meta file.

// The classes of a names file: one per line, in file order; the line end
// (LF or CR LF) is not part of the name; an empty line is a class with an
// empty name; a final line break adds no class. The file is read as UTF-8
// (a byte-order mark is skipped). A file that cannot be opened gives no
// classes and opened = false.
struct NamesFileRead {
    DetectorMeta meta;
    bool opened = true;
};

[[nodiscard]] NamesFileRead metaFromNamesFile(const QString& namesPath);

// Reads namesPath and writes the meta to metaPath (replacing it atomically).
// As the tool has always done, a names file that cannot be opened still
// writes a meta file with no classes; namesOpened tells the caller so it can
// say so.
struct NamesToMetaResult {
    bool namesOpened = true;
    FileWriteResult write;
};

[[nodiscard]] NamesToMetaResult convertNamesToMeta(const QString& namesPath, const QString& metaPath);
