// Fuzz target for the YOLO label reader of lumitag import, in the three
// shapes a dataset gives it (boxes or outlines; pose rows with x, y, v; pose
// rows with x, y). Whatever the input, reading must return rows or a message,
// and every row must fit the shape: a class id below the class count, one
// entry per keypoint, an outline of at least three points.
#include "batch/YoloDataset.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const struct {
        int keypoints;
        int dims;
    } shapes[] = { { 0, 0 }, { 17, 3 }, { 2, 2 } };
    for (const auto& shape : shapes) {
        const Result<std::vector<YoloRow>> rows = parseYoloLabels(text, 3, shape.keypoints, shape.dims);
        if (!rows) {
            if (rows.error().isEmpty())
                std::abort();
            continue;
        }
        for (const YoloRow& row : rows.value()) {
            if (row.classId < 0 || row.classId >= 3)
                std::abort();
            if (row.keypoints.size() != static_cast<std::size_t>(shape.keypoints))
                std::abort();
            if (!row.polygon.empty() && row.polygon.size() < 3)
                std::abort();
        }
    }
    return 0;
}
