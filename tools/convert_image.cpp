// Re-encodes an image file with OpenCV, for example a PNG into a JPEG:
//   lumitag_convert_image <input> <output> [jpeg quality]
// The data generator writes its pictures losslessly and uses this once to
// produce the shipped JPEG files, since its Python has no JPEG encoder.
#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s <input> <output> [jpeg quality]\n", argv[0]);
        return 2;
    }
    const cv::Mat image = cv::imread(argv[1], cv::IMREAD_COLOR);
    if (image.empty()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<int> params;
    if (argc == 4)
        params = { cv::IMWRITE_JPEG_QUALITY, std::atoi(argv[3]) };
    try {
        if (!cv::imwrite(argv[2], image, params)) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
    } catch (const cv::Exception& e) {
        std::fprintf(stderr, "cannot write %s: %s\n", argv[2], e.what());
        return 1;
    }
    return 0;
}
