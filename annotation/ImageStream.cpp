#include "annotation/ImageStream.h"

#include "annotation/ImageFiles.h"

#include <QCollator>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <vector>

namespace Vantor {

namespace {

// Decoder exceptions (a truncated or empty buffer, an absurd header) mean the
// file is not an image we can show; the caller reports it as a failed load.
cv::Mat decodeByPath(const QString& path)
{
    try {
        return cv::imread(QFile::encodeName(path).toStdString(), cv::IMREAD_COLOR);
    } catch (const cv::Exception& error) {
        qDebug().noquote() << "Image decoder failed on" << path << ":" << QString::fromStdString(error.msg);
        return {};
    }
}

} // namespace

cv::Mat decodeImageBytes(const QByteArray& bytes)
{
    try {
        const cv::Mat buffer(1, bytes.size(), CV_8UC1, const_cast<char*>(bytes.constData()));
        return cv::imdecode(buffer, cv::IMREAD_COLOR);
    } catch (const cv::Exception& error) {
        qDebug().noquote() << "Image decoder failed:" << QString::fromStdString(error.msg);
        return {};
    }
}

cv::Mat decodeImageFile(const QString& path)
{
    cv::Mat image = decodeByPath(path);
    if (!image.empty())
        return image;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return decodeImageBytes(file.readAll());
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
    , watcher_(new QFileSystemWatcher(this))
{
}

ImageStream::~ImageStream() = default;

bool ImageStream::loadImage(const QString& path)
{
    if (!currentPath_.isEmpty())
        listStale_ = QFileInfo(currentPath_).absoluteFilePath() != QFileInfo(path).absoluteFilePath();

    currentImage_ = decodeImageFile(path);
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
