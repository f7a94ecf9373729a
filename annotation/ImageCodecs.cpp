/*
 * Loads the image codec module's four entry points once per process and passes reads, decodes,
 * writes and encodes through to them, each with a zeroed buffer for the module's message. It looks
 * in the running program first, then beside the executable, then in its library folder. codecs()
 * does the load under std::call_once, so whichever comes first, an image call or the preload
 * thread, waits for it, and every later caller shares the stored result. A failed load leaves null
 * pointers and a message, which each entry point returns as its error. Reads and decodes first
 * pass a JPEG scan check, and a file it rejects is refused without loading the module.
 */
#include "annotation/ImageCodecs.h"

#include "annotation/JpegScans.h"
#include "annotation/codecs/ImageCodecsModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <mutex>
#include <thread>
#include <utility>

namespace Vantor {

namespace {

// Room each module call gets for its message; the buffer starts zeroed, so error.data() reads back
// as an empty string when the module writes nothing.
constexpr std::size_t kErrorSize = 512;

// After loadCodecs, either all four pointers are set or all are null and error says why; the entry
// points test only the one they call.
struct CodecFunctions {
    LumitagCodecsRead read = nullptr;
    LumitagCodecsDecode decode = nullptr;
    LumitagCodecsWrite write = nullptr;
    LumitagCodecsEncode encode = nullptr;
    std::string error;
};

std::string executableFolder()
{
    std::array<char, 4096> path {};
    // readlink does not terminate the path, so one byte is kept spare and the returned length
    // bounds the copy; an empty result comes back on failure or when no slash is found.
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0)
        return {};
    const std::string executable(path.data(), static_cast<std::size_t>(length));
    const std::size_t slash = executable.rfind('/');
    return slash == std::string::npos ? std::string() : executable.substr(0, slash);
}

// Overwrites all four pointers on each call, so a partial match from an earlier handle never mixes
// with this one.
bool findAll(void* handle, CodecFunctions& functions)
{
    functions.read = reinterpret_cast<LumitagCodecsRead>(::dlsym(handle, "lumitag_codecs_read"));
    functions.decode = reinterpret_cast<LumitagCodecsDecode>(::dlsym(handle, "lumitag_codecs_decode"));
    functions.write = reinterpret_cast<LumitagCodecsWrite>(::dlsym(handle, "lumitag_codecs_write"));
    functions.encode = reinterpret_cast<LumitagCodecsEncode>(::dlsym(handle, "lumitag_codecs_encode"));
    return functions.read && functions.decode && functions.write && functions.encode;
}

// A program that links the module (tests, benchmarks) has the functions
// already. Otherwise the module lies beside the program (build tree) or in
// the program's library folder (installed: bin/../lib/lumitag). Only these
// two places are searched: the module is never looked up through the
// library path or the working directory.
CodecFunctions loadCodecs()
{
    CodecFunctions functions;
    if (findAll(RTLD_DEFAULT, functions))
        return functions;
    const std::string folder = executableFolder();
    const std::array<std::string, 2> candidates
        = { folder + "/liblumitag_codecs.so", folder + "/../lib/lumitag/liblumitag_codecs.so" };
    std::string failures;
    for (const std::string& candidate : candidates) {
        if (::access(candidate.c_str(), F_OK) != 0)
            continue;
        // RTLD_NOW resolves every symbol, dependencies included, at open, so a broken module fails
        // here with dlerror's reason rather than at its first call.
        void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            failures += std::string(failures.empty() ? "" : "; ") + (why ? why : candidate);
            continue;
        }
        if (findAll(handle, functions))
            return functions;
        failures += std::string(failures.empty() ? "" : "; ") + candidate + " lacks the codec functions";
    }
    // Clears pointers that the last partial findAll may have left, keeping the all-or-nothing rule
    // above.
    functions = {};
    functions.error = "the image codecs (liblumitag_codecs.so) could not be loaded: "
        + (failures.empty() ? "not found beside the program or in " + folder + "/../lib/lumitag" : failures);
    return functions;
}

// Function-local statics are built on first call; preloadImageCodecs calls both before creating
// its own static, so they are destroyed after the preload thread is joined.
std::once_flag& loadOnce()
{
    static std::once_flag once;
    return once;
}

CodecFunctions& loaded()
{
    static CodecFunctions functions;
    return functions;
}

const CodecFunctions& codecs()
{
    std::call_once(loadOnce(), [] { loaded() = loadCodecs(); });
    return loaded();
}

// The preloading thread is joined when the program ends, so that no load is
// cut off half-way by the exit.
struct Preloader {
    std::thread thread;
    ~Preloader()
    {
        if (thread.joinable())
            thread.join();
    }
};

} // namespace

ImageCodecResult readImage(const std::string& path, int flags)
{
    ImageCodecResult result;
    // refused tells callers that the file itself was rejected, as opposed to a codec failure, and
    // that no other decoder should try it.
    if (std::string problem = jpegFileScanProblem(path); !problem.empty()) {
        result.error = std::move(problem);
        result.refused = true;
        return result;
    }
    const CodecFunctions& functions = codecs();
    if (!functions.read) {
        result.error = functions.error;
        return result;
    }
    std::array<char, kErrorSize> error {};
    if (functions.read(path.c_str(), flags, &result.image, error.data(), error.size()) != 0) {
        // The image is emptied on failure, so a partly filled Mat never reaches the caller.
        result.image.release();
        result.error = error.data();
    }
    return result;
}

ImageCodecResult decodeImage(const unsigned char* data, size_t size, int flags)
{
    ImageCodecResult result;
    if (std::string problem = jpegScanProblem(data, size); !problem.empty()) {
        result.error = std::move(problem);
        result.refused = true;
        return result;
    }
    const CodecFunctions& functions = codecs();
    if (!functions.decode) {
        result.error = functions.error;
        return result;
    }
    std::array<char, kErrorSize> error {};
    if (functions.decode(data, size, flags, &result.image, error.data(), error.size()) != 0) {
        result.image.release();
        result.error = error.data();
    }
    return result;
}

std::string writeImage(const std::string& path, const cv::Mat& image, const std::vector<int>& params)
{
    const CodecFunctions& functions = codecs();
    if (!functions.write)
        return functions.error;
    std::array<char, kErrorSize> error {};
    if (functions.write(path.c_str(), &image, params.data(), params.size(), error.data(), error.size()) != 0)
        return error.data();
    return {};
}

std::string encodeImage(const std::string& extension, const cv::Mat& image, const std::vector<int>& params,
    std::vector<unsigned char>& bytes)
{
    const CodecFunctions& functions = codecs();
    if (!functions.encode)
        return functions.error;
    std::array<char, kErrorSize> error {};
    if (functions.encode(extension.c_str(), &image, params.data(), params.size(), &bytes, error.data(), error.size())
        != 0)
        return error.data();
    return {};
}

void preloadImageCodecs()
{
    // What the thread fills is made first, so that it outlives the thread's
    // join at exit (statics end in the reverse order of their making).
    loadOnce();
    loaded();
    static Preloader preloader;
    static std::once_flag started;
    // The thread only calls codecs(); a read that starts meanwhile waits inside call_once for the
    // same load.
    std::call_once(started, [] { preloader.thread = std::thread([] { codecs(); }); });
}

std::string imageCodecsError()
{
    // Triggers the load synchronously if nothing has started it yet.
    return codecs().error;
}

} // namespace Vantor
