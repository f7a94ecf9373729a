#pragma once

// The names the settings file uses, the data-root relative paths of the shipped
// demo image and models, and the default thresholds. They are read by the
// window, the batch command and the tests; the keys are part of the settings
// file format and must not be renamed.
namespace SettingsKeys {

inline constexpr char DataRoot[] = "DataRoot";
inline constexpr char DarkTheme[] = "DarkTheme";
inline constexpr char TabBeforeExit[] = "TabBeforeExit";
// The main window's size, place and maximised state (QWidget::saveGeometry),
// whether the side panels show, and each splitter's state under its object name.
inline constexpr char WindowGeometry[] = "WindowGeometry";
inline constexpr char SidePanelsShown[] = "SidePanelsShown";
inline constexpr char SplitterStateGroup[] = "SplitterState/";
inline constexpr char RestoreConfigOnStartup[] = "RestoreConfigOnStartup";
inline constexpr char AnnotationMouseSpeedFactor[] = "AnnotationMouseSpeedFactor";
inline constexpr char DefaultImageFilePath[] = "DefaultImageFilePath";
inline constexpr char ImageRelFilePath[] = "ImageRelFilePath";
inline constexpr char DefaultDetectorMetaFilePath[] = "DefaultDetectorMetaFilePath";
inline constexpr char DefaultSamEncoderFilePath[] = "DefaultSamEncoderFilePath";
inline constexpr char DefaultSamDecoderFilePath[] = "DefaultSamDecoderFilePath";
// The view's confidence labels (on or off) and its confidence floor (0 to 1,
// 0: no floor); see ConfidenceFloor.h.
inline constexpr char ConfidenceLabelsShown[] = "ConfidenceLabelsShown";
inline constexpr char ConfidenceFloor[] = "ConfidenceFloor";
// The tab shown beside the working directory: 0 the file tree, 1 the image list.
inline constexpr char WorkingDirectoryTab[] = "WorkingDirectoryTab";
// The most megapixels an image may declare (see ImageHeader.h); never written by the program.
inline constexpr char MaxImageMegapixels[] = "MaxImageMegapixels";
// Video menu: new annotations get the folder's next free instance id; a frame
// without annotation file starts with the previous frame's annotations.
inline constexpr char TrackIds[] = "TrackIds";
inline constexpr char KeepPreviousAnnotations[] = "KeepPreviousAnnotations";

// The panel's controls are stored under their object names in this group.
inline constexpr char PanelGroup[] = "LumitagWidget/";
inline constexpr char ConfidenceThresholdControl[] = "spinBox_Proc_ObjectDetectionThresh";
inline constexpr char IouThresholdControl[] = "spinBox_Proc_IoUThresh";
inline constexpr char KeypointThresholdControl[] = "spinBox_Proc_KeypointPairDetectionThresh";

// The export dialog's last choices are stored under their control names in this group.
inline constexpr char ExportDatasetGroup[] = "ExportDataset/";
// The import dialog's last choices, likewise.
inline constexpr char ImportDatasetGroup[] = "ImportDataset/";

} // namespace SettingsKeys

// Where the shipped demo image and models lie, relative to the data root.
namespace DefaultPaths {

inline constexpr char Image[] = "Lumitag/DemoImages/PersonKeypointDetection/demo01.jpg";
inline constexpr char DetectorMeta[]
    = "Lumitag/DNN-Models/PersonKeypointDetection/CocoPersonKeypointDetection.meta.json";
inline constexpr char SamEncoder[] = "Lumitag/DNN-Models/QuickSegmentation/encoder.onnx";
inline constexpr char SamDecoder[] = "Lumitag/DNN-Models/QuickSegmentation/decoder.onnx";

} // namespace DefaultPaths

// The thresholds of a fresh panel and of the batch command, in percent.
inline constexpr int kDefaultConfidencePercent = 50;
inline constexpr int kDefaultIouPercent = 50;
inline constexpr int kDefaultKeypointPercent = 25;
inline constexpr double kDefaultMouseSpeedFactor = 0.2;
