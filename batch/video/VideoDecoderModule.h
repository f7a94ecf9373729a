#pragma once

// The functions the video module exports with C linkage, so that the program
// can find them by name once it has loaded the module. Those that return int
// return 0 on success; otherwise they write a message (cut to errorSize) into
// error. No exception crosses this boundary.

#include <opencv2/core.hpp>

#include <cstddef>

extern "C" {

// What a video's container declares. The frame count may be an estimate
// (some containers only give a duration); 0 when unknown.
struct LumitagVideoInfo {
    double fps;
    double frameCount;
    int width;
    int height;
};

// The outcome of stepping to the next frame.
enum LumitagVideoStep { LumitagVideoFrame = 0, LumitagVideoEnd = 1, LumitagVideoFailed = 2 };

using LumitagVideoOpen
    = int (*)(const char* path, void** handle, LumitagVideoInfo* info, char* error, std::size_t errorSize);
using LumitagVideoGrab = int (*)(void* handle, char* error, std::size_t errorSize);
using LumitagVideoRetrieve = int (*)(void* handle, cv::Mat* frame, char* error, std::size_t errorSize);
using LumitagVideoClose = void (*)(void* handle);

// Opens path with OpenCV's FFmpeg back end; handle receives the open video.
int lumitag_video_open(const char* path, void** handle, LumitagVideoInfo* info, char* error, std::size_t errorSize);
// Decodes the next frame without converting it: a LumitagVideoStep.
int lumitag_video_grab(void* handle, char* error, std::size_t errorSize);
// The frame grabbed last as a BGR image.
int lumitag_video_retrieve(void* handle, cv::Mat* frame, char* error, std::size_t errorSize);
void lumitag_video_close(void* handle);
}
