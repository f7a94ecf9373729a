#pragma once

#include "annotation/Result.h"

#include <QString>

// The data root: the folder that holds the demo image, demo models, meta files
// and saved configurations, proven by a marker file Lumitag.data in it.

// The data root of this run, without a trailing separator (as stored, when it
// came from the settings). Empty until start-up has resolved it.
const QString& dataRoot();

// Makes `path` this run's data root (start-up and tests).
void setDataRoot(const QString& path);

// The marker file's name, "Lumitag.data".
QString dataRootMarkerName();

// True when `folder` holds the marker file.
[[nodiscard]] bool isDataRoot(const QString& folder);

// The folder offered first in the dialog (also accepted silently when it
// already holds the marker).
QString defaultDataRootLocation();

// dataRoot() + "/" + relativePath made absolute; every "//" in the relative
// path becomes "/" first, so a leading "/" changes nothing.
[[nodiscard]] QString resolveDataPath(const QString& relativePath);

// Checks an explicit --data-root: the folder must hold the marker file.
// Gives the folder's absolute path, or the message naming the folder.
[[nodiscard]] Result<QString> checkDataRootOption(const QString& folder);
