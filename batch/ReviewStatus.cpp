/*
 * Works out the review state and annotation figures of images, reading each annotation file at
 * most once per run and keeping what it learned per folder between runs. ReviewStatusReader
 * creates one Folder per annotation folder on first use, holding that folder's review log and a
 * FolderCache. read looks up the cache by file name and stat identity, reads and digests the file
 * on a miss, and asks the log for the state. saveCaches must run after the reads for anything to
 * persist. collectReviewStatus drives this over a list of images, sharing one row among images
 * that map to the same annotation file.
 */
#include "batch/ReviewStatus.h"

#include "annotation/AnnotationFile.h"
#include "annotation/FileWrite.h"
#include "annotation/ImageFiles.h"
#include "annotation/PrintablePath.h"
#include "annotation/RegularFile.h"
#include "batch/BatchImages.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <memory>

namespace {

// An annotation file larger than this is not read for the figures (a file of
// 50,000 annotations is about 45 MB).
constexpr qint64 kMaxAnnotationFileBytes = qint64(512) * 1024 * 1024;
// A cache file larger than this is not loaded.
constexpr qint64 kMaxCacheBytes = qint64(1024) * 1024 * 1024;
// On load, a cache written with another version is ignored as a whole.
constexpr int kCacheVersion = 1;

// What is remembered of one annotation file between runs.
struct CachedFile {
    AnnotationFileIdentity identity; // with digest
    AnnotationSummary summary;
};

// The cache of one folder: a JSON file named after the folder's path.
class FolderCache {
public:
    FolderCache(const QString& cacheFolder, const QString& folder)
    {
        // Without a cache folder, path_ stays empty: nothing is loaded, and save writes nothing.
        if (cacheFolder.isEmpty())
            return;
        // The cache file is named by the hex SHA-1 of the folder path's encoded bytes. The plain
        // path is also stored inside and checked on load.
        const QByteArray key = QCryptographicHash::hash(QFile::encodeName(folder), QCryptographicHash::Sha1).toHex();
        path_ = QDir(cacheFolder).filePath(QString::fromLatin1(key) + ".json");
        load(folder);
    }

    [[nodiscard]] const CachedFile* find(const QString& name, const AnnotationFileIdentity& now) const
    {
        const auto found = files_.constFind(name);
        // A hit needs the same file name and an identity that passes sameStat; otherwise the
        // caller reads the file again.
        return found != files_.constEnd() && found->identity.sameStat(now) ? &found.value() : nullptr;
    }

    void store(const QString& name, CachedFile file)
    {
        files_.insert(name, std::move(file));
        changed_ = true;
    }

