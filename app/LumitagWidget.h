#pragma once

#include "annotation/DetectorMeta.h"
#include "editor/AnnotationFileWriter.h"
#include "editor/CarryWork.h"
#include "editor/ClassList.h"
#include "editor/EditorState.h"
#include "editor/HeldKeyReleases.h"
#include "editor/ImageOpening.h"
#include "editor/ImageSession.h"
#include "editor/ModelWork.h"
#include "editor/PreparedImage.h"
#include "editor/QuickSegmentation.h"
#include "editor/SharedAnnotationFiles.h"
#include "editor/StatusSummary.h"
#include "editor/TrackIds.h"
#include "editor/UnsavedWork.h"

#include <QLabel>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class AnnotationEditor;
class VideoExtraction;
class ImageAnnotationWidget;
class ImageList;
class ImageListPanel;
class PanelEditorHost;

class QFileSystemModel;
class QMouseEvent;
class QStandardItemModel;
class QTimer;
class QTreeView;
class QWheelEvent;

namespace Ui {
class LumitagWidget;
}

// The editor panel: the single page of the main window's tab widget. Its form
// (LumitagWidget.ui) fixes the object names of all controls; the main window
// finds children by these names and the settings file stores control values
// under them.
//
// The panel keeps the form and wires the feature owners together: opening an
// image (editor/ImageOpening: request, decode thread, direction of travel,
// the image that could not be read), model work (editor/ModelWork: models,
// jobs, requests, waiting segmentation, status), the user's unsaved work
// (editor/UnsavedWork), shared annotation files (editor/SharedAnnotationFiles), the
// image's files (editor/ImageSession) and the editing rules (editor/
// AnnotationEditor, ClassList). The LumitagWidget*.cpp files hold the wiring
// per feature: LumitagWidget.cpp the frame, LumitagWidgetEditing.cpp image
// changes and saving, LumitagWidgetLoading.cpp the decoded image's opening,
// LumitagWidgetInput.cpp the input routing, LumitagWidgetModels.cpp and
// LumitagWidgetJobs.cpp model loading and background model work,
// LumitagWidgetPrefetch.cpp the work ahead, LumitagWidgetSegmentation.cpp
// the segmentation operations.
class LumitagWidget : public QWidget {
    Q_OBJECT

public:
    explicit LumitagWidget(QWidget* parent = nullptr);
    ~LumitagWidget() override;

    // Sees the key and mouse events of the whole application once installed on
    // the application object at the end of construction.
    bool eventFilter(QObject* watched, QEvent* event) override;

    // --- Panel frame ---------------------------------------------------------

    // Shows a folder in the working-directory tree: path's own folder when it is
    // a file, path itself when it is a folder. An empty path asks the user.
    void setWorkingDirectory(const QString& path);
    // Opens an image, or the first image of a folder, with its folder as the
    // working directory (the program's PATH argument).
    void openPath(const QString& path);
    // Double-click handlers of the two trees.
    void activateDataDirItem();
    void activateWorkingDirItem();
    // "Save Config": writes the control values to a new file under the data root.
    void saveConfiguration();
    // Restores the control values from a file (empty: the user's settings file)
    // and opens the image its "ImageRelFilePath" names, if any.
    void applyConfiguration(const QString& filePath);
    // "Names to Meta File": asks for a names file and a meta file and converts.
    void namesToMetaFile();

    const QString& workingDirectory() const { return workingDirectory_; }
    const QString& currentImagePath() const { return session_.currentImagePath; }
    const QString& defaultDetectorMetaPath() const { return defaultDetectorMetaPath_; }
    const QString& defaultSamEncoderPath() const { return defaultSamEncoderPath_; }
    const QString& defaultSamDecoderPath() const { return defaultSamDecoderPath_; }
    float mouseSpeedFactor() const { return editorState_.mouseSpeedFactor; }
    const ClassList::KeyIcons& keyIcons() const { return classList_->keyIcons; }
    QFileSystemModel* dataDirModel() const { return dataDirModel_; }
    QFileSystemModel* workingDirModel() const { return workingDirModel_; }
    QStandardItemModel* classModel() const { return &classList_->classModel; }
    QStandardItemModel* guideModel() const { return &classList_->guideModel; }
    QStandardItemModel* keypointModel() const { return &classList_->keypointModel; }
    const Vantor::ImageStream& imageStream() const { return opening_.stream(); }
    ImageAnnotationWidget* imageWidget() const;
    ClassList& classList() const { return *classList_; }
    AnnotationEditor& editor() const { return *editor_; }

