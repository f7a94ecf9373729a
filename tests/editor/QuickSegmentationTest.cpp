// Quick segmentation on the fixture segment-anything pair. On a 64 x 64 image
// the decoder's frame is 1024 x 1024 (16 frame pixels per image pixel); its
// mask is a disc of radius 40 frame pixels around each object point, the
// inside of each prompt box, with discs of the same radius cut out around
// background points.
#include "editor/QuickSegmentation.h"

#include "annotation/Outlines.h"
#include "editor/SegmentationFold.h"
#include "inference/InferenceError.h"
#include "inference/ModelFixtures.h"
#include "inference/PostProcess.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

namespace {

constexpr float kFrame = 1024.0f;

Annotation make(BoundingBox box, std::vector<std::string> classes, float conf = 0.0f)
{
    Annotation annotation;
    annotation.rect = box;
    for (const std::string& name : classes)
        annotation.classes.insert(ClassEntry { name, conf, {} });
    return annotation;
}

Annotation point(float x, float y, const char* role)
{
    return make({ x, y, 0.0f, 0.0f }, { role });
}

// The relative box around the frame pixels x0 to x1 and y0 to y1.
BoundingBox frameBox(float x0, float x1, float y0, float y1)
{
    return { (x0 + x1) / 2 / kFrame, (y0 + y1) / 2 / kFrame, (x1 - x0) / kFrame, (y1 - y0) / kFrame };
}

// The relative box around a disc of radius 40 frame pixels whose centre is at
// the frame pixel (cx, cy): the mask is d^2 < 1600 - 0.5, so the outermost
// pixels lie 39 away along the axes.
BoundingBox discBox(float cx, float cy)
{
    return frameBox(cx - 39, cx + 39, cy - 39, cy + 39);
}

// The outline of an object point at the frame pixel (cx, cy) once the box of
// its disc is added to the prompt: the disc's box in image pixels starts at
// the truncated corner (cx - 39) / 16 and is 78 / 16 pixels, truncated to 4,
// wide; its inside (beyond half a frame pixel of its edges) joins the disc.
BoundingBox pointThenBox(float cx, float cy)
{
    const auto start = [](float c) { return static_cast<float>(static_cast<int>((c - 39) / 16) * 16); };
    return frameBox(start(cx) + 1, cx + 39, start(cy) + 1, cy + 39);
}

void expectNear(const BoundingBox& box, const BoundingBox& expected)
{
    const float tolerance = 1.0f / kFrame;
    EXPECT_NEAR(box.x_c, expected.x_c, tolerance);
    EXPECT_NEAR(box.y_c, expected.y_c, tolerance);
    EXPECT_NEAR(box.width, expected.width, tolerance);
    EXPECT_NEAR(box.height, expected.height, tolerance);
}

class QuickSegmentationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        encoder.load(fixtureModel("sam_encoder.onnx"));
        decoder.load(fixtureModel("sam_decoder.onnx"));
    }

    SamEncoder encoder;
    SamDecoder decoder;
    ImageEmbedding embedding;
    QuickSegmenter segmenter { encoder, decoder, embedding };
    cv::Mat image = cv::Mat(64, 64, CV_8UC3, cv::Scalar(30, 60, 90));
};

// The inside of the pixel box (24, 24) 16 x 16: frame pixels 385 to 639.
const BoundingBox kBox { 0.5f, 0.5f, 0.25f, 0.25f };
const BoundingBox kBoxOutline { 512.0f / kFrame, 512.0f / kFrame, 254.0f / kFrame, 254.0f / kFrame };

} // namespace

TEST(GuidePrompt, TakesTheGuidesInListOrderAndIgnoresOtherRecords)
{
    AnnotationList live {
        make({ 0.5f, 0.5f, 0.25f, 0.5f }, { "Object" }),
        point(0.25f, 0.75f, "Object"),
        point(0.125f, 0.5f, "Background"),
        make({ 0.75f, 0.25f, 0.1f, 0.0f }, { "Background" }), // a background guide of any size is a point
        resultCarrier(),
        make({ 0.1f, 0.1f, 0.1f, 0.1f }, { "cat" }),
        make({ 0.2f, 0.2f, 0.1f, 0.1f }, { "Object", "Background", "cat" }),
        make({ 0.3f, 0.3f, 0.1f, 0.1f }, {}),
    };
    const SamPrompt prompt = guidePrompt(live, 200, 100);
    // List order: boxes by centre x first.
    EXPECT_EQ(prompt.objectPoints, (std::vector<cv::Point2f> { { 50.0f, 75.0f } }));
    EXPECT_EQ(prompt.backgroundPoints, (std::vector<cv::Point2f> { { 25.0f, 50.0f }, { 150.0f, 25.0f } }));
    EXPECT_EQ(prompt.boxes, (std::vector<cv::Rect2f> { { 75.0f, 25.0f, 50.0f, 50.0f } }));
}

