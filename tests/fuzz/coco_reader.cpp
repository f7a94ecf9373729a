// Fuzz target for the COCO reader of lumitag import. Whatever the input,
// reading must return a file or a message (no exception, no crash), and a
// file that was read must hold only what import relies on: positive image
// sizes, and objects whose category is listed, with four box numbers and
// whole keypoint triples.
#include "batch/CocoDataset.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Result<CocoFile> read = parseCocoText(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!read) {
        if (read.error().isEmpty()) {
            std::fprintf(stderr, "COCO reader: a failure without a message\n");
            std::abort();
        }
        return 0;
    }
    for (const CocoImageEntry& image : read.value().images) {
        if (image.width <= 0 || image.height <= 0)
            std::abort();
        for (const CocoObject& object : image.objects) {
            if (!read.value().categories.count(object.categoryId) || object.keypoints.size() % 3 != 0)
                std::abort();
        }
    }
    return 0;
}