    // --- Video options (the Video menu) --------------------------------------

    // "Track ids": new annotations get the folder's next free instance id.
    void setTrackIdsEnabled(bool enabled) { trackIds_.setEnabled(enabled); }
    [[nodiscard]] bool trackIdsEnabled() const { return trackIds_.enabled(); }
    // "Keep previous annotations": a frame without annotation file reached
    // from the frame before it starts with that frame's annotations.
    void setKeepPreviousAnnotations(bool keep) { keepPrevious_ = keep; }
    [[nodiscard]] bool keepPreviousAnnotations() const { return keepPrevious_; }
    const ImageSession& session() const { return session_; }

    // --- Status (LumitagWidgetStatus.cpp) ------------------------------------

    // What the status bar shows about the image being edited. Change it and
    // call refreshStatus() (or emit statusChanged()) to have it shown.
    StatusSummary& status() { return status_; }
    const StatusSummary& status() const { return status_; }
    // Takes the image, its position and its annotations from the panel's
    // state into status() and emits statusChanged().
    void refreshStatus();
    // A failure shown to the user as a warning box that also stays in the
    // status bar until the next action.
    void reportFailure(const QString& title, const QString& text);

    // --- Image change and editing (LumitagWidgetEditing.cpp) -----------------

    // Opens the image at path: it is decoded in the background, and once it
    // is, the current image is left under the save policy and the new one
    // shown (see LumitagWidgetLoading.cpp).
    void changeImage(const QString& path);
    // True when the caller may leave the current image. A running drag edit is
    // finished first, so the held annotation counts and nothing is carried
    // into the next image.
    bool applySavePolicy();
    // PgUp (-1), PgDown (+1) and the wheel: the neighbouring image of the
    // working directory (of the image asked for last), as changeImage.
    // byHeldKey: reached by a held key, so the user may only pass over it
    // (its auto-annotation waits until it stays a moment).
    void stepImage(int step, bool byHeldKey = false);
    // --- Image loading (LumitagWidgetLoading.cpp) ----------------------------

    // An image asked for is being decoded and not shown yet.
    bool imageLoading() const { return opening_.pending(); }
    // Waits for the image asked for last and opens it here. False when
    // timeoutMs passed first; a negative timeout waits for ever.
    bool waitForImage(int timeoutMs = -1);
    const ImageLoader& imageLoader() const { return opening_.loader(); }
    // Work ahead on the next image (LumitagWidgetPrefetch.cpp); on by default.
    void setPrefetchEnabled(bool enabled);
    // The next image in the direction of travel (empty at either end).
    QString nextImagePath() const;
    // Ctrl+S and "Save Annotations". While the image's auto-annotation still
    // runs, the save waits for its result (the status bar says so) and then
    // writes it with the image.
    void saveAnnotations();
    // A save waits for the image's auto-annotation.
    bool saveWaitsForAutoAnnotation() const { return models_.saveWaiting(); }
    // A save is being written in the background (the status bar says
    // "Saving …"; "Saved …" once it is written).
    bool saving() const { return writer_.busy(); }
    // Waits until every save asked for is written and its outcome shown.
    void finishSaving() { writer_.finish(); }
    void revertAnnotations();
    void clearAnnotations();
    // "New Entry": asks for a class name and adds it to the class list.
    void newClassEntry();
    // "Clean List": rebuilds the class list from the current annotations.
    void cleanClassList();

    // --- Edit history, unsaved edits and closing (LumitagWidgetEditHistory.cpp)

    // Asked before the main window closes: applies the save policy to the
    // current image and, when images keep unsaved edits, asks whether to save
    // them all, discard them or cancel. False keeps the program running with
    // everything as it was.
    bool confirmClose();
    // The images whose edits are not written, the current one included when
    // it differs from its file.
    QStringList imagesWithUnsavedEdits() const;
    const UnsavedEdits& unsavedEdits() const { return work_.kept(); }
    // A short note in the main window's status bar.
    void showStatusMessage(const QString& text);
    // Ends a running drag edit as if every drag key was released: the view
    // lost the keyboard, a dialog opened or the window was deactivated.
    void endDragEdit();

    // --- Models and auto-annotation (LumitagWidgetModels.cpp) ----------------

