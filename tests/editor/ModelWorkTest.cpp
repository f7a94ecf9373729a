// The editor's model work without a window: loads in the background, the
// segmentation requests that wait for the image's embedding, and which
// auto-annotation results may still be applied. Runs the fixture
// segment-anything pair through the real runtime.
#include "editor/ModelWork.h"

#include "support/AnnotationBuilders.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <functional>
#include <string>
#include <vector>

namespace {

// Joins the fixture folder with "models/" by literal concatenation, so LUMITAG_FIXTURE_DIR must
// expand to a string literal.
QString fixtureModel(const char* name)
{
    return QStringLiteral(LUMITAG_FIXTURE_DIR "/models/") + name;
}

// A model work over one shown 96 x 64 image and its live annotations, with
// what comes back recorded.
struct Harness {
    // work is built from embedding, so embedding must be declared first to exist when work is
    // constructed.
    ImageEmbedding embedding;
    ModelWork work { embedding };
    // cv::Mat takes rows then columns: a 96 wide, 64 high image of one colour.
    cv::Mat image = cv::Mat(64, 96, CV_8UC3, cv::Scalar(40, 120, 200));
    AnnotationList live;
    std::vector<QString> failures;
    int segmentationRan = 0;
    int segmentationModelsLoaded = 0;

    // The callbacks capture this, so a Harness must not be copied or moved once built, or they
    // would report into the old object.
    Harness()
    {
        work.shownImage = [this] { return image; };
        work.liveAnnotations = [this]() -> const AnnotationList& { return live; };
        work.onFailure = [this](const QString& text) { failures.push_back(text); };
        work.onSegmentationRan = [this] { ++segmentationRan; };
        work.onSegmentationModelsLoaded = [this] { ++segmentationModelsLoaded; };
    }

    // The ASSERTs end only this helper; the message reads failures.front() only when the check
    // fails, that is when failures is not empty.
    void loadPair()
    {
        work.loadSegmentationModels(fixtureModel("sam_encoder.onnx"), fixtureModel("sam_decoder.onnx"));
        ASSERT_TRUE(work.wait(-1));
        ASSERT_TRUE(failures.empty()) << failures.front().toStdString();
    }
};

} // namespace

TEST(ModelWork, SegmentationRequestsWaitForTheEmbeddingAndRunOnceEach)
{
    Harness h;
    h.loadPair();
    ASSERT_EQ(h.segmentationModelsLoaded, 1);
    EXPECT_FALSE(h.work.embeddingReady());

    std::vector<std::string> ran;
    // The first request is plain; the next two pass true, and only the later of those runs, so a
    // newer request of that kind replaces a waiting one.
    h.work.whenSegmentationReady([&](bool waited) { ran.push_back(waited ? "Q waited" : "Q at once"); });
    h.work.whenSegmentationReady([&](bool waited) { ran.push_back(waited ? "guides 1" : "x"); }, true);
    h.work.whenSegmentationReady([&](bool waited) { ran.push_back(waited ? "guides 2" : "x"); }, true);
    // The embedding is computed in the background; nothing ran yet.
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(h.work.busy());
    EXPECT_TRUE(h.work.segmentationWaiting());
    // After waiting, both remaining requests run once with waited = true after a single encoder
    // run.
    ASSERT_TRUE(h.work.wait(-1));
    EXPECT_EQ(ran, (std::vector<std::string> { "Q waited", "guides 2" }));
    EXPECT_EQ(h.segmentationRan, 1);
    EXPECT_TRUE(h.work.embeddingReady());
    EXPECT_EQ(h.work.runs().encoder, 1);

    // With the embedding there and nothing running, a request runs at once.
    h.work.whenSegmentationReady([&](bool waited) { ran.push_back(waited ? "late waited" : "late at once"); });
    EXPECT_EQ(ran.back(), "late at once");
    EXPECT_EQ(h.work.runs().encoder, 1);
    EXPECT_TRUE(h.failures.empty());
}

