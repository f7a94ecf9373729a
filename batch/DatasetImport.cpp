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

#include <algorithm>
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

// A YOLO data set as data.yaml describes it.
struct YoloSource {
    QString yamlPath;
    YoloDataDescription data;
    QString root; // the folder its paths are relative to
};

std::optional<YoloSource> readYoloSource(const QString& source, DatasetImportReport& report)
{
    YoloSource yolo;
    yolo.yamlPath = QFileInfo(source).isDir() ? source + "/data.yaml" : source;
    QString error;
    const QByteArray text = readAll(yolo.yamlPath, &error);
    if (!error.isEmpty()) {
        report.error = error;
        return std::nullopt;
    }
    yolo.data = parseYoloDataYaml(text.toStdString(), &error);
    if (!error.isEmpty()) {
        report.error = QString("%1: %2").arg(yolo.yamlPath, error);
        return std::nullopt;
    }
    const QString yamlFolder = QFileInfo(yolo.yamlPath).absolutePath();
    // A dataset that has moved keeps an old absolute path: its own folder serves then.
    yolo.root = yolo.data.path.isEmpty() ? yamlFolder : QDir(yamlFolder).absoluteFilePath(yolo.data.path);
    if (!QFileInfo(yolo.root).isDir())
        yolo.root = yamlFolder;
    return yolo;
}

struct KeypointSchema {
    std::vector<std::string> names;
    std::vector<std::pair<std::string, std::string>> connections;
};

// Keypoint names and connections from the dataset's meta file when it has
// one; numbered names for the rest.
KeypointSchema datasetKeypoints(const QString& root, int keypointCount, DatasetImportReport& report)
{
    KeypointSchema schema;
    const QString metaPath = root + "/" + datasetMetaFileName();
    if (QFileInfo(metaPath).isFile()) {
        try {
            const DetectorMeta datasetMeta = readMetaFile(metaPath);
            const auto withKeypoints = std::find_if(datasetMeta.Classes.begin(), datasetMeta.Classes.end(),
                [](const ClassDefinition& definition) { return !definition.Keypoints.Names.empty(); });
            if (withKeypoints != datasetMeta.Classes.end()) {
                schema.names = withKeypoints->Keypoints.Names;
                schema.connections = withKeypoints->Keypoints.Connections;
            }
        } catch (const nlohmann::json::exception& e) {
            report.messages << QString("%1 cannot be read (%2); keypoints get numbered names.").arg(metaPath, e.what());
        } catch (const MetaFileOpenError& e) {
            report.messages << QString("%1 cannot be read (%2); keypoints get numbered names.").arg(metaPath, e.what());
        }
    }
    schema.names = keypointNamesOrNumbers(schema.names, keypointCount);
    return schema;
}

// The images of the splits data.yaml lists, each folder once; empty with the
// report's error set when it lists none.
std::optional<QStringList> yoloImages(const YoloSource& yolo, DatasetImportReport& report)
{
    QStringList images;
    QSet<QString> folders;
    for (const QString& split : { QStringLiteral("train"), QStringLiteral("val"), QStringLiteral("test") }) {
        if (!yolo.data.splits.contains(split))
            continue;
        const QString folder = QDir::cleanPath(QDir(yolo.root).absoluteFilePath(yolo.data.splits.value(split)));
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
        report.error = QString("%1 lists no image folder (train, val or test).").arg(yolo.yamlPath);
        return std::nullopt;
    }
    return images;
}

// The objects of one label file; the error set when it cannot be read.
AnnotationBuilder yoloLabelObjects(const QString& labelPath, const YoloDataDescription& data,
    const std::vector<std::string>& keypointNames, QString* error)
{
    AnnotationBuilder builder;
    const QByteArray labels = readAll(labelPath, error);
    if (!error->isEmpty())
        return builder;
    const std::vector<YoloRow> rows = parseYoloLabels(
        labels.toStdString(), static_cast<int>(data.names.size()), data.keypointCount, data.keypointDims, error);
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
    return builder;
}

DetectorMeta yoloMeta(const YoloDataDescription& data, const KeypointSchema& keypoints)
{
    DetectorMeta meta;
    for (const std::string& name : data.names) {
        ClassDefinition definition;
        definition.Name = name;
        if (data.keypointCount > 0) {
            definition.Keypoints.Names = keypoints.names;
            definition.Keypoints.Connections = keypoints.connections;
        }
        meta.Classes.push_back(std::move(definition));
    }
    return meta;
}

