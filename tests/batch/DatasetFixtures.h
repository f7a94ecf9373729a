/*
 * Builds scratch dataset folders for the batch tests and compares what ends up in them. A
 * DatasetFolder owns a temporary directory, and its write helpers fill it below that directory,
 * creating any missing parent folders first. Failed writes are recorded as non-fatal expectations,
 * so a helper still returns its path and the test goes on. writeAnnotated puts an annotation file
 * beside an image made by writeImage. folderSnapshot and fileBytes capture a folder's contents so
 * a run can be compared before and after. makeAnnotation, classEntry and near build and compare
 * expected annotation values.
 */
#pragma once

// Folders of images with annotation files for the dataset tests, and the
// comparisons the round trips need.
#include "support/QtPrinters.h"
#include "support/ScratchFolder.h"

#include "annotation/AnnotationFile.h"
#include "annotation/ImageFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <string>

class DatasetFolder {
public:
    QString path(const QString& relative = QString()) const
    {
        // An empty relative gives the root itself; "y/a.png" gives root + "/y/a.png", with no
        // cleanup of slashes.
        return relative.isEmpty() ? dir_.path() : dir_.path() + "/" + relative;
    }

    QString writeImage(const QString& relative, cv::Size size = { 80, 60 })
    {
        const QString file = path(relative);
        // cv::imwrite does not create folders, so the parent chain is made first.
        QDir().mkpath(QFileInfo(file).absolutePath());
        // OpenCV picks the encoder from the file extension, so "a.webp" yields a WebP and "a.png"
        // a PNG; the size is width by height, 80 x 60 by default.
        const cv::Mat image(size, CV_8UC3, cv::Scalar(40, 80, 120));
        EXPECT_TRUE(cv::imwrite(file.toStdString(), image)) << file.toStdString();
        return file;
    }

    // An image with the given annotations in its annotation file.
    QString writeAnnotated(const QString& relative, const AnnotationList& annotations, cv::Size size = { 80, 60 })
    {
        const QString image = writeImage(relative, size);
        // The annotation file goes where annotationFilePath puts it for this image, so readers
        // that start from the image find it.
        EXPECT_TRUE(writeAnnotationFile(annotationFilePath(image), annotations, true).ok);
        return image;
    }

    QString writeText(const QString& relative, const QByteArray& text)
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
        return file;
    }

private:
    // QTemporaryDir removes the folder and everything written below it when the DatasetFolder is
    // destroyed.
    QTemporaryDir dir_ { scratchFolderTemplate() };
};

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // An unreadable file yields an empty array, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below folder: relative path -> its bytes, or "-> target" for a
// symbolic link.
inline QMap<QString, QByteArray> folderSnapshot(const QString& folder)
{
    QMap<QString, QByteArray> snapshot;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QFileInfo info(file);
        const QString relative = QDir(folder).relativeFilePath(file);
        // A link is recorded as "-> target" rather than its contents, so retargeting a link shows
        // up as a change even when both targets hold the same bytes.
        snapshot.insert(relative, info.isSymLink() ? "-> " + info.symLinkTarget().toUtf8() : fileBytes(file));
    }
    return snapshot;
}

inline Annotation makeAnnotation(BoundingBox box, std::vector<ClassEntry> classes, std::vector<Contour> contours = {})
{
    Annotation annotation;
    annotation.rect = box;
    for (ClassEntry& entry : classes)
        annotation.classes.insert(std::move(entry));
    annotation.contours = std::move(contours);
    return annotation;
}

inline ClassEntry classEntry(const std::string& name, float conf, std::vector<Keypoint> keypoints = {})
{
    ClassEntry entry;
    entry.name = name;
    entry.conf = conf;
    for (Keypoint& keypoint : keypoints)
        entry.keypoints.insert(std::move(keypoint));
    return entry;
}

inline bool near(float a, float b, float tolerance = 1.5e-6f)
{
    // The tolerance is absolute: near(0.5f, 0.500001f) holds, near(0.5f, 0.50001f) does not, so it
    // suits values normalised to 0..1.
    return std::abs(a - b) <= tolerance;
}
