#include "app/DesktopOpener.h"

#include <QDesktopServices>

namespace {

class RealDesktop final : public DesktopOpener {
public:
    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

RealDesktop realDesktop;
DesktopOpener* current = nullptr;

} // namespace

DesktopOpener& desktopOpener()
{
    return current ? *current : realDesktop;
}

void setDesktopOpener(DesktopOpener* opener)
{
    current = opener;
}
