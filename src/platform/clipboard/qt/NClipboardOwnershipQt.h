// Taking the X11 CLIPBOARD selection. Qt asks for the selection with the time of the last X event
// this program received; when another program took the selection after that (a copy in another
// window, with no event of ours since), the server refuses the older time and the content silently
// stays the other program's. A fresh server time taken just before asking avoids that.
//
// GUI thread only.
#pragma once

#include <QX11Info>

// Brings the time Qt's clipboard uses up to the X server's time now (nothing outside X11).
inline void nclipboardQtRefreshServerTime() {
    if (QX11Info::isPlatformX11()) QX11Info::setAppTime(QX11Info::getTimestamp());
}
