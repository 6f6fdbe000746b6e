// A window the main window's Window menu lists: a session's viewer, an RDP viewer, the file-transfer
// window, a multi-viewer. The menu shows the entry's title (read again each time the menu opens) and
// brings the window forward when the entry is chosen.
//
// A window registers itself through the main window controller
// (`QDMainWindowController::addWindowsMenuEntry` when it opens, `removeWindowsMenuEntry` when it closes);
// a window that is a QObject may give itself as the entry's lifetime, and its entry then leaves the
// menu when it is destroyed. GUI thread only.
#pragma once

#include <QString>

class QDWindowsMenuEntry {
public:
    // Shows, raises and activates the window.
    virtual void bringToFront() = 0;
    // The window's title as the menu lists it; an empty title is not listed.
    virtual QString windowsMenuTitle() = 0;

protected:
    ~QDWindowsMenuEntry() = default;
};
