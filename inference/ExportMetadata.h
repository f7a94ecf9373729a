#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The key/value metadata that detector exporters write into the model file:
// "names" as a Python dict literal ({0: 'person', 1: 'bicycle'}) or list
// (['person', 'bicycle']), "kpt_shape" ([17, 3]), "task" (detect, segment,
// pose, obb, classify), "imgsz" ([640, 640]), "stride", "description" (which
// model: "... rtdetr-l model trained on coco.yaml"), "end2end" (True for
// exports whose rows are final).
struct ExportMetadata {
    std::optional<std::vector<std::string>> names; // by class id; ids the dict skips are named by their number
    int keypointCount = 0; // from kpt_shape
    int keypointValues = 0; // 3 (x, y, score) or 2 (x, y); 0 without kpt_shape
    std::string task; // empty when not given
    std::string description; // empty when not given
    std::optional<bool> endToEnd; // from end2end; nothing when not given or not True/False
    int imageWidth = 0; // from imgsz; 0 when not given
    int imageHeight = 0;
    std::vector<std::string> problems; // keys that were there but could not be read
};

// The names of a Python dict literal of class ids to quoted strings, in id
// order; a missing id is named by its number. Nothing when the text is not
// such a dict, or an id is negative or above 100000.
[[nodiscard]] std::optional<std::vector<std::string>> parseNamesDict(std::string_view text);

// The names of a Python dict literal (as parseNamesDict) or of a Python list
// of quoted strings (['person', 'car'], names in id order).
[[nodiscard]] std::optional<std::vector<std::string>> parseNamesLiteral(std::string_view text);

// The model family a description names, told by words in it, case ignored.
enum class DescribedModel { Unknown, RtDetr, Yolo };
[[nodiscard]] DescribedModel describedModel(std::string_view description);

// A Python list of integers such as "[17, 3]"; nothing when malformed.
[[nodiscard]] std::optional<std::vector<long long>> parseIntegerList(std::string_view text);

// What the metadata says, each key read on its own: a malformed value is
// left out and named in problems.
[[nodiscard]] ExportMetadata readExportMetadata(const std::map<std::string, std::string>& metadata);

// The seventeen keypoint names of the common person-keypoint layout, and its skeleton.
[[nodiscard]] const std::vector<std::string>& personKeypointNames();
[[nodiscard]] const std::vector<std::pair<std::string, std::string>>& personSkeleton();
