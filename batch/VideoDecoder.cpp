/*
 * Binds the four C functions of the video module once per process through videoFunctions. It looks
 * first in the running program, then loads liblumitag_video.so from beside it or from its lib
 * folder. VideoDecoder::open checks the file, opens a handle through the module and keeps a
 * cleaned copy of the declared info; grab, retrieve and the destructor pass that handle back to
 * the module. When loading failed, every open returns the same stored reason.
 */
#include "batch/VideoDecoder.h"

#include "annotation/RegularFile.h"
#include "batch/video/VideoDecoderModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <mutex>
#include <string>

namespace {

// Size of the zero-filled buffers the module writes its error text into; the text is read as UTF-8
// up to its terminator.
constexpr std::size_t kErrorSize = 512;

struct VideoFunctions {
    LumitagVideoOpen open = nullptr;
    LumitagVideoGrab grab = nullptr;
    LumitagVideoRetrieve retrieve = nullptr;
    LumitagVideoClose close = nullptr;
    QString error;
};

std::string executableFolder()
{
    std::array<char, 4096> path {};
    // readlink does not terminate its text, so the string is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0)
        return {};
    const std::string executable(path.data(), static_cast<std::size_t>(length));
    const std::size_t slash = executable.rfind('/');
    // For example, /opt/x/bin/lumitag gives /opt/x/bin.
    return slash == std::string::npos ? std::string() : executable.substr(0, slash);
}

bool findAll(void* handle, VideoFunctions& functions)
{
    functions.open = reinterpret_cast<LumitagVideoOpen>(::dlsym(handle, "lumitag_video_open"));
    functions.grab = reinterpret_cast<LumitagVideoGrab>(::dlsym(handle, "lumitag_video_grab"));
    functions.retrieve = reinterpret_cast<LumitagVideoRetrieve>(::dlsym(handle, "lumitag_video_retrieve"));
    functions.close = reinterpret_cast<LumitagVideoClose>(::dlsym(handle, "lumitag_video_close"));
    // All four functions must be found; a module that offers only some of them counts as unusable.
    return functions.open && functions.grab && functions.retrieve && functions.close;
}

// As for the image codecs: a program that links the module (tests) has the
// functions already; otherwise the module lies beside the program (build
// tree) or in its library folder (installed: bin/../lib/lumitag), and only
// there is it looked for.
VideoFunctions loadVideoModule()
{
    VideoFunctions functions;
    // RTLD_DEFAULT searches the program and the libraries already loaded, which is how a program
    // that links the module finds its functions.
    if (findAll(RTLD_DEFAULT, functions))
        return functions;
    const std::string folder = executableFolder();
    const std::array<std::string, 2> candidates
        = { folder + "/liblumitag_video.so", folder + "/../lib/lumitag/liblumitag_video.so" };
    std::string failures;
    for (const std::string& candidate : candidates) {
        // A candidate that does not exist is skipped silently; only a file that exists but fails
        // is named in failures.
        if (::access(candidate.c_str(), F_OK) != 0)
            continue;
        void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            failures += std::string(failures.empty() ? "" : "; ") + (why ? why : candidate);
            continue;
        }
        if (findAll(handle, functions))
            return functions;
        failures += std::string(failures.empty() ? "" : "; ") + candidate + " lacks the video functions";
    }
    // The reset clears any pointers a partial findAll set, so open stays null and callers see the
    // error instead.
    functions = {};
    functions.error = QString::fromStdString("the video decoder (liblumitag_video.so) could not be loaded: "
        + (failures.empty() ? "not found beside the program or in " + folder + "/../lib/lumitag" : failures));
    return functions;
}

const VideoFunctions& videoFunctions()
{
    static std::once_flag once;
    static VideoFunctions functions;
    // call_once loads the module at most once, even when several threads open videos at the same
    // time; later calls get the stored result, a failure included.
    std::call_once(once, [] { functions = loadVideoModule(); });
    return functions;
}

} // namespace

Result<std::shared_ptr<VideoDecoder>> VideoDecoder::open(const QString& path)
{
    using Opened = Result<std::shared_ptr<VideoDecoder>>;
    // A pipe or a device would keep the decoder waiting or reading forever.
    if (const QString problem = regularFileProblem(path); !problem.isEmpty())
        return Opened::failure(problem);
    const VideoFunctions& functions = videoFunctions();
    if (!functions.open)
        return Opened::failure(functions.error);
    std::array<char, kErrorSize> error {};
    void* handle = nullptr;
    LumitagVideoInfo declared {};
    if (functions.open(QFile::encodeName(path).constData(), &handle, &declared, error.data(), error.size()) != 0)
        return Opened::failure(QString::fromUtf8(error.data()));
    VideoInfo info;
    // Declared values outside a plausible range count as unknown (0). A declared frame count of
    // 299.7 rounds to 300.
    info.fps = declared.fps > 0.0 && declared.fps < 1e6 ? declared.fps : 0.0;
    info.frameCount
        = declared.frameCount > 0.0 && declared.frameCount < 1e12 ? static_cast<qint64>(declared.frameCount + 0.5) : 0;
    info.width = declared.width;
    info.height = declared.height;
    return std::shared_ptr<VideoDecoder>(new VideoDecoder(handle, info));
}

VideoDecoder::VideoDecoder(void* handle, const VideoInfo& info)
    : handle_(handle)
    , info_(info)
{
}

VideoDecoder::~VideoDecoder()
{
    videoFunctions().close(handle_);
}

VideoDecoder::Step VideoDecoder::grab(QString* error)
{
    std::array<char, kErrorSize> text {};
    switch (videoFunctions().grab(handle_, text.data(), text.size())) {
    case LumitagVideoFrame:
        return Step::Frame;
    case LumitagVideoEnd:
        return Step::End;
    default:
        if (error)
            *error = QString::fromUtf8(text.data());
        return Step::Failed;
    }
}

cv::Mat VideoDecoder::retrieve(QString* error)
{
    std::array<char, kErrorSize> text {};
    cv::Mat frame;
    if (videoFunctions().retrieve(handle_, &frame, text.data(), text.size()) != 0) {
        if (error)
            *error = QString::fromUtf8(text.data());
        return {};
    }
    return frame;
}

QString videoDecoderError()
{
    return videoFunctions().error;
}
