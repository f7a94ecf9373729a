#pragma once

#include <QDialog>
#include <QSize>

class QLabel;
class QScrollArea;

// The box of a Help menu entry: the rich text in a scrolling area with an OK
// button below it. A long text (the key table) scrolls inside the box, so the
// box and its OK button stay on the screen however small the screen is.
class HelpBox : public QDialog {
    Q_OBJECT
public:
    // text: rich text; minimumTextWidth: the width the text is laid out in at
    // least; available: the screen area the box must fit in (empty: no limit).
    HelpBox(const QString& text, int minimumTextWidth, const QRect& available, QWidget* parent = nullptr);

    QString text() const;
    QLabel* textLabel() const { return label_; }
    QScrollArea* scrollArea() const { return scrollArea_; }

private:
    QLabel* label_;
    QScrollArea* scrollArea_;
};

// The size of the scrolling text area: the text's own size, but no taller
// than the available height less what the box needs around the area
// (`chrome`: title bar, margins, the OK row). A text taller than that
// scrolls, and the area widens by the vertical scroll bar so nothing is
// cut off at the side.
[[nodiscard]] QSize helpTextAreaSize(
    const QSize& textSize, const QSize& available, const QSize& chrome, int scrollBarWidth);