TEST(ModelWork, CancelAndAnImageChangeDropWaitingRequestsAndStaleEmbeddings)
{
    Harness h;
    h.loadPair();
    int ran = 0;
    h.work.whenSegmentationReady([&](bool) { ++ran; });
    // cancel drops the waiting request at once, and the stopped encoder run keeps no embedding.
    h.work.cancel();
    EXPECT_FALSE(h.work.segmentationWaiting());
    ASSERT_TRUE(h.work.wait(-1));
    EXPECT_EQ(ran, 0);
    // The cancelled encoder run keeps nothing for the image.
    EXPECT_FALSE(h.work.embeddingReady());

    h.work.whenSegmentationReady([&](bool) { ++ran; });
    // An image change with cancel drops the request and leaves no embedding for the new image.
    h.work.imageChanged();
    h.work.cancel();
    ASSERT_TRUE(h.work.wait(-1));
    EXPECT_EQ(ran, 0);
    EXPECT_FALSE(h.work.embeddingReady());
}

TEST(ModelWork, ALoadThatFailsIsReportedAndKeepsTheModelsInUse)
{
    Harness h;
    h.loadPair();
    const std::uint64_t generation = h.work.generation();
    // A decoder path that does not exist fails the load; the failure names the file, the
    // generation stays, and the previously loaded pair stays ready.
    h.work.loadSegmentationModels(fixtureModel("sam_encoder.onnx"), fixtureModel("gone_decoder.onnx"));
    EXPECT_TRUE(h.work.segmentationModelsComing());
    ASSERT_TRUE(h.work.wait(-1));
    ASSERT_EQ(h.failures.size(), 1u);
    EXPECT_TRUE(h.failures.front().contains("gone_decoder.onnx")) << h.failures.front().toStdString();
    EXPECT_EQ(h.work.generation(), generation);
    EXPECT_TRUE(h.work.encoder().isReady());
    EXPECT_TRUE(h.work.decoder().isReady());

    // A fresh harness whose detector load fails: loading ends, one failure is reported, and the
    // generation stays 0.
    Harness none;
    none.work.loadDetector(fixtureModel("gone.meta.json"));
    EXPECT_TRUE(none.work.detectorLoading());
    ASSERT_TRUE(none.work.wait(-1));
    EXPECT_FALSE(none.work.detectorLoading());
    EXPECT_EQ(none.failures.size(), 1u);
    EXPECT_FALSE(none.work.detector().isReady());
    EXPECT_EQ(none.work.generation(), 0u);
    EXPECT_FALSE(none.work.segmentationModelsComing());
}

TEST(ModelWork, AnAutoAnnotationResultIsCountedAndAppliedOnlyWhileCurrent)
{
    struct Case {
        std::string name;
        // What happens between the request and its result.
        std::function<void(Harness&)> meanwhile;
        Staleness staleness;
        bool embeddingKept;
    };
    // Each case names what happens between issuing a request and taking its result, with the
    // staleness expected and whether the result's embedding is kept.
    const std::vector<Case> cases = {
        { "nothing", [](Harness&) {}, Staleness::Current, true },
        { "the user edited",
            [](Harness& h) {
                h.live.insert(annotationWith({ 0.7f, 0.5f, 0.2f, 0.2f }));
            },
            Staleness::AnnotationsEdited, true },
        { "cancelled", [](Harness& h) { h.work.cancel(); }, Staleness::Superseded, true },
        { "another image", [](Harness& h) { h.work.imageChanged(); }, Staleness::ImageChanged, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.loadPair();
        h.live.insert(annotationWith({ 0.3f, 0.5f, 0.2f, 0.2f }));
        // The stamp records the request kind and the live annotations as they are now, so an edit
        // afterwards makes the result AnnotationsEdited.
        const RequestStamp stamp = h.work.requests().issue(ModelRequestKind::AutoAnnotation, h.live);
        c.meanwhile(h);
        AutoAnnotationResult result;
        result.runs.detector = 1;
        result.runs.decoder = 2;
        // The embedding has the encoder's length; only an image change discards it.
        result.embedding.assign(h.work.encoder().embeddingLength(), 0.5f);
        EXPECT_EQ(h.work.takeResult(stamp, result), c.staleness);
        // Runs count whatever became of the result.
        EXPECT_EQ(h.work.runs().detector, 1);
        EXPECT_EQ(h.work.runs().decoder, 2);
        EXPECT_EQ(h.work.embeddingReady(), c.embeddingKept);
    }
}
