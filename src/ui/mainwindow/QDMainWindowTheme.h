// The theme elements of the main window's pages and action pane (widgets/QDTheme.h), by name, and
// a short way to look them up.
#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>
#include <cstdint>

#include "widgets/QDTheme.h"

class QAbstractScrollArea;

// The elements (QDTheme.h holds the table).
using QDMainWindowThemeColor = QDThemeColor;

using QDMainWindowThemeMetric = QDThemeMetric;

// The states of the action rows' background colour.
enum QDMainWindowThemeState : uint8_t {
    kQDThemeStateRowNormal = 0,
    kQDThemeStateRowPressed = 1,
    kQDThemeStateRowHovered = 2,
};

// The theme's colour and metric (black and 0 before the theme is registered).
QColor qdMainWindowColor(uint16_t element, uint8_t state = 0);
int qdMainWindowMetric(uint16_t element);

// The main window's parts colour themselves with these and never through style sheets, whose style
// polishes every widget below a sheet again whenever one is placed there. A colour given to a
// container goes into its own painting, not its palette, so that the widgets inside keep the
// application's colours for their kinds (as they had under the sheets, which do not hand palettes
// down).
//
// Sets the palette role of the widget to the colour in every colour group.
void qdMainWindowSetColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour);
// Gives the widget its font at the pixel size (a size of 0 or less keeps the font's).
void qdMainWindowSetPixelSize(QWidget* widget, int size);
// Paints the area of the widget in the colour (from a paint event, under the widget's own drawing).
void qdMainWindowPaintBackground(QWidget* widget, const QRect& area, const QColor& colour);

// Fills the widget's background with the colour: its background role in every colour group, painted
// by Qt under the widget's own painting. For a widget whose palette reaches no control, such as a view
// and its viewport (the view's scroll bars and headers take theirs from qdMainWindowKeepPartColours).
void qdMainWindowFill(QWidget* widget, const QColor& colour);

// Gives the view's scroll bars, headers and corner button the application's palette for their kinds,
// whatever the view's own palette holds: the view's colours are for its rows.
void qdMainWindowKeepPartColours(QAbstractScrollArea* view);

// A container that paints its area in one colour, under its children, and leaves its palette (and so
// theirs) as it is.
class QDMainWindowBackground : public QWidget {
public:
    explicit QDMainWindowBackground(const QColor& colour, QWidget* parent = nullptr)
        : QWidget(parent), colour_(colour) {}

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
};
