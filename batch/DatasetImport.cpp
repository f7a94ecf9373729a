#include "batch/DatasetImport.h"

#include "annotation/AnnotationFile.h"
#include "annotation/ImageFiles.h"
#include "annotation/MetaFile.h"
#include "batch/BatchImages.h"
#include "batch/CocoDataset.h"
#include "batch/YoloDataset.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <optional>

namespace {

// One image's objects on their way into an annotation list. Objects with the
// same box are one annotation with several classes (that is how export
// writes them).
class AnnotationBuilder {
public:
    void add(const BoundingBox& box, ClassEntry entry, const std::vector<Contour>& contours)
    {
        for (Annotation& annotation : annotations_) {
            if (annotation.rect == box) {
                annotation.classes.insert(std::move(entry));
                return;
            }
        }
        Annotation annotation;
        annotation.rect = box;
        annotation.classes.insert(std::move(entry));
        annotation.contours = contours;
        annotations_.push_back(std::move(annotation));
    }

    [[nodiscard]] AnnotationList list() const
    {
        AnnotationList list;
        for (const Annotation& annotation : annotations_)
            list.insert(annotation);
        return list;
    }

    [[nodiscard]] int objects() const { return objects_; }
    void countObject() { ++objects_; }

private:
    std::vector<Annotation> annotations_;
    int objects_ = 0;
};

QByteArray readAll(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QString("Cannot read %1: %2").arg(path, file.errorString());
        return QByteArray();
    }
    return file.readAll();
}

// Writes the annotations of one image unless it has a file already (and
// overwriting is off) or another image of this import took the same file.
class AnnotationWriter {
public:
    AnnotationWriter(DatasetImportReport& report, bool overwrite)
        : report_(report)
        , overwrite_(overwrite)
    {
    }

    void write(const QString& imagePath, const AnnotationBuilder& builder)
    {
        const QString path = annotationFilePath(imagePath);
        if (claimed_.contains(path)) {
            ++report_.skipped;
            report_.messages << QString("%1: skipped: its annotation file %2 is already written for another image.")
                                    .arg(imagePath, path);
            return;
        }
        claimed_.insert(path);
        if (!overwrite_ && QFileInfo::exists(path)) {
            ++report_.skipped;
            return;
        }
        const FileWriteResult written = writeAnnotationFile(path, builder.list(), true);
        if (!written) {
            ++report_.failed;
            report_.messages << QString("%1: %2").arg(imagePath, written.error);
            return;
        }
        ++report_.images;
        report_.objects += builder.objects();
    }

private:
    DatasetImportReport& report_;
    bool overwrite_;
    QSet<QString> claimed_;
};

void writeMeta(DatasetImportReport& report, const QString& folder, const DetectorMeta& meta, bool overwrite)
{
    const QString path = folder + "/" + datasetMetaFileName();
    if (QFileInfo::exists(path) && !overwrite)
        return;
    const FileWriteResult written = writeMetaFile(path, meta);
    if (written)
        report.metaPath = path;
    else
        report.messages << QString("Cannot write the meta file %1: %2").arg(path, written.error);
}

std::vector<std::string> keypointNamesOrNumbers(std::vector<std::string> names, int count)
{
    for (int j = static_cast<int>(names.size()); j < count; ++j)
        names.push_back("keypoint_" + std::to_string(j));
    names.resize(static_cast<std::size_t>(count));
    return names;
}

