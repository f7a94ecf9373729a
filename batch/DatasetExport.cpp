#include "batch/DatasetExport.h"

#include "annotation/AnnotationFile.h"
#include "annotation/ImageCodecs.h"
#include "annotation/ImageFiles.h"
#include "annotation/MetaFile.h"
#include "batch/BatchImages.h"
#include "batch/CocoDataset.h"
#include "batch/DatasetClasses.h"
#include "batch/YoloDataset.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QSet>
#include <QTemporaryDir>

#include <optional>

namespace {

struct ExportItem {
    QString imagePath;
    QString relativePath;
    QString split;
    int width = 0;
    int height = 0;
    AnnotationList annotations;
};

// The size of the image as the editor shows it. The header is enough for
// most files; OpenCV decodes the rest. An orientation tag that turns the
// image by a quarter swaps width and height, as the decoders do on loading.
std::optional<QSize> imageSize(const QString& path)
{
    QImageReader reader(path);
    QSize size = reader.size();
    if (size.isValid() && size.width() > 0 && size.height() > 0) {
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            size.transpose();
        return size;
    }
    // A file that does not decode is reported by the caller.
    const Vantor::ImageCodecResult read = Vantor::readImage(QFile::encodeName(path).toStdString(), cv::IMREAD_COLOR);
    if (!read.image.empty())
        return QSize(read.image.cols, read.image.rows);
    return std::nullopt;
}

bool writeBytes(const QString& path, const std::string& bytes, QString* error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())
        || !file.flush()) {
        *error = QString("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool placeImage(const ExportItem& item, const QString& target, bool copy, QString* error)
{
    QDir().mkpath(QFileInfo(target).absolutePath());
    const QString source = QFileInfo(item.imagePath).absoluteFilePath();
    const bool done = copy ? QFile::copy(source, target) : QFile::link(source, target);
    if (!done)
        *error = QString("Cannot %1 %2 to %3.").arg(copy ? "copy" : "link", source, target);
    return done;
}

// Whether path is a folder we may replace: empty, or holding our meta file.
bool replaceable(const QString& path)
{
    const QDir dir(path);
    return dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
        || QFileInfo(dir.filePath(datasetMetaFileName())).isFile();
}

QString withoutSuffix(const QString& relativePath)
{
    const QFileInfo info(relativePath);
    const QString folder = info.path();
    const QString stem = info.completeBaseName();
    return folder == QLatin1String(".") ? stem : folder + "/" + stem;
}

// Moves the finished folder to target, replacing a dataset written before.
bool moveIntoPlace(const QString& finished, const QString& target, QString* error)
{
    const QFileInfo info(target);
    if (!info.exists()) {
        if (QDir().rename(finished, target))
            return true;
        *error = QString("Cannot move the dataset into %1.").arg(target);
        return false;
    }
    if (!info.isDir() || !replaceable(target)) {
        *error = QString("%1 exists and is not a dataset written by lumitag export (it has no %2); choose a new or "
                         "empty folder.")
                     .arg(target, datasetMetaFileName());
        return false;
    }
    const QString old = finished + ".old";
    if (!QDir().rename(target, old)) {
        *error = QString("Cannot replace %1.").arg(target);
        return false;
    }
    if (!QDir().rename(finished, target)) {
        QDir().rename(old, target);
        *error = QString("Cannot move the dataset into %1.").arg(target);
        return false;
    }
    QDir(old).removeRecursively();
    return true;
}

} // namespace

DatasetExportReport exportDataset(const DatasetExportOptions& options, const DatasetProgress& progress)
{
    DatasetExportReport report;
    const BatchImageList list = collectBatchImages(options.paths, options.recursive);
    if (!list.error.isEmpty()) {
        report.error = list.error;
        return report;
    }
    for (const QString& path : list.notImages)
        report.notes << QString("%1 is not an image file (png, bmp, tif, tiff, jpg, jpeg, webp); left out.").arg(path);
    for (const BatchDuplicate& duplicate : list.duplicates)
        report.notes << QString("%1: left out: the same image as %2.").arg(duplicate.path, duplicate.sameAs);

    std::optional<DetectorMeta> meta;
    if (!options.metaPath.isEmpty()) {
        try {
            meta = readMetaFile(options.metaPath);
        } catch (const nlohmann::json::exception& e) {
            report.error = QString("Cannot read the meta file %1: %2").arg(options.metaPath, e.what());
            return report;
        }
    }

    // An output folder inside a source folder would hold copies of the images
    // by the next export: the dataset's own images are never sources.
    const QString target = QFileInfo(options.outDir).absoluteFilePath();
    const QString targetPrefix = QDir::cleanPath(target) + "/";
    BatchImageList sources;
    for (int i = 0; i < list.images.size(); ++i) {
        if (QDir::cleanPath(QFileInfo(list.images[i]).absoluteFilePath()).startsWith(targetPrefix))
            continue;
        sources.images << list.images[i];
        sources.relativePaths << list.relativePaths[i];
    }
    if (sources.images.size() < list.images.size())
        report.notes << QString("%1 image(s) inside the output folder %2 left out.")
                            .arg(list.images.size() - sources.images.size())
                            .arg(target);

    const int total = sources.images.size() * 2;
    int step = 0;
    auto advance = [&]() {
        ++step;
        if (progress && !progress(step, total)) {
            report.cancelled = true;
            report.error = "Export cancelled; nothing was written.";
            return false;
        }
        return true;
    };

    // Read everything first, so that a broken file stops the export before
    // anything is written.
    std::vector<ExportItem> items;
    UsedNames used;
    QHash<QString, QString> annotationOwner; // annotation file -> first image using it
    QSet<QString> outputNames;
    for (int i = 0; i < sources.images.size(); ++i) {
        ExportItem item;
        item.imagePath = sources.images[i];
        item.relativePath = sources.relativePaths[i];
        const QString annotationPath = annotationFilePath(item.imagePath);
        const bool annotated = QFileInfo(annotationPath).isFile();
        if (!annotated && !options.includeEmpty) {
            ++report.withoutAnnotations;
            if (!advance())
                return report;
            continue;
        }
        if (annotated) {
            AnnotationFileRead read = readAnnotationFile(annotationPath);
            if (!read.ok) {
                report.errors << QString("%1: cannot read the annotation file: %2")
                                     .arg(annotationPath, QString::fromStdString(read.error));
                if (!advance())
                    return report;
                continue;
            }
            item.annotations = std::move(read.annotations);
            const auto owner = annotationOwner.constFind(annotationPath);
            if (owner == annotationOwner.constEnd())
                annotationOwner.insert(annotationPath, item.imagePath);
            else
                report.notes << QString("%1 and %2 share the annotation file %3; both are exported with it.")
                                    .arg(*owner, item.imagePath, annotationPath);
        }
        const std::optional<QSize> size = imageSize(item.imagePath);
        if (!size) {
            report.errors << QString("%1: the image cannot be decoded, and its size is needed.").arg(item.imagePath);
            if (!advance())
                return report;
            continue;
        }
        item.width = size->width();
        item.height = size->height();
        item.split = splitOf(options.split, item.relativePath);
        const QString outputName = withoutSuffix(item.relativePath);
        if (outputNames.contains(outputName)) {
            report.errors << QString("%1: another image already takes the name %2 in the dataset.")
                                 .arg(item.imagePath, item.relativePath);
        } else {
            outputNames.insert(outputName);
            collectUsedNames(item.annotations, options.minConfidence, used);
            items.push_back(std::move(item));
        }
        if (!advance())
            return report;
    }
    if (!report.errors.isEmpty()) {
        report.error = QString("%1 file(s) could not be used; nothing was written.").arg(report.errors.size());
        return report;
    }
    if (items.empty()) {
        report.error = "No annotated images found; nothing was written (--include-empty exports images without "
                       "annotation files too).";
        return report;
    }

    QStringList added;
    const DatasetClasses classes = datasetClasses(meta, used, &added);
    for (const QString& name : added)
        report.notes
            << QString("The class \"%1\" is not in the meta file; it gets an id after the meta's classes.").arg(name);
    for (std::size_t c = 0; c < classes.names.size(); ++c)
        report.classIds << QString("%1 %2").arg(c).arg(QString::fromStdString(classes.names[c]));
    if (options.task == DatasetTask::Pose && classes.keypointNames.empty()) {
        report.error = "A pose dataset needs keypoint names: neither the meta file nor the annotations have any.";
        return report;
    }

    const QString parent = QFileInfo(target).absolutePath();
    if (QFileInfo(target).exists() && !(QFileInfo(target).isDir() && replaceable(target))) {
        report.error = QString("%1 exists and is not a dataset written by lumitag export (it has no %2); choose a new "
                               "or empty folder.")
                           .arg(target, datasetMetaFileName());
        return report;
    }
    if (!QDir().mkpath(parent)) {
        report.error = QString("Cannot create the folder %1.").arg(parent);
        return report;
    }
    QTemporaryDir temporary(parent + "/." + QFileInfo(target).fileName() + ".partial-XXXXXX");
    if (!temporary.isValid()) {
        report.error = QString("Cannot write in %1: %2").arg(parent, temporary.errorString());
        return report;
    }
    const QString root = temporary.path();

    QString error;
    const QStringList splits = options.split.names();
    std::map<QString, std::vector<CocoImage>> cocoSplits;
    for (const QString& split : splits) {
        QDir().mkpath(root + "/images/" + split);
        if (options.format == DatasetFormat::Yolo)
            QDir().mkpath(root + "/labels/" + split);
        else
            cocoSplits[split];
    }
    for (ExportItem& item : items) {
        const std::vector<DatasetObject> objects = datasetObjects(item.annotations, classes, options.minConfidence);
        report.objects += static_cast<int>(objects.size());
        ++report.imagesPerSplit[item.split];
        const QString imageTarget = root + "/images/" + item.split + "/" + item.relativePath;
        if (!placeImage(item, imageTarget, options.copyImages, &error)) {
            report.error = error;
            return report;
        }
        if (options.format == DatasetFormat::Yolo) {
            const QString label = root + "/labels/" + item.split + "/" + withoutSuffix(item.relativePath) + ".txt";
            if (!writeBytes(label, yoloLabelText(objects, options.task), &error)) {
                report.error = error;
                return report;
            }
        } else {
            cocoSplits[item.split].push_back(
                { item.relativePath.toStdString(), item.width, item.height, std::move(objects) });
        }
        item.annotations = AnnotationList(); // the objects hold what is still needed
        if (!advance())
            return report;
    }
    report.images = static_cast<int>(items.size());

    if (options.format == DatasetFormat::Yolo) {
        if (!writeBytes(root + "/data.yaml", yoloDataYaml(target, splits, classes, options.task), &error)) {
            report.error = error;
            return report;
        }
    } else {
        const QString prefix = options.task == DatasetTask::Pose ? "person_keypoints_" : "instances_";
        for (const auto& [split, images] : cocoSplits) {
            if (!writeBytes(root + "/annotations/" + prefix + split + ".json",
                    cocoFileText(images, classes, options.task), &error)) {
                report.error = error;
                return report;
            }
        }
    }
    if (!writeBytes(root + "/" + datasetMetaFileName(), metaFileText(classes.toMeta()), &error)) {
        report.error = error;
        return report;
    }
    QFile::setPermissions(
        root, QFile::permissions(root) | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    if (!moveIntoPlace(root, target, &error)) {
        report.error = error;
        return report;
    }
    temporary.setAutoRemove(false);
    report.ok = true;
    return report;
}
