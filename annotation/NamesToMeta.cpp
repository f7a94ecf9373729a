/*
 * Reads a names file line by line into a DetectorMeta of classes that have only a name, then
 * writes it with writeMetaFile. convertNamesToMeta does both steps in order and reports the open
 * result and the write result separately.
 */
#include "annotation/NamesToMeta.h"

#include "annotation/MetaFile.h"

#include <QFile>
#include <QTextStream>

NamesFileRead metaFromNamesFile(const QString& namesPath)
{
    NamesFileRead result;
    QFile file(namesPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        result.opened = false;
        return result;
    }
    QTextStream stream(&file);
    // Names files come from dataset tools that write UTF-8, whatever the
    // locale of this machine says.
    stream.setCodec("UTF-8");
    // atEnd is checked before each readLine, so a final line break ends the loop without adding an
    // empty class.
    while (!stream.atEnd()) {
        ClassDefinition definition;
        definition.Name = stream.readLine().toStdString();
        result.meta.Classes.push_back(std::move(definition));
    }
    return result;
}

NamesToMetaResult convertNamesToMeta(const QString& namesPath, const QString& metaPath)
{
    const NamesFileRead read = metaFromNamesFile(namesPath);
    NamesToMetaResult result;
    result.namesOpened = read.opened;
    // This runs even when the names file did not open, and then writes a meta with no classes.
    result.write = writeMetaFile(metaPath, read.meta);
    return result;
}
