// Fuzz target for the meta file reader. Whatever the input, reading must
// either return a meta or raise the JSON library's error (nothing else), and
// a meta that was read must be written as a file that reads back the same.
#include "annotation/MetaFile.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    DetectorMeta meta;
    try {
        meta = parseMetaText(text);
    } catch (const nlohmann::json::exception&) {
        return 0;
    }
    if (parseMetaText(metaFileText(meta)) != meta) {
        std::fprintf(stderr, "meta reader: a written meta does not read back the same\n");
        std::abort();
    }
    return 0;
}
