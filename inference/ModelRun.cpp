/*
 * Runs one step and maps the exceptions it throws to a failure kind and a message. OpenCV errors
 * count as image processing and a failed allocation as memory; the other listed types count as
 * model failures. Exceptions of any other type propagate unchanged.
 */
#include "inference/ModelRun.h"

#include "inference/InferenceError.h"
#include "inference/UserMessages.h"

#include <nlohmann/json.hpp>
#include <onnxruntime_cxx_api.h>
#include <opencv2/core.hpp>

#include <new>

std::optional<ModelRunFailure> runModelStep(const std::function<void()>& step)
{
    using Kind = ModelRunFailure::Kind;
    try {
        step();
    } catch (const InferenceError& error) {
        return ModelRunFailure { Kind::Model, QString::fromUtf8(error.what()) };
    } catch (const Ort::Exception& error) {
        return ModelRunFailure { Kind::Model, QString::fromUtf8(error.what()) };
    } catch (const nlohmann::json::exception& error) {
        return ModelRunFailure { Kind::Model, QString::fromUtf8(error.what()) };
    } catch (const cv::Exception& error) {
        return ModelRunFailure { Kind::ImageProcessing, QString::fromUtf8(error.what()) };
    } catch (const std::bad_alloc&) {
        return ModelRunFailure { Kind::Memory, outOfMemoryText() };
    }
    // No value means the step completed without throwing.
    return std::nullopt;
}
