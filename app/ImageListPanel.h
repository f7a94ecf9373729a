#pragma once

#include <QWidget>

class ImageList;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QTableView;

// The image list's controls beside the working-directory tree: the table of
// images (sorted by a header click), filters by state, by class and by the
// lowest confidence, the choice to take in sub-folders, and a refresh. It
// shows an ImageList and asks it; opening an image is the panel's business
// (openRequested).
class ImageListPanel : public QWidget {
    Q_OBJECT

public:
    ImageListPanel(ImageList& list, QWidget* parent = nullptr);

    [[nodiscard]] QTableView* table() const { return table_; }
    // Selects the image's row when it is shown (the image opened).
    void showCurrent(const QString& image);
    // Whether sub-folders are listed too.
    [[nodiscard]] bool subfoldersWanted() const;

signals:
    // A double click or Enter on a row.
    void openRequested(const QString& image);
    // The sub-folders choice changed.
    void subfoldersToggled(bool on);

private:
    void applyFilter();
    void fillClasses();
    // With LUMITAG_TRACE_STATUS set, what the list shows is written to
    // standard error once the events of the moment are handled.
    void traceLater();
    void trace();

    ImageList& list_;
    QComboBox* state_;
    QComboBox* class_;
    QCheckBox* lowestOn_;
    QDoubleSpinBox* lowest_;
    QCheckBox* subfolders_;
    QTableView* table_;
    QLabel* summary_;
    bool traceAsked_ = false;
    QString traced_;
};
