/*
 * Passes on the execution provider names reported by ONNX Runtime.
 */
#include "inference/RuntimeInfo.h"

#include <onnxruntime_cxx_api.h>

std::vector<std::string> availableExecutionProviders()
{
    return Ort::GetAvailableProviders();
}
