/*
 * Turns a YOLO, COCO or MOT dataset into one annotation file per image, plus an optional meta file
 * of its classes. importDataset checks that the source exists and picks the importer for the
 * format. Each importer reads the dataset's description files and collects each image's objects in
 * an AnnotationBuilder. It then hands that builder to a single AnnotationWriter, which also makes
 * sure no two images write the same annotation file. Counts and messages build up in the one
 * DatasetImportReport; a fatal problem sets its error and ends the importer early. Paths taken
 * from the dataset are kept inside its folder by comparing canonical paths. A progress callback
 * that returns false stops the import after the current image, and the meta file is then not
 * written.
 */
#include "batch/DatasetImport.h"

#include "annotation/AnnotationFile.h"
#include "annotation/ImageFiles.h"
#include "annotation/ImageHeader.h"
#include "annotation/MetaFile.h"
#include "annotation/PrintablePath.h"
#include "annotation/RegularFile.h"
#include "batch/BatchImages.h"
#include "batch/CocoDataset.h"
#include "batch/MotDataset.h"
#include "batch/YoloDataset.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <map>
#include <optional>

namespace {

// One image's objects on their way into an annotation list. Objects with the
// same box are one annotation with several classes (that is how export
// writes them). Objects of one source (a label file, a COCO file) with the
// same box and class cannot both be held: the second is merged into the first
// and counted. An object of another source with the same box and class (a
// person of person_keypoints_*.json over the same person of instances_*.json)
// joins it: it adds the keypoints and outline the first lacks.
class AnnotationBuilder {
public:
    // The box key is the exact float tuple, so two boxes that differ only by rounding become
    // separate annotations.
    void add(const BoundingBox& box, ClassEntry entry, const std::vector<Contour>& contours, int source, int id = -1)
    {
        const std::array<float, 4> key { box.x_c, box.y_c, box.width, box.height };
        // emplace returns the index already stored for the box, or stores size(), which is the
        // index the push_back below gives the new annotation.
        const auto [found, isNew] = byBox_.emplace(key, annotations_.size());
        if (isNew) {
            Annotation annotation;
            annotation.rect = box;
            annotations_.push_back(std::move(annotation));
        }
        Annotation& annotation = annotations_[found->second];
        // The id and the outline are filled only while still unset (a negative id, no contours),
        // so the first object that brings them keeps them.
        if (annotation.id < 0)
            annotation.id = id;
        if (annotation.contours.empty())
            annotation.contours = contours;
        // sources_ records which source first brought each class of each annotation; that decides
        // between merging and joining below.
        const auto held = annotation.classes.find(entry.name);
        if (held == annotation.classes.end()) {
            sources_[{ found->second, entry.name }] = source;
            annotation.classes.insert(std::move(entry));
            return;
        }
        // Same box, class and source: for example, two identical rows of one label file. The later
        // object is dropped and only counted.
        if (sources_[{ found->second, entry.name }] == source) {
            ++merged_;
            return;
        }
        // Same box and class from another source: only the later object's keypoints are added to
        // the kept entry, and its other fields are dropped.
        annotation.classes.modify(held, [&entry](ClassEntry& kept) {
            for (const Keypoint& keypoint : entry.keypoints)
                kept.keypoints.insert(keypoint);
        });
    }

    [[nodiscard]] AnnotationList list() const { return AnnotationList::fromUnordered(annotations_); }

    // The objects the list holds: one per class of each annotation.
    [[nodiscard]] int objects() const
    {
        // Counts classes, not boxes: one box with classes "cat" and "pet" counts 2, and merged
        // objects are not counted.
        int count = 0;
        for (const Annotation& annotation : annotations_)
            count += static_cast<int>(annotation.classes.size());
        return count;
    }

