// Fuzz target for the data.yaml reader of lumitag import (yaml-cpp). Whatever
// the input, reading must return a description or a message (no exception
// escapes, no crash, no deep recursion), and a description must hold what
// import relies on: class names within the bound, a keypoint shape within
// its bounds, and named split folders.
#include "batch/YoloDataset.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Result<YoloDataDescription> read
        = parseYoloDataYaml(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!read) {
        if (read.error().isEmpty())
            std::abort();
        return 0;
    }
    const YoloDataDescription& description = read.value();
    if (description.names.empty() || description.names.size() > static_cast<std::size_t>(kMaxYoloClasses))
        std::abort();
    if (description.keypointCount < 0 || description.keypointCount > kMaxYoloKeypoints
        || (description.keypointCount > 0 && description.keypointDims != 2 && description.keypointDims != 3))
        std::abort();
    for (const QStringList& folders : description.splits) {
        if (folders.isEmpty())
            std::abort();
    }
    return 0;
}
