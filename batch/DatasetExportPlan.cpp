#include "batch/DatasetExportPlan.h"

#include "annotation/AnnotationFile.h"
#include "annotation/ImageFiles.h"
#include "annotation/ImageHeader.h"
#include "annotation/ImageStream.h"
#include "annotation/MetaFile.h"
#include "annotation/PrintablePath.h"
#include "annotation/ReviewLog.h"

#include <nlohmann/json.hpp>

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

QString withoutSuffix(const QString& relativePath)
{
    const QFileInfo info(relativePath);
    const QString folder = info.path();
    const QString stem = info.completeBaseName();
    return folder == QLatin1String(".") ? stem : folder + "/" + stem;
}

// An image read in the plan, before the classes are known.
struct ReadImage {
    ExportItem item;
    AnnotationList annotations;
};

// Everything the first pass over the images found.
struct ReadImages {
    std::vector<ReadImage> images;
    UsedNames used;
};

// Reads the annotation file of one image, decodes the image and takes its
// size; the message says why it cannot be used.
Result<ReadImage> readImage(const QString& imagePath, const QString& annotationPath, bool annotated)
{
    ReadImage read;
    read.item.imagePath = imagePath;
    if (annotated) {
        AnnotationFileRead file = readAnnotationFile(annotationPath);
        if (!file.ok)
            return Result<ReadImage>::failure(
                QString("%1: cannot read the annotation file: %2")
                    .arg(printablePath(annotationPath), QString::fromStdString(file.error)));
        read.annotations = std::move(file.annotations);
    }
    // The whole image is decoded, not only its header: a file whose pixels do
    // not decode would give trainers a broken sample. The decoder turns the
    // image by its orientation tag, so the size is the one the editor shows.
    const Vantor::ImageLoad load = Vantor::loadImageFile(imagePath, pixelBudget(storedMaxImageMegapixels()));
    if (load.image.empty())
        return Result<ReadImage>::failure(
            QString("%1: the image cannot be decoded: %2").arg(printablePath(imagePath), load.error));
    read.item.width = load.image.cols;
    read.item.height = load.image.rows;
    return Result<ReadImage>(std::move(read));
}

// Whether the image is left out before it is read: it has no annotation file
// (and empty images are not exported), or only reviewed images are exported
// and it is not one. Counted in report.
bool leftOutUnread(const DatasetExportOptions& options, const QString& annotationPath, bool annotated,
    ReviewLogs& reviews, DatasetExportReport& report)
{
    if (!annotated && (!options.includeEmpty || options.reviewedOnly)) {
        ++report.withoutAnnotations;
        return true;
    }
    if (!options.reviewedOnly)
        return false;
    const Result<ReviewState> state = reviews.stateOf(annotationPath);
    if (!state) {
        report.errors << state.error();
        return false;
    }
    if (state.value() != ReviewState::Reviewed) {
        ++report.notReviewed;
        return true;
    }
    return false;
}

// Remembers the first image of an annotation file; a second one is noted.
void noteAnnotationOwner(QHash<QString, QString>& annotationOwner, const QString& annotationPath, const QString& image,
    DatasetExportReport& report)
{
    const auto owner = annotationOwner.constFind(annotationPath);
    if (owner == annotationOwner.constEnd())
        annotationOwner.insert(annotationPath, image);
    else
        report.notes << QString("%1 and %2 share the annotation file %3; both are exported with it.")
                            .arg(printablePath(*owner), printablePath(image), printablePath(annotationPath));
}

// The first pass: annotation files and images, in order. Files that cannot
// be used go to report.errors.
std::optional<ReadImages> readImages(const DatasetExportOptions& options, const QStringList& images,
    const QStringList& relativePaths, ExportSteps& steps, DatasetExportReport& report)
{
    ReadImages read;
    QHash<QString, QString> annotationOwner; // annotation file -> first image using it
    ReviewLogs reviews;
    QSet<QString> outputNames;
    for (int i = 0; i < images.size(); ++i) {
        const QString annotationPath = annotationFilePath(images[i]);
        const bool annotated = QFileInfo(annotationPath).isFile();
        if (!leftOutUnread(options, annotationPath, annotated, reviews, report)) {
            Result<ReadImage> image = readImage(images[i], annotationPath, annotated);
            if (!image) {
                report.errors << image.error();
            } else if (const QString outputName = withoutSuffix(relativePaths[i]); outputNames.contains(outputName)) {
                report.errors << QString("%1: another image already takes the name %2 in the dataset.")
                                     .arg(printablePath(images[i]), printablePath(relativePaths[i]));
            } else {
                outputNames.insert(outputName);
                if (annotated)
                    noteAnnotationOwner(annotationOwner, annotationPath, images[i], report);
                ReadImage taken = std::move(image).value();
                taken.item.relativePath = relativePaths[i];
                taken.item.split = splitOf(options.split, relativePaths[i]);
                collectUsedNames(taken.annotations, options.minConfidence, read.used);
                read.images.push_back(std::move(taken));
            }
        }
        if (!steps.advance())
            return std::nullopt;
    }
    return std::optional<ReadImages>(std::move(read));
}

// Whether the meta's classes have the ids the meta gives them.
bool sameOrder(const DetectorMeta& meta, const DatasetClasses& classes)
{
    std::vector<std::string> order;
    for (const ClassDefinition& definition : meta.Classes) {
        if (std::find(order.begin(), order.end(), definition.Name) == order.end())
            order.push_back(definition.Name);
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (classes.idOf(order[i]) != static_cast<int>(i))
            return false;
    }
    return true;
}

