#pragma once

// The class names of the segmentation guides and the rows of the guide list
// (keys 1, 2, 3). Guides are ordinary annotations carrying one of the first
// two names, so the names also appear in annotation files written while
// guides are out; they must not be renamed.
namespace GuideNames {

inline constexpr char Object[] = "Object";
inline constexpr char Background[] = "Background";
inline constexpr char DeleteSelected[] = "Delete Selected";

} // namespace GuideNames
