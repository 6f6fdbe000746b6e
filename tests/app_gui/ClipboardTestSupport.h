// Putting content on the display's clipboard straight through Qt in the clipboard tests. Qt takes the
// X11 selection with the time of the last X event this program received; after another program (xclip,
// xsel) took the selection, the server refuses that older time. A fresh server time is taken first,
// as the program's own clipboard does.
#pragma once

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QX11Info>

// The clipboard takes `content` over.
inline void appGuiSetClipboard(QMimeData* content) {
    if (QX11Info::isPlatformX11()) QX11Info::setAppTime(QX11Info::getTimestamp());
    QGuiApplication::clipboard()->setMimeData(content);
}