void importYolo(const DatasetImportOptions& options, const DatasetProgress& progress, DatasetImportReport& report)
{
    const std::optional<YoloSource> yolo = readYoloSource(options.source, report);
    if (!yolo)
        return;
    const KeypointSchema keypoints = datasetKeypoints(yolo->root, yolo->data.keypointCount, report);
    const std::optional<QStringList> images = yoloImages(*yolo, report);
    if (!images)
        return;

    AnnotationWriter writer(report, options.overwrite);
    for (int i = 0; i < images->size(); ++i) {
        const QString& image = images->at(i);
        const QString labelPath = yoloLabelPath(image);
        QString error;
        const AnnotationBuilder builder = QFileInfo::exists(labelPath)
            ? yoloLabelObjects(labelPath, yolo->data, keypoints.names, &error)
            : AnnotationBuilder();
        if (error.isEmpty()) {
            writer.write(image, builder);
        } else {
            ++report.failed;
            report.messages << QString("%1: %2").arg(labelPath, error);
        }
        if (progress && !progress(i + 1, images->size()))
            return;
    }
    writeMeta(report, yolo->root, yoloMeta(yolo->data, keypoints), options.overwrite);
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

// The COCO files that can be read; the others are counted as failed.
std::vector<std::pair<QString, CocoFile>> readCocoFiles(const QStringList& files, DatasetImportReport& report)
{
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
    return parsed;
}

// The categories of a COCO file not yet in meta, with their keypoint names
// and the skeleton's connections that name keypoints.
void addCocoCategories(const CocoFile& file, DetectorMeta& meta)
{
    for (const auto& [id, category] : file.categories) {
        const bool known = std::any_of(meta.Classes.begin(), meta.Classes.end(),
            [&category = category](const ClassDefinition& definition) { return definition.Name == category.name; });
        if (known)
            continue;
        ClassDefinition definition;
        definition.Name = category.name;
        definition.Keypoints.Names = category.keypointNames;
        const auto names = static_cast<int>(category.keypointNames.size());
        for (const auto& [a, b] : category.skeleton) {
            if (a >= 1 && b >= 1 && a <= names && b <= names)
                definition.Keypoints.Connections.emplace_back(
                    category.keypointNames[a - 1], category.keypointNames[b - 1]);
        }
        meta.Classes.push_back(std::move(definition));
    }
}

// One COCO object in relative coordinates of an image of w x h pixels.
void addCocoObject(
    const CocoObject& object, const CocoCategory& category, double w, double h, AnnotationBuilder& builder)
{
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
            contour.push_back({ static_cast<float>(polygon[k] / w), static_cast<float>(polygon[k + 1] / h) });
        if (contour.size() >= 3)
            contours.push_back(std::move(contour));
    }
    const BoundingBox box { static_cast<float>((object.bbox[0] + object.bbox[2] * 0.5) / w),
        static_cast<float>((object.bbox[1] + object.bbox[3] * 0.5) / h), static_cast<float>(object.bbox[2] / w),
        static_cast<float>(object.bbox[3] / h) };
    builder.add(box, std::move(entry), contours);
    builder.countObject();
}

// Why an image of a COCO file cannot be imported; empty when it can.
QString cocoImageProblem(const QString& cocoPath, const QString& imageRoot, const QString& relative)
{
    const QString cleaned = QDir::cleanPath(relative);
    // file_name comes from the file: it may only name images below the root.
    if (QDir::isAbsolutePath(relative) || cleaned == QLatin1String("..") || cleaned.startsWith("../"))
        return QString("%1: the image \"%2\" lies outside the image folder %3; left out.")
            .arg(cocoPath, relative, imageRoot);
    if (!QFileInfo(imageRoot + "/" + cleaned).isFile())
        return QString("%1: the image %2 does not exist.").arg(cocoPath, imageRoot + "/" + cleaned);
    return {};
}

// Writes the annotations of one image of a COCO file, or says why it cannot;
// the number of its objects whose run-length masks were left out.
int importCocoImage(const CocoImageEntry& image, const CocoFile& file, const QString& cocoPath,
    const QString& imageRoot, AnnotationWriter& writer, DatasetImportReport& report)
{
    const QString relative = QString::fromStdString(image.fileName);
    const QString problem = cocoImageProblem(cocoPath, imageRoot, relative);
    if (!problem.isEmpty()) {
        ++report.failed;
        report.messages << problem;
        return 0;
    }
    AnnotationBuilder builder;
    int masksLeftOut = 0;
    for (const CocoObject& object : image.objects) {
        addCocoObject(object, file.categories.at(object.categoryId), image.width, image.height, builder);
        masksLeftOut += object.maskNotPolygon ? 1 : 0;
    }
    writer.write(imageRoot + "/" + QDir::cleanPath(relative), builder);
    return masksLeftOut;
}

void importCoco(const DatasetImportOptions& options, const DatasetProgress& progress, DatasetImportReport& report)
{
    const QStringList files = cocoFiles(options.source);
    if (files.isEmpty()) {
        report.error = QString("%1 holds no COCO annotation file (*.json).").arg(options.source);
        return;
    }
    const std::vector<std::pair<QString, CocoFile>> parsed = readCocoFiles(files, report);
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
        addCocoCategories(file, meta);
        for (const CocoImageEntry& image : file.images) {
            ++done;
            masksLeftOut += importCocoImage(image, file, path, imageRoot, writer, report);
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
