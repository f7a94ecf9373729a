/*
 * Writes a planned dataset into the staging folder as a MOT sequence, as YOLO images and labels
 * per split, or as COCO images and annotation files per split. writeDataset places every image by
 * copy or link, writes each label file or collects each image's COCO record, and advances the
 * progress steps once per image. finishDataset then writes the dataset-wide files and the meta
 * file, scans the folder, and writes the manifest last. The manifest has to come last because it
 * lists what the scan found. Each item's objects are cleared once they are written, and the counts
 * and notes go into the report.
 */
#include "batch/DatasetExportWrite.h"

#include "annotation/ImageStream.h"
#include "annotation/MetaFile.h"
#include "annotation/PrintablePath.h"
#include "batch/CocoDataset.h"
#include "batch/DatasetManifest.h"
#include "batch/MotDataset.h"
#include "batch/YoloDataset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <map>
#include <set>

namespace {

// Writes a new file of the staging folder. The staging folder is flushed to
// the disk as a whole before it is moved into place.
Result<bool> writeBytes(const QString& path, const std::string& bytes)
{
    // Labels sit in nested folders that mirror the images' relative paths, so the parent folder is
    // created first. Flushing here only empties Qt's buffer; the disk flush happens in commit.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())
        || !file.flush())
        return Result<bool>::failure(QString("Cannot write %1: %2").arg(printablePath(path), file.errorString()));
    return true;
}

// Both QFile::copy and QFile::link fail when the target already exists; the plan rejects images
// whose names collide once the suffix is dropped.
Result<bool> placeImage(const ExportItem& item, const QString& target, bool copy)
{
    QDir().mkpath(QFileInfo(target).absolutePath());
    // A link needs an absolute source to resolve wherever the dataset is opened from.
    const QString source = QFileInfo(item.imagePath).absoluteFilePath();
    if (copy ? QFile::copy(source, target) : QFile::link(source, target))
        return true;
    return Result<bool>::failure(
        QString("Cannot %1 %2 to %3.").arg(copy ? "copy" : "link", printablePath(source), printablePath(target)));
}

QString withoutSuffix(const QString& relativePath)
{
    // completeBaseName drops only the last suffix: "a/b.tar.jpg" gives "a/b.tar", and "x.jpg"
    // gives folder "." and so "x".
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
    if (options.format == DatasetFormat::Mot) {
        // gt/gt.txt and seqinfo.ini are written with the frames.
    } else if (options.format == DatasetFormat::Yolo) {
        Result<bool> yaml = writeBytes(root + "/data.yaml", yoloDataYaml(options.split.names(), classes, options.task));
        if (!yaml)
            return yaml;
    } else {
        // Splits "train" and "val" with a pose task give "annotations/person_keypoints_train.json"
        // and "annotations/person_keypoints_val.json".
        const QString prefix = options.task == DatasetTask::Pose ? "person_keypoints_" : "instances_";
        // cocoSplits holds every split name, even one with no images, so each split gets its own
        // file.
        for (const auto& [split, images] : cocoSplits) {
            Result<bool> coco = writeBytes(
                root + "/annotations/" + prefix + split + ".json", cocoFileText(images, classes, options.task));
            if (!coco)
                return coco;
        }
    }
    // Every format gets the meta file, which holds the class ids that the next export into this
    // folder keeps.
    return writeBytes(root + "/" + datasetMetaFileName(), metaFileText(classes.toMeta()));
}

// The frame rate seqinfo.ini gives: images do not record the rate of the
// video they came from.
constexpr double kMotFrameRate = 30.0;

// The items in the natural order of their relative paths: the frame order.
void sortByFrame(std::vector<ExportItem>& items)
{
    QStringList names;
    for (const ExportItem& item : items)
        names << item.relativePath;
    // Natural order puts "f2.jpg" before "f10.jpg", where plain string order would not.
    Vantor::naturalSort(names);
    std::map<QString, int> place;
    for (int i = 0; i < names.size(); ++i)
        place.emplace(names[i], i);
    // Every relative path was put into place above, so at() always finds it.
    std::stable_sort(items.begin(), items.end(), [&place](const ExportItem& a, const ExportItem& b) {
        return place.at(a.relativePath) < place.at(b.relativePath);
    });
}

