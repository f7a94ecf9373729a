#pragma once

#include <QLabel>

namespace Vantor {

// The logo above the left column: a pointing hand over it, and a click opens
// the maker's web address in the desktop's browser.
class LogoLabel : public QLabel {
    Q_OBJECT
public:
    explicit LogoLabel(QWidget* parent = nullptr);
    ~LogoLabel() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

} // namespace Vantor
