// The theme of the custom painters: colours of numbered elements in numbered states (0 normal; the
// meaning of the others belongs to each painter: selected, under the mouse, pressed, selected in an
// inactive window) and the metrics (font pixel sizes, margins, row heights) of numbered elements. The
// colours come from the palette of the style constants (QDStyleConstants.h); the metrics are constant
// data. The theme holds no state of its own; its shared instance gives the lookups a receiver. Read
// on the GUI thread, after start-up.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NVector.h"
#include "widgets/QDStyleConstants.h"

class QColor;

// The theme's elements, one table for every painter that draws with the theme: the sidebar and its
// group list (colours 0 to 5, metrics 0 to 14), the main window's info pages, action pane, status bar
// and menu bar (colours 6 to 19 and 23, 24, metrics 15 to 32 and 39) and the computer list's modes
// (colours 18 to 23, metrics 33 to 39). The states of a colour are each painter's own (its header).
enum QDThemeColor : uint16_t {
    kQDThemeColorSidebarBackground = 0,
    kQDThemeColorSidebarItemBackground = 1,  // states: 0 normal, 1 selected, 2 hovered
    kQDThemeColorSidebarItemTitle = 2,
    kQDThemeColorSidebarItemDetail = 3,
    kQDThemeColorGroupItemText = 4,  // states: 0 normal, 1 selected
    kQDThemeColorSidebarSectionTitle = 5,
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
    kQDThemeColorListRowBackground = 20,
    kQDThemeColorListBadge = 21,
    kQDThemeColorGridCellBackground = 22,
    kQDThemeColorOnlineIndicator = 23,
    kQDThemeColorActionOnlineIndicator = kQDThemeColorOnlineIndicator,
    kQDThemeColorActionPaneSeparator = 24,
};

// Metrics (logical pixels).
enum QDThemeMetric : uint16_t {
    kQDSidebarMetricRowHeight = 0,
    kQDSidebarMetricSmallIconSize = 1,
    kQDSidebarMetricCounterFontSize = 2,
    kQDSidebarMetricTallRowHeight = 3,
    kQDSidebarMetricIconColumnWidth = 4,
    kQDSidebarMetricCloudIconSize = 5,
    kQDSidebarMetricTitleFontSize = 6,
    kQDSidebarMetricDetailFontSize = 7,
    kQDSidebarMetricCompactTitleFontSize = 8,
    kQDSidebarMetricSectionTitleFontSize = 9,
    kQDSidebarMetricGroupFontSize = 10,
    kQDSidebarMetricLeftMargin = 11,
    kQDSidebarMetricRightMargin = 12,
    kQDSidebarMetricIconTextSpacing = 13,
    kQDSidebarMetricCounterSpacing = 14,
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
    kQDThemeMetricGridNameFontSize = 33,
    kQDThemeMetricGridAddressFontSize = 34,
    kQDThemeMetricListRowHeight = 35,
    kQDThemeMetricListNameFontSize = 36,
    kQDThemeMetricListAddressFontSize = 37,
    kQDThemeMetricListBadgeFontSize = 38,
    kQDThemeMetricOnlineIndicatorSize = 39,
    kQDThemeMetricActionOnlineIndicatorSize = kQDThemeMetricOnlineIndicatorSize,
};

class QDTheme : public NObject {
    N_OBJECT(QDTheme)
public:
    // The factory function of the class registration.
    static NObject* create();
    // The class factory's shared theme, retained; null when the class is not registered.
    static NRef<QDTheme> shared();

    void* cast(const char* token) override;

    // The element's colour in the state: its own colour for a state of its state set, else its normal
    // colour. An element without a record logs "cannot find color for element [%u]." (tag "Palette",
    // debug) and answers the fallback colour. The answer refers to the stored colour, which lives
    // until the end of the process.
    const QColor& colorForElement(uint16_t element, uint8_t state);

    // The metric of the element in logical pixels; 0 for an element without one.
    int metricForElement(uint16_t element) const;

    // The shared theme's colour and metric: black and 0 without a theme (before its class is
    // registered).
    static QColor sharedColor(uint16_t element, uint8_t state);
    static int sharedMetric(uint16_t element);

    // Fills an empty state set with the first state and, when it differs, the second (the palette's
    // rule, QDStyleConstants::stateSetWithStates).
    static void stateSetWithStates(NByteVector* set, uint8_t first, uint8_t second) {
        QDStyleConstants::stateSetWithStates(set, first, second);
    }

protected:
    ~QDTheme() override = default;
};
