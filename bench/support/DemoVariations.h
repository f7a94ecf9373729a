// Images for the batch benchmarks: variations of the three demo images,
// mirrored every other time, shifted by a few pixels and brightened or
// darkened a little, so that no two are the same.
#pragma once

#include <QString>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

inline void writeDemoVariations(const QString& folder, int count)
{
    const std::string demo = LUMITAG_SOURCE_DIR "/data/Lumitag/DemoImages/PersonKeypointDetection/demo0";
    std::vector<cv::Mat> sources;
    for (int k = 1; k <= 3; ++k)
        sources.push_back(cv::imread(demo + std::to_string(k) + ".jpg", cv::IMREAD_COLOR));
    for (int i = 0; i < count; ++i) {
        cv::Mat image = sources[static_cast<size_t>(i % 3)].clone();
        if (i % 2)
            cv::flip(image, image, 1);
        const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, (i * 7) % 40 - 20, 0, 1, (i * 3) % 20 - 10);
        cv::warpAffine(image, image, shift, image.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        image.convertTo(image, -1, 1.0, (i % 11) - 5);
        cv::imwrite((folder + QString("/frame%1.jpg").arg(i)).toStdString(), image, { cv::IMWRITE_JPEG_QUALITY, 90 });
    }
}
