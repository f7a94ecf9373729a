#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Element types of model tensors that the program reads.
enum class TensorElementType { Float, Float16, Other };

// A float input tensor over a buffer that the caller owns. The buffer must
// outlive the run; it is not copied. A half-precision input (a model exported
// with half precision) gives its values in halves instead of data.
struct InputTensor {
    const float* data = nullptr;
    std::size_t count = 0; // number of values in the buffer
    std::vector<std::int64_t> shape;
    const std::uint16_t* halves = nullptr; // IEEE-754 half-precision values; used instead of data when set
};

// One output of a run. Copies share the runtime's value, which lives as long
// as any copy does.
class OutputTensor {
public:
    [[nodiscard]] const std::vector<std::int64_t>& shape() const { return shape_; }
    [[nodiscard]] TensorElementType elementType() const { return type_; }
    [[nodiscard]] std::size_t elementCount() const { return count_; }
    // The values when the tensor holds 32-bit floats, otherwise null.
    [[nodiscard]] const float* floats() const;
    // The values as 32-bit floats, converted from half precision if need be;
    // empty for other element types.
    [[nodiscard]] std::vector<float> toFloats() const;

private:
    friend class InferenceSession;
    std::shared_ptr<const void> owner_;
    const void* data_ = nullptr;
    std::vector<std::int64_t> shape_;
    TensorElementType type_ = TensorElementType::Other;
    std::size_t count_ = 0;
};

// One ONNX Runtime session for one model file, with the model's input and
// output names and declared shapes (a dynamic dimension is -1). Each holder
// has its own runtime environment ("Common", warning level) and CPU memory
// description, made by its first load. The runtime's headers stay inside the
// implementation.
//
// Every failure of the runtime comes out as InferenceError carrying the
// runtime's message.
class InferenceSession {
public:
    InferenceSession();
    ~InferenceSession();
    InferenceSession(InferenceSession&& other) noexcept;
    InferenceSession& operator=(InferenceSession&& other) noexcept;
    InferenceSession(const InferenceSession&) = delete;
    InferenceSession& operator=(const InferenceSession&) = delete;

    // Loads the model at modelPath (UTF-8) with the given graph optimisation
    // level (99: all). Uses the DirectML provider when the runtime lists it,
    // otherwise the CPU. The new session, names and shapes replace the
    // previous ones together, only once all of them have been read: a failed
    // load leaves the holder as it was.
    void loadModel(const std::string& modelPath, int graphOptimizationLevel);

    // A session is loaded and has inputs and outputs.
    [[nodiscard]] bool isReady() const;
    // The DirectML provider was found by the last load.
    [[nodiscard]] bool usesDirectMl() const;

    [[nodiscard]] const std::vector<std::string>& inputNames() const { return inputNames_; }
    [[nodiscard]] const std::vector<std::string>& outputNames() const { return outputNames_; }
    [[nodiscard]] const std::vector<TensorElementType>& inputTypes() const { return inputTypes_; }
    [[nodiscard]] const std::vector<TensorElementType>& outputTypes() const { return outputTypes_; }
    [[nodiscard]] const std::vector<std::vector<std::int64_t>>& outputShapes() const { return outputShapes_; }
    // The declared input shapes. The segment-anything models write the sizes
    // of each run into them, so they are the holder's working data.
    [[nodiscard]] const std::vector<std::vector<std::int64_t>>& inputShapes() const { return inputShapes_; }
    [[nodiscard]] std::vector<std::vector<std::int64_t>>& inputShapes() { return inputShapes_; }
    // The key/value pairs the model file carries (its custom metadata), as
    // UTF-8 text; exporters put class names, task and input size there.
    [[nodiscard]] const std::map<std::string, std::string>& metadata() const { return metadata_; }

    // Runs the model with one tensor per input, in input order, and returns
    // every output in output order.
    [[nodiscard]] std::vector<OutputTensor> run(const std::vector<InputTensor>& inputs) const;

    // Runs the model with its first input only and lets the runtime write
    // its first output straight into the caller's buffer of the given shape.
    void runIntoFirstOutput(const InputTensor& input, float* output, std::size_t outputCount,
        const std::vector<std::int64_t>& outputShape) const;

private:
    struct Runtime;
    std::unique_ptr<Runtime> runtime_;
    std::vector<std::string> inputNames_;
    std::vector<std::string> outputNames_;
    std::vector<std::vector<std::int64_t>> inputShapes_;
    std::vector<std::vector<std::int64_t>> outputShapes_;
    std::vector<TensorElementType> inputTypes_;
    std::vector<TensorElementType> outputTypes_;
    std::map<std::string, std::string> metadata_;
};

// A session for the model at modelPath (UTF-8), loaded at the highest
// optimisation level and accepted only when contractViolation finds nothing
// wrong with it; otherwise throws InferenceError with what it found.
[[nodiscard]] InferenceSession loadCheckedSession(
    const std::string& modelPath, std::string (*contractViolation)(const InferenceSession&));

// The threads each session loaded from now on runs a model with (the
// runtime's intra-operator threads); 0, the default, leaves the choice to the
// runtime, which takes one for each core. Several processes sharing a machine
// each take fewer.
void setInferenceThreadCount(int count);

// The number of elements of a shape; 0 when a dimension is dynamic or
// negative, or when the count would pass 2^40.
[[nodiscard]] std::size_t staticElementCount(const std::vector<std::int64_t>& shape);
