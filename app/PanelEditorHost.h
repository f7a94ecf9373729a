#pragma once

#include "editor/EditorHost.h"

class LumitagWidget;

// The editor panel as the editing rules see it: its view, its controls, its
// questions (through the modal seam) and its image and segmentation
// operations.
class PanelEditorHost final : public EditorHost {
public:
    explicit PanelEditorHost(LumitagWidget& panel)
        : panel_(panel)
    {
    }

    DisplayedImage displayedImage() const override;
    void renderView() override;
    void focusView() override;
    QPoint panelCentreGlobal() const override;
    QPoint viewToGlobal(const QPoint& viewPos) const override;
    bool quickSegmentationChecked() const override;
    bool confirmRemoveClass(const QString& className) override;
    QString askNewClassName() override;
    QStringList keypointNames(const QString& className) const override;
    void saveAnnotations() override;
    void stepImage(int step) override;
    void quickSegment() override;
    void enterSegmentationMode() override;
    void updateSegmentation() override;
    void segmentNewAnnotation(Annotation& annotation, const QPoint& click) override;
    void dropSegmentedCopy() override;
    void showStatusMessage(const QString& text) override;
    cv::Size imageSize() const override;
    bool confirmReplaceHandOutline() override;
    // The key press the editor handles now is an auto-repeat (a held PgDown):
    // an image it opens is one the user may only pass over. Set by the panel
    // around the press it hands the editor.
    class KeyPress {
    public:
        KeyPress(PanelEditorHost& host, bool autoRepeat)
            : host_(host)
            , before_(host.autoRepeat_)
        {
            host_.autoRepeat_ = autoRepeat;
        }
        ~KeyPress() { host_.autoRepeat_ = before_; }
        KeyPress(const KeyPress&) = delete;
        KeyPress& operator=(const KeyPress&) = delete;

    private:
        PanelEditorHost& host_;
        bool before_;
    };
    void zoomView(const QPoint& widgetPoint, double factor) override;
    void panView(const QPoint& delta) override;
    void fitView() override;
    void actualSizeView(const QPoint& widgetPoint) override;
    void carryAnnotations(int step, bool all) override;
    void carryRange() override;

private:
    LumitagWidget& panel_;
    bool autoRepeat_ = false;
};
