#pragma once

#include <QObject>
#include <QString>

class QLabel;
class QStatusBar;
class StatusSummary;

// Shows a StatusSummary as permanent labels of a status bar, one label a part
// (object names statusLabel_Mode, statusLabel_Note, _Image, _Shared, _Position, _Annotations,
// _Unsaved, _Zoom, _Review), so that temporary messages and menu tips never hide them. A part
// with no text hides its label. Long texts never widen the window: the note,
// image and shared labels may shrink below their text, which their tooltip
// then holds whole.
//
// Other permanent parts (a running job, say) are added to the same status bar
// by their owners with QStatusBar::addPermanentWidget; they appear to the right.
class StatusBarView : public QObject {
    Q_OBJECT
public:
    // Adds the labels to statusBar, which owns them.
    explicit StatusBarView(QStatusBar* statusBar);

    void show(const StatusSummary& summary);

private:
    QLabel* mode_;
    QLabel* note_;
    QLabel* image_;
    QLabel* shared_;
    QLabel* position_;
    QLabel* annotations_;
    QLabel* unsaved_;
    QLabel* zoom_;
    QLabel* review_;
    // The texts last written by the status trace (LUMITAG_TRACE_STATUS).
    QString traced_;
    QString tracedReview_;
};
