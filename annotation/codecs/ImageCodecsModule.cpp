/*
 * C-linkage entry points that wrap OpenCV's file and memory codecs. Each passes its work as a
 * lambda to guarded(). Any exception thrown by OpenCV or the standard library becomes a message in
 * the caller's buffer and a return of 1. Explicit refusals also write a message and return 1.
 * putError copies the message, cutting it to the buffer and always ending it with a terminator
 * when there is room.
 */
#include "annotation/codecs/ImageCodecsModule.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <vector>

namespace {

void putError(const std::string& message, char* error, std::size_t errorSize)
{
    if (!error || errorSize == 0)
        return;
    // One byte is kept for the terminator. Example: errorSize 8 and a 20-character message copies
    // 7 characters. A null buffer or a size of 0 writes nothing.
    const std::size_t length = std::min(message.size(), errorSize - 1);
    std::memcpy(error, message.data(), length);
    error[length] = '\0';
}

// Runs one codec call; decoder exceptions (a truncated buffer, an absurd
// header, memory) become a message instead of crossing the module's edge.
template <typename Call> int guarded(Call call, char* error, std::size_t errorSize)
{
    try {
        return call();
    } catch (const cv::Exception& failure) {
        putError(failure.msg, error, errorSize);
    } catch (const std::exception& failure) {
        putError(failure.what(), error, errorSize);
    } catch (...) {
        putError("unknown decoder failure", error, errorSize);
    }
    // Reached only after one of the catch blocks has written the message.
    return 1;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int lumitag_codecs_read(
    const char* path, int flags, cv::Mat* image, char* error, std::size_t errorSize)
{
    return guarded(
        [&] {
            *image = cv::imread(path, flags);
            // cv::imread returns an empty matrix for a file it cannot read, without throwing. That
            // case still returns 0, so the caller must check the image for emptiness.
            return 0;
        },
        error, errorSize);
}

__attribute__((visibility("default"))) int lumitag_codecs_decode(
    const unsigned char* data, std::size_t size, int flags, cv::Mat* image, char* error, std::size_t errorSize)
{
    return guarded(
        [&] {
            // A cv::Mat holds its column count as an int, so a larger buffer cannot be wrapped.
            if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
                putError("the image data is larger than the decoder takes", error, errorSize);
                return 1;
            }
            // The bytes are wrapped as a single-row matrix without copying. The cast removes const
            // only because the Mat constructor takes a non-const pointer; the matrix serves only
            // as imdecode's input.
            const cv::Mat buffer(1, static_cast<int>(size), CV_8UC1, const_cast<unsigned char*>(data));
            *image = cv::imdecode(buffer, flags);
            return 0;
        },
        error, errorSize);
}

__attribute__((visibility("default"))) int lumitag_codecs_write(const char* path, const cv::Mat* image,
    const int* params, std::size_t paramCount, char* error, std::size_t errorSize)
{
    return guarded(
        [&] {
            // With paramCount 0 the range is empty, so no parameter is read.
            const std::vector<int> list(params, params + paramCount);
            // cv::imwrite reports an unsupported extension or a failed write by returning false.
            // That false is turned into the message below.
            if (cv::imwrite(path, *image, list))
                return 0;
            putError("the encoder refused the image or the file", error, errorSize);
            return 1;
        },
        error, errorSize);
}

__attribute__((visibility("default"))) int lumitag_codecs_encode(const char* extension, const cv::Mat* image,
    const int* params, std::size_t paramCount, std::vector<unsigned char>* bytes, char* error, std::size_t errorSize)
{
    return guarded(
        [&] {
            const std::vector<int> list(params, params + paramCount);
            if (cv::imencode(extension, *image, *bytes, list))
                return 0;
            putError("the encoder refused the image", error, errorSize);
            return 1;
        },
        error, errorSize);
}
}
