#include "batch/BatchPathList.h"

#include <QFile>

#include <cstdio>

QStringList parsePathList(const QByteArray& bytes)
{
    QStringList paths;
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
    const bool standardInput = file == QLatin1String("-");
    const QString name = standardInput ? QString("on standard input") : file;
    QFile in(standardInput ? QString() : file);
    const bool opened = standardInput ? in.open(stdin, QIODevice::ReadOnly) : in.open(QIODevice::ReadOnly);
    const QByteArray bytes = opened ? in.readAll() : QByteArray();
    if (!opened || in.error() != QFileDevice::NoError)
        return Result<QStringList>::failure(QString("Cannot read the path list %1: %2").arg(name, in.errorString()));
    return parsePathList(bytes);
}
