#pragma once

#include "annotation/Result.h"

#include <QString>
#include <QStringList>

// How a dataset's images are shared out between training, validation and
// test. The split of an image is decided from its folder-relative path alone,
// so an image keeps its split when others are added or removed.
struct DatasetSplit {
    // Whole percentages; they add up to 100. With none, every image goes to
    // "train".
    int train = 80;
    int val = 10;
    int test = 10;
    bool none = false;

    // The split names that receive images, in the order train, val, test.
    [[nodiscard]] QStringList names() const;
};

// Parses "80/10/10" (three whole percentages adding up to 100) or "none".
// Anything else is refused with the message that says what it takes.
[[nodiscard]] Result<DatasetSplit> parseDatasetSplit(const QString& text);

// "train", "val" or "test" for the image at relativePath ("/" separators).
[[nodiscard]] QString splitOf(const DatasetSplit& split, const QString& relativePath);
