// The theme elements of the main window's sidebar and its group list: the colour elements (with their
// states) and the metrics the sidebar's entries, its section title and the group rows are painted
// with, and the sidebar's fixed scanner uids. Constants only; the values belong to QDTheme
// (widgets/QDTheme.h).
#pragma once

#include <QColor>
#include <cstdint>

#include "widgets/QDTheme.h"

// Colour elements.
enum QDSidebarThemeColor : uint16_t {
    kQDThemeColorSidebarBackground = 0,
    kQDThemeColorSidebarItemBackground = 1,  // states: 0 normal, 1 selected, 2 hovered
    kQDThemeColorSidebarItemTitle = 2,
    kQDThemeColorSidebarItemDetail = 3,
    kQDThemeColorGroupItemText = 4,  // states: 0 normal, 1 selected
    kQDThemeColorSidebarSectionTitle = 5,
};
enum QDSidebarThemeState : uint8_t {
    kQDSidebarStateNormal = 0,
    kQDSidebarStateSelected = 1,
    kQDSidebarStateHovered = 2,
};
// Metrics (logical pixels).
enum QDSidebarThemeMetric : uint16_t {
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
};

// The scanner uids of the sidebar's fixed entries (no scanner of the server list has them) and of
// All computers.
constexpr char kQDSidebarItemUidCloud[] = "__sidebar_item_uid_cloud__";
constexpr char kQDSidebarItemUidQuickConnect[] = "__sidebar_item_uid_qc__";
constexpr char kQDAllServersScannerUid[] = "__allServers__";
// The counter shows this text for more than kQDSidebarCounterLimit items.
constexpr char kQDSidebarCounterOverflowText[] = "999+";
constexpr int kQDSidebarCounterLimit = 999;

// The shared theme's colour and metric (black and 0 without a theme).
inline QColor qdSidebarColor(uint16_t element, uint8_t state) {
    NRef<QDTheme> theme = QDTheme::shared();
    return theme ? theme->colorForElement(element, state) : QColor(Qt::black);
}
inline int qdSidebarMetric(uint16_t element) {
    NRef<QDTheme> theme = QDTheme::shared();
    return theme ? theme->metricForElement(element) : 0;
}
