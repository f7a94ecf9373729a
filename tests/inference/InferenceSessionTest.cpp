/*
 * Tests InferenceSession against small ONNX fixture models. It covers readiness before and after
 * loading, the reported names, shapes and element types, the CPU fallback, and what a reload, a
 * move or a failed load leaves behind. It also checks that run errors come back as InferenceError
 * and that half-precision outputs convert to floats. The local helpers build an all-zero float
 * input from a static shape and run the session on it. Every test loads a model before calling
 * run. A final table pins down how staticElementCount handles dynamic, zero-sized and overflowing
 * shapes.
 */
#include "inference/InferenceSession.h"
#include "inference/InferenceError.h"
#include "inference/RuntimeInfo.h"

#include "ModelFixtures.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>

using Shape = std::vector<std::int64_t>;

namespace {

std::vector<float> zeros(std::size_t count)
{
    return std::vector<float>(count, 0.0f);
}

std::vector<OutputTensor> runOnZeros(const InferenceSession& session, const Shape& shape)
{
    // The buffer's size comes from the product of the shape's dimensions: { 1, 3, 64, 64 } gives
    // 12288 zeros. A shape with a -1 dimension gives 0 (see the last test), so the buffer would be
    // empty.
    const auto buffer = zeros(staticElementCount(shape));
    // The session receives only the pointer and the size, so the buffer must stay alive in this
    // scope until run returns.
    return session.run({ InputTensor { buffer.data(), buffer.size(), shape } });
}

} // namespace

TEST(InferenceSession, FreshHolderIsNotReadyAndRefusesToRun)
{
    InferenceSession session;
    EXPECT_FALSE(session.isReady());
    EXPECT_TRUE(session.inputNames().empty());
    EXPECT_TRUE(session.outputShapes().empty());
    // An empty holder must throw InferenceError with this exact message, rather than returning no
    // outputs.
    try {
        (void)session.run({});
        FAIL() << "a run without a model must fail";
    } catch (const InferenceError& e) {
        EXPECT_STREQ(e.what(), "No model is loaded.");
    }
}

TEST(InferenceSession, RunsOnTheCpuWhenDirectMlIsNotOffered)
{
    const auto providers = availableExecutionProviders();
    // The test requires a runtime without DirectML. If that provider is listed, the test stops
    // here instead of checking the CPU path.
    ASSERT_EQ(std::count(providers.begin(), providers.end(), "DmlExecutionProvider"), 0);

    InferenceSession session;
    session.loadModel(fixtureModel("standard_two_classes.onnx"), 99);
    ASSERT_TRUE(session.isReady());
    EXPECT_FALSE(session.usesDirectMl());
    EXPECT_EQ(session.inputNames(), std::vector<std::string> { "images" });
    EXPECT_EQ(session.outputNames(), std::vector<std::string> { "output0" });
    EXPECT_EQ(session.inputShapes(), std::vector<Shape> { Shape({ 1, 3, 64, 64 }) });
    EXPECT_EQ(session.outputShapes(), std::vector<Shape> { Shape({ 1, 3, 7 }) });

    const auto outputs = runOnZeros(session, { 1, 3, 64, 64 });
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].shape(), Shape({ 1, 3, 7 }));
    EXPECT_EQ(outputs[0].elementType(), TensorElementType::Float);
    // The expected count is 1 * 3 * 7 = 21, matching the reported output shape.
    ASSERT_EQ(outputs[0].elementCount(), 21u);
    const std::vector<float> firstRow(outputs[0].floats(), outputs[0].floats() + 7);
    // For an all-zero input, this fixture's first row is fixed. floats() reads float32 data in
    // place.
    EXPECT_EQ(firstRow, std::vector<float>({ 16, 16, 8, 8, 0.9f, 0.6f, 0.3f }));
}

TEST(InferenceSession, DynamicDimensionsAreKeptAsMinusOne)
{
    InferenceSession session;
    session.loadModel(fixtureModel("standard_pose_dynamic.onnx"), 99);
    // Dynamic dimensions are reported as -1 rather than being resolved to a size.
    EXPECT_EQ(session.inputShapes()[0], Shape({ 1, 3, -1, -1 }));

    // A second load on the same holder replaces the first model's shapes.
    session.loadModel(fixtureModel("end_to_end.onnx"), 99);
    EXPECT_EQ(session.outputShapes()[0], Shape({ -1, 12 }));
}

TEST(InferenceSession, SecondLoadLeavesOnlyTheSecondModelsNamesAndShapes)
{
    InferenceSession session;
    session.loadModel(fixtureModel("outputs_4.onnx"), 99);
    ASSERT_EQ(session.outputNames().size(), 4u);

    session.loadModel(fixtureModel("sam_decoder.onnx"), 99);
    EXPECT_EQ(session.inputNames(),
        std::vector<std::string>(
            { "image_embeddings", "point_coords", "point_labels", "mask_input", "has_mask_input", "orig_im_size" }));
    EXPECT_EQ(session.outputNames(), std::vector<std::string>({ "masks", "iou_predictions", "low_res_masks" }));
    EXPECT_EQ(session.inputShapes().size(), 6u);
    EXPECT_EQ(session.inputShapes()[1], Shape({ 1, -1, 2 }));
    EXPECT_EQ(session.outputShapes().size(), 3u);
    EXPECT_EQ(session.outputShapes()[0], Shape({ 1, 1, -1, -1 }));
    EXPECT_EQ(session.outputTypes().size(), 3u);
}

