// Fuzz target for the image header reader, which sizes every image before it
// is decoded. Whatever the bytes, it must return (no crash, no endless walk
// through JPEG segments) and a format it names comes with a size that is not
// negative.
#include "annotation/ImageHeader.h"

#include <QBuffer>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const ImageHeader header = readImageHeader(buffer);
    const bool named = header.format.isEmpty() || header.format == "PNG" || header.format == "JPEG"
        || header.format == "BMP" || header.format == "TIFF";
    if (!named || header.width < 0 || header.height < 0) {
        std::fprintf(stderr, "image header: format \"%s\", %lld x %lld\n", qPrintable(header.format),
            static_cast<long long>(header.width), static_cast<long long>(header.height));
        std::abort();
    }
    return 0;
}
