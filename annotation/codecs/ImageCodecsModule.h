#pragma once

// The functions the codecs module exports with C linkage, so that the
// program can find them by name once it has loaded the module. Each returns 0
// on success; otherwise it writes a message (cut to errorSize) into error.
// No exception crosses this boundary.

#include <opencv2/core.hpp>

#include <cstddef>
#include <vector>

extern "C" {

using LumitagCodecsRead = int (*)(const char* path, int flags, cv::Mat* image, char* error, std::size_t errorSize);
using LumitagCodecsDecode = int (*)(
    const unsigned char* data, std::size_t size, int flags, cv::Mat* image, char* error, std::size_t errorSize);
using LumitagCodecsWrite = int (*)(const char* path, const cv::Mat* image, const int* params, std::size_t paramCount,
    char* error, std::size_t errorSize);
using LumitagCodecsEncode = int (*)(const char* extension, const cv::Mat* image, const int* params,
    std::size_t paramCount, std::vector<unsigned char>* bytes, char* error, std::size_t errorSize);

int lumitag_codecs_read(const char* path, int flags, cv::Mat* image, char* error, std::size_t errorSize);
int lumitag_codecs_decode(
    const unsigned char* data, std::size_t size, int flags, cv::Mat* image, char* error, std::size_t errorSize);
int lumitag_codecs_write(const char* path, const cv::Mat* image, const int* params, std::size_t paramCount, char* error,
    std::size_t errorSize);
int lumitag_codecs_encode(const char* extension, const cv::Mat* image, const int* params, std::size_t paramCount,
    std::vector<unsigned char>* bytes, char* error, std::size_t errorSize);
}
