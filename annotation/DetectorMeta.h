#pragma once

#include <string>
#include <utility>
#include <vector>

// What a meta file (*.meta.json) says about a detector: where its model file
// lies and the classes it reports, each with its keypoint names and skeleton.
// The field names are the file's keys. Strings are UTF-8.

// The keypoints of one class. Names[j] is the model's j-th keypoint output of
// the class and the keypoint's number in keypoint annotation; each connection
// names two keypoints joined by a line when drawn.
struct KeypointSchema {
    std::vector<std::string> Names;
    std::vector<std::pair<std::string, std::string>> Connections;
};

struct ClassDefinition {
    std::string Name;
    KeypointSchema Keypoints; // empty for a class without keypoints
};

struct DetectorMeta {
    std::string ModelRelPath; // relative to the meta file's folder
    std::vector<ClassDefinition> Classes; // position = class index of the model's outputs
};

[[nodiscard]] bool operator==(const KeypointSchema& a, const KeypointSchema& b);
[[nodiscard]] bool operator==(const ClassDefinition& a, const ClassDefinition& b);
[[nodiscard]] bool operator==(const DetectorMeta& a, const DetectorMeta& b);
[[nodiscard]] bool operator!=(const KeypointSchema& a, const KeypointSchema& b);
[[nodiscard]] bool operator!=(const ClassDefinition& a, const ClassDefinition& b);
[[nodiscard]] bool operator!=(const DetectorMeta& a, const DetectorMeta& b);

// The model file of a meta file: the meta file's folder (its path up to the
// last slash or backslash, trailing separators removed; "." when it has no
// separator), "/", ModelRelPath.
[[nodiscard]] std::string modelFilePath(const std::string& metaFilePath, const DetectorMeta& meta);
