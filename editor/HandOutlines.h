#pragma once

#include "annotation/Annotation.h"

#include <QString>

#include <cstddef>
#include <map>
#include <set>
#include <vector>

// Which outlines the user made or changed by hand, per image, for as long as
// the program runs (the annotation file keeps contours only, not where they
// came from). An outline is known by its points, not by its annotation's box:
// the box follows every edit of the outline, and undo brings earlier outlines
// back, which are still known as hand-made. Segment-anything asks before it
// replaces one of them.
class HandOutlines {
public:
    void mark(const QString& imagePath, const std::vector<Contour>& contours);
    [[nodiscard]] bool contains(const QString& imagePath, const std::vector<Contour>& contours) const;

private:
    std::map<QString, std::set<std::size_t>> marked_;
};

// A hash of the contours' points (their float bits, in order).
[[nodiscard]] std::size_t outlineHash(const std::vector<Contour>& contours);
