/*
 * Exposes an OpenCV VideoCapture through C functions that return codes instead of throwing.
 * lumitag_video_open makes a capture and hands it back as an opaque handle, with the stream's fps,
 * frame count and size. lumitag_video_grab advances one frame, and lumitag_video_retrieve decodes
 * the frame last grabbed into a cv::Mat. lumitag_video_close deletes the capture. Errors come back
 * as a return code plus a message copied into the caller's buffer, with guarded keeping exceptions
 * inside the module.
 */
#include "batch/video/VideoDecoderModule.h"

#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

namespace {

// Copies at most errorSize - 1 bytes and always terminates the text. For example, a 20-character
// message in an 8-byte buffer keeps 7 characters and a '\0'.
void putError(const std::string& message, char* error, std::size_t errorSize)
{
    if (!error || errorSize == 0)
        return;
    const std::size_t length = std::min(message.size(), errorSize - 1);
    std::memcpy(error, message.data(), length);
    error[length] = '\0';
}

// Runs one decoder call; exceptions (a broken stream, memory) become a
// message instead of crossing the module's edge.
template <typename Call> int guarded(Call call, int failed, char* error, std::size_t errorSize)
{
    try {
        return call();
    } catch (const cv::Exception& failure) {
        putError(failure.msg, error, errorSize);
    } catch (const std::exception& failure) {
        putError(failure.what(), error, errorSize);
    }
    return failed;
}

} // namespace

extern "C" {

// The handle is cleared first so every failure leaves nullptr. The capture stays owned by the
// unique_ptr until success, so a failed open or a thrown exception frees it.
__attribute__((visibility("default"))) int lumitag_video_open(
    const char* path, void** handle, LumitagVideoInfo* info, char* error, std::size_t errorSize)
{
    *handle = nullptr;
    return guarded(
        [&] {
            auto capture = std::make_unique<cv::VideoCapture>();
            // Only the FFmpeg back end: the others would open a camera for a
            // number or a pipeline description for a string.
            if (!capture->open(path, cv::CAP_FFMPEG)) {
                putError("the decoder does not recognise it as a video", error, errorSize);
                return 1;
            }
            info->fps = capture->get(cv::CAP_PROP_FPS);
            // A negative frame count is clamped to 0.
            info->frameCount = std::max(0.0, capture->get(cv::CAP_PROP_FRAME_COUNT));
            info->width = static_cast<int>(capture->get(cv::CAP_PROP_FRAME_WIDTH));
            info->height = static_cast<int>(capture->get(cv::CAP_PROP_FRAME_HEIGHT));
            *handle = capture.release();
            return 0;
        },
        1, error, errorSize);
}

// A false grab, whether the stream ended or could not be read, is reported as the end. Only an
// exception gives LumitagVideoFailed.
__attribute__((visibility("default"))) int lumitag_video_grab(void* handle, char* error, std::size_t errorSize)
{
    return guarded(
        [&] { return static_cast<cv::VideoCapture*>(handle)->grab() ? int(LumitagVideoFrame) : int(LumitagVideoEnd); },
        LumitagVideoFailed, error, errorSize);
}

__attribute__((visibility("default"))) int lumitag_video_retrieve(
    void* handle, cv::Mat* frame, char* error, std::size_t errorSize)
{
    return guarded(
        [&] {
            // A retrieve that reports success but yields an empty Mat is still a failure.
            if (static_cast<cv::VideoCapture*>(handle)->retrieve(*frame) && !frame->empty())
                return 0;
            putError("the frame could not be decoded", error, errorSize);
            return 1;
        },
        1, error, errorSize);
}

// Deleting the null handle that a failed open leaves does nothing.
__attribute__((visibility("default"))) void lumitag_video_close(void* handle)
{
    delete static_cast<cv::VideoCapture*>(handle);
}
}
