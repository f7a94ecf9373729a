// Model loading and auto-annotation of the editor panel. Until the detector and
// segment-anything holders are wired in, no model is loaded: the buttons and
// the start-up loading do nothing.
#include "app/LumitagWidget.h"

void LumitagWidget::loadDetector(const QString&) { }

void LumitagWidget::loadSegmentationModels(const QString&, const QString&) { }

void LumitagWidget::autoAnnotateCurrent() { }