    [[nodiscard]] int merged() const { return merged_; }

private:
    // Box key to index in annotations_.
    std::map<std::array<float, 4>, std::size_t> byBox_;
    std::vector<Annotation> annotations_;
    // Key is (annotation index, class name); the value is the source number that first added that
    // class.
    std::map<std::pair<std::size_t, std::string>, int> sources_;
    // Objects dropped as duplicates within one source.
    int merged_ = 0;
};

// Whether path (canonical) is folder (canonical) or lies below it.
bool isWithin(const QString& path, const QString& folder)
{
    // A canonical path is empty when the file or folder does not exist, so a missing path is never
    // inside anything.
    if (path.isEmpty() || folder.isEmpty())
        return false;
    // The added "/" stops "/data/set2" from counting as inside "/data/set".
    return path == folder || path.startsWith(folder.endsWith('/') ? folder : folder + "/");
}

// The canonical path of a folder, empty when it is not one.
QString canonicalFolder(const QString& path)
{
    const QFileInfo info(path);
    // canonicalFilePath resolves symbolic links and "." and "..", which is what makes the isWithin
    // checks hold through links.
    return info.isDir() ? info.canonicalFilePath() : QString();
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

    // source names the file that is cited in the merge message; the annotation path comes from the
    // image.
    void write(const QString& imagePath, const AnnotationBuilder& builder, const QString& source)
    {
        const QString path = annotationFilePath(imagePath);
        // A path is claimed before the existence check, so even an image skipped because its file
        // exists blocks later images that map to the same file.
        if (claimed_.contains(path)) {
            ++report_.skipped;
            report_.messages << QString("%1: skipped: its annotation file %2 is already written for another image.")
                                    .arg(printablePath(imagePath), printablePath(path));
            return;
        }
        claimed_.insert(path);
        // An existing file is kept without a message and counts as skipped.
        if (!overwrite_ && QFileInfo::exists(path)) {
            ++report_.skipped;
            return;
        }
        const FileWriteResult written = writeAnnotationFile(path, builder.list(), true);
        if (!written) {
            ++report_.failed;
            report_.messages << QString("%1: %2").arg(printablePath(imagePath), written.error);
            return;
        }
        // images and objects count only files actually written.
        ++report_.images;
        report_.objects += builder.objects();
        if (builder.merged() > 0) {
            report_.merged += builder.merged();
            report_.messages << QString("%1: %2 object(s) with the same box and class as another object of the image "
                                        "merged into it (an annotation holds each class once).")
                                    .arg(printablePath(source))
                                    .arg(builder.merged());
        }
    }

private:
    DatasetImportReport& report_;
    bool overwrite_;
    QSet<QString> claimed_;
};

void writeMeta(DatasetImportReport& report, const QString& path, const DetectorMeta& meta, bool overwrite)
{
    // An empty path means no meta file was asked for.
    if (path.isEmpty())
        return;
    if (QFileInfo::exists(path) && !overwrite) {
        report.messages << QString("The meta file %1 exists; it is left alone (use --overwrite to replace it).")
                               .arg(printablePath(path));
        return;
    }
    const FileWriteResult written = writeMetaFile(path, meta);
    // metaPath is set only once the write succeeds, so it names a file that was really written.
    if (written)
        report.metaPath = path;
    else
        report.messages << QString("Cannot write the meta file %1: %2").arg(printablePath(path), written.error);
}

std::vector<std::string> keypointNamesOrNumbers(std::vector<std::string> names, int count)
{
    // Pads with numbered names, then cuts to count: {"nose"} with count 3 gives {"nose",
    // "keypoint_1", "keypoint_2"}, and five names with count 2 keep the first two.
    for (int j = static_cast<int>(names.size()); j < count; ++j)
        names.push_back("keypoint_" + std::to_string(j));
    names.resize(static_cast<std::size_t>(count));
    return names;
}

// A YOLO data set as data.yaml describes it.
struct YoloSource {
    QString yamlPath;
    YoloDataDescription data;
    QString bound; // the folder of data.yaml (canonical): nothing outside it is read or written
    QString root; // the folder the split paths are relative to (canonical)
};

// Whether the split folders of data are found relative to folder.
bool holdsSplitFolders(const YoloDataDescription& data, const QString& folder)
{
    // True as soon as any one folder of any split exists relative to folder.
    for (const QStringList& folders : data.splits) {
        for (const QString& split : folders) {
            if (QFileInfo(QDir(folder).absoluteFilePath(split)).isDir())
                return true;
        }
    }
    return false;
}

// The folder the split paths are relative to: path when it lies inside the
// dataset's folder and holds them; the file's own folder when path is absent,
// or when path does not hold them but the file's folder does (a dataset that
// was moved or copied keeps the old path).
std::optional<QString> yoloRoot(const YoloSource& yolo, DatasetImportReport& report)
{
    // Without a path entry the split paths are relative to the folder of data.yaml.
    if (yolo.data.path.isEmpty())
        return yolo.bound;
    // A relative path is resolved against the data.yaml folder; an absolute one stays as written.
    const QString candidate = canonicalFolder(QDir(yolo.bound).absoluteFilePath(yolo.data.path));
    const bool inside = isWithin(candidate, yolo.bound);
    if (inside && holdsSplitFolders(yolo.data, candidate))
        return candidate;
    // Example: path "../old/set" that no longer holds train/ while the data.yaml folder does. The
    // data.yaml folder is used, even when candidate exists outside it.
    if (candidate != yolo.bound && holdsSplitFolders(yolo.data, yolo.bound)) {
        report.messages << QString("%1: path \"%2\" does not hold the image folders; they are taken from the file's "
                                   "own folder %3 (the dataset was moved or copied).")
                               .arg(printablePath(yolo.yamlPath), printablePath(yolo.data.path),
                                   printablePath(yolo.bound));
        return yolo.bound;
    }
    // Only an existing folder outside the bound that the bound cannot stand in for is fatal. A
    // missing path, or an inside folder without the splits, falls through to the return below.
    if (!candidate.isEmpty() && !inside) {
        report.error = QString("%1: path \"%2\" lies outside the dataset's folder %3; import reads and writes only "
                               "inside it.")
                           .arg(printablePath(yolo.yamlPath), printablePath(yolo.data.path), printablePath(yolo.bound));
        return std::nullopt;
    }
    return candidate.isEmpty() ? yolo.bound : candidate;
}

std::optional<YoloSource> readYoloSource(const QString& source, DatasetImportReport& report)
{
    YoloSource yolo;
    // A folder source stands for the data.yaml inside it.
    yolo.yamlPath = QFileInfo(source).isDir() ? source + "/data.yaml" : source;
    const Result<QByteArray> text = readRegularFile(yolo.yamlPath, kMaxDataYamlBytes);
    if (!text) {
        report.error = QString("Cannot read %1: %2.").arg(printablePath(yolo.yamlPath), text.error());
        return std::nullopt;
    }
    Result<YoloDataDescription> data
        = parseYoloDataYaml(std::string_view(text.value().constData(), static_cast<std::size_t>(text.value().size())));
    if (!data) {
        report.error = QString("%1: %2").arg(printablePath(yolo.yamlPath), data.error());
        return std::nullopt;
    }
    yolo.data = std::move(data).value();
    // bound is set only after a successful parse, because yoloRoot needs both the parsed path and
    // the bound.
    yolo.bound = QFileInfo(yolo.yamlPath).canonicalPath();
    const std::optional<QString> root = yoloRoot(yolo, report);
    if (!root)
        return std::nullopt;
    yolo.root = *root;
    return yolo;
}

struct KeypointSchema {
    std::vector<std::string> names;
    std::vector<std::pair<std::string, std::string>> connections;
};

// Keypoint names and connections from the meta file an export of ours puts
// in the dataset's root, when it has one; numbered names for the rest.
KeypointSchema datasetKeypoints(const QString& root, int keypointCount, DatasetImportReport& report)
{
    KeypointSchema schema;
    const QString metaPath = root + "/" + datasetMetaFileName();
    // The meta file is read only when rows carry keypoints. A missing or unreadable file leaves
    // every keypoint with a numbered name.
    if (keypointCount > 0 && QFileInfo::exists(metaPath)) {
        try {
            const DetectorMeta datasetMeta = readMetaFile(metaPath);
            // The first class that names keypoints supplies the names and connections for every
            // class.
            const auto withKeypoints = std::find_if(datasetMeta.Classes.begin(), datasetMeta.Classes.end(),
                [](const ClassDefinition& definition) { return !definition.Keypoints.Names.empty(); });
            if (withKeypoints != datasetMeta.Classes.end()) {
                schema.names = withKeypoints->Keypoints.Names;
                schema.connections = withKeypoints->Keypoints.Connections;
            }
        } catch (const nlohmann::json::exception& e) {
            report.messages << QString("%1 cannot be read (%2); keypoints get numbered names.")
                                   .arg(printablePath(metaPath), e.what());
        } catch (const MetaFileOpenError& e) {
            report.messages << QString("%1 cannot be read (%2); keypoints get numbered names.")
                                   .arg(printablePath(metaPath), e.what());
        }
    }
    // The names always end up exactly keypointCount long, which yoloLabelObjects relies on when it
    // indexes them by keypoint position.
    schema.names = keypointNamesOrNumbers(schema.names, keypointCount);
    return schema;
}

// The labels folder of an image folder: its last "images" part replaced by
// "labels", as for the label files of its images.
QString labelsFolderOf(const QString& imageFolder)
{
    // The invented file name lets yoloLabelPath's images-to-labels rule decide the folder, so
    // folder and label files always agree.
    return QFileInfo(yoloLabelPath(imageFolder + "/image.png")).absolutePath();
}

// The images of the splits data.yaml lists, each folder once, kept inside the
// dataset's folder; empty with the report's error set when it lists none.
std::optional<QStringList> yoloImages(const YoloSource& yolo, DatasetImportReport& report)
{
    QStringList images;
    QSet<QString> folders;
    bool listed = false;
    // Only these three split keys are read, in this fixed order.
    for (const QString& split : { QStringLiteral("train"), QStringLiteral("val"), QStringLiteral("test") }) {
        for (const QString& written : yolo.data.splits.value(split)) {
            listed = true;
            // A relative split path is resolved against root; an absolute one is kept.
            const QString folder = QDir::cleanPath(QDir(yolo.root).absoluteFilePath(written));
            const QString canonical = canonicalFolder(folder);
            // A missing folder counts as failed, but the other splits are still imported.
            if (canonical.isEmpty()) {
                report.messages
                    << QString("%1: the %2 images folder does not exist.").arg(printablePath(folder), split);
                ++report.failed;
                continue;
            }
            if (!isWithin(canonical, yolo.bound)) {
                report.messages << QString("%1: the %2 images folder lies outside the dataset's folder %3; left out.")
                                       .arg(printablePath(folder), split, printablePath(yolo.bound));
                ++report.failed;
                continue;
            }
            // A folder listed twice, even under two splits, is read once and not reported.
            if (folders.contains(canonical))
                continue;
            folders.insert(canonical);
            // The uncanonical folder is used so the labels folder follows the same path the images
            // are found by.
            const QString labels = labelsFolderOf(folder);
            if (!QFileInfo(labels).isDir()) {
                report.messages << QString("%1: the %2 split has no labels folder (%3); its images are left alone.")
                                       .arg(printablePath(folder), split, printablePath(labels));
                // A split without labels is skipped with a message but not counted as failed.
                continue;
            }
            for (const QString& image : collectBatchImages({ folder }, true).images) {
                // A link to a folder elsewhere must not lead the import out of the dataset.
                if (!isWithin(QFileInfo(QFileInfo(image).absolutePath()).canonicalFilePath(), yolo.bound)) {
                    report.messages << QString("%1: reached through a symbolic link to a folder outside the dataset's "
                                               "folder %2; left out.")
                                           .arg(printablePath(image), printablePath(yolo.bound));
                    ++report.failed;
                    continue;
                }
                images << image;
            }
        }
    }
    if (!listed) {
        report.error = QString("%1 lists no image folder (train, val or test).").arg(printablePath(yolo.yamlPath));
        return std::nullopt;
    }
    return images;
}

// The objects of one label file, or why it cannot be read.
Result<AnnotationBuilder> yoloLabelObjects(
    const QString& labelPath, const YoloDataDescription& data, const std::vector<std::string>& keypointNames)
{
    const Result<QByteArray> labels = readRegularFile(labelPath, kMaxLabelFileBytes);
    if (!labels)
        return Result<AnnotationBuilder>::failure(labels.error() + ".");
    const Result<std::vector<YoloRow>> rows
        = parseYoloLabels(std::string_view(labels.value().constData(), static_cast<std::size_t>(labels.value().size())),
            static_cast<int>(data.names.size()), data.keypointCount, data.keypointDims);
    if (!rows)
        return Result<AnnotationBuilder>::failure(rows.error());
    AnnotationBuilder builder;
    for (const YoloRow& row : rows.value()) {
        ClassEntry entry;
        entry.name = data.names[static_cast<std::size_t>(row.classId)];
        entry.conf = 1.0f;
        for (std::size_t j = 0; j < row.keypoints.size(); ++j) {
            // An empty keypoint is left out; each present one gets confidence 1 and the name at
            // its position.
            if (row.keypoints[j])
                entry.keypoints.insert({ keypointNames[j], 1.0f, row.keypoints[j]->x, row.keypoints[j]->y });
        }
        std::vector<Contour> contours;
        if (!row.polygon.empty())
            contours.push_back(row.polygon);
        // Every row of a label file is source 0, so duplicate rows with the same box and class
        // merge.
        builder.add(row.box, std::move(entry), contours, 0);
    }
    return builder;
}

DetectorMeta yoloMeta(const YoloDataDescription& data, const KeypointSchema& keypoints)
{
    DetectorMeta meta;
    for (const std::string& name : data.names) {
        ClassDefinition definition;
        definition.Name = name;
        // Without keypoints in the dataset, classes get no keypoint schema at all.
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
        // exists() follows links, so a dangling link reports false. The isSymLink test sends such
        // a link to the reader, which fails it with a message instead of treating the image as
        // unlabelled. An image with no label file gets an empty builder, so an empty annotation
        // file is written.
        const Result<AnnotationBuilder> builder = QFileInfo::exists(labelPath) || QFileInfo(labelPath).isSymLink()
            ? yoloLabelObjects(labelPath, yolo->data, keypoints.names)
            : Result<AnnotationBuilder>(AnnotationBuilder());
        if (builder) {
            writer.write(image, builder.value(), labelPath);
        } else {
            ++report.failed;
            report.messages << QString("%1: %2").arg(printablePath(labelPath), builder.error());
        }
        // Stopping here returns before the meta file is written.
        if (progress && !progress(i + 1, images->size()))
            return;
    }
    writeMeta(report, options.metaOut, yoloMeta(yolo->data, keypoints), options.overwrite);
}

// The COCO files a source names.
QStringList cocoFiles(const QString& source)
{
    const QFileInfo info(source);
    // A file source is taken as the only COCO file, whatever its extension.
    if (!info.isDir())
        return { source };
    QString folder = source;
    // An annotations subfolder is preferred when present. Files are sorted by name, so each file's
    // source number is the same from run to run.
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
    QString folder = info.absolutePath();
    const QString name = info.completeBaseName();
    // Example: annotations/instances_val2017.json has base name "instances_val2017" and split
    // "val2017". It tries ../images/val2017, then ../val2017, and otherwise takes the folder above
    // annotations.
    const int underscore = name.lastIndexOf('_');
    if (QFileInfo(folder).fileName() == QLatin1String("annotations") && underscore >= 0) {
        const QString split = name.mid(underscore + 1);
        QString above = QFileInfo(folder).absolutePath();
        for (const QString& candidate : { above + "/images/" + split, above + "/" + split }) {
            if (QFileInfo(candidate).isDir())
                return candidate;
        }
        return above;
    }
    // A file outside an annotations folder, or without an underscore, uses its own folder.
    return folder;
}

// The COCO files that can be read; the others are counted as failed.
std::vector<std::pair<QString, CocoFile>> readCocoFiles(const QStringList& files, DatasetImportReport& report)
{
    std::vector<std::pair<QString, CocoFile>> parsed;
    for (const QString& path : files) {
        const Result<QByteArray> text = readRegularFile(path, kMaxCocoFileBytes);
        // A file that cannot be read or parsed is counted and reported; the remaining files are
        // still imported.
        if (!text) {
            ++report.failed;
            report.messages << QString("Cannot read %1: %2.").arg(printablePath(path), text.error());
            continue;
        }
        Result<CocoFile> file
            = parseCocoText(std::string_view(text.value().constData(), static_cast<std::size_t>(text.value().size())));
        if (!file) {
            ++report.failed;
            report.messages << QString("%1: %2").arg(printablePath(path), file.error());
            continue;
        }
        parsed.emplace_back(path, std::move(file).value());
    }
    return parsed;
}

// The categories of a COCO file not yet in meta, with their keypoint names
// and the skeleton's connections that name keypoints.
void addCocoCategories(const CocoFile& file, DetectorMeta& meta)
{
    for (const auto& [id, category] : file.categories) {
        const auto known = std::find_if(meta.Classes.begin(), meta.Classes.end(),
            [&category = category](const ClassDefinition& definition) { return definition.Name == category.name; });
        // instances_* names a category without keypoints, person_keypoints_* the same one with them.
        if (known != meta.Classes.end() && (!known->Keypoints.Names.empty() || category.keypointNames.empty()))
            continue;
        ClassDefinition definition;
        definition.Name = category.name;
        definition.Keypoints.Names = category.keypointNames;
        const auto names = static_cast<int>(category.keypointNames.size());
        for (const auto& [a, b] : category.skeleton) {
            // Skeleton indices are 1-based; pairs outside 1..names are dropped.
            if (a >= 1 && b >= 1 && a <= names && b <= names)
                definition.Keypoints.Connections.emplace_back(
                    category.keypointNames[a - 1], category.keypointNames[b - 1]);
        }
        if (known != meta.Classes.end())
            *known = std::move(definition);
        else
            meta.Classes.push_back(std::move(definition));
    }
}

// One COCO object in relative coordinates of an image of w x h pixels.
void addCocoObject(
    const CocoObject& object, const CocoCategory& category, double w, double h, int source, AnnotationBuilder& builder)
{
    ClassEntry entry;
    entry.name = category.name;
    entry.conf = 1.0f;
    const std::vector<std::string> names
        = keypointNamesOrNumbers(category.keypointNames, static_cast<int>(object.keypoints.size() / 3));
    for (std::size_t j = 0; j * 3 + 2 < object.keypoints.size(); ++j) {
        // Visibility 1 (labelled, hidden) and 2 (visible) are both kept at confidence 1; 0 means
        // not labelled and is dropped.
        if (object.keypoints[j * 3 + 2] > 0)
            entry.keypoints.insert({ names[j], 1.0f, static_cast<float>(object.keypoints[j * 3] / w),
                static_cast<float>(object.keypoints[j * 3 + 1] / h) });
    }
    std::vector<Contour> contours;
    for (const std::vector<double>& polygon : object.polygons) {
        Contour contour;
        // Pixel pairs become relative coordinates; a trailing odd value is ignored, and an outline
        // of fewer than three points is dropped.
        for (std::size_t k = 0; k + 1 < polygon.size(); k += 2)
            contour.push_back({ static_cast<float>(polygon[k] / w), static_cast<float>(polygon[k + 1] / h) });
        if (contour.size() >= 3)
            contours.push_back(std::move(contour));
    }
    // COCO bbox is top-left x, y, width and height in pixels. Example: {10, 20, 40, 60} in a 100 x
    // 200 image gives centre (0.3, 0.25) and size (0.4, 0.3).
    const BoundingBox box { static_cast<float>((object.bbox[0] + object.bbox[2] * 0.5) / w),
        static_cast<float>((object.bbox[1] + object.bbox[3] * 0.5) / h), static_cast<float>(object.bbox[2] / w),
        static_cast<float>(object.bbox[3] / h) };
    // The source is the file's number. The same person from instances_* and person_keypoints_*
    // therefore joins rather than merges, and the track id becomes the annotation id.
    builder.add(box, std::move(entry), contours, source, object.trackId);
}

// The image a COCO file_name names, kept inside the image root; or why not.
Result<QString> cocoImagePath(const QString& cocoPath, const QString& imageRoot, const QString& relative)
{
    // cleanPath resolves inner "..", so "a/../../x" becomes "../x" and is caught below.
    const QString cleaned = QDir::cleanPath(relative);
    const QString outside = QString("%1: the image \"%2\" lies outside the image folder %3; left out.")
                                .arg(printablePath(cocoPath), printablePath(relative), printablePath(imageRoot));
    // file_name comes from the file: it may only name images below the root,
    // also when a folder on the way is a symbolic link.
    if (QDir::isAbsolutePath(relative) || cleaned == QLatin1String("..") || cleaned.startsWith("../"))
        return Result<QString>::failure(outside);
    const QString path = imageRoot + "/" + cleaned;
    if (!QFileInfo(path).isFile())
        return Result<QString>::failure(
            QString("%1: the image %2 does not exist.").arg(printablePath(cocoPath), printablePath(path)));
    // The image's folder is compared canonically with the canonical root. This catches a folder
    // below the root that is a link leading out of it.
    if (!isWithin(QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath(), canonicalFolder(imageRoot)))
        return Result<QString>::failure(outside);
    return path;
}

// The objects of every image of the COCO files, by image, in the order the
// images are first listed: an image listed by several files (instances_* and
// person_keypoints_*) gathers the objects of all of them.
class CocoImages {
public:
    // The returned reference lasts only until the next call that adds an image, because push_back
    // may move the vector's elements.
    AnnotationBuilder& builder(const QString& path, const QString& cocoPath)
    {
        // Keyed by the exact path string, so the same image reached under two different roots gets
        // two entries.
        const auto found = index_.find(path);
        if (found != index_.end())
            return entries_[*found].builder;
        index_.insert(path, static_cast<int>(entries_.size()));
        // The first file to list an image is recorded as its COCO file.
        entries_.push_back({ path, cocoPath, AnnotationBuilder() });
        return entries_.back().builder;
    }