    // Loads the detector of a meta file or of a bare model file; an empty or
    // missing path asks the user.
    void loadDetector(const QString& metaPath);
    // What the last detector load said about how the detector is read (also
    // shown in the main window's status bar).
    const QString& detectorStatus() const { return models_.detectorStatus(); }
    // Loads the segment-anything pair; empty or missing paths ask the user.
    void loadSegmentationModels(const QString& encoderPath, const QString& decoderPath);
    // Runs the detector over the current image: the auto-annotation policy
    // when it opens, or "Auto Annotate" (byUser: one undo step, an edit).
    void autoAnnotateCurrent(bool byUser = false);
    // "Auto Annotate": the same, but says so when no detector is loaded.
    void autoAnnotateRequested();
    const Detector& detector() const { return models_.detector(); }
    const SamEncoder& samEncoder() const { return models_.encoder(); }
    const SamDecoder& samDecoder() const { return models_.decoder(); }
    // The detector, encoder and decoder runs made by auto-annotation and
    // quick segmentation since the panel was built.
    const AutoAnnotationRuns& modelRuns() const { return models_.runs(); }
    // The classes of the loaded detector's meta file, with their keypoint names.
    const std::vector<ClassDefinition>& detectorClassDefinitions() const;

    // --- Background model work (LumitagWidgetJobs.cpp) -----------------------

    // Model loads, detection and encoder runs happen on a background thread;
    // the window keeps working meanwhile. True while such a job runs or waits.
    bool modelsBusy() const { return models_.busy(); }
    // Runs the waiting model work to its end here and applies what it made
    // (and the segmentation requests that waited for it). False when
    // timeoutMs passed first; a negative timeout waits for ever.
    bool waitForModels(int timeoutMs = -1);
    // Esc while a job runs: the job's result is not applied, and the
    // segmentation requests waiting for it are dropped.
    void cancelModelWork();
    // What runs, for the status bar ("Detecting… 1.2 s"); empty when nothing does.
    QString jobStatusText() const;
    // The status bar's part that shows jobStatusText().
    QLabel* jobStatusLabel() const { return jobStatusLabel_; }

    // --- Quick segmentation (LumitagWidgetSegmentation.cpp) ------------------

    // Q: segments the selected annotation with its box as prompt.
    void quickSegment();
    // Space: segmentation mode for the selected annotation.
    void enterSegmentationMode();
    // After every change of the segmentation guides.
    void updateSegmentation();
    // A click creating an annotation with "Quick Segmentation" checked: its
    // outline from the click point (displayed-image pixels), its box fitted.
    void segmentNewAnnotation(Annotation& annotation, const QPoint& click);
    // A left click while an annotation is held: a segmented copy of it.
    void dropSegmentedCopy();

    // Carrying annotations to the frames beside this one (editor/CarryWork,
    // wired in LumitagWidgetCarry.cpp): . , > < and Ctrl+.
    void carryAnnotations(int step, bool all);
    void carryRange();
    [[nodiscard]] bool carrying() const { return carry_.active(); }

    // "Quick Segmentation" is checked.
    bool quickSegmentationOn() const;

    // --- Review (LumitagWidgetReview.cpp) ------------------------------------

    // The working folder's image list (editor/ImageList) and its panel,
    // a tab beside the working-directory tree.
    ImageList& folderImageList() const { return *imageList_; }
    ImageListPanel* imageListPanel() const { return imageListPanel_; }
    // R: marks the current image reviewed, saving it first when its
    // annotations differ from its file (as Ctrl+S does; nothing is marked when
    // that is refused or fails), then opens the next image of the list that
    // is not reviewed.
    void markReviewedAndNext();
    // ] (+1) and [ (-1): the next or previous image of the list that is not reviewed.
    void openNotReviewed(int direction);
    // L and the View menu: the model's confidence on each annotation's label.
    void setConfidenceLabelsShown(bool shown);
    bool confidenceLabelsShown() const;
    // The View menu's confidence floor (0 to 1; 0: none), kept in the settings.
    void setConfidenceFloor(double floor);
    double confidenceFloor() const;
    // Ctrl+Shift+Del: removes every annotation below the floor from the
    // current image, as one undo step.
    void removeBelowConfidenceFloor();

signals:
    // status() changed; the main window's status bar shows it.
    void statusChanged();
    // The confidence labels were shown or hidden, or the floor changed.
    void confidenceDisplayChanged();

private:
    // Names the images that share the open image's annotation file in the
    // status bar; the first time in a folder a box explains the rule.
    void noteSharedAnnotationFile(bool fileExistedAtLoad);
    // Under "Always", a shared file whose annotations may be another image's
    // is asked about (with *question) rather than written.
    SaveSettings sharedFileSaveSettings(SaveSettings settings, QString* question) const;
    // The image at path (index in the image list, or -1) could not be read:
    // the view and the status bar say so, nothing can be edited or saved, and
    // PgUp/PgDown step on from its place.
    void showUnreadableImage(const QString& path, int index);
    // A key or mouse press outside any modal box starts a new action: the
    // status bar's saved note or failure goes.
    void noteUserAction(const QEvent* event);

