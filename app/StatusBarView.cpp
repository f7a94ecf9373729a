#include "app/StatusBarView.h"

#include "editor/StatusSummary.h"

#include <QLabel>
#include <QStatusBar>
#include <QStringList>

#include <cstdio>

namespace {

// With LUMITAG_TRACE_STATUS set, every change of what the status bar says is
// written to standard error as "lumitag-trace status <parts, split by |>" or
// "lumitag-trace status-message <text>" (a passing message), and the review
// progress as "lumitag-trace status-review <text>", for tests that
// drive the real program from outside. Without it nothing is written.
bool tracing()
{
    static const bool on = qEnvironmentVariableIsSet("LUMITAG_TRACE_STATUS");
    return on;
}

void trace(const char* kind, const QString& text)
{
    std::fprintf(stderr, "lumitag-trace %s %s\n", kind, text.toUtf8().constData());
    std::fflush(stderr);
}

QLabel* addLabel(QStatusBar* bar, const char* name, bool mayShrink, int stretch)
{
    auto* label = new QLabel(bar);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    if (mayShrink)
        label->setMinimumWidth(1);
    label->hide();
    bar->addPermanentWidget(label, stretch);
    return label;
}

void showText(QLabel* label, const QString& text, bool tooltip)
{
    label->setText(text);
    if (tooltip)
        label->setToolTip(text);
    label->setVisible(!text.isEmpty());
}

} // namespace

StatusBarView::StatusBarView(QStatusBar* statusBar)
    : QObject(statusBar)
    , mode_(addLabel(statusBar, "statusLabel_Mode", false, 0))
    , note_(addLabel(statusBar, "statusLabel_Note", true, 1))
    , image_(addLabel(statusBar, "statusLabel_Image", true, 0))
    , shared_(addLabel(statusBar, "statusLabel_Shared", true, 0))
    , position_(addLabel(statusBar, "statusLabel_Position", false, 0))
    , annotations_(addLabel(statusBar, "statusLabel_Annotations", false, 0))
    , unsaved_(addLabel(statusBar, "statusLabel_Unsaved", false, 0))
    , zoom_(addLabel(statusBar, "statusLabel_Zoom", false, 0))
    , review_(addLabel(statusBar, "statusLabel_Review", false, 0))
{
    note_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont bold = unsaved_->font();
    bold.setBold(true);
    unsaved_->setFont(bold);
    mode_->setFont(bold);
    if (tracing()) {
        connect(statusBar, &QStatusBar::messageChanged, this, [](const QString& text) {
            if (!text.isEmpty())
                trace("status-message", text);
        });
    }
}

void StatusBarView::show(const StatusSummary& summary)
{
    showText(mode_, summary.modeText(), false);
    showText(note_, summary.noteText(), true);
    // A failure stands out from a saved note without relying on colour alone:
    // it keeps its own words, and it is drawn bold.
    QFont noteFont = note_->font();
    noteFont.setBold(summary.noteIsFailure());
    note_->setFont(noteFont);
    showText(image_, summary.imageText(), true);
    showText(shared_, summary.sharedText(), true);
    showText(position_, summary.positionText(), false);
    showText(annotations_, summary.annotationText(), false);
    showText(unsaved_, summary.unsavedText(), false);
    showText(zoom_, summary.zoomText(), false);
    showText(review_, summary.reviewText(), false);
    if (tracing()) {
        QStringList parts;
        for (const QLabel* label : { note_, image_, shared_, position_, annotations_, unsaved_ })
            parts << label->text();
        const QString text = parts.join(" | ");
        if (text != traced_)
            trace("status", text);
        traced_ = text;
        if (summary.reviewText() != tracedReview_)
            trace("status-review", summary.reviewText());
        tracedReview_ = summary.reviewText();
    }
}
