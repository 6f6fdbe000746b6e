// The theme elements of the main window's pages and action pane (ui/widgets/QDTheme.h), by name, and
// a short way to look them up.
#pragma once

#include <QColor>
#include <cstdint>

enum QDMainWindowThemeColor : uint16_t {
    kQDThemeColorInfoPageBackground = 6,
    kQDThemeColorInfoPageTitle = 7,
    kQDThemeColorInfoPageSubtitle = 8,
    kQDThemeColorInfoPageText = 9,
    kQDThemeColorActionRowBackground = 10,
    kQDThemeColorActionHeaderBackground = 11,
    kQDThemeColorActionHeaderTitle = 12,
    kQDThemeColorActionHeaderDetail = 13,
    kQDThemeColorActionRowText = 14,
    kQDThemeColorActionPaneMessage = 15,
    kQDThemeColorStatusBarBackground = 16,
    kQDThemeColorMenuBarBorder = 17,
    kQDThemeColorServerListBackground = 18,
    kQDThemeColorServerListAlternateBackground = 19,
    kQDThemeColorActionOnlineIndicator = 23,
    kQDThemeColorActionPaneSeparator = 24,
};

enum QDMainWindowThemeMetric : uint16_t {
    kQDThemeMetricInfoPageSpacing = 15,
    kQDThemeMetricInfoPageTitleFontSize = 16,
    kQDThemeMetricInfoPageSubtitleFontSize = 17,
    kQDThemeMetricInfoPageTextFontSize = 18,
    kQDThemeMetricActionHeaderRowHeight = 19,
    kQDThemeMetricActionHeaderFontSize = 20,
    kQDThemeMetricActionHeaderDetailFontSize = 21,
    kQDThemeMetricActionHeaderSpacing = 22,
    kQDThemeMetricActionMessageFontSize = 23,
    kQDThemeMetricActionRowHeight = 24,
    kQDThemeMetricActionItemFontSize = 25,
    kQDThemeMetricActionLeftMargin = 26,
    kQDThemeMetricActionRightMargin = 27,
    kQDThemeMetricActionIconSpacing = 28,
    kQDThemeMetricActionIconSize = 29,
    kQDThemeMetricFilterTextMarginLeft = 30,
    kQDThemeMetricFilterTextMarginRight = 31,
    kQDThemeMetricStatusLabelFontSize = 32,
    kQDThemeMetricActionOnlineIndicatorSize = 39,
};

// The states of the action rows' background colour.
enum QDMainWindowThemeState : uint8_t {
    kQDThemeStateRowNormal = 0,
    kQDThemeStateRowPressed = 1,
    kQDThemeStateRowHovered = 2,
};

// The theme's colour and metric (black and 0 before the theme is registered).
QColor qdMainWindowColor(uint16_t element, uint8_t state = 0);
int qdMainWindowMetric(uint16_t element);