    void connectControls();
    // Leaves the current image under the save policy and shows the decoded
    // one (see ImageOpening), or says why it could not be read.
    void openDecodedImage(const ImageOpening::Request& request, Vantor::ImageLoad load);
    // Sets the editor up for the image that the image stream holds.
    void loadCurrentImage(bool byHeldKey);
    // Work ahead on the next image (LumitagWidgetPrefetch.cpp).
    struct Preparation;
    void setUpPrefetch();
    // After an image opened: the next one is decoded ahead now, and prepared
    // once the user stayed a moment (prepareNextImage).
    void prefetchNextImage();
    void prepareNextImage();
    void preparedWorkEnded(const std::shared_ptr<Preparation>& preparation);
    void dropPreparedWork();
    // The only model work is the preparation of the next image, and nothing
    // waits for it.
    bool onlyWorkingAhead() const;
    // The open image's auto-annotation is the work ahead still running.
    bool openingWaitsForWorkAhead() const;
    PreparedInputs preparedInputs(const QString& path) const;
    // Called while an image opens: takes what was prepared for it. True when
    // that stands for the opening's auto-annotation (autoAnnotate: the load
    // policy asks for one).
    bool usePreparedWork(bool autoAnnotate);
    AutoAnnotationSettings autoAnnotationSettings() const;
    // Wires the model work to the view, the status bar and the image's
    // annotations.
    void setUpModelWork();
    // Shows what runs in the status bar and the busy cursor over the view.
    void showJobState();
    // Before the annotations are saved or the image is left: waiting
    // segmentation requests are user edits and run first. When leaving, the
    // image's other model work (a detection, an embedding) is dropped.
    void settleModelWork(bool leaving);
    void startCarrying(const CarryRange& range, bool all);
    void landCarried(const CarryOutcome& outcome);
    // The segmentation operations proper, run when the embedding is there.
    void segmentBoxNow(const BoundingBox& box);
    // The image's annotations: the live list, or in Segmentation mode the
    // ones set aside while the guides are out.
    AnnotationList& imageAnnotations();
    void reselectAfterSegmentation();
    void updateSegmentationNow(bool render);
    // The results of a background auto-annotation, applied when current.
    using AutoAnnotationResult = ::AutoAnnotationResult;
    // The work done ahead as an opening's auto-annotation result (its
    // annotations and embedding moved out).
    static AutoAnnotationResult takeWorkAhead(PreparedImage& prepared);
    void applyAutoAnnotation(const RequestStamp& stamp, AutoAnnotationResult& result);
    // A failed model load or run, as a warning box titled "Lumitag".
    void showInferenceFailure(const QString& text);
    // True when both segment-anything models are loaded; otherwise says so.
    bool segmentationModelsReady();
    // The choices of the "Image Change Actions" and "Quick Segmentation" groups.
    SaveSettings saveSettings() const;
    // Shows a failed write of the annotation file.
    void showWriteFailure(const FileWriteResult& result);
    // A background save of imagePath's annotations ended: the image counts
    // as saved with what was written, or the failure is shown.
    void savedInBackground(const QString& imagePath, const AnnotationList& annotations, bool withContours,
        const AnnotationFileWriter::Outcome& outcome);
    // Finishes an edit that the user is in the middle of, and leaves
    // Segmentation mode, before the live annotations are replaced.
    void settleEditing();
    bool routeNameListEvent(QEvent* event);
    bool routeViewEvent(QEvent* event);
    bool routeViewMouseEvent(const QMouseEvent* mouse);
    // The plain wheel zooms at the cursor; Shift or Ctrl with it steps through
    // the images.
    void viewWheel(const QWheelEvent& wheel);
    // Applies the wheel turns that arrived since the last call, each as its
    // own zoom step, with one quick preview for all of them (the exact
    // picture follows when the wheel rests).
    void applyWheelZoom();
    // Window-wide keys, drag ends on focus loss and dialogs, held-back key
    // releases (LumitagWidgetEditHistory.cpp).
    bool routeWindowEvent(QObject* watched, QEvent* event);
    void viewKeyPress(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat);
    // A key release that reaches the editor (see HeldKeyReleases).
    void deliverKeyRelease(int key);
    // After an image is left: its annotations kept when the policy wrote
    // nothing and they differ from the file (the opening's auto-annotation
    // results included).
    void keepUnsavedEdits(const AnnotationList& annotations, bool wrote);
    // The exit question about the edits kept for other images (Save all,
    // Discard, Cancel); false keeps the program running.
    bool askAboutKeptEdits();
    // Asks what to do about the current image's annotation file, changed on
    // disk since it was read ("Save" overwrites, "Discard" reloads).
    OutsideChangeAnswer askAboutOutsideChange(const QString& imagePath, const QString& annotationFilePath);
    // Takes the current image's annotation file as it is on disk now: the
    // live annotations become the file's (one undo step brings them back).
    void reloadAnnotationFile();
    // The current image's auto-annotation is still to come (running, waiting
    // for the work ahead, or waiting to see whether the image is passed over).
    bool autoAnnotationPending() const;
    // A save waited for the auto-annotation and that has ended: it runs now.
    void saveWhenAutoAnnotationEnded();
    void refreshUnsavedMark();
    // The image list beside the tree, its wiring and the review keys
    // (LumitagWidgetReview.cpp).
    void setUpImageList();
    // A review key pressed over the view or the image list; true when it was one.
    bool routeReviewKey(QObject* watched, QEvent* event);
    // The object is the image list's table or its viewport.
    bool inImageList(const QObject* object) const;
    // Opens an image of the image list, as any image opens.
    void openListedImage(const QString& path);
    // The current annotations written as Ctrl+S writes them, in the
    // background; false when the write was refused (the outside-change
    // question) or could not start. finishSaving() lets it land.
    bool writeCurrentAnnotations();
    void openTreeEntryWhenAltHeld(const QTreeView* tree, const QFileSystemModel* model);