// The files that describe the dataset, then the manifest of everything
// written; the number of images.
Result<int> finishDataset(const DatasetExportOptions& options, const ExportPlan& plan,
    const std::map<QString, std::vector<CocoImage>>& cocoSplits, const QString& root)
{
    const Result<bool> described = writeDescription(options, plan.classes, cocoSplits, root);
    if (!described)
        return Result<int>::failure(described.error());
    // The scan runs after every other file is written and before the manifest exists, so the
    // manifest lists everything except itself.
    const Result<DatasetManifest> written = scanDatasetFolder(root);
    if (!written)
        return Result<int>::failure(written.error());
    const Result<bool> manifest
        = writeBytes(root + "/" + datasetManifestFileName(), datasetManifestText(written.value()));
    if (!manifest)
        return Result<int>::failure(manifest.error());
    // The count of written images is the count of items in the plan.
    return static_cast<int>(plan.items.size());
}

// A MOT sequence: every image is a frame (img1/000001.jpg on), numbered in
// the natural order of the images; gt/gt.txt holds one line per annotation
// with an instance id and frame (annotations without an id are no track and
// are left out, counted in the notes); seqinfo.ini describes the sequence.
Result<bool> writeMotSequence(const DatasetExportOptions& options, ExportPlan& plan, const QString& root,
    ExportSteps& steps, DatasetExportReport& report)
{
    // Frame numbers follow this order, so sorting has to come before any frame is placed.
    sortByFrame(plan.items);
    MotSequenceInfo info;
    info.name = QFileInfo(QDir::cleanPath(options.outDir)).fileName();
    // planExport never returns an empty plan, so front() exists; the first frame sets the suffix,
    // width and height of the whole sequence.
    info.imageSuffix = "." + QFileInfo(plan.items.front().relativePath).suffix().toLower();
    info.length = static_cast<long long>(plan.items.size());
    info.width = plan.items.front().width;
    info.height = plan.items.front().height;
    info.frameRate = kMotFrameRate;
    QDir().mkpath(root + "/" + info.imageFolder);
    std::string groundTruth;
    int withoutId = 0;
    int sharedIds = 0;
    for (std::size_t i = 0; i < plan.items.size(); ++i) {
        ExportItem& item = plan.items[i];
        const long long frame = static_cast<long long>(i) + 1;
        const QString suffix = "." + QFileInfo(item.relativePath).suffix().toLower();
        if (suffix != info.imageSuffix)
            return Result<bool>::failure(QString("%1: a MOT sequence holds frames of one image type (%2), not %3; "
                                                 "convert the images or export them separately.")
                                             .arg(printablePath(item.imagePath), info.imageSuffix, suffix));
        // Frame 12 with suffix ".jpg" gives "000012.jpg".
        const QString name = QString("%1%2").arg(frame, 6, 10, QChar('0')).arg(info.imageSuffix);
        const Result<bool> placed = placeImage(item, root + "/" + info.imageFolder + "/" + name, options.copyImages);
        if (!placed)
            return placed;
        // A sequence has no splits, so every frame is counted under "train".
        ++report.imagesPerSplit["train"];
        // An annotation with several classes is one object of the sequence.
        std::map<int, BoundingBox> written;
        for (const DatasetObject& object : item.objects) {
            if (object.trackId < 0) {
                ++withoutId;
                continue;
            }
            // The first object with each track id in a frame gives the row; later ones are
            // skipped, and they are counted only when their box differs from that first box.
            const auto [at, isNew] = written.emplace(object.trackId, object.box);
            if (!isNew) {
                const BoundingBox& first = at->second;
                sharedIds += first.x_c != object.box.x_c || first.y_c != object.box.y_c
                        || first.width != object.box.width || first.height != object.box.height
                    ? 1
                    : 0;
                continue;
            }
            MotRow row;
            row.frame = frame;
            row.id = object.trackId;
            // Boxes are normalized centres: with x_c 0.5, width 0.2 and an image 1000 pixels wide,
            // left is 400 and width is 200.
            row.left = (static_cast<double>(object.box.x_c) - object.box.width * 0.5) * item.width;
            row.top = (static_cast<double>(object.box.y_c) - object.box.height * 0.5) * item.height;
            row.width = static_cast<double>(object.box.width) * item.width;
            row.height = static_cast<double>(object.box.height) * item.height;
            groundTruth += motRowText(row);
            // report.objects counts the rows written, not the objects in the plan.
            ++report.objects;
        }
        // The frame's rows are already in groundTruth, so its objects are no longer needed.
        item.objects.clear();
        if (!steps.advance())
            return Result<bool>::failure(report.error);
    }
    report.withoutTrackId = withoutId;
    if (withoutId > 0)
        report.notes << QString("%1 object(s) without an instance id left out of gt/gt.txt: MOT ground truth "
                                "holds tracks only (give them ids with I, or with \"Track ids\" on).")
                            .arg(withoutId);
    if (sharedIds > 0)
        report.notes << QString("%1 object(s) share their frame's id with another annotation of that frame; only "
                                "the first of each id is written.")
                            .arg(sharedIds);
    if (plan.classes.names.size() > 1)
        report.notes << QString("MOT ground truth carries no class: the %1 classes are listed in %2, but each line "
                                "of gt/gt.txt is only a track.")
                            .arg(plan.classes.names.size())
                            .arg(datasetMetaFileName());
    report.notes
        << QString("seqinfo.ini gives frameRate=%1: the images do not record the video's rate.").arg(kMotFrameRate);
    // gt.txt is written even when it holds no rows.
    Result<bool> written = writeBytes(root + "/gt/gt.txt", groundTruth);
    if (!written)
        return written;
    return writeBytes(root + "/seqinfo.ini", motSeqinfoText(info));
}

} // namespace

