// Fuzz target for the model metadata reader: the key/value pairs detector
// exporters write into a model file ("names", "kpt_shape", "task", "imgsz").
// The input is split into pairs at NUL bytes (key, value, key, value ...).
// Whatever they hold, reading must return (no crash, no exception, no
// allocation driven by a number in the text) with values in their ranges.
#include "inference/ExportMetadata.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "model metadata: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::map<std::string, std::string> metadata;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t keyEnd = std::min(text.find('\0', start), text.size());
        const std::size_t valueEnd = keyEnd < text.size() ? std::min(text.find('\0', keyEnd + 1), text.size()) : keyEnd;
        const std::string key = text.substr(start, keyEnd - start);
        const std::string value = keyEnd < text.size() ? text.substr(keyEnd + 1, valueEnd - keyEnd - 1) : std::string();
        metadata[key] = value;
        start = valueEnd + 1;
    }
    const ExportMetadata meta = readExportMetadata(metadata);
    require(meta.keypointCount >= 0 && meta.imageWidth >= 0 && meta.imageHeight >= 0, "a negative size or count");
    require(meta.keypointValues == 0 || meta.keypointValues == 2 || meta.keypointValues == 3,
        "keypoint values other than 2 or 3");
    if (meta.names)
        require(meta.names->size() <= 100001, "more names than ids may be");
    (void)parseNamesDict(text);
    (void)parseIntegerList(text);
    return 0;
}