    std::unique_ptr<Ui::LumitagWidget> ui_;
    QString workingDirectory_;
    QFileSystemModel* dataDirModel_ = nullptr;
    QFileSystemModel* workingDirModel_ = nullptr;
    QString defaultDetectorMetaPath_;
    QString defaultSamEncoderPath_;
    QString defaultSamDecoderPath_;
    // The image being edited and its files.
    ImageSession session_;
    // Ctrl+S writes on a thread of its own; every other reading, writing or
    // comparing of annotation files first lets its writes land (finish()).
    // Destroyed after the panel's destructor ran, so every write asked for
    // reaches its file.
    AnnotationFileWriter writer_;
    // The annotation file of the image being opened, as the decode thread
    // read it (see openDecodedImage).
    AnnotationFileSnapshot readAhead_;
    EditorState editorState_;
    std::unique_ptr<ClassList> classList_;
    std::unique_ptr<PanelEditorHost> editorHost_;
    std::unique_ptr<AnnotationEditor> editor_;
    // The open folder's instance ids, and "Keep previous annotations".
    TrackIds trackIds_;
    bool keepPrevious_ = false;
    // The image loadCurrentImage showed last (the frame before the next one).
    QString shownImagePath_;
    // Opening a video: its frames written beside it, then the first opened.
    VideoExtraction* videoExtraction_ = nullptr;
    StatusSummary status_;
    // What of the user's work is in no file (the status bar's unsaved mark,
    // the exit question).
    UnsavedWork work_;
    // Releases of drag keys wait a moment for the press of an auto-repeat pair.
    HeldKeyReleases keyReleases_;
    // Where the last mouse event of a middle-button pan was, in view pixels.
    std::optional<QPoint> panFrom_;
    // Wheel turns not yet applied: where each was (view pixels) and its zoom
    // factor. They are applied together once the events that arrived with
    // them are handled, so a fast turn costs one picture, not one per event.
    std::vector<std::pair<QPoint, double>> wheelZoomSteps_;
    // Annotation files that several images share.
    SharedAnnotationFiles sharedFiles_;
    QPointer<QLabel> jobStatusLabel_;
    // Before models_: a carrying job's apply refers to it.
    CarryWork carry_;
    // The models and the work they do, on the image's embedding. Declared
    // after the state its jobs use, so that its background thread ends first.
    ModelWork models_ { session_.imageEmbedding };
    bool prefetchEnabled_ = true;
    QTimer* prefetchTimer_ = nullptr;
    std::shared_ptr<Preparation> preparation_;
    // The working folder's image list; its reading thread ends with it.
    ImageList* imageList_ = nullptr;
    ImageListPanel* imageListPanel_ = nullptr;
    // Opening images; destroyed first: no decoded image is handed to a panel
    // being torn down.
    ImageOpening opening_;
};
