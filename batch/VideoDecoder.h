#pragma once

#include "annotation/Result.h"

#include <QString>

#include <opencv2/core.hpp>

#include <memory>

// Reading the frames of a video file through OpenCV's video input with its
// FFmpeg back end. The decoder lives in a module of its own
// (liblumitag_video.so) that is loaded the first time a video is opened, so
// that the program does not load FFmpeg's libraries when it starts.

// What a video's container declares.
struct VideoInfo {
    double fps = 0.0; // frames per second; 0 when unknown
    qint64 frameCount = 0; // may be an estimate; 0 when unknown
    int width = 0;
    int height = 0;
};

class VideoDecoder {
public:
    enum class Step { Frame, End, Failed };

    // Opens a video file: a regular file the decoder recognises. The failure
    // is the reason without the path ("the decoder does not recognise it as
    // a video", "a named pipe (FIFO), not a regular file").
    [[nodiscard]] static Result<std::shared_ptr<VideoDecoder>> open(const QString& path);

    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    [[nodiscard]] const VideoInfo& info() const { return info_; }

    // Decodes the next frame without converting its pixels (cheap for frames
    // that are passed over). Failed sets error.
    [[nodiscard]] Step grab(QString* error);
    // The frame grabbed last, as a BGR image; empty with error set when it
    // cannot be decoded.
    [[nodiscard]] cv::Mat retrieve(QString* error);

private:
    VideoDecoder(void* handle, const VideoInfo& info);

    void* handle_;
    VideoInfo info_;
};

// Empty when the video module is (or can be) loaded, otherwise why not.
[[nodiscard]] QString videoDecoderError();
