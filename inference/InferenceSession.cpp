/*
 * Wraps ONNX Runtime behind InferenceSession: loadModel opens a model file, on DirectML when the
 * runtime offers it, and records the names, shapes and element types of its inputs and outputs and
 * its custom metadata. run and runIntoFirstOutput then feed caller buffers through that session.
 * The runtime objects live in the private Runtime, made by the first load and reused by later
 * ones. Output tensors share ownership of the runtime's result values, so their data pointers stay
 * valid after run returns. Each Ort::Exception is rethrown as InferenceError with the runtime's
 * message.
 */
#include "inference/InferenceSession.h"

#include "annotation/RegularFile.h"
#include "inference/InferenceError.h"

#include <onnxruntime_cxx_api.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>

namespace {

// The provider name as GetAvailableProviders lists it; its presence alone decides whether a load
// uses DirectML.
constexpr const char* kDirectMlProvider = "DmlExecutionProvider";
// The version of the DirectML function table requested from GetExecutionProviderApi.
constexpr uint32_t kDirectMlApiVersion = 13;

// The head of the DirectML provider's function table: its first entry
// appends the provider to session options for one device.
struct DirectMlApiHead {
    // The returned table pointer is read through this struct, so this field's signature must match
    // the table's first entry.
    OrtStatus*(ORT_API_CALL* SessionOptionsAppendExecutionProvider_DML)(OrtSessionOptions* options, int deviceId);
};

// Only single and half precision are told apart; any other element type becomes Other, which
// OutputTensor::floats and toFloats do not read.
TensorElementType elementType(ONNXTensorElementDataType type)
{
    switch (type) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
        return TensorElementType::Float;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16:
        return TensorElementType::Float16;
    default:
        return TensorElementType::Other;
    }
}

struct Port {
    std::string name;
    std::vector<int64_t> shape;
    TensorElementType type = TensorElementType::Other;
};

// The name is copied out before the allocated string is freed on return; a port that is not a
// tensor keeps an empty shape and the type Other.
Port describe(Ort::AllocatedStringPtr name, const Ort::TypeInfo& info)
{
    Port port;
    port.name = name.get();
    if (info.GetONNXType() == ONNX_TYPE_TENSOR) {
        auto tensor = info.GetTensorTypeAndShapeInfo();
        port.shape = tensor.GetShape();
        port.type = elementType(tensor.GetElementType());
    }
    return port;
}

// The pointers point into names, so they are valid only while that vector is unchanged; run uses
// them at once.
std::vector<const char*> views(const std::vector<std::string>& names)
{
    std::vector<const char*> result;
    result.reserve(names.size());
    for (const auto& name : names)
        result.push_back(name.c_str());
    return result;
}

// Read at each load, so a change affects only sessions loaded afterwards; 0 leaves the runtime's
// own thread count.
std::atomic<int> threadCount { 0 };

} // namespace

void setInferenceThreadCount(int count)
{
    threadCount = std::max(0, count);
}

// Members are destroyed in reverse order, so the session goes before the environment it was made
// in.
struct InferenceSession::Runtime {
    Ort::Env environment { ORT_LOGGING_LEVEL_WARNING, "Common" };
    std::unique_ptr<Ort::Session> session;
    // The DirectML table of the loaded session; null when it runs on the CPU only.
    const void* dmlApi = nullptr;
    // Describes the caller's buffers as CPU memory for the tensors wrapped around inputs and
    // around the output of runIntoFirstOutput.
    Ort::MemoryInfo memoryInfo = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);

    // The tensor wraps the caller's buffer without copying it, so the buffer must stay alive and
    // unchanged until Run returns; halves wins over data when set, and its byte size is count
    // times two.
    Ort::Value inputValue(const InputTensor& input) const
    {
        // The runtime only reads input buffers; its interface takes them non-const.
        if (input.halves)
            return Ort::Value::CreateTensor(memoryInfo, const_cast<std::uint16_t*>(input.halves),
                input.count * sizeof(std::uint16_t), input.shape.data(), input.shape.size(),
                ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16);
        return Ort::Value::CreateTensor<float>(
            memoryInfo, const_cast<float*>(input.data), input.count, input.shape.data(), input.shape.size());
    }
};

const float* OutputTensor::floats() const
{
    // Null for half precision and any other type; callers that need those values use toFloats.
    return type_ == TensorElementType::Float ? static_cast<const float*>(data_) : nullptr;
}