TEST(InferenceSession, MovedHoldersCarryTheirModelAndCanLoadAgain)
{
    InferenceSession first;
    first.loadModel(fixtureModel("standard_two_classes.onnx"), 99);
    // Moving the holder hands the loaded model to the new one.
    InferenceSession second = std::move(first);
    ASSERT_TRUE(second.isReady());
    EXPECT_EQ(runOnZeros(second, { 1, 3, 64, 64 }).size(), 1u);
    EXPECT_FALSE(first.isReady()); // NOLINT(bugprone-use-after-move): the moved-from state is what is tested
    // The moved-from holder is not ready but can still load a model and run it.
    first.loadModel(fixtureModel("outputs_2.onnx"), 99);
    EXPECT_EQ(runOnZeros(first, { 1, 3, 64, 64 }).size(), 2u);
}

TEST(InferenceSession, LoadsFromAPathWithNonAsciiCharacters)
{
    QTemporaryDir dir;
    // Both the folder and the file name contain spaces and non-ASCII characters. copyFixtureModel
    // creates the folder first.
    const QString target = dir.path() + QString::fromUtf8("/Modelle ü/模型 é.onnx");
    ASSERT_TRUE(copyFixtureModel("standard_two_classes.onnx", target));

    InferenceSession session;
    // The path reaches loadModel as UTF-8 bytes in a std::string.
    session.loadModel(target.toUtf8().toStdString(), 99);
    ASSERT_TRUE(session.isReady());
    EXPECT_EQ(runOnZeros(session, { 1, 3, 64, 64 }).size(), 1u);
}

TEST(InferenceSession, FailedLoadsReportTheRuntimeMessageAndKeepThePreviousModel)
{
    QTemporaryDir dir;
    const QString garbage = dir.path() + "/garbage.onnx";
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is not a model");
    }
    InferenceSession session;
    session.loadModel(fixtureModel("standard_two_classes.onnx"), 99);

    // Two kinds of failure are tried: a file that does not exist and a file whose bytes are not a
    // model.
    for (const std::string& path : { dir.path().toStdString() + "/missing.onnx", garbage.toStdString() }) {
        SCOPED_TRACE(path);
        try {
            session.loadModel(path, 99);
            FAIL() << "the load must fail";
        } catch (const InferenceError& e) {
            // The runtime's own message names the file it could not load.
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
        // After each failed load, the earlier model must still report its shapes and run.
        EXPECT_TRUE(session.isReady());
        EXPECT_EQ(session.outputShapes(), std::vector<Shape> { Shape({ 1, 3, 7 }) });
        EXPECT_EQ(runOnZeros(session, { 1, 3, 64, 64 }).size(), 1u);
    }
}

TEST(InferenceSession, RunErrorsComeBackAsInferenceErrors)
{
    InferenceSession session;
    session.loadModel(fixtureModel("standard_two_classes.onnx"), 99);

    // A buffer too small for its shape, then a shape the model does not take.
    const auto small = zeros(10);
    // 10 floats are far fewer than the 12288 that { 1, 3, 64, 64 } needs.
    EXPECT_THROW((void)session.run({ InputTensor { small.data(), small.size(), { 1, 3, 64, 64 } } }), InferenceError);
    // The model's input is fixed at 64 x 64, so a 32 x 32 input is rejected.
    EXPECT_THROW((void)runOnZeros(session, { 1, 3, 32, 32 }), InferenceError);
    // The model needs one input and gets none.
    EXPECT_THROW((void)session.run({}), InferenceError);
}

TEST(InferenceSession, HalfPrecisionOutputsConvertToTheSameFloats)
{
    InferenceSession single, half;
    single.loadModel(fixtureModel("anchor_grid_f32.onnx"), 99);
    half.loadModel(fixtureModel("anchor_grid_f16.onnx"), 99);
    // The half-precision model reports both of its outputs as Float16.
    EXPECT_EQ(half.outputTypes(), std::vector<TensorElementType>(2, TensorElementType::Float16));

    const auto a = runOnZeros(single, { 1, 3, 32, 32 });
    const auto b = runOnZeros(half, { 1, 3, 32, 32 });
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        // floats() gives nullptr for outputs that are not float32, so callers must use toFloats(),
        // which converts.
        EXPECT_EQ(b[i].floats(), nullptr);
        // For zero input, the converted half-precision values equal the single-precision model's
        // values exactly.
        EXPECT_EQ(a[i].toFloats(), b[i].toFloats());
        EXPECT_EQ(a[i].toFloats().size(), a[i].elementCount());
    }
}

TEST(InferenceSession, StaticElementCountGuardsDynamicAndHugeShapes)
{
    struct Case {
        Shape shape;
        std::size_t count;
    };
    // The empty shape multiplies out to 1. A -1 or a 0 dimension gives 0. 2^20 * 2^20 = 2^40 is
    // accepted, while 2^41 and the overflowing INT64_MAX squared both yield 0.
    const Case cases[] = {
        { {}, 1 },
        { { 1, 256, 64, 64 }, 1048576 },
        { { 1, -1, 2 }, 0 },
        { { 0, 5 }, 0 },
        { { 1 << 20, 1 << 20 }, std::size_t(1) << 40 },
        { { 1 << 20, 1 << 20, 2 }, 0 },
        { { INT64_MAX, INT64_MAX }, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.shape));
        EXPECT_EQ(staticElementCount(c.shape), c.count);
    }
}