Result<int> writeDataset(const DatasetExportOptions& options, ExportPlan& plan, const QString& root, ExportSteps& steps,
    DatasetExportReport& report)
{
    std::map<QString, std::vector<CocoImage>> cocoSplits;
    // A MOT sequence has no split folders and no COCO files; cocoSplits stays empty for
    // finishDataset.
    if (options.format == DatasetFormat::Mot) {
        const Result<bool> sequence = writeMotSequence(options, plan, root, steps, report);
        if (!sequence)
            return Result<int>::failure(sequence.error());
        return finishDataset(options, plan, cocoSplits, root);
    }
    const QStringList splits = options.split.names();
    for (const QString& split : splits) {
        QDir().mkpath(root + "/images/" + split);
        // Every split is given a count, so a split that gets no image still appears in the report
        // and is found below.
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
            // The objects are moved into the COCO record; the clear below leaves the item's list
            // empty in every branch.
            cocoSplits[item.split].push_back(
                { item.relativePath.toStdString(), item.width, item.height, std::move(item.objects) });
        }
        item.objects.clear();
        if (!steps.advance())
            return Result<int>::failure(report.error);
    }
    for (const QString& split : splits) {
        // value() gives 0 for a missing key too, but every split was set above.
        if (report.imagesPerSplit.value(split) != 0)
            continue;
        report.emptySplits << split;
        // The fractions, such as 0.8/0.2/0, help show why a split got no images from a small set.
        report.notes << QString("The %1 split has no images (%2 image(s) at %3/%4/%5); trainers that need it stop "
                                "or skip it. Export more images or choose another split.")
                            .arg(split)
                            .arg(plan.items.size())
                            .arg(options.split.train)
                            .arg(options.split.val)
                            .arg(options.split.test);
    }
    return finishDataset(options, plan, cocoSplits, root);
}