std::vector<float> OutputTensor::toFloats() const
{
    // Single precision is copied; half precision is widened by OpenCV; any other type, or no
    // elements, gives an empty vector.
    if (type_ == TensorElementType::Float) {
        const auto* values = static_cast<const float*>(data_);
        return std::vector<float>(values, values + count_);
    }
    std::vector<float> result;
    if (type_ == TensorElementType::Float16 && count_ > 0) {
        result.resize(count_);
        // Both matrices are headers over existing memory, and floats already has the target size
        // and type, so convertTo writes straight into result.
        const cv::Mat halves(1, static_cast<int>(count_), CV_16F, const_cast<void*>(data_));
        cv::Mat floats(1, static_cast<int>(count_), CV_32F, result.data());
        halves.convertTo(floats, CV_32F);
    }
    return result;
}

// The runtime environment is made by the first load, on the thread that
// loads (the model thread in the editor), not where the holder is made:
// making the first one costs the process tens of milliseconds, which the
// window's thread would otherwise spend before the window appears.
InferenceSession::InferenceSession() = default;

InferenceSession::~InferenceSession() = default;
InferenceSession::InferenceSession(InferenceSession&& other) noexcept = default;
InferenceSession& InferenceSession::operator=(InferenceSession&& other) noexcept = default;

// On any failure the previous model, ports and metadata stay as they were: everything is built in
// locals and assigned to the members only after the session and its metadata have been read.
void InferenceSession::loadModel(const std::string& modelPath, int graphOptimizationLevel)
{
    // The runtime opens the path itself: a named pipe there would keep it
    // waiting for a writer forever.
    if (const QString problem = regularFileProblem(QString::fromUtf8(modelPath.c_str())); !problem.isEmpty())
        throw InferenceError("Cannot load the model " + modelPath + ": " + problem.toStdString() + ".");
    try {
        if (!runtime_) // the first load, or a holder that was moved from
            runtime_ = std::make_unique<Runtime>();
        const auto providers = Ort::GetAvailableProviders();
        const bool directMl = std::find(providers.begin(), providers.end(), kDirectMlProvider) != providers.end();

        Ort::SessionOptions options;
        // The level is passed through unchecked as the runtime's own enum value.
        options.SetGraphOptimizationLevel(static_cast<GraphOptimizationLevel>(graphOptimizationLevel));
        if (const int threads = threadCount.load(); threads > 0)
            options.SetIntraOpNumThreads(threads);
        const void* dmlApi = nullptr;
        if (directMl) {
            // The table is fetched by name and version, and the provider is appended for device 0
            // only.
            Ort::ThrowOnError(Ort::GetApi().GetExecutionProviderApi("DML", kDirectMlApiVersion, &dmlApi));
            const auto* head = static_cast<const DirectMlApiHead*>(dmlApi);
            Ort::ThrowOnError(head->SessionOptionsAppendExecutionProvider_DML(options, 0));
            options.DisableMemPattern();
        }

        // The runtime takes paths in its own character type (wide on Windows);
        // u8path keeps every character of the UTF-8 text.
        const auto path = std::filesystem::u8path(modelPath);
        // Opening an unreadable or invalid model throws Ort::Exception, which the handler below
        // turns into InferenceError.
        auto session = std::make_unique<Ort::Session>(runtime_->environment, path.c_str(), options);

        Ort::AllocatorWithDefaultOptions allocator;
        std::vector<std::string> inputNames, outputNames;
        std::vector<std::vector<int64_t>> inputShapes, outputShapes;
        std::vector<TensorElementType> inputTypes, outputTypes;
        // Ports are recorded in declared order, the order in which run binds inputs and returns
        // outputs.
        for (size_t i = 0; i < session->GetInputCount(); ++i) {
            Port port = describe(session->GetInputNameAllocated(i, allocator), session->GetInputTypeInfo(i));
            inputNames.push_back(std::move(port.name));
            inputShapes.push_back(std::move(port.shape));
            inputTypes.push_back(port.type);
        }
        for (size_t i = 0; i < session->GetOutputCount(); ++i) {
            Port port = describe(session->GetOutputNameAllocated(i, allocator), session->GetOutputTypeInfo(i));
            outputNames.push_back(std::move(port.name));
            outputShapes.push_back(std::move(port.shape));
            outputTypes.push_back(port.type);
        }

        std::map<std::string, std::string> metadata;
        const Ort::ModelMetadata modelMetadata = session->GetModelMetadata();
        for (const auto& key : modelMetadata.GetCustomMetadataMapKeysAllocated(allocator)) {
            const auto value = modelMetadata.LookupCustomMetadataMapAllocated(key.get(), allocator);
            // A key without a value is stored with an empty string.
            metadata[key.get()] = value ? value.get() : "";
        }

        runtime_->session = std::move(session); // releases the previous session
        runtime_->dmlApi = dmlApi;
        inputNames_ = std::move(inputNames);
        outputNames_ = std::move(outputNames);
        inputShapes_ = std::move(inputShapes);
        outputShapes_ = std::move(outputShapes);
        inputTypes_ = std::move(inputTypes);
        outputTypes_ = std::move(outputTypes);
        metadata_ = std::move(metadata);
    } catch (const Ort::Exception& e) {
        throw InferenceError(e.what());
    }
}

