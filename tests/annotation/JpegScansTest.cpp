// The scan count of JPEG files, taken from their markers before decoding,
// and the refusal of files with more scans than any encoder writes.
#include "annotation/JpegScans.h"
#include "annotation/ImageCodecs.h"
#include "annotation/ImageStream.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <opencv2/imgcodecs.hpp>

#include <string>
#include <vector>

using Vantor::JpegScanCounter;
using Vantor::kMaxJpegScans;

namespace {

QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values)
        bytes.append(static_cast<char>(v));
    return bytes;
}

int scansOf(const QByteArray& bytes, int piece)
{
    JpegScanCounter counter;
    for (int offset = 0; offset < bytes.size(); offset += piece)
        counter.feed(reinterpret_cast<const unsigned char*>(bytes.constData()) + offset,
            static_cast<std::size_t>(std::min(piece, static_cast<int>(bytes.size()) - offset)));
    return counter.isJpeg() ? counter.scans() : -1;
}

// A progressive JPEG from the codecs, with extra copies of its last scan
// (marker, header and entropy-coded data) put in before the end marker: a
// file of as many scans as wanted that the decoder still reads.
QByteArray progressiveJpeg(int extraScans)
{
    const cv::Mat image(48, 64, CV_8UC3, cv::Scalar(10, 200, 30));
    std::vector<uchar> encoded;
    EXPECT_TRUE(cv::imencode(".jpg", image, encoded, { cv::IMWRITE_JPEG_PROGRESSIVE, 1 }));
    QByteArray bytes(reinterpret_cast<const char*>(encoded.data()), static_cast<int>(encoded.size()));
    // Inside entropy-coded data 0xFF is always followed by 0x00 or a restart,
    // so the last 0xFF 0xDA is the last scan's marker.
    const int lastScan = bytes.lastIndexOf(bytesOf({ 0xFF, 0xDA }));
    EXPECT_GT(lastScan, 0);
    EXPECT_TRUE(bytes.endsWith(bytesOf({ 0xFF, 0xD9 })));
    const QByteArray scan = bytes.mid(lastScan, bytes.size() - 2 - lastScan);
    QByteArray result = bytes.left(bytes.size() - 2);
    for (int k = 0; k < extraScans; ++k)
        result += scan;
    return result + bytesOf({ 0xFF, 0xD9 });
}

} // namespace

// The counter walks segments by their lengths and scans up to their next
// marker: 0xFF 0xDA inside a segment or as stuffed data is no scan.
TEST(JpegScans, CountsStartOfScanMarkersOnly)
{
    const QByteArray soi = bytesOf({ 0xFF, 0xD8 });
    const QByteArray eoi = bytesOf({ 0xFF, 0xD9 });
    // An application segment whose payload holds 0xFF 0xDA (an embedded thumbnail's marker).
    const QByteArray app = bytesOf({ 0xFF, 0xE1, 0x00, 0x08, 0xFF, 0xDA, 0xFF, 0xDA, 0x00, 0x00 });
    // A scan header of length 8, then data with a stuffed zero, a restart and fill bytes.
    const QByteArray scan
        = bytesOf({ 0xFF, 0xDA, 0x00, 0x08, 1, 1, 0, 0, 63, 0, 0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD3, 0x56, 0xFF, 0xFF });
    struct Case {
        const char* what;
        QByteArray bytes;
        int scans; // -1: not a JPEG
    };
    const Case cases[] = {
        { "no scans", soi + app + eoi, 0 },
        { "one scan", soi + app + scan + eoi, 1 },
        { "three scans, fill bytes between", soi + scan + scan + bytesOf({ 0xFF }) + scan + eoi, 3 },
        { "bytes after the end marker are not read", soi + scan + eoi + scan + scan, 1 },
        { "cut short in a scan", soi + scan + scan.left(5), 2 },
        { "a header of length 0 or 1", soi + bytesOf({ 0xFF, 0xDA, 0x00, 0x01 }) + scan + eoi, 2 },
        { "not a JPEG", bytesOf({ 0x89, 'P', 'N', 'G' }) + scan, -1 },
        { "empty", QByteArray(), 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Whole and byte by byte: where the pieces end changes nothing.
        EXPECT_EQ(scansOf(c.bytes, std::max(1, static_cast<int>(c.bytes.size()))), c.scans);
        EXPECT_EQ(scansOf(c.bytes, 1), c.scans);
        EXPECT_EQ(scansOf(c.bytes, 3), c.scans);
    }
}

// A file past the limit is refused with a message on every way images are
// read (by path, from bytes, and through the image loader that the editor,
// the batch and the dataset commands share); one within it decodes.
TEST(JpegScans, FilesWithTooManyScansAreRefusedBeforeDecoding)
{
    QTemporaryDir dir(scratchFolderTemplate());
    const QByteArray plain = progressiveJpeg(0);
    JpegScanCounter counter;
    counter.feed(reinterpret_cast<const unsigned char*>(plain.constData()), static_cast<std::size_t>(plain.size()));
    const int encoderScans = counter.scans();
    ASSERT_GT(encoderScans, 1) << "a progressive file has several scans";
    ASSERT_TRUE(counter.finished());

    struct Case {
        int extra;
        bool refused;
    };
    const Case cases[] = { { 0, false }, { kMaxJpegScans - encoderScans, false },
        { kMaxJpegScans - encoderScans + 1, true }, { 5000, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        const QByteArray bytes = progressiveJpeg(c.extra);
        const QString path = dir.filePath(QString("scans%1.jpg").arg(c.extra));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(bytes), bytes.size());
        }
        const std::string expected = c.refused ? "the JPEG image has more than 500 scans (progressive passes); "
                                                 "decoding it would take minutes, so it is not read"
                                               : "";
        const Vantor::ImageCodecResult byPath
            = Vantor::readImage(QFile::encodeName(path).toStdString(), cv::IMREAD_COLOR);
        EXPECT_EQ(byPath.error, expected);
        EXPECT_EQ(byPath.refused, c.refused);
        EXPECT_EQ(byPath.image.empty(), c.refused);
        const Vantor::ImageCodecResult fromBytes
            = Vantor::decodeImage(reinterpret_cast<const unsigned char*>(bytes.constData()),
                static_cast<std::size_t>(bytes.size()), cv::IMREAD_COLOR);
        EXPECT_EQ(fromBytes.error, expected);
        EXPECT_EQ(fromBytes.image.empty(), c.refused);
        const Vantor::ImageLoad load = Vantor::loadImageFile(path, 0);
        EXPECT_EQ(load.error.toStdString(), expected);
        if (!c.refused) {
            ASSERT_FALSE(load.image.empty());
            EXPECT_EQ(load.image.cols, 64);
            EXPECT_EQ(load.image.rows, 48);
        }
    }
}
