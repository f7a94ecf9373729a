#pragma once

// The panel's result types shared by its source files.
#include "app/LumitagWidget.h"

struct LumitagWidget::AutoAnnotationResult {
    AnnotationList annotations;
    ImageEmbedding embedding;
    AutoAnnotationRuns runs;
    bool segmentationMissing = false;
    QString failure;
    // Asked for with "Auto Annotate" (an undo step and the user's edit), not
    // run by the auto-annotation policy when the image opened.
    bool byUser = false;
};