TEST(SegmentationGuides, AreRecordsWithIdMinusOneAndZeroConfidence)
{
    const Annotation guide = boxGuide(kBox);
    EXPECT_EQ(guide.rect, kBox);
    EXPECT_EQ(guide.id, -1);
    ASSERT_EQ(guide.classes.size(), 1u);
    EXPECT_EQ(guide.classes.front().name, "Object");
    EXPECT_EQ(guide.classes.front().conf, 0.0f);

    const Annotation carrier = resultCarrier();
    EXPECT_TRUE(isSegmentationCarrier(carrier));
    EXPECT_EQ(carrier.rect, (BoundingBox { 0.5f, 0.5f, 2.0f, 2.0f }));
    EXPECT_TRUE(carrier.contours.empty());
    EXPECT_EQ(confidenceSum(carrier), 0.0f);

    // A background point exactly on an object point is equivalent to it.
    AnnotationList live { point(0.25f, 0.25f, "Object") };
    EXPECT_FALSE(live.insert(point(0.25f, 0.25f, "Background")).second);
}

TEST(SegmentationGuides, EnteringSetsTheImagesAnnotationsAside)
{
    ViewState view;
    EditorState state;
    const AnnotationList image { make(kBox, { "cat" }, 1.0f), make({ 0.1f, 0.1f, 0.1f, 0.1f }, { "dog" }, 1.0f) };
    view.annotations = image;

    EXPECT_FALSE(enterSegmentationGuides(view, state)); // nothing selected
    view.selectedRect = { 0.3f, 0.3f, 0.0f, 0.0f };
    EXPECT_FALSE(enterSegmentationGuides(view, state)); // a selection without size
    view.selectedRect = kBox;
    view.editMode = EditMode::Keypoint;
    EXPECT_FALSE(enterSegmentationGuides(view, state));
    EXPECT_EQ(view.annotations, image);

    view.editMode = EditMode::Default;
    ASSERT_TRUE(enterSegmentationGuides(view, state));
    EXPECT_EQ(view.editMode, EditMode::Segmentation);
    EXPECT_EQ(state.segmentedRect, kBox);
    EXPECT_EQ(state.segmentationBackup, image);
    EXPECT_EQ(view.annotations, (AnnotationList { boxGuide(kBox), resultCarrier() }));
    EXPECT_FALSE(enterSegmentationGuides(view, state)); // once in the mode
}

// Q: the annotation takes the outline of its box and the box around it; a
// second Q reuses the embedding.
TEST_F(QuickSegmentationTest, BoxPromptFitsTheAnnotationToItsOutline)
{
    Annotation cat = make(kBox, { "cat" }, 1.0f);
    cat.id = 7;
    AnnotationList live { cat, make({ 0.1f, 0.1f, 0.1f, 0.1f }, { "dog" }, 1.0f) };
    const std::optional<BoundingBox> fitted = segmenter.segmentBox(live, kBox, image);
    ASSERT_TRUE(fitted);
    expectNear(*fitted, kBoxOutline);
    ASSERT_EQ(live.size(), 2u);
    const auto segmented = findByBox(live, *fitted);
    ASSERT_NE(segmented, live.end());
    EXPECT_EQ(segmented->id, 7);
    EXPECT_EQ(segmented->classes.front().name, "cat");
    ASSERT_EQ(segmented->contours.size(), 1u);
    EXPECT_EQ(segmented->mask.size(), image.size());
    EXPECT_EQ(findByBox(live, kBox), live.end());

    // Q again re-segments with the fitted box.
    EXPECT_TRUE(segmenter.segmentBox(live, *fitted, image));
    EXPECT_EQ(segmenter.runs.encoder, 1);
    EXPECT_EQ(segmenter.runs.decoder, 2);
}