    struct Entry {
        QString image;
        QString cocoPath;
        AnnotationBuilder builder;
    };
    // Public so importCoco can walk the entries in the order they were added.
    std::vector<Entry> entries_;

private:
    QHash<QString, int> index_;
};

// Adds the objects of one parsed COCO file (number f of the files read) to
// the images they belong to; returns how many carried a mask that is not read.
int addCocoFile(const QString& path, const CocoFile& file, int f, const QString& imageRoot, DetectorMeta& meta,
    CocoImages& images, DatasetImportReport& report)
{
    int masksLeftOut = 0;
    // Categories are merged before objects, and also for a file whose images all fail.
    addCocoCategories(file, meta);
    for (const CocoImageEntry& image : file.images) {
        const Result<QString> imagePath = cocoImagePath(path, imageRoot, QString::fromStdString(image.fileName));
        if (!imagePath) {
            ++report.failed;
            report.messages << imagePath.error();
            continue;
        }
        AnnotationBuilder& builder = images.builder(imagePath.value(), path);
        for (const CocoObject& object : image.objects) {
            // Crowd regions are counted in the report and never become objects.
            if (object.crowd) {
                ++report.crowd;
                continue;
            }
            addCocoObject(object, file.categories.at(object.categoryId), image.width, image.height, f, builder);
            // An object with a run-length mask is still added, with its box but no outline.
            masksLeftOut += object.maskNotPolygon ? 1 : 0;
        }
    }
    return masksLeftOut;
}

void importCoco(const DatasetImportOptions& options, const DatasetProgress& progress, DatasetImportReport& report)
{
    const QStringList files = cocoFiles(options.source);
    if (files.isEmpty()) {
        report.error = QString("%1 holds no COCO annotation file (*.json).").arg(printablePath(options.source));
        return;
    }
    const std::vector<std::pair<QString, CocoFile>> parsed = readCocoFiles(files, report);
    if (parsed.empty()) {
        report.error = "No COCO annotation file could be read.";
        return;
    }

    DetectorMeta meta;
    int masksLeftOut = 0;
    CocoImages images;
    // Without a given image root, each file gets its own guessed root. The loop index is the
    // source number that AnnotationBuilder uses to tell files apart.
    for (std::size_t f = 0; f < parsed.size(); ++f) {
        const auto& [path, file] = parsed[f];
        const QString imageRoot
            = options.imageRoot.isEmpty() ? guessImageRoot(path) : QFileInfo(options.imageRoot).absoluteFilePath();
        masksLeftOut += addCocoFile(path, file, static_cast<int>(f), imageRoot, meta, images, report);
    }
    // Writing waits until every file has been read, so an image listed by several files gets one
    // file holding all their objects.
    AnnotationWriter writer(report, options.overwrite);
    const auto total = static_cast<int>(images.entries_.size());
    for (int i = 0; i < total; ++i) {
        const CocoImages::Entry& entry = images.entries_[static_cast<std::size_t>(i)];
        writer.write(entry.image, entry.builder, entry.image);
        if (progress && !progress(i + 1, total))
            return;
    }
    // The mask and crowd totals are reported once, across all files.
    if (masksLeftOut > 0)
        report.messages << QString(
            "%1 object(s) carry their outline as a run-length mask, which is not read; they keep "
            "their box.")
                               .arg(masksLeftOut);
    if (report.crowd > 0)
        report.messages
            << QString("%1 crowd region(s) (iscrowd 1) left out: each marks many objects at once.").arg(report.crowd);
    writeMeta(report, options.metaOut, meta, options.overwrite);
}

// A MOT sequence as its files name it.
struct MotSource {
    // Absolute, but not canonical.
    QString root; // the sequence folder: nothing outside it is read or written
    // Empty when root is not a folder, which makes the frames-folder check below fail.
    QString bound; // root, canonical
    QString groundTruth; // gt/gt.txt
    MotSequenceInfo info;
};

// The sequence folder of a source: the folder itself, or the folder above
// gt/ when the source is its gt.txt (else the file's own folder).
std::optional<MotSource> readMotSource(const QString& source, DatasetImportReport& report)
{
    MotSource mot;
    const QFileInfo given(source);
    if (given.isDir()) {
        mot.root = given.absoluteFilePath();
        mot.groundTruth = mot.root + "/gt/gt.txt";
    } else {
        mot.groundTruth = given.absoluteFilePath();
        const QFileInfo folder(given.absolutePath());
        // Example: /seq/gt/gt.txt gives root /seq, while /seq/labels.txt gives root /seq as well,
        // through its own folder.
        mot.root = folder.fileName() == QLatin1String("gt") ? folder.absolutePath() : folder.absoluteFilePath();
    }
    mot.bound = canonicalFolder(mot.root);
    const QString seqinfo = mot.root + "/seqinfo.ini";
    // seqinfo.ini is optional; without it, info keeps its defaults. A dangling link is passed on
    // so the reader reports it.
    if (QFileInfo::exists(seqinfo) || QFileInfo(seqinfo).isSymLink()) {
        const Result<QByteArray> text = readRegularFile(seqinfo, kMaxSeqinfoBytes);
        if (!text) {
            report.error = QString("Cannot read %1: %2.").arg(printablePath(seqinfo), text.error());
            return std::nullopt;
        }
        Result<MotSequenceInfo> info = parseMotSeqinfo(
            std::string_view(text.value().constData(), static_cast<std::size_t>(text.value().size())));
        if (!info) {
            report.error = QString("%1: %2").arg(printablePath(seqinfo), info.error());
            return std::nullopt;
        }
        mot.info = std::move(info).value();
    }
    return mot;
}

// The class of the sequence's objects: the one class of the dataset's meta
// file beside it, else "object".
std::string motClassName(const QString& root, DatasetImportReport& report)
{
    const QString metaPath = root + "/" + datasetMetaFileName();
    if (!QFileInfo::exists(metaPath))
        return "object";
    try {
        const DetectorMeta meta = readMetaFile(metaPath);
        // A meta file with no classes gives "object" without a message.
        if (meta.Classes.size() == 1)
            return meta.Classes.front().Name;
        if (meta.Classes.size() > 1)
            report.messages << QString("%1 names %2 classes, and MOT lines carry none; every object gets the class "
                                       "\"object\".")
                                   .arg(printablePath(metaPath))
                                   .arg(meta.Classes.size());
    } catch (const nlohmann::json::exception& e) {
        report.messages << QString("%1 cannot be read (%2); every object gets the class \"object\".")
                               .arg(printablePath(metaPath), e.what());
    } catch (const MetaFileOpenError& e) {
        report.messages << QString("%1 cannot be read (%2); every object gets the class \"object\".")
                               .arg(printablePath(metaPath), e.what());
    }
    return "object";
}

// The pixel size of a frame from its header; empty when it has none.
std::optional<std::pair<int, int>> frameSize(const QString& path)
{
    QFile file;
    // openRegularFile returns an error text, and an empty text means the file opened.
    if (!openRegularFile(file, path).isEmpty())
        return std::nullopt;
    const ImageHeader header = readImageHeader(file);
    // Only the header is read; an unknown format or a size of zero or less yields no size.
    if (!header.known() || header.width <= 0 || header.height <= 0)
        return std::nullopt;
    return std::make_pair(static_cast<int>(header.width), static_cast<int>(header.height));
}

void importMot(const DatasetImportOptions& options, const DatasetProgress& progress, DatasetImportReport& report)
{
    const std::optional<MotSource> mot = readMotSource(options.source, report);
    if (!mot)
        return;
    const Result<QByteArray> text = readRegularFile(mot->groundTruth, kMaxMotFileBytes);
    if (!text) {
        report.error = QString("Cannot read %1: %2.").arg(printablePath(mot->groundTruth), text.error());
        return;
    }
    const Result<std::vector<MotRow>> rows = parseMotGroundTruth(
        std::string_view(text.value().constData(), static_cast<std::size_t>(text.value().size())));
    if (!rows) {
        report.error = QString("%1: %2").arg(printablePath(mot->groundTruth), rows.error());
        return;
    }
    // The frames folder named by seqinfo.ini, relative to the sequence folder.
    const QString frames = mot->root + "/" + mot->info.imageFolder;
    const QString framesCanonical = canonicalFolder(frames);
    if (framesCanonical.isEmpty() || !isWithin(framesCanonical, mot->bound)) {
        report.error = framesCanonical.isEmpty()
            ? QString("%1: the frames folder does not exist.").arg(printablePath(frames))
            : QString("%1: the frames folder lies outside the sequence's folder %2; import reads and writes only "
                      "inside it.")
                  .arg(printablePath(frames), printablePath(mot->bound));
        return;
    }
    const std::string className = motClassName(mot->root, report);
    // std::map keeps frames in ascending order; each frame's rows stay in file order.
    std::map<long long, std::vector<MotRow>> byFrame;
    for (const MotRow& row : rows.value()) {
        // Only an exact conf of 0 marks a line to ignore; every other value keeps the line.
        if (row.conf == 0.0)
            ++report.ignored;
        else
            byFrame[row.frame].push_back(row);
    }
    if (report.ignored > 0)
        report.messages << QString("%1 line(s) marked not to be considered (conf 0) left out.").arg(report.ignored);

    AnnotationWriter writer(report, options.overwrite);
    const auto total = static_cast<int>(byFrame.size());
    int done = 0;
    for (const auto& [frame, objects] : byFrame) {
        // The frame number is zero-padded to six digits: frame 42 with suffix ".jpg" gives
        // frames/000042.jpg.
        const QString image = QString("%1/%2%3").arg(frames).arg(frame, 6, 10, QChar('0')).arg(mot->info.imageSuffix);
        const std::optional<std::pair<int, int>> size = QFileInfo(image).isFile() ? frameSize(image) : std::nullopt;
        if (!size) {
            ++report.failed;
            report.messages << QString("%1: frame %2 has no readable image %3.")
                                   .arg(printablePath(mot->groundTruth))
                                   .arg(frame)
                                   .arg(printablePath(image));
        } else {
            const double w = size->first;
            const double h = size->second;
            AnnotationBuilder builder;
            for (const MotRow& row : objects) {
                // MOT rows carry left, top, width and height in pixels. Example: 100, 50, 40, 80
                // in a 400 x 200 frame gives centre (0.3, 0.45) and size (0.1, 0.4).
                const BoundingBox box { static_cast<float>((row.left + row.width * 0.5) / w),
                    static_cast<float>((row.top + row.height * 0.5) / h), static_cast<float>(row.width / w),
                    static_cast<float>(row.height / h) };
                ClassEntry entry;
                entry.name = className;
                entry.conf = 1.0f;
                // All rows are source 0, so two rows with the same box in one frame merge. The
                // track id becomes the annotation id.
                builder.add(box, std::move(entry), {}, 0, static_cast<int>(row.id));
            }
            writer.write(image, builder, mot->groundTruth);
        }
        // Progress counts every frame, including those without a readable image.
        if (progress && !progress(++done, total))
            return;
    }
    // The meta file always names the single class the objects were given.
    DetectorMeta meta;
    ClassDefinition definition;
    definition.Name = className;
    meta.Classes.push_back(definition);
    writeMeta(report, options.metaOut, meta, options.overwrite);
}

} // namespace

DatasetImportReport importDataset(const DatasetImportOptions& options, const DatasetProgress& progress)
{
    DatasetImportReport report;
    // The existence check happens here, once, before any format-specific reading.
    if (!QFileInfo::exists(options.source)) {
        report.error = QString("%1: no such file or folder.").arg(printablePath(options.source));
        return report;
    }
    switch (options.format) {
    case DatasetFormat::Yolo:
        importYolo(options, progress, report);
        break;
    case DatasetFormat::Coco:
        importCoco(options, progress, report);
        break;
    case DatasetFormat::Mot:
        importMot(options, progress, report);
        break;
    }
    return report;
}
