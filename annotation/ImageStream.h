#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <opencv2/core.hpp>

class QFileSystemWatcher;

namespace Vantor {

// The image being annotated and the naturally sorted list of the image files
// of its folder, so that the editor can step to the previous or next image.
//
// The list is rebuilt on the first successful load and on every successful
// load of a file other than the current one; reloading the current file keeps
// it. Files added to or removed from the folder later therefore show up only
// when another file is opened.
class ImageStream : public QObject {
    Q_OBJECT

public:
    explicit ImageStream(QObject* parent = nullptr);
    ~ImageStream() override;

    // Decodes the file at path (8-bit BGR) and makes it the current image.
    // On failure currentImage() is empty and the path, the folder and the list
    // keep naming the previous image.
    bool loadImage(const QString& path);

    // Loads directory()/fileNames()[index] when 0 <= index < fileCount();
    // otherwise returns false and changes nothing (no wrapping, no clamping).
    bool selectIndex(int index);

    // The path exactly as it was given to the last successful loadImage().
    const QString& currentPath() const { return currentPath_; }
    // 8-bit, three channels, BGR; empty after a failed load.
    const cv::Mat& currentImage() const { return currentImage_; }
    // Position of the current file in fileNames() at the last rebuild, -1 when
    // it is not listed there, 0 before the first load.
    int currentIndex() const { return currentIndex_; }
    // Number of names at the last rebuild.
    int fileCount() const { return fileCount_; }
    // Folder of the current file, as the path part of currentPath().
    const QString& directory() const { return directory_; }
    const QStringList& fileNames() const { return fileNames_; }
    bool listStale() const { return listStale_; }

    // Watches directory(). Its directoryChanged signal is meant for
    // handleDirectoryChanged().
    QFileSystemWatcher* directoryWatcher() const { return watcher_; }

public slots:
    // A change of the folder's content. The list is not rebuilt here: the
    // user keeps stepping through the list they see, and the next load of
    // another file lists the folder afresh.
    void handleDirectoryChanged(const QString& path);

private:
    void rebuildList();

    QString directory_;
    QStringList fileNames_;
    QString currentPath_;
    cv::Mat currentImage_;
    int fileCount_ = 0;
    int currentIndex_ = 0;
    bool listStale_ = true;
    QFileSystemWatcher* watcher_ = nullptr;
};

// The image file names of folder (the six image patterns, any case), sorted
// with naturalSort(). A folder that cannot be listed gives an empty list.
[[nodiscard]] QStringList listImageFiles(const QString& folder);

// Sorts names ascending in natural order: the default locale's collation with
// runs of digits compared by their numeric value (img2.png before img10.png).
void naturalSort(QStringList& names);

// Decodes an image file into an 8-bit BGR matrix: first by path with the codec
// library, then, should that fail (for example a name the local 8-bit encoding
// cannot spell), from the file's bytes read through Qt. Empty on failure.
[[nodiscard]] cv::Mat decodeImageFile(const QString& path);

// Decodes an image held in memory into an 8-bit BGR matrix; empty when the
// bytes are no image the codec library can read.
[[nodiscard]] cv::Mat decodeImageBytes(const QByteArray& bytes);

} // namespace Vantor
