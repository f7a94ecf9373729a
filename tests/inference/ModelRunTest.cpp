// The one catch of model failures: each kind of exception a model step can
// raise becomes a failure value with the message for the user.
#include "inference/ModelRun.h"
#include "inference/InferenceError.h"
#include "inference/UserMessages.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include <functional>
#include <new>

TEST(ModelRun, EveryFailureOfAModelStepBecomesAValue)
{
    using Kind = ModelRunFailure::Kind;
    struct Case {
        const char* what;
        std::function<void()> step;
        Kind kind;
        QString reasonPart;
    };
    const Case cases[] = {
        { "our words", [] { throw InferenceError("The detector's output holds 3 values."); }, Kind::Model,
            "The detector's output holds 3 values." },
        { "the JSON library",
            [] {
                const nlohmann::json parsed = nlohmann::json::parse("{");
                ADD_FAILURE() << parsed.dump();
            },
            Kind::Model, "parse error" },
        { "OpenCV", [] { CV_Error(cv::Error::StsBadArg, "a bad size"); }, Kind::ImageProcessing, "a bad size" },
        { "memory", [] { throw std::bad_alloc(); }, Kind::Memory, outOfMemoryText() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<ModelRunFailure> failure = runModelStep(c.step);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->kind, c.kind);
        EXPECT_TRUE(failure->reason.contains(c.reasonPart)) << failure->reason.toStdString();
    }
    bool ran = false;
    EXPECT_FALSE(runModelStep([&] { ran = true; }).has_value());
    EXPECT_TRUE(ran);
}
