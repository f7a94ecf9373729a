// Bounds on what a model's output may cost: the candidates entering
// suppression, the points of an outline and the input a detector declares.
#include "inference/ModelLimits.h"
#include "inference/AutoAnnotation.h"
#include "inference/Detector.h"
#include "inference/InferenceError.h"
#include "inference/PostProcess.h"
#include "inference/SamDecoder.h"
#include "inference/SamEncoder.h"

#include "DetectorFixtures.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>
#include <tuple>

namespace {

Annotation scored(float confidence, int id)
{
    Annotation a;
    a.rect = { 0.5f, 0.5f, 0.1f, 0.1f };
    a.classes.insert(ClassEntry { "cat", confidence, {} });
    a.id = id;
    return a;
}

std::vector<int> ids(const std::vector<Annotation>& list)
{
    std::vector<int> result;
    for (const Annotation& a : list)
        result.push_back(a.id);
    return result;
}

// The largest distance from a point of the original contour to the simplified one.
double farthest(const std::vector<cv::Point>& original, const std::vector<cv::Point>& simplified)
{
    double worst = 0.0;
    for (const cv::Point& p : original)
        worst = std::max(worst, std::abs(cv::pointPolygonTest(simplified, cv::Point2f(p), true)));
    return worst;
}

} // namespace

// The collector that bounds the candidates entering suppression says when it
// left some out; below its limit it says nothing.
TEST(ModelLimits, CandidateCutIsNoted)
{
    for (const std::size_t count : { std::size_t(3), std::size_t(4), std::size_t(50) }) {
        SCOPED_TRACE(count);
        CandidateCollector collector(4);
        for (std::size_t i = 0; i < count; ++i)
            collector.add(scored(static_cast<float>(i) / 100.0f, static_cast<int>(i)));
        ModelLimitNotes notes;
        const std::vector<Annotation> kept = collector.take(&notes);
        EXPECT_EQ(kept.size(), std::min<std::size_t>(count, 4));
        EXPECT_EQ(notes.candidatesCut, count > 4);
        EXPECT_EQ(notes.any(), count > 4);
        if (count > 4) {
            EXPECT_EQ(ids(kept), (std::vector<int> { 46, 47, 48, 49 }));
            EXPECT_EQ(describe(notes),
                "the detector found more candidates than 4; only the most confident 4 were compared for overlaps");
        }
    }
}

