// Fuzz target for the path list reader (--files-from). Whatever the bytes,
// the list must come back (no crash) holding, in order, each line that is not
// empty once its LF or CRLF end is taken off, as it stands otherwise.
#include "batch/BatchPathList.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QStringList expected;
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            expected << QString::fromUtf8(line);
    }
    const QStringList paths = parsePathList(bytes);
    if (paths != expected) {
        std::fprintf(stderr, "path list: %d lines with a path gave %d entries, or an entry differs from its line\n",
            static_cast<int>(expected.size()), static_cast<int>(paths.size()));
        std::abort();
    }
    return 0;
}
