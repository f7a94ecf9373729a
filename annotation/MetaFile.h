#pragma once

#include "annotation/DetectorMeta.h"
#include "annotation/FileWrite.h"

#include <QString>

#include <stdexcept>
#include <string>
#include <string_view>

// The meta file (*.meta.json) of a detector: a JSON object with
// "ModelRelPath" and "Classes"; each class an object with "Name" and
// "Keypoints"; each keypoint schema an object with "Names" and "Connections"
// (pairs of names as two-element arrays).
//
// Reading is strict JSON. Every key is optional; a top-level value, class or
// schema that is not an object counts as an object without keys; unknown keys
// are ignored. A known key with a value of the wrong kind, or a connection
// with fewer than two names, fails the whole read.

// A meta file that cannot be opened or read: what() names the file and says
// why, in words for the user.
class MetaFileOpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the meta file at path. Throws MetaFileOpenError when the file cannot
// be opened or read, and nlohmann::json::exception (parse, type or
// out-of-range error, with the library's message) when its text breaks the
// rules above; there is no partial result.
[[nodiscard]] DetectorMeta readMetaFile(const QString& path);

// The same rules over the text of a file; throws as readMetaFile does.
[[nodiscard]] DetectorMeta parseMetaText(std::string_view text);

// The exact text writeMetaFile puts in the file (line breaks as "\n"):
// one-space indentation, keys in the order above, a final line break.
[[nodiscard]] std::string metaFileText(const DetectorMeta& meta);

// Replaces the file at path with metaFileText(meta), atomically (see
// writeFileAtomically); the result says whether it worked.
[[nodiscard]] FileWriteResult writeMetaFile(const QString& path, const DetectorMeta& meta);
