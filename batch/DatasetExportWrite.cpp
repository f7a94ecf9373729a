#include "batch/DatasetExportWrite.h"

#include "annotation/MetaFile.h"
#include "annotation/PrintablePath.h"
#include "batch/CocoDataset.h"
#include "batch/DatasetManifest.h"
#include "batch/YoloDataset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>

namespace {

// Writes a new file of the staging folder. The staging folder is flushed to
// the disk as a whole before it is moved into place.
Result<bool> writeBytes(const QString& path, const std::string& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())
        || !file.flush())
        return Result<bool>::failure(QString("Cannot write %1: %2").arg(printablePath(path), file.errorString()));
    return true;
}

Result<bool> placeImage(const ExportItem& item, const QString& target, bool copy)
{
    QDir().mkpath(QFileInfo(target).absolutePath());
    const QString source = QFileInfo(item.imagePath).absoluteFilePath();
    if (copy ? QFile::copy(source, target) : QFile::link(source, target))
        return true;
    return Result<bool>::failure(
        QString("Cannot %1 %2 to %3.").arg(copy ? "copy" : "link", printablePath(source), printablePath(target)));
}

QString withoutSuffix(const QString& relativePath)
{
    const QFileInfo info(relativePath);
    const QString folder = info.path();
    const QString stem = info.completeBaseName();
    return folder == QLatin1String(".") ? stem : folder + "/" + stem;
}

// The files that describe the whole dataset: data.yaml or the COCO files, and
// the dataset's meta file.
Result<bool> writeDescription(const DatasetExportOptions& options, const DatasetClasses& classes,
    const std::map<QString, std::vector<CocoImage>>& cocoSplits, const QString& root)
{
    if (options.format == DatasetFormat::Yolo) {
        Result<bool> yaml = writeBytes(root + "/data.yaml", yoloDataYaml(options.split.names(), classes, options.task));
        if (!yaml)
            return yaml;
    } else {
        const QString prefix = options.task == DatasetTask::Pose ? "person_keypoints_" : "instances_";
        for (const auto& [split, images] : cocoSplits) {
            Result<bool> coco = writeBytes(
                root + "/annotations/" + prefix + split + ".json", cocoFileText(images, classes, options.task));
            if (!coco)
                return coco;
        }
    }
    return writeBytes(root + "/" + datasetMetaFileName(), metaFileText(classes.toMeta()));
}

} // namespace

Result<int> writeDataset(const DatasetExportOptions& options, ExportPlan& plan, const QString& root, ExportSteps& steps,
    DatasetExportReport& report)
{
    const QStringList splits = options.split.names();
    std::map<QString, std::vector<CocoImage>> cocoSplits;
    for (const QString& split : splits) {
        QDir().mkpath(root + "/images/" + split);
        report.imagesPerSplit[split] = 0;
        if (options.format == DatasetFormat::Yolo)
            QDir().mkpath(root + "/labels/" + split);
        else
            cocoSplits[split];
    }
    for (ExportItem& item : plan.items) {
        report.objects += static_cast<int>(item.objects.size());
        ++report.imagesPerSplit[item.split];
        const Result<bool> placed
            = placeImage(item, root + "/images/" + item.split + "/" + item.relativePath, options.copyImages);
        if (!placed)
            return Result<int>::failure(placed.error());
        if (options.format == DatasetFormat::Yolo) {
            const QString label = root + "/labels/" + item.split + "/" + withoutSuffix(item.relativePath) + ".txt";
            const Result<bool> written = writeBytes(label, yoloLabelText(item.objects, options.task));
            if (!written)
                return Result<int>::failure(written.error());
        } else {
            cocoSplits[item.split].push_back(
                { item.relativePath.toStdString(), item.width, item.height, std::move(item.objects) });
        }
        item.objects.clear();
        if (!steps.advance())
            return Result<int>::failure(report.error);
    }
    for (const QString& split : splits) {
        if (report.imagesPerSplit.value(split) != 0)
            continue;
        report.emptySplits << split;
        report.notes << QString("The %1 split has no images (%2 image(s) at %3/%4/%5); trainers that need it stop "
                                "or skip it. Export more images or choose another split.")
                            .arg(split)
                            .arg(plan.items.size())
                            .arg(options.split.train)
                            .arg(options.split.val)
                            .arg(options.split.test);
    }
    const Result<bool> described = writeDescription(options, plan.classes, cocoSplits, root);
    if (!described)
        return Result<int>::failure(described.error());
    const Result<DatasetManifest> written = scanDatasetFolder(root);
    if (!written)
        return Result<int>::failure(written.error());
    const Result<bool> manifest
        = writeBytes(root + "/" + datasetManifestFileName(), datasetManifestText(written.value()));
    if (!manifest)
        return Result<int>::failure(manifest.error());
    return static_cast<int>(plan.items.size());
}
