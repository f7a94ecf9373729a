/*
 * Keeps one QSettings object per settings file path in a process-wide store behind one recursive
 * mutex. Each call locks, then finds or creates the file's entry. Before answering, it compares a
 * stat stamp of the file with the last one seen and reloads the file if they differ. Writes mark
 * the entry dirty and go to disk at once unless a WriteGroup is open, in which case the outermost
 * group's end writes every dirty file. Read and rewrite counters are raised at each open, reload
 * and real write.
 */
#include "annotation/SettingsStore.h"
#include "annotation/ProgramName.h"

#include <QFile>
#include <QSettings>

#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>

namespace {

const char* const kOrganisation = organisationName;
const char* const kApplication = programName;

// What identifies one version of a file on disk. QSettings replaces the file
// on every write, so the inode changes even when size and time do not.
struct FileStamp {
    bool exists = false;
    ino_t inode = 0;
    off_t size = 0;
    long long modifiedNs = 0;

    bool operator==(const FileStamp& other) const
    {
        // exists is compared too, so a file that appears or vanishes counts as changed; two stamps
        // of a missing file are equal, so a file that stays absent never triggers a reload.
        return exists == other.exists && inode == other.inode && size == other.size && modifiedNs == other.modifiedNs;
    }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

FileStamp stampOf(const QString& path)
{
    struct stat info { };
    FileStamp stamp;
    // On failure the stamp keeps exists false and zero fields.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    // Seconds and nanoseconds combined into one count, e.g. 2 s and 5 ns give 2000000005.
    stamp.modifiedNs = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    return stamp;
}

struct OpenFile {
    std::unique_ptr<QSettings> settings;
    FileStamp seen; // the version on disk that settings holds
    bool dirty = false; // written since the last flush
};

// All state behind one lock: the batch command reads settings from more than
// one thread, and a QSettings object must not be shared unguarded.
struct Store {
    std::recursive_mutex mutex;
    std::map<QString, OpenFile> files;
    // Number of WriteGroups now alive; writes reach the disk immediately only while it is zero.
    int groupDepth = 0;
    SettingsStore::FileOperations operations;

    void flush(OpenFile& file)
    {
        if (!file.dirty)
            return;
        file.settings->sync();
        file.dirty = false;
        // The stamp is taken after our own rewrite, so the new inode that sync() leaves is not
        // mistaken for an outside edit on the next read.
        file.seen = stampOf(file.settings->fileName());
        ++operations.rewrites;
    }

    void flushAll()
    {
        for (auto& entry : files)
            flush(entry.second);
    }

    OpenFile& open(const QString& filePath)
    {
        auto found = files.find(filePath);
        if (found == files.end()) {
            OpenFile file;
            if (filePath.isEmpty())
                file.settings = std::make_unique<QSettings>(
                    QSettings::IniFormat, QSettings::UserScope, kOrganisation, kApplication);
            else
                file.settings = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
            file.settings->setIniCodec("UTF-8");
            file.seen = stampOf(file.settings->fileName());
            ++operations.reads;
            // std::map nodes do not move, so the returned reference stays valid across later opens
            // until closeAll() clears the map.
            return files.emplace(filePath, std::move(file)).first->second;
        }
        OpenFile& file = found->second;
        // Edits made outside the program: reload before answering. (With
        // writes pending, sync() merges them over the new version.)
        const FileStamp now = stampOf(file.settings->fileName());
        if (now != file.seen) {
            file.settings->sync();
            file.seen = stampOf(file.settings->fileName());
            ++operations.reads;
            // sync() also wrote the pending edits, so they count as a rewrite and the entry is
            // clean.
            if (file.dirty) {
                file.dirty = false;
                ++operations.rewrites;
            }
        }
        return file;
    }

    void written(OpenFile& file)
    {
        file.dirty = true;
        if (groupDepth == 0)
            flush(file);
    }
};

Store& store()
{
    static Store instance;
    return instance;
}

} // namespace

namespace SettingsStore {

QVariant value(const QString& key, const QVariant& defaultValue, const QString& filePath)
{
    Store& s = store();
    const std::lock_guard<std::recursive_mutex> lock(s.mutex);
    OpenFile& file = s.open(filePath);
    const QString stored = file.settings->value(key).toString();
    // An empty stored text counts as absent, so an explicitly stored empty value is replaced by
    // the default and written back.
    if (!stored.isEmpty())
        return stored;
    file.settings->setValue(key, defaultValue);
    s.written(file);
    return defaultValue;
}

QVariant value(const QString& key, const QString& filePath)
{
    Store& s = store();
    const std::lock_guard<std::recursive_mutex> lock(s.mutex);
    // Never writes, but open() may still reload the file if it changed on disk.
    return s.open(filePath).settings->value(key).toString();
}

void setValue(const QString& key, const QVariant& value, const QString& filePath)
{
    Store& s = store();
    const std::lock_guard<std::recursive_mutex> lock(s.mutex);
    OpenFile& file = s.open(filePath);
    file.settings->setValue(key, value);
    s.written(file);
}

QString defaultFilePath()
{
    Store& s = store();
    const std::lock_guard<std::recursive_mutex> lock(s.mutex);
    // The first call opens the user's file and so counts one read.
    return s.open(QString()).settings->fileName();
}

WriteGroup::WriteGroup()
{
    Store& s = store();
    const std::lock_guard<std::recursive_mutex> lock(s.mutex);
    ++s.groupDepth;
}

WriteGroup::~WriteGroup()
{
    Store& s = store();
    const std::lock_guard<std::recursive_mutex> lock(s.mutex);
    // Only the outermost group writes; flush() skips files that are not dirty.
    if (--s.groupDepth == 0)
        s.flushAll();
}

FileOperations fileOperations()
{
    Store& s = store();
    const std::lock_guard<std::recursive_mutex> lock(s.mutex);
    return s.operations;
}

void closeAll()
{
    Store& s = store();
    const std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.flushAll();
    // Dropping the entries means the next call reopens the file from disk, counted as a read.
    s.files.clear();
}

} // namespace SettingsStore
