#pragma once

#include <string>
#include <vector>

// What the ONNX Runtime in use offers, for diagnostics and provider choice.
std::vector<std::string> availableExecutionProviders();