// A box narrower than a pixel outlines nothing: the annotation keeps its box
// and contours. A box that no annotation has changes nothing either, but the
// embedding is made ready for the next request.
TEST_F(QuickSegmentationTest, EmptyOutlineOrMissingAnnotationChangesNothing)
{
    Annotation thin = make({ 0.5f, 0.5f, 0.01f, 0.5f }, { "cat" }, 1.0f);
    thin.contours = { { { 0.1f, 0.1f }, { 0.2f, 0.1f }, { 0.2f, 0.2f } } };
    AnnotationList live { thin };
    EXPECT_FALSE(segmenter.segmentBox(live, thin.rect, image));
    EXPECT_EQ(live, AnnotationList { thin });
    EXPECT_EQ(segmenter.runs.decoder, 1);

    embedding.clear();
    EXPECT_FALSE(segmenter.segmentBox(live, { 0.9f, 0.9f, 0.1f, 0.1f }, image));
    EXPECT_EQ(live, AnnotationList { thin });
    EXPECT_EQ(embedding.size(), encoder.embeddingLength());
    EXPECT_EQ(segmenter.runs.decoder, 1);
}

// A fitted box that would make the annotation equivalent to another one
// leaves it as it was, rather than losing it.
TEST_F(QuickSegmentationTest, OutlineOntoAnEquivalentAnnotationKeepsBoth)
{
    const Annotation twin = [&] {
        Annotation probe = make(kBox, { "cat" }, 1.0f);
        AnnotationList scratch { probe };
        const auto box = segmenter.segmentBox(scratch, kBox, image);
        return make(*box, { "dog" }, 1.0f);
    }();
    const AnnotationList before { make(kBox, { "cat" }, 1.0f), twin };
    AnnotationList live = before;
    EXPECT_FALSE(segmenter.segmentBox(live, kBox, image));
    EXPECT_EQ(live, before);
}

// A click at image pixel (32, 16) is the frame point (512, 256): the new
// annotation gets the box around the outline of the point and its disc's
// box, not its 0.1 x 0.1 start.
TEST_F(QuickSegmentationTest, ClickedPointGivesAFittedBoxFromTwoRuns)
{
    Annotation created = make({ 0.5f, 0.25f, 0.1f, 0.1f }, {});
    segmenter.segmentFromPoint(created, { 32.0f, 16.0f }, image);
    expectNear(created.rect, pointThenBox(512.0f, 256.0f));
    EXPECT_FALSE(created.contours.empty());
    EXPECT_EQ(segmenter.runs.encoder, 1);
    EXPECT_EQ(segmenter.runs.decoder, 2);

    // A point outside the image outlines nothing: the annotation stays.
    Annotation outside = make({ 0.5f, 0.25f, 0.1f, 0.1f }, {});
    segmenter.segmentFromPoint(outside, { -40.0f, -40.0f }, image);
    EXPECT_EQ(outside.rect, (BoundingBox { 0.5f, 0.25f, 0.1f, 0.1f }));
    EXPECT_TRUE(outside.contours.empty());
    EXPECT_EQ(segmenter.runs.decoder, 3);
}

// The dropped copy is outlined from its box (or, without size, from its
// centre); the held annotation, its mask included, stays as it was.
TEST_F(QuickSegmentationTest, DroppedCopyIsOutlinedAndTheHeldOneStays)
{
    Annotation held = make(kBox, { "cat" }, 1.0f);
    held.mask = cv::Mat(64, 64, CV_32F, cv::Scalar(-3.0f));
    const Annotation before = held;
    const cv::Mat maskBefore = held.mask.clone();

    const Annotation copy = segmenter.segmentedCopy(held, image);
    expectNear(copy.rect, kBoxOutline);
    EXPECT_EQ(copy.classes, held.classes);
    EXPECT_FALSE(copy.contours.empty());
    EXPECT_EQ(held, before);
    EXPECT_EQ(cv::norm(held.mask, maskBefore, cv::NORM_INF), 0.0);
    EXPECT_EQ(segmenter.runs.decoder, 2);

    const Annotation pointCopy = segmenter.segmentedCopy(make({ 0.25f, 0.75f, 0.0f, 0.0f }, { "cat" }), image);
    expectNear(pointCopy.rect, pointThenBox(256.0f, 768.0f));
    EXPECT_EQ(segmenter.runs.encoder, 1);
}

