#include "PanelFixture.h"

#include <QFile>
#include <QFileInfo>

#include <opencv2/imgcodecs.hpp>

void PanelTest::installDemoModels()
{
    const QString models = "Lumitag/DNN-Models";
    ASSERT_TRUE(copyTree(QString(LUMITAG_SOURCE_DIR) + "/data/" + models, rootPath(models)));
}

void PanelTest::writeImage(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    cv::Mat image(24, 32, CV_8UC3, cv::Scalar(40, 120, 200));
    const QString suffix = QFileInfo(path).suffix().toLower();
    // The codec library picks the format from the extension; write to a
    // lower-case name and rename, so that "JPG" files are real JPEG files.
    const QString lower = path + "." + suffix;
    ASSERT_TRUE(cv::imwrite(QFile::encodeName(lower).toStdString(), image)) << path.toStdString();
    ASSERT_TRUE(QFile::rename(lower, path)) << path.toStdString();
}

void PanelTest::writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(text);
}