    // Drops the files that were not looked at in this run only when the whole
    // folder was looked at; kept otherwise.
    void save(const QString& folder)
    {
        // Nothing is written unless something was stored this run. Then every entry in files_ is
        // written, including entries loaded and not stored again.
        if (path_.isEmpty() || !changed_)
            return;
        nlohmann::json files = nlohmann::json::object();
        for (auto it = files_.constBegin(); it != files_.constEnd(); ++it) {
            const CachedFile& file = it.value();
            nlohmann::json classes = nlohmann::json::object();
            for (const auto& [name, count] : file.summary.classes)
                classes[name] = count;
            // The digest is stored as hex. "lowest" is written only when the summary has one, and
            // load mirrors this by checking contains.
            nlohmann::json entry = { { "size", file.identity.size }, { "mtime_ns", file.identity.modifiedNs },
                { "inode", file.identity.inode }, { "sha256", file.identity.sha256.toHex().toStdString() },
                { "annotations", file.summary.annotations }, { "classes", std::move(classes) } };
            if (file.summary.lowestModelConfidence)
                entry["lowest"] = *file.summary.lowestModelConfidence;
            files[it.key().toStdString()] = std::move(entry);
        }
        const nlohmann::json root
            = { { "version", kCacheVersion }, { "folder", folder.toStdString() }, { "files", std::move(files) } };
        // The replace handler puts a replacement character in place of invalid UTF-8 in names, so
        // dump does not throw.
        QDir().mkpath(QFileInfo(path_).absolutePath());
        // A cache that cannot be written only makes the next run slower.
        (void)writeFileAtomically(path_,
            QByteArray::fromStdString(root.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)),
            FileMode::Binary);
    }

private:
    void load(const QString& folder)
    {
        QFile file;
        // openRegularFile returns non-empty text on failure, as readForStatus also relies on. A
        // missing or oversized cache simply leaves the cache empty.
        if (!openRegularFile(file, path_).isEmpty() || file.size() > kMaxCacheBytes)
            return;
        const QByteArray bytes = file.readAll();
        // With exceptions turned off, bad JSON parses to a discarded value. That value is not an
        // object, so the check below rejects it.
        const nlohmann::json root
            = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
        // Anything unexpected makes the cache empty: it is only a cache.
        if (!root.is_object() || root.value("version", 0) != kCacheVersion
            || root.value("folder", std::string()) != folder.toStdString() || !root.contains("files")
            || !root["files"].is_object())
            return;
        // A missing key or wrong type in any entry throws, and then every entry is dropped, not
        // only the bad one.
        try {
            for (const auto& [name, entry] : root["files"].items()) {
                CachedFile cached;
                cached.identity.size = entry.at("size").get<qint64>();
                cached.identity.modifiedNs = entry.at("mtime_ns").get<qint64>();
                cached.identity.inode = entry.at("inode").get<quint64>();
                cached.identity.sha256
                    = QByteArray::fromHex(QByteArray::fromStdString(entry.at("sha256").get<std::string>()));
                cached.summary.annotations = entry.at("annotations").get<int>();
                for (const auto& [className, count] : entry.at("classes").items())
                    cached.summary.classes[className] = count.get<int>();
                if (entry.contains("lowest"))
                    cached.summary.lowestModelConfidence = entry.at("lowest").get<float>();
                files_.insert(QString::fromStdString(name), std::move(cached));
            }
        } catch (const nlohmann::json::exception&) {
            files_.clear();
        }
    }

    QString path_;
    QHash<QString, CachedFile> files_;
    bool changed_ = false;
};

// Reads, digests and sums up an annotation file; an empty digest and the
// reason in error when it cannot be read.
CachedFile readForStatus(const QString& path, const AnnotationFileIdentity& identity, QString& error)
{
    CachedFile read;
    // The identity is copied before any check, so a failed read still carries the stat values.
    read.identity = identity;
    QFile file;
    if (const QString problem = openRegularFile(file, path); !problem.isEmpty()) {
        error = problem;
        return read;
    }
    if (file.size() > kMaxAnnotationFileBytes) {
        error = QString("larger than %1 MB").arg(kMaxAnnotationFileBytes / (1024 * 1024));
        return read;
    }
    const QByteArray bytes = file.readAll();
    const AnnotationFileRead parsed
        = parseAnnotationText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!parsed.ok) {
        error = QString::fromStdString(parsed.error);
        return read;
    }
    // The digest is set only after a successful parse, so a file that fails keeps an empty digest.
    read.identity.sha256 = annotationDigest(bytes);
    read.summary = summarizeAnnotations(parsed.annotations);
    return read;
}

} // namespace

QString defaultReviewStatusCacheFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)).filePath("lumitag/status");
}

ReviewStatusReader::ReviewStatusReader(QString cacheFolder)
    : cacheFolder_(std::move(cacheFolder))
{
}

ReviewStatusReader::~ReviewStatusReader() = default;

struct ReviewStatusReader::Folder {
    std::shared_ptr<ReviewLog> log;
    std::shared_ptr<FolderCache> cache;
};

