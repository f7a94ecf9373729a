#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// The panel's memory of annotation files that several images share (see
// SharedAnnotationFile.h for the rule): which images share the open image's
// file, whether that file existed when the image opened, which image last
// wrote each shared file in this run, and the folders whose sharing was
// explained already.
class SharedAnnotationFiles {
public:
    // An image opened (fileExistedAtLoad: its annotation file existed then).
    // Returns the explanation to show once per folder, or an empty text.
    [[nodiscard]] QString imageOpened(const QStringList& folderImageNames, const QString& imagePath,
        const QString& annotationFilePath, bool fileExistedAtLoad);
    // The other images sharing the open image's annotation file.
    [[nodiscard]] const QStringList& sharedWith() const { return sharedWith_; }
    // Under "Always", the question to ask instead of writing the open image's
    // shared file when its annotations may be another image's; empty when
    // writing needs no question.
    [[nodiscard]] QString questionBeforeWriting(const QString& imagePath, const QString& annotationFilePath) const;
    // imagePath's annotations were written to annotationFilePath.
    void wrote(const QString& annotationFilePath, const QString& imagePath)
    {
        writers_[annotationFilePath] = imagePath;
    }

private:
    QStringList sharedWith_;
    bool fileExistedAtLoad_ = false;
    QHash<QString, QString> writers_;
    QSet<QString> explainedFolders_;
};
