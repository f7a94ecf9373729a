// Fuzz target for the annotation file reader. Whatever the input, reading
// must return (no crash, no hang, no exception), a failure must leave nothing
// behind, and anything that was read must be written as a file that reads
// back.
#include "annotation/AnnotationFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "annotation reader: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const AnnotationFileRead read = parseAnnotationText(text);
    if (!read.ok) {
        require(read.annotations.empty(), "a failed read kept annotations");
        require(!read.error.empty(), "a failed read has no message");
        return 0;
    }
    require(read.error.empty(), "a successful read has an error message");

    const std::string written = annotationFileText(read.annotations, true);
    const AnnotationFileRead again = parseAnnotationText(written);
    require(again.ok, "a written file does not read back");
    // Clamping on writing can make two annotations equivalent, never more.
    require(again.annotations.size() <= read.annotations.size(), "writing added annotations");
    require(!read.annotations.empty() || written == "[]\n", "an empty list is not written as []");
    return 0;
}
