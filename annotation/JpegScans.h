#pragma once

#include <cstddef>
#include <string>

namespace Vantor {

// The scans of a JPEG file, counted from its markers before anything is
// decoded. A progressive JPEG refines the picture scan by scan, and the
// decoder does the work of a whole picture for each one: a small file with
// tens of thousands of scans keeps the decoder busy for minutes. Real encoders
// write at most a few dozen; the limit leaves ample room for them.
inline constexpr int kMaxJpegScans = 500;

// Walks a JPEG stream given in pieces: marker segments by their lengths, the
// entropy-coded data after each start-of-scan marker (0xFFDA) byte by byte
// up to the next marker that is not a restart, stuffed byte or fill byte.
// Data that does not start with the start-of-image marker is not a JPEG.
class JpegScanCounter {
public:
    void feed(const unsigned char* data, std::size_t size);
    [[nodiscard]] bool isJpeg() const { return state_ != State::NotJpeg; }
    [[nodiscard]] int scans() const { return scans_; }
    // Nothing more to count: the end-of-image marker, or not a JPEG.
    [[nodiscard]] bool finished() const { return state_ == State::End || state_ == State::NotJpeg; }

private:
    enum class State { Start0, Start1, Marker, MarkerCode, Length0, Length1, Skip, Entropy, EntropyFF, End, NotJpeg };
    void marker(unsigned char code);
    State state_ = State::Start0;
    int scans_ = 0;
    bool scanHeader_ = false; // the segment being skipped is a scan header
    std::size_t length_ = 0;
    std::size_t skip_ = 0;
};

// Why a JPEG of this many scans is not decoded; empty within the limit.
[[nodiscard]] std::string jpegScanProblem(int scans);

// The same for the bytes of an image file, or for the file at path (opened
// without waiting, read only when it is a regular file). Counting stops past
// the limit; anything that is not a JPEG has no problem here.
[[nodiscard]] std::string jpegScanProblem(const unsigned char* data, std::size_t size);
[[nodiscard]] std::string jpegFileScanProblem(const std::string& path);

} // namespace Vantor
