#pragma once

#include <QString>

#include <optional>

class QWidget;

// The dataset tool behind "Names to Meta File": a names file (one class name
// per line) becomes a meta file listing those classes without keypoints.

struct NamesToMetaFiles {
    QString namesPath;
    QString metaPath;
};

// Asks for the names file to read and the meta file to write. The rows are
// persisted under the parent's section of the settings, so the last choice is
// offered again. Empty when the user cancels.
[[nodiscard]] std::optional<NamesToMetaFiles> askNamesToMetaFiles(QWidget* parent);

// Asks, converts, and tells the user when the names file could not be read or
// the meta file could not be written.
void runNamesToMeta(QWidget* parent);
