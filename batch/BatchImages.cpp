#include "batch/BatchImages.h"

#include "annotation/ImageFiles.h"
#include "annotation/ImageStream.h"
#include "annotation/PrintablePath.h"
#include "batch/BatchShard.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <vector>

namespace {

// One way an image was reached.
struct Sighting {
    QString path;
    QString cleanPath; // absolute, without . and ..
    QString canonical; // links resolved
    QString shareKey;
    QString relativePath;
    bool named = false;
    bool throughLink = false;
};

// The annotation file's path without its suffix, relative: "sub/frame" for
// sub/frame.0001.png.
QString shareKeyOf(const QString& relativeImagePath)
{
    const QString folder = QFileInfo(relativeImagePath).path();
    const QString base = imageBaseName(relativeImagePath);
    return folder == QLatin1String(".") ? base : folder + "/" + base;
}

class Collector {
public:
    explicit Collector(bool recursive)
        : recursive_(recursive)
    {
    }

    void addNamedFile(const QString& path)
    {
        if (!isImageFileName(QFileInfo(path).fileName())) {
            list.notImages.append(path);
            return;
        }
        add(path, QDir::cleanPath(path), true);
        sightings_.back().relativePath = QFileInfo(path).fileName();
    }

    void addFolder(const QString& folder) { walk(folder, QString(), {}); }

    // Picks one name for every image and orders the list by where that name
    // was found.
    void finish()
    {
        QHash<QString, int> chosen; // canonical path -> sighting
        for (int i = 0; i < static_cast<int>(sightings_.size()); ++i) {
            const Sighting& s = sightings_[i];
            const auto found = chosen.find(s.canonical);
            if (found == chosen.end()) {
                chosen.insert(s.canonical, i);
                continue;
            }
            const Sighting& best = sightings_[*found];
            if ((s.named && !best.named) || (!best.named && best.throughLink && !s.throughLink))
                *found = i;
        }
        for (int i = 0; i < static_cast<int>(sightings_.size()); ++i) {
            const Sighting& s = sightings_[i];
            const Sighting& best = sightings_[chosen.value(s.canonical)];
            if (&s == &best) {
                list.images.append(s.path);
                list.shareKeys.append(s.shareKey);
                list.relativePaths.append(s.relativePath);
            } else if (s.cleanPath != best.cleanPath) {
                list.duplicates.append({ s.path, best.path, s.shareKey });
            }
        }
    }

    BatchImageList list;

private:
    void add(const QString& path, const QString& relative, bool named)
    {
        const QFileInfo info(path);
        Sighting s;
        s.path = path;
        s.cleanPath = QDir::cleanPath(info.absoluteFilePath());
        s.canonical = info.canonicalFilePath();
        if (s.canonical.isEmpty())
            s.canonical = s.cleanPath;
        s.throughLink = s.canonical != s.cleanPath;
        s.shareKey = shareKeyOf(relative);
        s.relativePath = relative;
        s.named = named;
        sightings_.push_back(s);
    }

    // ancestors: the canonical paths of the folders above this one in the
    // walk, so that a link back up the tree ends there. Each real folder is
    // descended into once (twice when it was first reached through a link and
    // later under its own name, so that names without links are preferred):
    // folders reached again through other links only add their own images as
    // further names, so that links that fan out cannot multiply the walk.
    void walk(const QString& folder, const QString& relative, QSet<QString> ancestors)
    {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (ancestors.contains(canonical))
            return;
        ancestors.insert(canonical);
        const bool ownName = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) == canonical;
        const auto walked = walked_.find(canonical);
        const bool firstVisit = walked == walked_.end();
        const bool descend = firstVisit || (ownName && !walked.value());
        if (firstVisit) {
            images_.insert(canonical, Vantor::listImageFiles(folder));
            list.undecodable += undecodableImageFileNames(folder);
        }
        const QString prefix = relative.isEmpty() ? QString() : relative + "/";
        for (const QString& name : images_.value(canonical))
            add(QDir::cleanPath(folder + "/" + name), prefix + name, false);
        if (!recursive_ || !descend)
            return;
        walked_[canonical] = ownName || (!firstVisit && walked.value());
        QStringList subfolders = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        Vantor::naturalSort(subfolders);
        for (const QString& name : subfolders)
            walk(QDir::cleanPath(folder + "/" + name), prefix + name, ancestors);
    }

    bool recursive_;
    std::vector<Sighting> sightings_;
    // Canonical folder -> whether it was descended into under its own name.
    QHash<QString, bool> walked_;
    QHash<QString, QStringList> images_; // canonical folder -> its image files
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
            collector.addNamedFile(path);
        } else {
            collector.list.error = QString("%1: no such file or folder.").arg(printablePath(path));
            return collector.list;
        }
    }
    collector.finish();
    return collector.list;
}

BatchImageList keepShare(const BatchImageList& list, int index, int count)
{
    BatchImageList share;
    share.notImages = list.notImages;
    share.undecodable = list.undecodable; // no share key can be made of them; every share names them
    share.error = list.error;
    for (int i = 0; i < list.images.size(); ++i) {
        if (shareOf(list.shareKeys[i], count) == index) {
            share.images.append(list.images[i]);
            share.shareKeys.append(list.shareKeys[i]);
            share.relativePaths.append(list.relativePaths[i]);
        }
    }
    for (const BatchDuplicate& duplicate : list.duplicates) {
        if (shareOf(duplicate.shareKey, count) == index)
            share.duplicates.append(duplicate);
    }
    return share;
}
