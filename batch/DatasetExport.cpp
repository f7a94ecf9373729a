#include "batch/DatasetExport.h"

#include "annotation/PrintablePath.h"
#include "batch/BatchImages.h"
#include "batch/DatasetExportCommit.h"
#include "batch/DatasetExportPlan.h"
#include "batch/DatasetExportWrite.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The images of the export: those the paths name, less the dataset's own
// images (an output folder inside a source folder would otherwise hold copies
// of the images by the next export).
struct ExportSources {
    QStringList images;
    QStringList relativePaths;
};

Result<ExportSources> exportSources(const DatasetExportOptions& options, const QString& target, QStringList* notes)
{
    const BatchImageList list = collectBatchImages(options.paths, options.recursive);
    if (!list.error.isEmpty())
        return Result<ExportSources>::failure(list.error);
    for (const QString& path : list.notImages)
        *notes << QString("%1 is not an image file (png, bmp, tif, tiff, jpg, jpeg, webp); left out.")
                      .arg(printablePath(path));
    for (const BatchDuplicate& duplicate : list.duplicates)
        *notes << QString("%1: left out: the same image as %2.")
                      .arg(printablePath(duplicate.path), printablePath(duplicate.sameAs));
    const QString targetPrefix = QDir::cleanPath(target) + "/";
    ExportSources sources;
    for (int i = 0; i < list.images.size(); ++i) {
        const QFileInfo image(list.images[i]);
        if (QDir::cleanPath(image.absoluteFilePath()).startsWith(targetPrefix)
            || QDir::cleanPath(image.canonicalFilePath()).startsWith(targetPrefix))
            continue;
        sources.images << list.images[i];
        sources.relativePaths << list.relativePaths[i];
    }
    if (sources.images.size() < list.images.size())
        *notes << QString("%1 image(s) inside the output folder %2 left out.")
                      .arg(list.images.size() - sources.images.size())
                      .arg(printablePath(target));
    return sources;
}

} // namespace

DatasetExportReport exportDataset(const DatasetExportOptions& given, const DatasetProgress& progress)
{
    DatasetExportReport report;
    DatasetExportOptions options = given;
    if (options.format == DatasetFormat::Mot) {
        // Every image is a frame of the sequence, annotated or not, and the
        // sequence is not split.
        options.includeEmpty = true;
        options.split = DatasetSplit();
        options.split.none = true;
    }
    auto fail = [&report](const QString& error) {
        report.error = error;
        return report;
    };
    const Result<std::optional<DetectorMeta>> meta = readExportMeta(options.metaPath);
    if (!meta)
        return fail(meta.error());
    Result<ExportDestination> destination = ExportDestination::inspect(options.outDir, &report.notes);
    if (!destination)
        return fail(destination.error());
    const Result<ExportSources> sources = exportSources(options, destination.value().target(), &report.notes);
    if (!sources)
        return fail(sources.error());

    // Plan: read everything first, so that a broken file stops the export
    // before anything is written.
    ExportSteps steps(progress, report);
    steps.setTotal(static_cast<int>(sources.value().images.size()) * 2);
    ClassSources classSources;
    classSources.earlier = destination.value().earlier();
    classSources.meta = meta.value();
    Result<ExportPlan> plan
        = planExport(options, sources.value().images, sources.value().relativePaths, classSources, steps, report);
    if (!plan)
        return fail(plan.error());

    // Write into the staging folder, then put it in place.
    ExportDestination place = std::move(destination).value();
    const Result<QString> staging = place.stage();
    if (!staging)
        return fail(staging.error());
    ExportPlan planned = std::move(plan).value();
    const Result<int> written = writeDataset(options, planned, staging.value(), steps, report);
    if (!written)
        return fail(written.error());
    const Result<QString> committed = place.commit();
    if (!committed)
        return fail(committed.error());
    report.images = written.value();
    report.ok = true;
    return report;
}
