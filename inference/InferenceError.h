#pragma once

#include <stdexcept>
#include <string>

// An inference failure with a message for the user: the runtime's own message
// when ONNX Runtime or the JSON library refused something, or our words when
// a model does not have the layout the program reads.
class InferenceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
