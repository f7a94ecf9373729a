// The batch command and the editor write the same file for the same image and
// settings: the real panel auto-annotates a demo image on load and saves it
// with "Save Annotations"; the real `lumitag annotate` process annotates a
// copy of the same image in another folder.
#include "PanelFixture.h"

#include "annotation/AnnotationFile.h"
#include "annotation/ImageFiles.h"
#include "editor/ImageAnnotationWidget.h"

#include <QFile>
#include <QProcess>
#include <QPushButton>

namespace {

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST_F(PanelTest, AutoAnnotateAndSaveWriteTheSameBytesAsTheBatchCommand)
{
    const QString demo = LUMITAG_SOURCE_DIR "/data/Lumitag/DemoImages/PersonKeypointDetection/demo02.jpg";
    const QString editorImage = rootPath("editor/demo02.jpg");
    const QString batchImage = rootPath("batch/demo02.jpg");
    for (const QString& copy : { editorImage, batchImage }) {
        QDir().mkpath(QFileInfo(copy).absolutePath());
        ASSERT_TRUE(QFile::copy(demo, copy));
    }

    // The editor: the form's defaults ("New" auto-annotation on load, contours
    // saved), the shipped demo models from the data root.
    auto panel = makePanel();
    panel->changeImage(editorImage);
    panel->waitForModels();
    ASSERT_FALSE(panel->imageWidget()->annotations.empty());
    child<QPushButton>(*panel, "pushButton_SaveCurrentAnnotations")->click();
    panel->finishSaving(); // written on a thread of its own
    const QByteArray editorBytes = readBytes(annotationFilePath(editorImage));
    ASSERT_FALSE(editorBytes.isEmpty());
    EXPECT_TRUE(editorBytes.contains("\"contours\""));

    // The command, with the same data root and no settings of its own, so the
    // models and thresholds are the same defaults.
    writeText(rootPath("Lumitag.data"), QByteArray());
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
    env.remove("DISPLAY");
    QProcess batch;
    batch.setProcessEnvironment(env);
    batch.start(LUMITAG_EXECUTABLE, { "annotate", "--data-root", root_.path(), batchImage });
    ASSERT_TRUE(batch.waitForFinished(120000));
    ASSERT_EQ(batch.exitCode(), 0) << batch.readAllStandardError().toStdString();

    EXPECT_EQ(readBytes(annotationFilePath(batchImage)), editorBytes);
    EXPECT_EQ(readAnnotationFile(annotationFilePath(batchImage)).annotations.size(),
        panel->imageWidget()->annotations.size());
}
