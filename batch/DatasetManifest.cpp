/*
 * Records what is under a dataset folder, writes that record as JSON text and reads it back.
 * scanDatasetFolder walks the folder without following links and builds a DatasetManifest: a
 * std::map from each relative path to its kind, plus the size for files and the stored target for
 * links. datasetManifestText serialises that map, and parseDatasetManifest rebuilds it from the
 * text. unlistedEntries compares a fresh scan with a parsed manifest and lists each path the
 * manifest does not describe as it now is.
 */
#include "batch/DatasetManifest.h"

#include "annotation/PrintablePath.h"
#include "batch/DatasetExport.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

using Json = nlohmann::json;

// The target of a link as stored in it, without resolving it.
QString linkText(const QString& path)
{
    // readlink does not add a terminating NUL, so only the n bytes it reports are decoded; if it
    // fails, the result is an empty string.
    std::vector<char> buffer(4096);
    const QByteArray name = QFile::encodeName(path);
    const ssize_t n = ::readlink(name.constData(), buffer.data(), buffer.size());
    return n < 0 ? QString() : QFile::decodeName(QByteArray(buffer.data(), static_cast<int>(n)));
}

// File is handled by the return after the switch, so every kind yields a name.
const char* kindName(DatasetManifest::Entry::Kind kind)
{
    switch (kind) {
    case DatasetManifest::Entry::Kind::Folder:
        return "folder";
    case DatasetManifest::Entry::Kind::Link:
        return "link";
    case DatasetManifest::Entry::Kind::File:
        break;
    }
    return "file";
}

} // namespace

Result<DatasetManifest> scanDatasetFolder(const QString& root)
{
    DatasetManifest manifest;
    const QDir top(root);
    // Hidden and System entries are included so that no entry escapes the listing. lstat below
    // sees each path as itself, so a link to a folder is recorded as a link.
    QDirIterator it(
        root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = top.relativeFilePath(path);
        // The manifest file is skipped so that a scan never lists the list itself.
        if (relative == QLatin1String(datasetManifestFileName()))
            continue;
        struct stat status { };
        // A single unreadable entry fails the whole scan rather than leaving a gap in the listing.
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            return Result<DatasetManifest>::failure(QString("Cannot read %1.").arg(printablePath(path)));
        DatasetManifest::Entry entry;
        if (S_ISLNK(status.st_mode)) {
            entry.kind = DatasetManifest::Entry::Kind::Link;
            entry.link = linkText(path);
        } else if (S_ISDIR(status.st_mode)) {
            entry.kind = DatasetManifest::Entry::Kind::Folder;
        } else if (S_ISREG(status.st_mode)) {
            // Only regular files carry a size; folders and links keep size 0.
            entry.size = static_cast<qint64>(status.st_size);
        } else {
            return Result<DatasetManifest>::failure(
                QString("%1 is not a file, folder or link.").arg(printablePath(path)));
        }
        // Keys are relative to root: root/labels/train/a.txt is stored as "labels/train/a.txt".
        manifest.entries.emplace(relative, entry);
    }
    return manifest;
}

std::string datasetManifestText(const DatasetManifest& manifest)
{
    // Entries come out in std::map order, so the same entries always give the same bytes.
    std::string out = "{\"written_by\":\"lumitag export\",\"entries\":[";
    bool first = true;
    for (const auto& [path, entry] : manifest.entries) {
        // ordered_json keeps the keys in the order path, kind, then size or link.
        nlohmann::ordered_json line;
        line["path"] = path.toStdString();
        line["kind"] = kindName(entry.kind);
        if (entry.kind == DatasetManifest::Entry::Kind::File)
            line["size"] = entry.size;
        else if (entry.kind == DatasetManifest::Entry::Kind::Link)
            line["link"] = entry.link.toStdString();
        // dump(-1) puts each entry on one line. The replace handler substitutes bytes that are not
        // valid UTF-8 instead of throwing. With no entries the text ends "[\n]}\n".
        out += (first ? "\n" : ",\n") + line.dump(-1, ' ', false, Json::error_handler_t::replace);
        first = false;
    }
    out += "\n]}\n";
    return out;
}

Result<DatasetManifest> parseDatasetManifest(const QByteArray& text)
{
    DatasetManifest manifest;
    try {
        // parse, at() and get<>() throw Json::exception on malformed text, a missing key or a
        // wrong type; the catch below turns each of these into a failure result.
        const Json root = Json::parse(text.constBegin(), text.constEnd());
        if (!root.is_object() || root.value("written_by", std::string()) != "lumitag export")
            return Result<DatasetManifest>::failure("it is not a list written by lumitag export");
        for (const Json& line : root.at("entries")) {
            DatasetManifest::Entry entry;
            const std::string kind = line.at("kind").get<std::string>();
            if (kind == "folder") {
                entry.kind = DatasetManifest::Entry::Kind::Folder;
            } else if (kind == "link") {
                entry.kind = DatasetManifest::Entry::Kind::Link;
                entry.link = QString::fromStdString(line.at("link").get<std::string>());
            } else if (kind == "file") {
                entry.size = line.at("size").get<qint64>();
            } else {
                return Result<DatasetManifest>::failure(
                    QString("unknown kind \"%1\"").arg(QString::fromStdString(kind)));
            }
            // If a path appears twice, emplace keeps the first entry.
            manifest.entries.emplace(QString::fromStdString(line.at("path").get<std::string>()), entry);
        }
    } catch (const Json::exception& e) {
        return Result<DatasetManifest>::failure(QString::fromUtf8(e.what()));
    }
    return manifest;
}

// Only one direction is checked: paths that expected lists but actual lacks are not reported.
QStringList unlistedEntries(const DatasetManifest& actual, const DatasetManifest& expected, int limit)
{
    QStringList unlisted;
    for (const auto& [path, entry] : actual.entries) {
        const auto listed = expected.entries.find(path);
        // Folders match on kind alone. A file in actual with size 10 that expected lists with size
        // 12 is reported.
        const bool same = listed != expected.entries.end() && listed->second.kind == entry.kind
            && (entry.kind != DatasetManifest::Entry::Kind::File || listed->second.size == entry.size)
            && (entry.kind != DatasetManifest::Entry::Kind::Link || listed->second.link == entry.link);
        if (same)
            continue;
        unlisted << path;
        // The limit is checked after adding, so the walk stops as soon as the list is full.
        if (unlisted.size() >= limit)
            break;
    }
    return unlisted;
}