bool InferenceSession::isReady() const
{
    // A model with no inputs or no outputs counts as not ready, which lets runIntoFirstOutput take
    // the first name of each without checking.
    return runtime_ && runtime_->session && !inputNames_.empty() && !outputNames_.empty() && !outputShapes_.empty();
}

bool InferenceSession::usesDirectMl() const
{
    // Tells what the latest successful load chose.
    return runtime_ && runtime_->dmlApi != nullptr;
}

std::vector<OutputTensor> InferenceSession::run(const std::vector<InputTensor>& inputs) const
{
    if (!isReady())
        throw InferenceError("No model is loaded.");
    // Inputs are bound by position to inputNames_, not by name.
    if (inputs.size() != inputNames_.size())
        throw InferenceError("The model takes " + std::to_string(inputNames_.size()) + " inputs, not "
            + std::to_string(inputs.size()) + ".");
    try {
        std::vector<Ort::Value> values;
        values.reserve(inputs.size());
        for (const auto& input : inputs)
            values.push_back(runtime_->inputValue(input));
        const auto inNames = views(inputNames_);
        const auto outNames = views(outputNames_);
        // All outputs are requested, in declared order, and the results come back in that order.
        auto results = runtime_->session->Run(Ort::RunOptions { nullptr }, inNames.data(), values.data(), values.size(),
            outNames.data(), outNames.size());

        std::vector<OutputTensor> outputs;
        outputs.reserve(results.size());
        for (auto& result : results) {
            OutputTensor output;
            // A result that is not a tensor leaves the shape empty, the type Other and the data
            // null.
            if (result.IsTensor()) {
                auto info = result.GetTensorTypeAndShapeInfo();
                output.shape_ = info.GetShape();
                output.type_ = elementType(info.GetElementType());
                output.count_ = info.GetElementCount();
                // The pointer is taken before the value is moved into its shared owner; moving the
                // handle leaves the buffer where it is, and every copy of the OutputTensor keeps
                // it alive.
                output.data_ = result.GetTensorRawData();
            }
            output.owner_ = std::make_shared<Ort::Value>(std::move(result));
            outputs.push_back(std::move(output));
        }
        return outputs;
    } catch (const Ort::Exception& e) {
        throw InferenceError(e.what());
    }
}

// Binds only the first input and the first output; the runtime writes the result straight into the
// caller's buffer of outputCount floats shaped as outputShape, so that buffer must hold the
// model's whole first output.
void InferenceSession::runIntoFirstOutput(const InputTensor& input, float* output, std::size_t outputCount,
    const std::vector<std::int64_t>& outputShape) const
{
    if (!isReady())
        throw InferenceError("No model is loaded.");
    try {
        Ort::Value inputValue = runtime_->inputValue(input);
        Ort::Value outputValue = Ort::Value::CreateTensor<float>(
            runtime_->memoryInfo, output, outputCount, outputShape.data(), outputShape.size());
        const char* inName = inputNames_.front().c_str();
        const char* outName = outputNames_.front().c_str();
        runtime_->session->Run(Ort::RunOptions {}, &inName, &inputValue, 1, &outName, &outputValue, 1);
    } catch (const Ort::Exception& e) {
        throw InferenceError(e.what());
    }
}

// Loads the model with level 99 and hands it to contractViolation to inspect its ports and
// metadata; a non-empty answer is thrown as the error, so any returned session has passed the
// check.
InferenceSession loadCheckedSession(
    const std::string& modelPath, std::string (*contractViolation)(const InferenceSession&))
{
    InferenceSession session;
    session.loadModel(modelPath, 99);
    const std::string violation = contractViolation(session);
    if (!violation.empty())
        throw InferenceError(violation);
    return session;
}

// The product of the dimensions, or 0 when any of them is negative (such as -1, unknown before the
// model runs) or the product would pass 2^40. {1, 84, 8400} gives 705600, an empty shape gives 1,
// and a zero dimension gives 0, the same as the unusable cases.
std::size_t staticElementCount(const std::vector<std::int64_t>& shape)
{
    // More elements than this no model of ours holds; larger shapes count as
    // unusable rather than overflowing.
    constexpr std::size_t limit = std::size_t(1) << 40;
    std::size_t count = 1;
    for (auto dim : shape) {
        if (dim < 0)
            return 0;
        const auto size = static_cast<std::size_t>(dim);
        // Comparing count with limit / size before multiplying keeps count * size at most the
        // limit without overflow; a zero size skips the division.
        if (size != 0 && count > limit / size)
            return 0;
        count *= size;
    }
    return count;
}
