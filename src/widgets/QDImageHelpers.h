// The image helpers of the custom painters and widgets: icons and pixmaps by name from the resource
// folders, in their double-resolution form ("_2x") on high-density screens, the test for such screens,
// the screen's scale factor from its logical dots per inch, and a push button that keeps its height
// right when that factor differs from Qt's device pixel ratio. Free functions without state; called on
// the GUI thread of a QGuiApplication (without one they answer as for a ratio of 1).
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

class QPushButton;
class QWidget;

// The application's device pixel ratio, 1 without an application.
double qdDevicePixelRatio();

// The resource path of an image: the folder, a "/" when the folder is not empty and ends in neither
// "/" nor a backslash, the name, "_2x" when `high`, and ".png".
QString qdImagePath(const QString& name, const QString& folder, bool high);

// QIcon of the image's path, in its "_2x" form when forced or the device pixel ratio is above 1. A
// missing file gives a null icon.
QIcon qdIconNamed(const QString& name, const QString& folder, bool forceHighResolution = false);

// The pixmap at that path with the application's device pixel ratio set (null when the file is
// missing). The name "about_logo" is the program's own icon: 96 x 96 pixels when forced or on a
// high-density screen, else 48 x 48.
QPixmap qdPixmapNamed(const QString& name, const QString& folder, bool forceHighResolution = false);

// Whether the application's device pixel ratio is above 1.
bool qdIsHighDpi();

// The primary screen's logical dots per inch (whole numbers) over 96; the device pixel ratio when the
// horizontal and vertical values differ; 1 without a screen.
double qdScreenScaleFactor();

// A push button with the title, owned by the parent. When the screen's scale factor differs from the
// device pixel ratio, its height is fixed at its size hint's plus 2 and it keeps its width.
QPushButton* qdPushButtonWithTitle(const QString& title, QWidget* parent);
