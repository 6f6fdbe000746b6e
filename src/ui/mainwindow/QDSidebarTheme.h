// The theme elements of the main window's sidebar and its group list: the colour elements (with their
// states) and the metrics the sidebar's entries, its section title and the group rows are painted
// with, and the sidebar's fixed scanner uids. Constants only; the values belong to QDTheme
// (widgets/QDTheme.h).
#pragma once

#include <QColor>
#include <cstdint>

#include "widgets/QDTheme.h"

// Colour elements (QDTheme.h holds the table).
using QDSidebarThemeColor = QDThemeColor;
enum QDSidebarThemeState : uint8_t {
    kQDSidebarStateNormal = 0,
    kQDSidebarStateSelected = 1,
    kQDSidebarStateHovered = 2,
};
// Metrics (logical pixels).
using QDSidebarThemeMetric = QDThemeMetric;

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
    return QDTheme::sharedColor(element, state);
}
inline int qdSidebarMetric(uint16_t element) {
    return QDTheme::sharedMetric(element);
}
