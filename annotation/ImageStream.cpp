#include "annotation/ImageStream.h"

#include "annotation/ImageCodecs.h"
#include "annotation/ImageCompleteness.h"
#include "annotation/ImageFiles.h"
#include "annotation/ImageHeader.h"
#include "annotation/RegularFile.h"

#include <QCollator>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>

#include <algorithm>
#include <vector>

namespace Vantor {

namespace {

// Decoder failures (a truncated or empty buffer, an absurd header) mean the
// file is not an image we can show; the caller reports it as a failed load.
cv::Mat decodeByPath(const QString& path, QString* refusal = nullptr)
{
    ImageCodecResult read = readImage(QFile::encodeName(path).toStdString(), cv::IMREAD_COLOR);
    if (!read.error.empty())
        qDebug().noquote() << "Image decoder failed on" << path << ":" << QString::fromStdString(read.error);
    if (read.refused && refusal)
        *refusal = QString::fromStdString(read.error);
    return read.image;
}

} // namespace

cv::Mat decodeImageBytes(const QByteArray& bytes)
{
    ImageCodecResult decoded = decodeImage(
        reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<size_t>(bytes.size()), cv::IMREAD_COLOR);
    if (!decoded.error.empty())
        qDebug().noquote() << "Image decoder failed:" << QString::fromStdString(decoded.error);
    return decoded.image;
}

ImageLoad loadImageFile(const QString& path, qint64 pixelBudget)
{
    ImageLoad load;
    QFile file;
    if (const QString problem = openRegularFile(file, path); !problem.isEmpty()) {
        load.error = problem;
        return load;
    }
    const ImageHeader header = readImageHeader(file);
    if (!header.known()) {
        load.error = QStringLiteral("not a PNG, JPEG, BMP, TIFF or WebP image, or its header is damaged");
        return load;
    }
    if (header.width <= 0 || header.height <= 0) {
        load.error = QStringLiteral("the image declares no pixels (%1 x %2)").arg(header.width).arg(header.height);
        return load;
    }
    // Each side is at most 2^32, so a side past the budget is tested first
    // and the product cannot overflow.
    if (pixelBudget > 0
        && (header.width > pixelBudget || header.height > pixelBudget || header.pixels() > pixelBudget)) {
        load.overBudget = true;
        load.error = QStringLiteral("the image declares %1 x %2 pixels (%3 megapixels), more than the limit of %4 "
                                    "megapixels")
                         .arg(header.width)
                         .arg(header.height)
                         .arg(static_cast<double>(header.width) * static_cast<double>(header.height) / 1e6, 0, 'f', 1)
                         .arg(static_cast<double>(pixelBudget) / 1e6);
        return load;
    }

    // A file the codecs refuse before decoding (too many JPEG scans) is not
    // tried another way: the reason is the error.
    QString refusal;
#ifdef Q_OS_LINUX
    // The decoder opens the file that was checked, through its descriptor,
    // so the name cannot be swapped for a pipe or a device in between.
    const QString decodedPath = QStringLiteral("/proc/self/fd/%1").arg(file.handle());
    if (!QFileInfo::exists(decodedPath))
        load.image = decodeByPath(path, &refusal);
    else
        load.image = decodeByPath(decodedPath, &refusal);
#else
    load.image = decodeByPath(path, &refusal);
#endif
    if (!refusal.isEmpty()) {
        load.error = refusal;
        return load;
    }
    if (load.image.empty()) {
        // Only as many bytes as an image of this size can hold: 16 a pixel
        // (four 32-bit channels) and 16 MiB of other data.
        const qint64 usable = header.pixels() * 16 + (qint64(16) << 20);
        if (file.size() <= usable && file.seek(0))
            load.image = decodeImageBytes(file.read(file.size()));
    }
    // The decoder fills the part a cut-off file lacks without failing; the
    // user is told from the file's end.
    if (!load.image.empty())
        load.incomplete = imageEndsEarly(file, header.format);
    if (load.image.empty()) {
        const std::string codecs = imageCodecsError();
        load.error = codecs.empty() ? QStringLiteral("the %1 image cannot be decoded").arg(header.format)
                                    : QString::fromStdString(codecs);
    }
    return load;
}

cv::Mat decodeImageFile(const QString& path)
{
    return loadImageFile(path, ::pixelBudget(kDefaultMaxImageMegapixels)).image;
}

void naturalSort(QStringList& names)
{
    // Qt collates the C locale (LANG=C, C.UTF-8, POSIX) by plain code points
    // and ignores numeric mode there, which would put img10 before img2. Such
    // a system gets the neutral English collation instead.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator { locale };
    collator.setNumericMode(true);
    // The file trees' order (QFileSystemModel): case does not count.
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // One sort key per name makes every comparison a plain byte compare
    // instead of a full collation of both strings.
    struct Keyed {
        QCollatorSortKey key;
        QString name;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(static_cast<size_t>(names.size()));
    for (const QString& name : names)
        keyed.push_back({ collator.sortKey(name), name });
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key.compare(b.key) < 0; });
    for (int i = 0; i < names.size(); ++i)
        names[i] = std::move(keyed[static_cast<size_t>(i)].name);
}

void useNaturalFileOrder()
{
    if (QLocale().language() == QLocale::C)
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

QStringList listImageFiles(const QString& folder)
{
    QStringList names;
    QDirIterator entries(folder, QDir::Files);
    while (entries.hasNext()) {
        entries.next();
        if (isImageFileName(entries.fileName()))
            names.append(entries.fileName());
    }
    naturalSort(names);
    return names;
}

ImageStream::ImageStream(QObject* parent)
    : QObject(parent)
    , pixelBudget_(::pixelBudget(kDefaultMaxImageMegapixels))
    , watcher_(new QFileSystemWatcher(this))
{
}

ImageStream::~ImageStream() = default;

bool ImageStream::loadImage(const QString& path)
{
    return setLoadedImage(path, loadImageFile(path, pixelBudget_));
}

bool ImageStream::setLoadedImage(const QString& path, ImageLoad load)
{
    if (!currentPath_.isEmpty())
        listStale_ = QFileInfo(currentPath_).absoluteFilePath() != QFileInfo(path).absoluteFilePath();

    lastLoad_ = std::move(load);
    currentImage_ = std::move(lastLoad_.image);
    lastLoad_.image = cv::Mat();
    if (currentImage_.empty()) {
        qDebug("Could not load image file: %s", path.toLocal8Bit().constData());
        return false;
    }

    currentPath_ = path;
    if (listStale_) {
        rebuildList();
        listStale_ = false;
    }
    return true;
}

bool ImageStream::selectIndex(int index)
{
    if (index < 0 || index >= fileCount_)
        return false;
    return loadImage(directory_ + "/" + fileNames_[index]);
}

void ImageStream::handleDirectoryChanged(const QString& path)
{
    if (path == directory_)
        listStale_ = true;
}

void ImageStream::rebuildList()
{
    directory_ = QFileInfo(currentPath_).path();
    fileNames_ = listImageFiles(directory_);
    currentIndex_ = fileNames_.indexOf(QFileInfo(currentPath_).fileName());
    fileCount_ = fileNames_.size();

    const QStringList watched = watcher_->directories();
    if (watched != QStringList { directory_ }) {
        if (!watched.isEmpty())
            watcher_->removePaths(watched);
        if (QFileInfo(directory_).isDir())
            watcher_->addPath(directory_);
    }
}

} // namespace Vantor
