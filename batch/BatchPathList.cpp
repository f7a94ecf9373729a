/*
 * Turns a --files-from list into paths. readPathList takes the bytes from a named file or from
 * standard input, never more than kMaxPathListBytes, and both sources end in parsePathList, so a
 * list reads the same whichever way it arrives.
 */
#include "batch/BatchPathList.h"

#include "annotation/PrintablePath.h"
#include "annotation/RegularFile.h"

#include <QFile>

#include <cstdio>

QStringList parsePathList(const QByteArray& bytes)
{
    QStringList paths;
    // Splitting on LF alone and then chopping one trailing CR handles CRLF: "a\r\n\nb" splits into
    // "a\r", "" and "b", which gives the paths a and b.
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            paths.append(QString::fromUtf8(line));
    }
    return paths;
}

Result<QStringList> readPathList(const QString& file)
{
    // Only the exact text "-" means standard input; "./-" or " -" is taken as a file name.
    const bool standardInput = file == QLatin1String("-");
    if (!standardInput) {
        const Result<QByteArray> bytes = readRegularFile(file, kMaxPathListBytes);
        if (!bytes)
            return Result<QStringList>::failure(
                QString("Cannot read the path list %1: %2").arg(printablePath(file), bytes.error()));
        return parsePathList(bytes.value());
    }
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return Result<QStringList>::failure(
            QString("Cannot read the path list on standard input: %1").arg(in.errorString()));
    // Standard input may be a pipe that never ends: read no more than a list may hold.
    const Result<QByteArray> bytes = readAtMost(in, kMaxPathListBytes);
    if (!bytes)
        return Result<QStringList>::failure(
            QString("Cannot read the path list on standard input: %1").arg(bytes.error()));
    // The device's own error state is checked as well, after the capped read itself has succeeded.
    if (in.error() != QFileDevice::NoError)
        return Result<QStringList>::failure(
            QString("Cannot read the path list on standard input: %1").arg(in.errorString()));
    return parsePathList(bytes.value());
}
