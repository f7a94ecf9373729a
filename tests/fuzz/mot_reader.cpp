// Fuzz target for the MOT readers of lumitag import: gt.txt and seqinfo.ini.
// Whatever the input, reading must return rows or a message, and every row
// must hold what the reader promises: a frame from 1, an id from 0, a box of
// positive finite size; the sequence's image folder must stay inside it.
#include "batch/MotDataset.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Result<std::vector<MotRow>> rows = parseMotGroundTruth(text);
    if (!rows) {
        if (rows.error().isEmpty())
            std::abort();
    } else {
        for (const MotRow& row : rows.value()) {
            if (row.frame < 1 || row.id < 0 || !(row.width > 0.0) || !(row.height > 0.0))
                std::abort();
            if (!std::isfinite(row.left) || !std::isfinite(row.top) || !std::isfinite(row.width)
                || !std::isfinite(row.height))
                std::abort();
        }
    }
    const Result<MotSequenceInfo> info = parseMotSeqinfo(text);
    if (!info) {
        if (info.error().isEmpty())
            std::abort();
    } else if (info.value().imageFolder.startsWith('/') || info.value().imageFolder.startsWith("../")
        || info.value().imageFolder == ".." || !info.value().imageSuffix.startsWith('.')
        || info.value().imageSuffix.contains('/')) {
        std::abort();
    }
    return 0;
}
