#pragma once

// A working folder for batch runs: generated images and the fixture models
// (the twin-detection detector standard_twins.onnx with classes cat and dog,
// and the fixture segment-anything pair).
#include "inference/DetectorFixtures.h"
#include "support/QtPrinters.h"
#include "support/ScratchFolder.h"

#include "annotation/AnnotationFile.h"

#include "inference/AutoAnnotation.h"
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <string>

class BatchFolder {
public:
    BatchFolder()
    {
        metaPath_ = QString::fromStdString(metas_.write("standard_twins.onnx", { metaClass("cat"), metaClass("dog") }));
    }

    QString path(const QString& relative = QString()) const
    {
        return relative.isEmpty() ? dir_.path() : dir_.path() + "/" + relative;
    }

    // A real image of the given size and colour, in the format its suffix names.
    QString writeImage(const QString& relative, cv::Scalar colour = cv::Scalar(30, 60, 90), cv::Size size = { 64, 64 })
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).absolutePath());
        const cv::Mat image(size, CV_8UC3, colour);
        EXPECT_TRUE(cv::imwrite(file.toStdString(), image)) << file.toStdString();
        return file;
    }

    QString writeBytes(const QString& relative, const QByteArray& bytes)
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return file;
    }

    const QString& detectorMeta() const { return metaPath_; }
    static QString encoder() { return QString::fromStdString(fixtureModel("sam_encoder.onnx")); }
    static QString decoder() { return QString::fromStdString(fixtureModel("sam_decoder.onnx")); }

private:
    QTemporaryDir dir_ { scratchFolderTemplate() };
    MetaFolder metas_;
    QString metaPath_;
};

inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file names of a folder, sorted.
inline QStringList folderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}