void importYolo(const DatasetImportOptions& options, const DatasetProgress& progress, DatasetImportReport& report)
{
    const QFileInfo sourceInfo(options.source);
    const QString yamlPath = sourceInfo.isDir() ? options.source + "/data.yaml" : options.source;
    QString error;
    const QByteArray text = readAll(yamlPath, &error);
    if (!error.isEmpty()) {
        report.error = error;
        return;
    }
    const YoloDataDescription data = parseYoloDataYaml(text.toStdString(), &error);
    if (!error.isEmpty()) {
        report.error = QString("%1: %2").arg(yamlPath, error);
        return;
    }
    const QString yamlFolder = QFileInfo(yamlPath).absolutePath();
    // A dataset that has moved keeps an old absolute path: its own folder serves then.
    QString root = data.path.isEmpty() ? yamlFolder : QDir(yamlFolder).absoluteFilePath(data.path);
    if (!QFileInfo(root).isDir())
        root = yamlFolder;

    // Keypoint names and connections from the dataset's meta file when it has one.
    std::optional<DetectorMeta> datasetMeta;
    const QString metaPath = root + "/" + datasetMetaFileName();
    if (QFileInfo(metaPath).isFile()) {
        try {
            datasetMeta = readMetaFile(metaPath);
        } catch (const nlohmann::json::exception& e) {
            report.messages << QString("%1 cannot be read (%2); keypoints get numbered names.").arg(metaPath, e.what());
        }
    }
    std::vector<std::string> keypointNames;
    std::vector<std::pair<std::string, std::string>> connections;
    if (datasetMeta) {
        for (const ClassDefinition& definition : datasetMeta->Classes) {
            if (!definition.Keypoints.Names.empty()) {
                keypointNames = definition.Keypoints.Names;
                connections = definition.Keypoints.Connections;
                break;
            }
        }
    }
    keypointNames = keypointNamesOrNumbers(keypointNames, data.keypointCount);

    QStringList images;
    QSet<QString> folders;
    for (const QString& split : { QStringLiteral("train"), QStringLiteral("val"), QStringLiteral("test") }) {
        if (!data.splits.contains(split))
            continue;
        const QString folder = QDir::cleanPath(QDir(root).absoluteFilePath(data.splits.value(split)));
        if (folders.contains(folder))
            continue;
        folders.insert(folder);
        if (!QFileInfo(folder).isDir()) {
            report.messages << QString("%1: the %2 images folder does not exist.").arg(folder, split);
            ++report.failed;
            continue;
        }
        images << collectBatchImages({ folder }, true).images;
    }
    if (folders.isEmpty()) {
        report.error = QString("%1 lists no image folder (train, val or test).").arg(yamlPath);
        return;
    }

    AnnotationWriter writer(report, options.overwrite);
    for (int i = 0; i < images.size(); ++i) {
        const QString& image = images[i];
        const QString labelPath = yoloLabelPath(image);
        AnnotationBuilder builder;
        if (QFileInfo::exists(labelPath)) {
            error.clear();
            const QByteArray labels = readAll(labelPath, &error);
            std::vector<YoloRow> rows;
            if (error.isEmpty())
                rows = parseYoloLabels(labels.toStdString(), static_cast<int>(data.names.size()), data.keypointCount,
                    data.keypointDims, &error);
            if (!error.isEmpty()) {
                ++report.failed;
                report.messages << QString("%1: %2").arg(labelPath, error);
                if (progress && !progress(i + 1, images.size()))
                    return;
                continue;
            }
            for (const YoloRow& row : rows) {
                ClassEntry entry;
                entry.name = data.names[static_cast<std::size_t>(row.classId)];
                entry.conf = 1.0f;
                for (std::size_t j = 0; j < row.keypoints.size(); ++j) {
                    if (row.keypoints[j])
                        entry.keypoints.insert({ keypointNames[j], 1.0f, row.keypoints[j]->x, row.keypoints[j]->y });
                }
                std::vector<Contour> contours;
                if (!row.polygon.empty())
                    contours.push_back(row.polygon);
                builder.add(row.box, std::move(entry), contours);
                builder.countObject();
            }
        }
        writer.write(image, builder);
        if (progress && !progress(i + 1, images.size()))
            return;
    }

    DetectorMeta meta;
    for (const std::string& name : data.names) {
        ClassDefinition definition;
        definition.Name = name;
        definition.Keypoints.Names = data.keypointCount > 0 ? keypointNames : std::vector<std::string>();
        if (data.keypointCount > 0)
            definition.Keypoints.Connections = connections;
        meta.Classes.push_back(std::move(definition));
    }
    writeMeta(report, root, meta, options.overwrite);
}

// The COCO files a source names.
QStringList cocoFiles(const QString& source)
{
    const QFileInfo info(source);
    if (!info.isDir())
        return { source };
    QString folder = source;
    if (QFileInfo(source + "/annotations").isDir())
        folder = source + "/annotations";
    QStringList files;
    for (const QString& name : QDir(folder).entryList({ "*.json" }, QDir::Files, QDir::Name))
        files << folder + "/" + name;
    return files;
}

// The image root of a COCO file when none is given: images/<split> or
// <split> beside its annotations folder, else its own folder.
QString guessImageRoot(const QString& cocoPath)
{
    const QFileInfo info(cocoPath);
    const QString folder = info.absolutePath();
    const QString name = info.completeBaseName();
    const int underscore = name.lastIndexOf('_');
    if (QFileInfo(folder).fileName() == QLatin1String("annotations") && underscore >= 0) {
        const QString split = name.mid(underscore + 1);
        const QString above = QFileInfo(folder).absolutePath();
        for (const QString& candidate : { above + "/images/" + split, above + "/" + split }) {
            if (QFileInfo(candidate).isDir())
                return candidate;
        }
        return above;
    }
    return folder;
}

QString cocoDatasetRoot(const QString& source)
{
    const QFileInfo info(source);
    if (info.isDir())
        return info.absoluteFilePath();
    const QString folder = info.absolutePath();
    return QFileInfo(folder).fileName() == QLatin1String("annotations") ? QFileInfo(folder).absolutePath() : folder;
}

