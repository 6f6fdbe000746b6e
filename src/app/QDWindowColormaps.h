// The screen's own colormap for the program's windows on X11.
//
// Qt gives every window a colormap of its own, even a window with the screen's default visual. Tools
// that read the screen window by window (xwd, screen recorders and the like) group windows by visual
// and colormap and read each group through its lowest window; a window of the program that lies over
// another of its windows is then read through the lower one, whose covered part the X server answers
// as black. Once a window has the screen's default visual, it can share the screen's default colormap
// (the colours are the same: the visual is true-colour), and it then reads back as what the screen
// shows. Windows of other visuals (a GL surface, a translucent window) keep Qt's colormap.
//
// Threading: GUI thread. Lifetime: the filter is a child of the application object.
#pragma once

class QGuiApplication;

// Installs the filter on the application; every window created afterwards is adjusted as it gets its
// native window. Does nothing on a platform other than X11.
void qdUseScreenColormapForWindows(QGuiApplication* application);
