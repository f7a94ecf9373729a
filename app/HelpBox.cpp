#include "app/HelpBox.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

QSize helpTextAreaSize(const QSize& textSize, const QSize& available, const QSize& chrome, int scrollBarWidth)
{
    if (available.isEmpty())
        return textSize;
    const int roomHeight = std::max(1, available.height() - chrome.height());
    const int roomWidth = std::max(1, available.width() - chrome.width());
    if (textSize.height() <= roomHeight)
        return { std::min(textSize.width(), roomWidth), textSize.height() };
    return { std::min(textSize.width() + scrollBarWidth, roomWidth), roomHeight };
}

HelpBox::HelpBox(const QString& text, int minimumTextWidth, const QRect& available, QWidget* parent)
    : QDialog(parent)
    , label_(new QLabel(this))
    , scrollArea_(new QScrollArea(this))
{
    setObjectName("helpBox");
    setWindowTitle(QString());
    label_->setObjectName("label_HelpText");
    label_->setTextFormat(Qt::RichText);
    label_->setText(text);
    label_->setWordWrap(true);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setContentsMargins(8, 8, 8, 8);

    // The text is laid out in the minimum width, or wider when a row of it
    // cannot wrap (a key name kept on one line).
    const int width = std::max(minimumTextWidth, std::min(label_->sizeHint().width(), 2 * minimumTextWidth));
    label_->setFixedWidth(width);
    const QSize textSize(width, label_->heightForWidth(width));
    label_->setFixedHeight(textSize.height());

    scrollArea_->setObjectName("scrollArea_Help");
    scrollArea_->setWidget(label_);
    scrollArea_->setWidgetResizable(false);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scrollArea_);
    layout->addWidget(buttons);

    // What the box needs around the text: its margins, the OK row, and a
    // window manager's title bar and frame (not known before the box is
    // shown; a generous allowance).
    const QMargins margins = layout->contentsMargins();
    const int titleAllowance = 2 * style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) + 16;
    const QSize chrome(margins.left() + margins.right() + 16,
        margins.top() + margins.bottom() + layout->spacing() + buttons->sizeHint().height() + titleAllowance);
    const QSize area
        = helpTextAreaSize(textSize, available.size(), chrome, scrollArea_->verticalScrollBar()->sizeHint().width());
    // Fixed: the scroll area's own size hint (up to 24 lines) would
    // otherwise make the box taller than the room there is.
    scrollArea_->setFixedSize(area);
    adjustSize();
}

QString HelpBox::text() const
{
    return label_->text();
}