ReviewStatusReader::Folder& ReviewStatusReader::folder(const QString& path)
{
    // The first time a path is seen, operator[] inserts an empty pointer. The Folder is then built
    // once and reused for every later image of that folder.
    std::unique_ptr<Folder>& folder = folders_[path];
    if (!folder) {
        folder = std::make_unique<Folder>();
        folder->log = std::make_shared<ReviewLog>(path);
        // A log that fails to load is noted in problems_, and the folder is used anyway.
        if (const Result<bool> loaded = folder->log->load(); !loaded)
            problems_ << loaded.error();
        folder->cache = std::make_shared<FolderCache>(cacheFolder_, path);
    }
    return *folder;
}

ReviewLog& ReviewStatusReader::reviewLog(const QString& folderPath)
{
    return *folder(folderPath).log;
}

ImageReviewRow ReviewStatusReader::read(const QString& image)
{
    ImageReviewRow row;
    row.image = image;
    row.annotationFile = annotationFilePath(image);
    const QFileInfo annotationInfo(row.annotationFile);
    const QString name = annotationInfo.fileName();
    // The folder is that of the annotation file, which is not necessarily the image's folder.
    Folder& state = folder(annotationInfo.absolutePath());
    const AnnotationFileIdentity now = statAnnotationFile(row.annotationFile);
    // With no annotation file, the row is returned as built, and neither the counters nor the
    // cache are touched.
    if (!now.exists())
        return row;
    CachedFile figures;
    if (const CachedFile* cached = state.cache->find(name, now)) {
        figures = *cached;
        ++filesFromCache_;
    } else {
        figures = readForStatus(row.annotationFile, now, row.error);
        ++filesRead_;
        if (!row.error.isEmpty())
            problems_ << QString("Cannot read %1: %2").arg(printablePath(row.annotationFile), row.error);
        // A file changed just now may change again without a new time:
        // only settled files are kept.
        else if (settledBefore(now, QDateTime::currentDateTimeUtc()))
            state.cache->store(name, figures);
    }
    row.summary = figures.summary;
    // A readable file gets its state from the review log, keyed by file name and the identity with
    // its digest. An unreadable one shows as Annotated.
    row.state = row.error.isEmpty() ? state.log->stateOf(name, figures.identity, [] { return QByteArray(); })
                                    : ReviewState::Annotated;
    return row;
}

void ReviewStatusReader::saveCaches()
{
    // Each folder's cache is saved under its own path, which load compares against.
    for (auto it = folders_.begin(); it != folders_.end(); ++it)
        it->second->cache->save(it->first);
}

ReviewStatusReport collectReviewStatus(const ReviewStatusOptions& options)
{
    ReviewStatusReport report;
    const BatchImageList images = collectBatchImages(options.paths, options.recursive);
    if (!images.error.isEmpty()) {
        report.error = images.error;
        return report;
    }
    ReviewStatusReader reader(options.cacheFolder);
    // Images that share an annotation file (frame.0001.png, frame.0002.png)
    // are looked at once.
    QHash<QString, ImageReviewRow> byAnnotationFile;
    report.rows.reserve(images.images.size());
    for (const QString& image : images.images) {
        const QString annotationFile = annotationFilePath(image);
        // Images that map to an annotation file already seen reuse its row, changing only the
        // image path, and cost no further read or count.
        if (const auto known = byAnnotationFile.constFind(annotationFile); known != byAnnotationFile.constEnd()) {
            ImageReviewRow row = known.value();
            row.image = image;
            report.rows.append(std::move(row));
            continue;
        }
        ImageReviewRow row = reader.read(image);
        byAnnotationFile.insert(row.annotationFile, row);
        report.rows.append(std::move(row));
    }
    // Caches are saved once, after every image is read.
    reader.saveCaches();
    report.problems = reader.problems();
    report.filesRead = reader.filesRead();
    report.filesFromCache = reader.filesFromCache();
    return report;
}

QString reviewProgressText(int reviewed, int images)
{
    // The English locale groups thousands, so 1234 of 5000 reads "Reviewed 1,234 of 5,000".
    const QLocale english(QLocale::English);
    return QString("Reviewed %1 of %2").arg(english.toString(reviewed), english.toString(images));
}
