// Opening images without stopping the window: the file is decoded on a
// thread of its own (editor/ImageLoader), and only the image asked for last
// is shown, when its decode ends. The image being left is left at that moment,
// under the save policy, so edits made while the next image was decoded
// count as the left image's edits.
#include "app/LumitagWidget.h"

#include "annotation/SettingsKeys.h"
#include "annotation/SettingsStore.h"
#include "ui_LumitagWidget.h"

#include <QFileInfo>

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

void LumitagWidget::requestImage(const QString& path, int index)
{
    pendingIndex_ = index;
    // An image reached by a held key is one the user may only pass over.
    const bool byHeldKey = stepByHeldKey_;
    imageLoader_.load(path, [this, index, byHeldKey](ImageLoader::Result& result) {
        const bool held = stepByHeldKey_;
        stepByHeldKey_ = byHeldKey;
        openDecodedImage(result.path, index, std::move(result.load));
        stepByHeldKey_ = held;
    });
}

void LumitagWidget::openDecodedImage(const QString& path, int index, Vantor::ImageLoad load)
{
    pendingIndex_ = -1;
    if (!applySavePolicy())
        return;
    if (!imageStream_.setLoadedImage(path, std::move(load))) {
        if (index < 0) {
            const QFileInfo info(path);
            if (QFileInfo(imageStream_.directory()) == QFileInfo(info.absolutePath()))
                index = imageStream_.fileNames().indexOf(info.fileName());
        }
        showUnreadableImage(path, index);
        if (const QString text = refusedImageText(imageStream_, path); !text.isEmpty())
            reportFailure("Lumitag", text);
        return;
    }
    session_.currentImagePath = path;
    loadCurrentImage();
}

bool LumitagWidget::waitForImage(int timeoutMs)
{
    return imageLoader_.wait(timeoutMs);
}
