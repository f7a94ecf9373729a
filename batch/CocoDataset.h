#pragma once

#include "annotation/Result.h"
#include "batch/DatasetClasses.h"
#include "batch/DatasetFormat.h"

#include <QString>

#include <map>
#include <string>
#include <string_view>
#include <vector>

// COCO annotation files: one JSON object with "images", "annotations" and
// "categories". Boxes are [x, y, w, h] in pixels, outlines are polygons
// [x1, y1, x2, y2, ...] in pixels, keypoints [x, y, v] * K with v 2 for a
// placed keypoint and 0, 0, 0 for a missing one. Category ids are the class
// ids plus one; image and annotation ids count from 1. An object with an
// instance id carries it as "track_id".

struct CocoImage {
    std::string fileName; // relative to the image root
    int width = 0;
    int height = 0;
    std::vector<DatasetObject> objects;
};

// The whole file for the images of one split, one image or annotation per
// line, so that large files stay readable and diffable.
[[nodiscard]] std::string cocoFileText(
    const std::vector<CocoImage>& images, const DatasetClasses& classes, DatasetTask task);

// What import reads of a COCO file.
struct CocoCategory {
    std::string name;
    std::vector<std::string> keypointNames;
    std::vector<std::pair<int, int>> skeleton; // 1-based, as in the file
};

struct CocoObject {
    long long categoryId = 0;
    double bbox[4] = { 0, 0, 0, 0 }; // pixels
    std::vector<std::vector<double>> polygons; // pixels
    std::vector<double> keypoints; // x, y, v triples in pixels
    bool maskNotPolygon = false; // an RLE mask, which is not read
    bool crowd = false; // iscrowd 1: a region of many objects, not one object
    int trackId = -1; // track_id: the object's instance id; -1 when absent
};

struct CocoImageEntry {
    long long id = 0;
    std::string fileName;
    int width = 0;
    int height = 0;
    std::vector<CocoObject> objects;
};

struct CocoFile {
    std::map<long long, CocoCategory> categories;
    std::vector<CocoImageEntry> images; // in file order
};

// Parses a COCO file. Fails with a message that names the place (such as
// "annotations[3]: bbox does not hold four numbers") on JSON that is not a
// COCO file: a missing or mistyped key, a whole number out of range (never
// wrapped), an annotation whose image or category id is not listed, an image
// or category id listed twice, an image without a positive size.
[[nodiscard]] Result<CocoFile> parseCocoText(std::string_view text);
