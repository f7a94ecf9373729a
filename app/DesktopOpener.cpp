/*
 * Forwards URL opening to QDesktopServices by default. The opener in use is held by a Replaceable
 * that starts with the real desktop, and setDesktopOpener swaps it.
 */
#include "app/DesktopOpener.h"
#include "annotation/Replaceable.h"

#include <QDesktopServices>

namespace {

class RealDesktop final : public DesktopOpener {
public:
    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

RealDesktop realDesktop;
// Starts out holding realDesktop, so desktopOpener() works before anything is installed.
Replaceable<DesktopOpener> installed(realDesktop);

} // namespace

DesktopOpener& desktopOpener()
{
    return installed.get();
}

void setDesktopOpener(DesktopOpener* opener)
{
    installed.install(opener);
}