// Within the bound an outline is untouched; beyond it the contours are
// simplified within a pixel, and only if that is not enough are the
// smallest left out.
TEST(ModelLimits, OutlinePointsAreBounded)
{
    // A jagged circle: many points, simplifies well.
    cv::Mat disc = cv::Mat::zeros(2200, 2200, CV_8U);
    cv::circle(disc, { 1100, 1100 }, 1000, 255, cv::FILLED);
    std::vector<std::vector<cv::Point>> circle;
    cv::findContours(disc, circle, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
    ASSERT_EQ(circle.size(), 1u);
    ASSERT_GT(circle[0].size(), 2000u);
    // A checkerboard of single pixels: simplifying does not help.
    cv::Mat board(300, 300, CV_8U);
    for (int y = 0; y < board.rows; ++y)
        for (int x = 0; x < board.cols; ++x)
            board.at<uchar>(y, x) = ((x / 2 + y / 2) % 2) ? 255 : 0;
    std::vector<std::vector<cv::Point>> checkers;
    cv::findContours(board, checkers, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);

    struct Case {
        const char* name;
        std::vector<std::vector<cv::Point>> contours;
        std::size_t limit;
        bool changed;
        bool dropsContours;
    };
    const Case cases[] = {
        { "circle within the limit", circle, circle[0].size(), false, false },
        { "circle over the limit", circle, 2000, true, false },
        { "checkerboard over the limit", checkers, 1000, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<cv::Point>> contours = c.contours;
        ModelLimitNotes notes;
        limitOutlinePoints(contours, &notes, c.limit);
        std::size_t points = 0;
        for (const auto& contour : contours)
            points += contour.size();
        EXPECT_LE(points, c.limit);
        EXPECT_EQ(contours != c.contours, c.changed);
        EXPECT_EQ(notes.outlinesSimplified, c.changed ? 1 : 0);
        EXPECT_EQ(notes.contoursDropped > 0, c.dropsContours);
        if (c.changed) {
            EXPECT_EQ(notes.outlinePointsAfter, points);
            EXPECT_FALSE(describe(notes).empty());
        }
        if (c.changed && !c.dropsContours) {
            ASSERT_EQ(contours.size(), 1u);
            EXPECT_LE(farthest(c.contours[0], contours[0]), 1.0);
        }
    }
}

// A detector may declare an input of at most 4096 x 4096 pixels; one that
// asks for 20000 x 20000 is refused when it loads, with its size named.
TEST(ModelLimits, DetectorInputSizeIsBounded)
{
    MetaFolder folder;
    Detector detector;
    try {
        detector.loadFromMeta(folder.write("huge_input.onnx", { metaClass("cat"), metaClass("dog") }));
        ADD_FAILURE() << "the detector loaded";
    } catch (const InferenceError& e) {
        EXPECT_STREQ(e.what(),
            "The detector declares an input of 20000 x 20000 pixels; at most 4096 x 4096 (16.8 megapixels) is "
            "supported.");
    }
    EXPECT_FALSE(detector.isReady());
}

// A detector putting out a million candidates: only the most confident enter
// suppression, and the run says so. The result is the same as suppressing
// the same kept candidates directly.
TEST(ModelLimits, MillionCandidatesAreCutBeforeSuppression)
{
    MetaFolder folder;
    Detector detector;
    detector.loadFromMeta(folder.write("million_candidates.onnx", { metaClass("cat"), metaClass("dog") }));
    const cv::Mat image(64, 64, CV_8UC3, cv::Scalar(1, 2, 3));
    ModelLimitNotes notes;
    const std::vector<Annotation> candidates = detector.detect(image, 0.5f, 0.25f, &notes);
    EXPECT_EQ(candidates.size(), kCandidateLimit);
    EXPECT_TRUE(notes.candidatesCut);
    EXPECT_EQ(notes.candidatesKept, kCandidateLimit);
    // The grid's 4 most confident boxes, 1000 copies each.
    float lowest = 1.0f;
    for (const Annotation& a : candidates)
        lowest = std::min(lowest, a.classes.front().conf);
    EXPECT_GT(lowest, 0.6f + 0.3f * 995.0f / 1000.0f - 1e-4f);

    AutoAnnotationSettings settings;
    settings.segment = false;
    SamEncoder encoder;
    SamDecoder decoder;
    ImageEmbedding embedding;
    AutoAnnotationRuns runs;
    const AnnotationList found = autoAnnotate(image, settings, detector, encoder, decoder, embedding, &runs);
    EXPECT_EQ(found.size(), 4u);
    EXPECT_TRUE(runs.limits.candidatesCut);
}

// A decoder whose mask is a checkerboard gives an outline within the bound,
// noted; the batch keeps no mask matrix when asked not to.
TEST(ModelLimits, CheckerboardMaskGivesABoundedOutline)
{
    SamEncoder encoder;
    encoder.load(fixtureModel("sam_encoder.onnx"));
    SamDecoder decoder;
    decoder.load(fixtureModel("sam_decoder_checkerboard.onnx"));
    const cv::Mat image(480, 640, CV_8UC3, cv::Scalar(1, 2, 3));
    const ImageEmbedding embedding = encoder.encode(image);
    ModelLimitNotes notes;
    cv::Mat mask;
    const std::vector<Contour> outline
        = decoder.decode(image.size(), embedding, { {}, {}, { { 10, 10, 100, 100 } } }, 0.5f, &mask, &notes);
    std::size_t points = 0;
    for (const Contour& contour : outline)
        points += contour.size();
    EXPECT_LE(points, kMaxOutlinePoints);
    EXPECT_EQ(notes.outlinesSimplified, 1);
    EXPECT_GT(notes.outlinePointsBefore, 100000u);
    EXPECT_FALSE(mask.empty());
}

// Without keepMasks the results carry no mask matrix (the batch writes only
// outlines), and are otherwise the same.
TEST(ModelLimits, MasksAreKeptOnlyWhenAsked)
{
    MetaFolder folder;
    Detector detector;
    detector.loadFromMeta(folder.write("standard_twins.onnx", { metaClass("cat"), metaClass("dog") }));
    SamEncoder encoder;
    encoder.load(fixtureModel("sam_encoder.onnx"));
    SamDecoder decoder;
    decoder.load(fixtureModel("sam_decoder.onnx"));
    const cv::Mat image(64, 64, CV_8UC3, cv::Scalar(1, 2, 3));
    AnnotationList results[2];
    for (const bool keep : { true, false }) {
        SCOPED_TRACE(keep ? "keeping masks" : "without masks");
        AutoAnnotationSettings settings;
        settings.keepMasks = keep;
        ImageEmbedding embedding;
        results[keep ? 0 : 1] = autoAnnotate(image, settings, detector, encoder, decoder, embedding);
        ASSERT_FALSE(results[keep ? 0 : 1].empty());
        for (const Annotation& a : results[keep ? 0 : 1])
            EXPECT_EQ(a.mask.empty(), !keep);
    }
    EXPECT_TRUE(results[0] == results[1]);
}

// Tracing finds the same contours either way; a mask with more boundary than
// any bounded outline (a checkerboard of single pixels) is traced without
// the hierarchy, whose cost grows with the square of the holes, and comes
// back within the bound.
TEST(ModelLimits, TracingAMaskOfManyHolesIsBoundedToo)
{
    cv::Mat disc = cv::Mat::zeros(300, 400, CV_8U);
    cv::circle(disc, { 200, 150 }, 100, 255, cv::FILLED);
    cv::circle(disc, { 200, 150 }, 30, 0, cv::FILLED);
    cv::Mat board(768, 1024, CV_8U);
    for (int y = 0; y < board.rows; ++y)
        for (int x = 0; x < board.cols; ++x)
            board.at<uchar>(y, x) = ((x + y) % 2) ? 255 : 0;
    for (const auto& [name, mask, simplified] :
        { std::tuple<const char*, cv::Mat, bool> { "disc with a hole", disc, false },
            std::tuple<const char*, cv::Mat, bool> { "checkerboard", board, true } }) {
        SCOPED_TRACE(name);
        std::vector<std::vector<cv::Point>> expected;
        cv::Mat copy = mask.clone();
        cv::findContours(copy, expected, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE, cv::Point(5, 7));
        copy = mask.clone();
        ModelLimitNotes notes;
        const auto traced = traceOutline(copy, cv::Point(5, 7), &notes);
        EXPECT_EQ(notes.outlinesSimplified, simplified ? 1 : 0);
        std::size_t points = 0;
        for (const auto& contour : traced)
            points += contour.size();
        EXPECT_LE(points, kMaxOutlinePoints);
        if (!simplified) {
            std::vector<std::vector<cv::Point>> tree;
            copy = mask.clone();
            cv::findContours(copy, tree, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE, cv::Point(5, 7));
            EXPECT_EQ(traced, tree) << "an ordinary mask keeps the hierarchy's order";
            EXPECT_EQ(traced.size(), 2u);
        }
    }
}