// The class ids, and the notes on where they and the keypoints came from.
DatasetClasses chooseClasses(const DatasetExportOptions& options, const ClassSources& sources, const UsedNames& used,
    DatasetExportReport& report)
{
    QStringList added;
    KeypointOrigin origin = KeypointOrigin::None;
    DatasetClasses classes = datasetClasses(sources, used, &added, &origin);
    const QString known = sources.earlier ? QString("the earlier export's classes") : QString("the meta file");
    for (const QString& name : added)
        report.notes << QString("The class \"%1\" is not in %2; it gets the next free id.").arg(name, known);
    if (sources.earlier && sources.meta && !sameOrder(*sources.meta, classes))
        report.notes << "Class ids follow the earlier export in the output folder, not the meta file's class order, "
                        "so that they do not shift; export into a new folder for the meta file's order.";
    for (std::size_t c = 0; c < classes.names.size(); ++c)
        report.classIds << QString("%1 %2").arg(c).arg(QString::fromStdString(classes.names[c]));
    if (options.task == DatasetTask::Pose && origin == KeypointOrigin::Sorted)
        report.notes << "The keypoint names are not the COCO keypoints and no meta file names them all; they are "
                        "in name order without a skeleton. Give a meta file (--meta) that sets their order.";
    return classes;
}

// The objects of one image; false when the image is left out because the
// confidence floor or the missing outlines took every object it had.
bool takeObjects(
    const DatasetExportOptions& options, const DatasetClasses& classes, ReadImage& read, DatasetExportReport& report)
{
    int entries = 0;
    int kept = 0;
    for (const Annotation& annotation : read.annotations) {
        for (const ClassEntry& entry : annotation.classes) {
            ++entries;
            kept += passesConfidenceFloor(entry, options.minConfidence) ? 1 : 0;
        }
    }
    report.belowConfidence += entries - kept;
    // A frame of a sequence stays, with no object, where the floor took them all.
    if (entries > 0 && kept == 0 && options.format != DatasetFormat::Mot) {
        ++report.imagesBelowConfidence;
        return false;
    }
    std::vector<DatasetObject> objects = datasetObjects(read.annotations, classes, options.minConfidence);
    read.annotations = AnnotationList(); // the objects hold what is still needed
    if (options.task == DatasetTask::Segment) {
        const auto outlined = std::stable_partition(
            objects.begin(), objects.end(), [](const DatasetObject& object) { return !object.contours.empty(); });
        const int without = static_cast<int>(objects.end() - outlined);
        if (without > 0) {
            objects.erase(outlined, objects.end());
            report.withoutOutline += without;
            report.notes << QString("%1: %2 object(s) without an outline left out of the segment dataset%3.")
                                .arg(printablePath(read.item.imagePath))
                                .arg(without)
                                .arg(objects.empty() ? "; the image is left out too" : "");
            if (objects.empty()) {
                ++report.imagesWithoutOutline;
                return false;
            }
        }
    }
    read.item.objects = std::move(objects);
    return true;
}

} // namespace

bool ExportSteps::advance()
{
    ++done_;
    if (progress_ && !progress_(done_, total_)) {
        report_.cancelled = true;
        report_.error = "Export cancelled; nothing was written.";
        return false;
    }
    return true;
}

Result<std::optional<DetectorMeta>> readExportMeta(const QString& path)
{
    if (path.isEmpty())
        return std::optional<DetectorMeta>();
    try {
        return std::optional<DetectorMeta>(readMetaFile(path));
    } catch (const MetaFileOpenError& e) {
        return Result<std::optional<DetectorMeta>>::failure(QString::fromStdString(e.what()));
    } catch (const nlohmann::json::exception& e) {
        return Result<std::optional<DetectorMeta>>::failure(
            QString("Cannot read the meta file %1: %2").arg(printablePath(path), QString::fromUtf8(e.what())));
    }
}

Result<ExportPlan> planExport(const DatasetExportOptions& options, const QStringList& images,
    const QStringList& relativePaths, ClassSources sources, ExportSteps& steps, DatasetExportReport& report)
{
    std::optional<ReadImages> read = readImages(options, images, relativePaths, steps, report);
    if (!read)
        return Result<ExportPlan>::failure(report.error);
    if (!report.errors.isEmpty())
        return Result<ExportPlan>::failure(
            QString("%1 file(s) could not be used; nothing was written.").arg(report.errors.size()));
    if (read->images.empty())
        return Result<ExportPlan>::failure("No annotated images found; nothing was written (--include-empty exports "
                                           "images without annotation files too).");

    ExportPlan plan;
    if (options.task == DatasetTask::Pose && !sources.meta && !sources.earlier) {
        for (const QString& path : options.keypointMetaPaths) {
            const Result<std::optional<DetectorMeta>> meta = readExportMeta(path);
            if (meta && meta.value())
                sources.keypointMetas.push_back(*meta.value());
        }
    }
    plan.classes = chooseClasses(options, sources, read->used, report);
    if (options.task == DatasetTask::Pose && plan.classes.keypointNames.empty())
        return Result<ExportPlan>::failure(
            "A pose dataset needs keypoint names: neither the meta file nor the annotations have any.");
    for (ReadImage& image : read->images) {
        if (takeObjects(options, plan.classes, image, report))
            plan.items.push_back(std::move(image.item));
    }
    if (report.imagesBelowConfidence > 0)
        report.notes << QString("%1 image(s) left out: every object in them is scored below --min-confidence %2, so "
                                "they are not exported as images without objects.")
                            .arg(report.imagesBelowConfidence)
                            .arg(options.minConfidence);
    if (plan.items.empty())
        return Result<ExportPlan>::failure("Every image was left out (see above); nothing was written.");
    return Result<ExportPlan>(std::move(plan));
}