void importCoco(const DatasetImportOptions& options, const DatasetProgress& progress, DatasetImportReport& report)
{
    const QStringList files = cocoFiles(options.source);
    if (files.isEmpty()) {
        report.error = QString("%1 holds no COCO annotation file (*.json).").arg(options.source);
        return;
    }
    std::vector<std::pair<QString, CocoFile>> parsed;
    for (const QString& path : files) {
        QString error;
        const QByteArray text = readAll(path, &error);
        CocoFile file;
        if (error.isEmpty())
            file = parseCocoText(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), &error);
        if (!error.isEmpty()) {
            ++report.failed;
            report.messages << QString("%1: %2").arg(path, error);
            continue;
        }
        parsed.emplace_back(path, std::move(file));
    }
    if (parsed.empty()) {
        report.error = "No COCO annotation file could be read.";
        return;
    }

    int total = 0;
    for (const auto& entry : parsed)
        total += static_cast<int>(entry.second.images.size());
    int done = 0;
    AnnotationWriter writer(report, options.overwrite);
    DetectorMeta meta;
    int masksLeftOut = 0;
    for (const auto& [path, file] : parsed) {
        const QString imageRoot
            = options.imageRoot.isEmpty() ? guessImageRoot(path) : QFileInfo(options.imageRoot).absoluteFilePath();
        for (const auto& [id, category] : file.categories) {
            bool known = false;
            for (const ClassDefinition& definition : meta.Classes)
                known = known || definition.Name == category.name;
            if (known)
                continue;
            ClassDefinition definition;
            definition.Name = category.name;
            definition.Keypoints.Names = category.keypointNames;
            for (const auto& [a, b] : category.skeleton) {
                if (a >= 1 && b >= 1 && a <= static_cast<int>(category.keypointNames.size())
                    && b <= static_cast<int>(category.keypointNames.size()))
                    definition.Keypoints.Connections.emplace_back(
                        category.keypointNames[a - 1], category.keypointNames[b - 1]);
            }
            meta.Classes.push_back(std::move(definition));
        }
        for (const CocoImageEntry& image : file.images) {
            ++done;
            const QString relative = QString::fromStdString(image.fileName);
            const QString cleaned = QDir::cleanPath(relative);
            // file_name comes from the file: it may only name images below the root.
            if (QDir::isAbsolutePath(relative) || cleaned == QLatin1String("..") || cleaned.startsWith("../")) {
                ++report.failed;
                report.messages << QString("%1: the image \"%2\" lies outside the image folder %3; left out.")
                                       .arg(path, relative, imageRoot);
            } else if (!QFileInfo(imageRoot + "/" + cleaned).isFile()) {
                ++report.failed;
                report.messages << QString("%1: the image %2 does not exist.").arg(path, imageRoot + "/" + cleaned);
            } else {
                AnnotationBuilder builder;
                const double w = image.width;
                const double h = image.height;
                for (const CocoObject& object : image.objects) {
                    const CocoCategory& category = file.categories.at(object.categoryId);
                    ClassEntry entry;
                    entry.name = category.name;
                    entry.conf = 1.0f;
                    const std::vector<std::string> names
                        = keypointNamesOrNumbers(category.keypointNames, static_cast<int>(object.keypoints.size() / 3));
                    for (std::size_t j = 0; j * 3 + 2 < object.keypoints.size(); ++j) {
                        if (object.keypoints[j * 3 + 2] > 0)
                            entry.keypoints.insert({ names[j], 1.0f, static_cast<float>(object.keypoints[j * 3] / w),
                                static_cast<float>(object.keypoints[j * 3 + 1] / h) });
                    }
                    std::vector<Contour> contours;
                    for (const std::vector<double>& polygon : object.polygons) {
                        Contour contour;
                        for (std::size_t k = 0; k + 1 < polygon.size(); k += 2)
                            contour.push_back(
                                { static_cast<float>(polygon[k] / w), static_cast<float>(polygon[k + 1] / h) });
                        if (contour.size() >= 3)
                            contours.push_back(std::move(contour));
                    }
                    if (object.maskNotPolygon)
                        ++masksLeftOut;
                    const BoundingBox box { static_cast<float>((object.bbox[0] + object.bbox[2] * 0.5) / w),
                        static_cast<float>((object.bbox[1] + object.bbox[3] * 0.5) / h),
                        static_cast<float>(object.bbox[2] / w), static_cast<float>(object.bbox[3] / h) };
                    builder.add(box, std::move(entry), contours);
                    builder.countObject();
                }
                writer.write(imageRoot + "/" + cleaned, builder);
            }
            if (progress && !progress(done, total))
                return;
        }
    }
    if (masksLeftOut > 0)
        report.messages << QString(
            "%1 object(s) carry their outline as a run-length mask, which is not read; they keep "
            "their box.")
                               .arg(masksLeftOut);
    writeMeta(report, cocoDatasetRoot(options.source), meta, options.overwrite);
}

} // namespace

DatasetImportReport importDataset(const DatasetImportOptions& options, const DatasetProgress& progress)
{
    DatasetImportReport report;
    if (!QFileInfo::exists(options.source)) {
        report.error = QString("%1: no such file or folder.").arg(options.source);
        return report;
    }
    if (options.format == DatasetFormat::Yolo)
        importYolo(options, progress, report);
    else
        importCoco(options, progress, report);
    return report;
}
