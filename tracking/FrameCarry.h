#pragma once

#include "annotation/Annotation.h"

#include <QString>

#include <opencv2/core/mat.hpp>

#include <functional>
#include <optional>
#include <vector>

// Carrying annotations from one video frame to a neighbouring one. The box is
// followed by sparse optical flow: corners found inside the object (inside
// its outline when it has one, else inside its box) are followed from frame A
// to frame B with the pyramidal Lucas-Kanade method and back again; points
// that do not come back to where they started are dropped. The median shift
// and the median change of the distances between the surviving points give
// the box's new centre and size. Keypoints are followed by the flow too (a
// keypoint the flow loses moves with the box); class entries and the id stay
// as they are. The outline is made again by a segmenter with the carried box
// as its prompt when one is given, else moved and scaled with the box.

// How hard the flow is asked to work and when an object counts as lost.
struct CarrySettings {
    int maxPointsPerObject = 80;
    int minPoints = 5; // fewer surviving points: the object is lost
    double minSurvivingShare = 0.2; // of the points found on frame A
    float maxRoundTripPixels = 1.0f; // forward-backward distance a point may miss by
    double minSidePixels = 4.0; // a narrower or lower box has collapsed
    double maxScaleStep = 1.6; // a box growing or shrinking more in one frame is a failure
    double minInsideShare = 0.5; // less of the box inside the picture: the object left it
};

enum class CarryLossReason { TooFewPoints, Collapsed, LeftPicture };

// An object that could not be carried, with its box on the frame it came from.
struct CarryLoss {
    int id = -1;
    QString className; // the first class entry's name; empty without classes
    BoundingBox box;
    CarryLossReason reason = CarryLossReason::TooFewPoints;
};

// "left the picture", "the flow lost it", "its box collapsed".
[[nodiscard]] QString carryLossText(CarryLossReason reason);

// "#7 (car)", "#7", "car", "an annotation without id": how a message names the object.
[[nodiscard]] QString carriedObjectName(const CarryLoss& loss);

// The new outline of an object whose carried box (relative to frame B) is
// given; std::nullopt or no contours: keep the outline moved with the box.
using CarrySegmenter = std::function<std::optional<std::vector<Contour>>(const BoundingBox& box)>;

struct FrameCarryResult {
    std::vector<Annotation> carried; // in the order given, without the lost ones
    std::vector<CarryLoss> lost;
};

// Carries the annotations of frameA to frameB (both 8-bit images of the same
// size, colour or grey). Boxes of the result are not clamped to the picture:
// an object partly outside keeps its whole box, as in memory everywhere else.
[[nodiscard]] FrameCarryResult carryToFrame(const cv::Mat& frameA, const cv::Mat& frameB,
    const std::vector<Annotation>& annotations, const CarrySettings& settings = {},
    const CarrySegmenter& segmenter = {});

// The annotations of a target frame once carried ones arrive: an annotation
// already there with the id of a carried one (other than -1) is replaced by
// it, every other one is kept. A carried annotation without id takes the
// place of one with exactly its box and class confidences, so carrying the
// same annotation twice does not double it.
[[nodiscard]] AnnotationList withCarried(const AnnotationList& target, const std::vector<Annotation>& carried);

// The grey image the flow works on (a copy only when a conversion is needed).
[[nodiscard]] cv::Mat carryGrey(const cv::Mat& frame);
