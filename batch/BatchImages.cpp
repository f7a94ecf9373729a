#include "batch/BatchImages.h"

#include "annotation/ImageFiles.h"
#include "annotation/ImageStream.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

class Collector {
public:
    explicit Collector(bool recursive)
        : recursive_(recursive)
    {
    }

    void addFile(const QString& path)
    {
        const QFileInfo info(path);
        if (!isImageFileName(info.fileName())) {
            list.notImages.append(path);
            return;
        }
        if (!seenFiles_.contains(info.canonicalFilePath())) {
            seenFiles_.insert(info.canonicalFilePath());
            list.images.append(path);
        }
    }

    void addFolder(const QString& folder)
    {
        // A link back up the tree is visited once.
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (seenFolders_.contains(canonical))
            return;
        seenFolders_.insert(canonical);
        for (const QString& name : Vantor::listImageFiles(folder))
            addFile(QDir::cleanPath(folder + "/" + name));
        if (!recursive_)
            return;
        QStringList subfolders = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        Vantor::naturalSort(subfolders);
        for (const QString& name : subfolders)
            addFolder(QDir::cleanPath(folder + "/" + name));
    }

    BatchImageList list;

private:
    bool recursive_;
    QSet<QString> seenFiles_;
    QSet<QString> seenFolders_;
};

} // namespace

BatchImageList collectBatchImages(const QStringList& paths, bool recursive)
{
    Collector collector(recursive);
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            collector.addFolder(path);
        } else if (info.isFile()) {
            collector.addFile(path);
        } else {
            collector.list.error = QString("%1: no such file or folder.").arg(path);
            return collector.list;
        }
    }
    return collector.list;
}
