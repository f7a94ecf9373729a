#pragma once

#include <opencv2/core.hpp>
// Only the flag and parameter names; nothing here links the codecs.
#include <opencv2/imgcodecs.hpp>

#include <string>
#include <vector>

namespace Vantor {

// Image decoding and encoding through OpenCV's codecs, kept in a module of
// their own (liblumitag_codecs.so) that is loaded on first use. The codecs
// library brings some 140 shared libraries with it (raster formats, DICOM,
// video); loading them costs a start of the program about a third of a second
// before main, so the program loads them once, when the first image is read,
// or earlier in the background (preloadImageCodecs).
//
// The flags and parameters are OpenCV's (cv::IMREAD_COLOR, cv::IMWRITE_*).
// A read that fails gives an empty image and says why in `error`.
// JPEG files of more scans than kMaxJpegScans (annotation/JpegScans.h) are
// refused before the decoder sees them: they would keep it busy for minutes.
struct ImageCodecResult {
    cv::Mat image;
    std::string error;
    // Refused before decoding (error says why): other ways of decoding the
    // same file are refused too.
    bool refused = false;
};

[[nodiscard]] ImageCodecResult readImage(const std::string& path, int flags);
[[nodiscard]] ImageCodecResult decodeImage(const unsigned char* data, size_t size, int flags);
// Empty when the file was written, otherwise why not.
[[nodiscard]] std::string writeImage(
    const std::string& path, const cv::Mat& image, const std::vector<int>& params = {});

// The image encoded as the format of extension (".jpg", ".png") into bytes;
// empty when it was encoded, otherwise why not.
[[nodiscard]] std::string encodeImage(const std::string& extension, const cv::Mat& image,
    const std::vector<int>& params, std::vector<unsigned char>& bytes);

// Starts loading the codecs on a thread of their own, so that the first image
// read finds them ready. Later calls do nothing.
void preloadImageCodecs();

// Empty when the codecs are (or can be) loaded, otherwise why not.
[[nodiscard]] std::string imageCodecsError();

} // namespace Vantor
