#pragma once

#include "annotation/Annotation.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <QString>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

// A made-up video whose objects' true boxes are known: textured rectangles
// that move, grow or shrink, and cross each other, over a textured
// background, each frame with a little sensor noise. The carrying tests and
// benchmark follow its objects and compare with the truth.

struct ClipObject {
    int id = -1;
    cv::Rect2d start; // pixels on frame 0
    cv::Point2d velocity; // pixels a frame
    double growth = 0.0; // share of its size gained a frame (negative: it shrinks)
    unsigned seed = 1; // of its texture
};

// A random texture, smoothed a little so that the flow's pyramid sees it on every level.
inline cv::Mat clipTexture(cv::Size size, unsigned seed, int low, int high)
{
    cv::Mat texture(size, CV_8UC3);
    cv::RNG random(seed);
    random.fill(texture, cv::RNG::UNIFORM, cv::Scalar::all(low), cv::Scalar::all(high));
    cv::GaussianBlur(texture, texture, { 0, 0 }, 1.2);
    return texture;
}

class SyntheticClip {
public:
    SyntheticClip(cv::Size size, std::vector<ClipObject> objects)
        : size_(size)
        , objects_(std::move(objects))
        , background_(clipTexture(size, 7, 70, 140))
    {
        for (const ClipObject& object : objects_)
            textures_.push_back(clipTexture({ 128, 128 }, object.seed, 0, 255));
    }

    [[nodiscard]] cv::Size size() const { return size_; }
    [[nodiscard]] const std::vector<ClipObject>& objects() const { return objects_; }

    // The object's true box on frame index, in pixels (it may reach past the picture).
    [[nodiscard]] cv::Rect2d truth(std::size_t object, int index) const
    {
        const ClipObject& o = objects_[object];
        const double scale = std::pow(1.0 + o.growth, index);
        const double cx = o.start.x + o.start.width / 2.0 + o.velocity.x * index;
        const double cy = o.start.y + o.start.height / 2.0 + o.velocity.y * index;
        const double w = o.start.width * scale;
        const double h = o.start.height * scale;
        return { cx - w / 2.0, cy - h / 2.0, w, h };
    }

    [[nodiscard]] BoundingBox relativeTruth(std::size_t object, int index) const
    {
        const cv::Rect2d box = truth(object, index);
        return { static_cast<float>((box.x + box.width / 2.0) / size_.width),
            static_cast<float>((box.y + box.height / 2.0) / size_.height), static_cast<float>(box.width / size_.width),
            static_cast<float>(box.height / size_.height) };
    }

    // Frame index; the objects are drawn in their order, later ones in front.
    [[nodiscard]] cv::Mat frame(int index) const
    {
        cv::Mat picture = background_.clone();
        const cv::Rect whole({ 0, 0 }, size_);
        for (std::size_t k = 0; k < objects_.size(); ++k) {
            const cv::Rect2d box = truth(k, index);
            const cv::Rect pixels(
                cvRound(box.x), cvRound(box.y), std::max(1, cvRound(box.width)), std::max(1, cvRound(box.height)));
            cv::Mat scaled;
            cv::resize(textures_[k], scaled, pixels.size(), 0, 0, cv::INTER_LINEAR);
            const cv::Rect shown = pixels & whole;
            if (shown.empty())
                continue;
            scaled(shown - pixels.tl()).copyTo(picture(shown));
        }
        cv::Mat noise(size_, CV_16SC3);
        cv::RNG random(1000u + static_cast<unsigned>(index));
        random.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(2));
        cv::Mat noisy;
        picture.convertTo(noisy, CV_16SC3);
        noisy += noise;
        noisy.convertTo(picture, CV_8UC3);
        return picture;
    }

    // The annotation of an object on frame index, as a person would draw it:
    // its true box, a class and its id.
    [[nodiscard]] Annotation annotation(std::size_t object, int index) const
    {
        Annotation annotation;
        annotation.rect = relativeTruth(object, index);
        annotation.id = objects_[object].id;
        annotation.classes.insert(ClassEntry { "thing", 1.0f, {} });
        return annotation;
    }

private:
    cv::Size size_;
    std::vector<ClipObject> objects_;
    cv::Mat background_;
    std::vector<cv::Mat> textures_;
};

// The clip of the carrying tests, 640 x 360: #1 moves right and grows; #2
// moves left in front of #1 and crosses it around frame 69, then covering a
// fifth of it; #3 drifts up and shrinks; #4 drives out of the right edge
// (less than half of it is left in the picture from frame 38 on).
inline SyntheticClip carryTestClip()
{
    return SyntheticClip({ 640, 360 },
        {
            { 1, { 60, 90, 80, 60 }, { 3.0, 0.4 }, 0.004, 11 },
            { 2, { 500, 140, 56, 56 }, { -3.2, 0.2 }, 0.0, 12 },
            { 3, { 250, 240, 90, 64 }, { 0.8, -0.5 }, -0.003, 13 },
            { 4, { 540, 280, 50, 40 }, { 2.0, 0.0 }, 0.0, 14 },
        });
}

// Intersection over union of two boxes.
inline double boxIou(const BoundingBox& a, const BoundingBox& b)
{
    const double left = std::max(a.x_c - a.width / 2.0, b.x_c - b.width / 2.0);
    const double right = std::min(a.x_c + a.width / 2.0, b.x_c + b.width / 2.0);
    const double top = std::max(a.y_c - a.height / 2.0, b.y_c - b.height / 2.0);
    const double bottom = std::min(a.y_c + a.height / 2.0, b.y_c + b.height / 2.0);
    const double inter = std::max(0.0, right - left) * std::max(0.0, bottom - top);
    const double united = static_cast<double>(a.width) * a.height + static_cast<double>(b.width) * b.height - inter;
    return united > 0.0 ? inter / united : 0.0;
}

// The file name of frame index of a clip called stem, as frame extraction names them.
inline QString clipFrameName(const QString& stem, int index)
{
    return QString("%1_f%2.jpg").arg(stem).arg(index, 6, 10, QChar('0'));
}
