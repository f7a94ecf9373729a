#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <opencv2/core.hpp>

class QFileSystemWatcher;

namespace Vantor {

// What loading an image file gave: the image, or why there is none.
struct ImageLoad {
    cv::Mat image; // 8-bit BGR; empty on failure
    QString error; // why it failed, for a message: "more than the limit ...", "not a regular file" ...
    bool overBudget = false; // it declares more pixels than the budget allows
    bool incomplete = false; // decoded, but the file ends before the picture does (see ImageCompleteness.h)
};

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

    // Decodes the file at path (8-bit BGR, see loadImageFile) and makes it the
    // current image. On failure currentImage() is empty, lastLoad() says why,
    // and the path, the folder and the list keep naming the previous image.
    bool loadImage(const QString& path);
    // The same with a file decoded elsewhere (load as loadImageFile gave it
    // for path): makes it the current image or, when it holds none, keeps
    // the previous one and lastLoad() says why.
    bool setLoadedImage(const QString& path, ImageLoad load);

    // The most pixels an image may declare (0: no limit); the default is
    // kDefaultMaxImageMegapixels.
    void setPixelBudget(qint64 pixels) { pixelBudget_ = pixels; }
    qint64 pixelBudget() const { return pixelBudget_; }
    // Why the last load failed (error empty when it worked).
    const ImageLoad& lastLoad() const { return lastLoad_; }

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
    ImageLoad lastLoad_;
    qint64 pixelBudget_;
    int fileCount_ = 0;
    int currentIndex_ = 0;
    bool listStale_ = true;
    QFileSystemWatcher* watcher_ = nullptr;
};

// The image file names of folder (the six image patterns, any case), sorted
// with naturalSort(). A folder that cannot be listed gives an empty list.
[[nodiscard]] QStringList listImageFiles(const QString& folder);

// Sorts names ascending in natural order: the default locale's collation with
// runs of digits compared by their numeric value (img2.png before img10.png),
// letter case left aside (as the file trees of the window sort).
void naturalSort(QStringList& names);

// On a system whose locale is C (LANG=C, C.UTF-8, POSIX), makes English the
// program's default locale: Qt collates the C locale by plain code points and
// without numeric mode, so the window's file trees (which sort with the
// default locale's collator) would list img10 before img2 while PgUp/PgDown
// follow naturalSort. Called once at start-up, before any window.
void useNaturalFileOrder();

// Decodes an image file into an 8-bit BGR matrix. Only a regular file is
// read (after following links). Its header is read first: a file that is no
// PNG, JPEG, BMP, TIFF or WebP, or that declares more than pixelBudget pixels
// (0: no budget), is refused before anything is decoded. The file is then
// decoded by path with the codec library and, should that fail, from its
// bytes read through Qt, but only as many bytes as an image of the declared
// size can use (16 bytes a pixel and 16 MiB of other data).
[[nodiscard]] ImageLoad loadImageFile(const QString& path, qint64 pixelBudget);

// loadImageFile with the default budget, for callers that need only the image.
[[nodiscard]] cv::Mat decodeImageFile(const QString& path);

// Decodes an image held in memory into an 8-bit BGR matrix; empty when the
// bytes are no image the codec library can read.
[[nodiscard]] cv::Mat decodeImageBytes(const QByteArray& bytes);

} // namespace Vantor