// Segmentation mode: without clicks the result is the box prompt's; deleting
// the box guide leaves the point guides as the prompt; a prompt that
// outlines nothing, or no prompt at all, keeps the last result.
TEST_F(QuickSegmentationTest, CarrierFollowsTheGuides)
{
    ViewState view;
    EditorState state;
    view.annotations = { make(kBox, { "cat" }, 1.0f) };
    view.selectedRect = kBox;
    ASSERT_TRUE(enterSegmentationGuides(view, state));
    AnnotationList& live = view.annotations;

    const auto carrier = [&live]() -> const Annotation& {
        for (const Annotation& annotation : live) {
            if (isSegmentationCarrier(annotation))
                return annotation;
        }
        throw std::runtime_error("no carrier");
    };
    segmenter.updateCarrier(live, image);
    expectNear(contoursBoundingBox(carrier().contours), kBoxOutline);
    EXPECT_EQ(carrier().rect, (BoundingBox { 0.5f, 0.5f, 2.0f, 2.0f }));

    // A point outside the box adds a second outline.
    live.insert(point(0.125f, 0.125f, "Object"));
    segmenter.updateCarrier(live, image);
    EXPECT_EQ(carrier().contours.size(), 2u);

    eraseByBox(live, kBox);
    segmenter.updateCarrier(live, image);
    expectNear(contoursBoundingBox(carrier().contours), discBox(128.0f, 128.0f));

    // A box guide narrower than a pixel alone outlines nothing: the last
    // result stays. Without any guide the decoder does not run.
    const std::vector<Contour> last = carrier().contours;
    eraseByBox(live, { 0.125f, 0.125f, 0.0f, 0.0f });
    const BoundingBox thin { 0.5f, 0.5f, 0.001f, 0.5f };
    live.insert(make(thin, { "Object" }));
    segmenter.updateCarrier(live, image);
    EXPECT_EQ(carrier().contours, last);
    eraseByBox(live, thin);
    ASSERT_EQ(live.size(), 1u);
    segmenter.updateCarrier(live, image);
    EXPECT_EQ(carrier().contours, last);
    EXPECT_EQ(segmenter.runs.encoder, 1);
    EXPECT_EQ(segmenter.runs.decoder, 4);
}

// An embedding of the loaded encoder's length (from the cache file) spares
// the encoder; one of another length is recomputed.
TEST_F(QuickSegmentationTest, EmbeddingIsComputedOnlyWhenMissingOrOfAnotherModel)
{
    Annotation created = make({ 0.5f, 0.5f, 0.1f, 0.1f }, {});
    segmenter.segmentFromPoint(created, { 32.0f, 32.0f }, image);
    const ImageEmbedding computed = embedding;
    ASSERT_EQ(segmenter.runs.encoder, 1);

    QuickSegmenter cached(encoder, decoder, embedding);
    Annotation again = make({ 0.5f, 0.5f, 0.1f, 0.1f }, {});
    cached.segmentFromPoint(again, { 32.0f, 32.0f }, image);
    EXPECT_EQ(cached.runs.encoder, 0);
    EXPECT_EQ(again, created);

    embedding.assign(100, 0.0f);
    cached.ensureEmbedding(image);
    EXPECT_EQ(cached.runs.encoder, 1);
    EXPECT_EQ(embedding, computed);
}

// Without loaded models every operation fails with a message and changes
// nothing.
TEST(QuickSegmentationWithoutModels, FailsAndChangesNothing)
{
    SamEncoder encoder;
    SamDecoder decoder;
    ImageEmbedding embedding;
    QuickSegmenter segmenter(encoder, decoder, embedding);
    EXPECT_FALSE(segmenter.modelsLoaded());
    const cv::Mat image(64, 64, CV_8UC3, cv::Scalar(30, 60, 90));
    AnnotationList live { make(kBox, { "cat" }, 1.0f) };
    const AnnotationList before = live;
    EXPECT_THROW(segmenter.segmentBox(live, kBox, image), InferenceError);
    Annotation created = make({ 0.5f, 0.5f, 0.1f, 0.1f }, {});
    EXPECT_THROW(segmenter.segmentFromPoint(created, { 3.0f, 3.0f }, image), InferenceError);
    EXPECT_EQ(created.rect, (BoundingBox { 0.5f, 0.5f, 0.1f, 0.1f }));
    EXPECT_EQ(live, before);
    EXPECT_TRUE(embedding.empty());
}
