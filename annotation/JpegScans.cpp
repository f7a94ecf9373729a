#include "annotation/JpegScans.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace Vantor {

void JpegScanCounter::marker(unsigned char code)
{
    if (code == 0xD8 || (code >= 0xD0 && code <= 0xD7) || code == 0x01) {
        // Start of image, restarts and TEM stand alone.
        state_ = State::Marker;
    } else if (code == 0xD9) {
        state_ = State::End;
    } else {
        scanHeader_ = code == 0xDA;
        if (scanHeader_)
            ++scans_;
        state_ = State::Length0;
    }
}

void JpegScanCounter::feed(const unsigned char* data, std::size_t size)
{
    for (std::size_t i = 0; i < size && !finished(); ++i) {
        const unsigned char byte = data[i];
        switch (state_) {
        case State::Start0:
            state_ = byte == 0xFF ? State::Start1 : State::NotJpeg;
            break;
        case State::Start1:
            state_ = byte == 0xD8 ? State::Marker : State::NotJpeg;
            break;
        case State::Marker:
            // Bytes between segments are skipped, as the decoder does.
            if (byte == 0xFF)
                state_ = State::MarkerCode;
            break;
        case State::MarkerCode:
            if (byte == 0x00)
                state_ = State::Marker;
            else if (byte != 0xFF) // 0xFF: fill bytes before a marker
                marker(byte);
            break;
        case State::Length0:
            length_ = static_cast<std::size_t>(byte) << 8;
            state_ = State::Length1;
            break;
        case State::Length1:
            length_ |= byte;
            // The length counts its own two bytes.
            skip_ = length_ >= 2 ? length_ - 2 : 0;
            state_ = skip_ > 0 ? State::Skip : (scanHeader_ ? State::Entropy : State::Marker);
            break;
        case State::Skip: {
            // Skip the rest of the segment in one step.
            const std::size_t available = size - i;
            const std::size_t step = skip_ < available ? skip_ : available;
            skip_ -= step;
            i += step - 1;
            if (skip_ == 0)
                state_ = scanHeader_ ? State::Entropy : State::Marker;
            break;
        }
        case State::Entropy: {
            // Entropy-coded data is most of the file: jump to its next 0xFF.
            const void* next = std::memchr(data + i, 0xFF, size - i);
            if (!next) {
                i = size - 1;
                break;
            }
            i = static_cast<std::size_t>(static_cast<const unsigned char*>(next) - data);
            state_ = State::EntropyFF;
            break;
        }
        case State::EntropyFF:
            if (byte == 0x00 || (byte >= 0xD0 && byte <= 0xD7))
                state_ = State::Entropy; // a stuffed zero or a restart: still the scan
            else if (byte != 0xFF)
                marker(byte);
            break;
        case State::End:
        case State::NotJpeg:
            break;
        }
    }
}

std::string jpegScanProblem(int scans)
{
    if (scans <= kMaxJpegScans)
        return {};
    return "the JPEG image has more than " + std::to_string(kMaxJpegScans)
        + " scans (progressive passes); decoding it would take minutes, so it is not read";
}

std::string jpegScanProblem(const unsigned char* data, std::size_t size)
{
    JpegScanCounter counter;
    // In pieces, so that counting stops soon after the limit.
    constexpr std::size_t piece = 64 * 1024;
    for (std::size_t offset = 0; offset < size && !counter.finished() && counter.scans() <= kMaxJpegScans;
         offset += piece)
        counter.feed(data + offset, size - offset < piece ? size - offset : piece);
    return jpegScanProblem(counter.scans());
}

std::string jpegFileScanProblem(const std::string& path)
{
    // Not waiting: a pipe or device is left to the decoder's own handling.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat info { };
    JpegScanCounter counter;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        std::array<unsigned char, 64 * 1024> buffer {};
        while (!counter.finished() && counter.scans() <= kMaxJpegScans) {
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got <= 0)
                break;
            counter.feed(buffer.data(), static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return jpegScanProblem(counter.scans());
}

} // namespace Vantor
