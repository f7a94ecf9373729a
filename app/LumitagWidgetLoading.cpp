// Opening images without stopping the window: the file is decoded on a
// thread of its own (editor/ImageLoader), and only the image asked for last
// is shown, when its decode ends. The image being left is left at that moment,
// under the save policy, so edits made while the next image was decoded
// count as the left image's edits.
#include "app/LumitagWidget.h"

#include "annotation/ProgramName.h"
#include "annotation/SettingsKeys.h"
#include "annotation/SettingsStore.h"
#include "ui_LumitagWidget.h"

namespace {

// Why an image refused for its size is not opened, or an empty text for
// other failures, which keep to the debug line.
QString refusedImageText(const Vantor::ImageStream& stream, const QString& path)
{
    if (!stream.lastLoad().overBudget)
        return QString();
    return QString("The image %1 is not opened: %2.\nThe limit is the setting %3 in %4.")
        .arg(path, stream.lastLoad().error, QLatin1String(SettingsKeys::MaxImageMegapixels),
            SettingsStore::defaultFilePath());
}

} // namespace

void LumitagWidget::openDecodedImage(const ImageOpening::Request& request, Vantor::ImageLoad load)
{
    // The annotation file as the decode thread read it. One the image being
    // left shares (frame.0001.png and frame.0002.png share frame.anns.json)
    // may be written by leaving it: it is read again after that.
    readAhead_ = opening_.takeAnnotationFile();
    if (!readAhead_.path.isEmpty() && readAhead_.path == session_.annotationFilePath)
        readAhead_ = AnnotationFileSnapshot();
    if (!applySavePolicy())
        return;
    Vantor::ImageStream& stream = opening_.stream();
    if (!stream.setLoadedImage(request.path, std::move(load))) {
        const int index = request.index >= 0 ? request.index : opening_.listIndexOf(request.path);
        showUnreadableImage(request.path, index);
        if (const QString text = refusedImageText(stream, request.path); !text.isEmpty())
            reportFailure(programName, text);
        return;
    }
    session_.currentImagePath = request.path;
    loadCurrentImage(request.byHeldKey);
}

bool LumitagWidget::waitForImage(int timeoutMs)
{
    return opening_.wait(timeoutMs);
}
