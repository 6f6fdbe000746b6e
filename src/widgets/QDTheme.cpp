#include "widgets/QDTheme.h"

#include <QColor>

#include "foundation/NClassFactory.h"
#include "foundation/NLogger.h"
#include "widgets/QDStyleConstants.h"

namespace {

// The metrics, element i at index i: row heights, icon sizes, font pixel sizes, margins and gaps of
// the sidebar, the group rows, the info pages, the action pane and the server list's modes.
const int kQDThemeMetrics[] = {
    22,  // rowHeight
    12,  // smallIconSize
    11,  // counterFontSize
    38,  // tallRowHeight
    24,  // iconColumnWidth
    16,  // sidebarIconSize
    12,  // titleFontSize
    10,  // detailFontSize
    11,  // compactTitleFontSize
    10,  // sectionTitleFontSize
    11,  // groupFontSize
    10,  // leftMargin
    10,  // rightMargin
    6,   // iconTextSpacing
    6,   // counterSpacing
    10,  // infoPageSpacing
    16,  // infoPageTitleFontSize
    14,  // infoPageSubtitleFontSize
    12,  // infoPageTextFontSize
    50,  // actionHeaderRowHeight
    12,  // actionHeaderFontSize
    10,  // actionHeaderDetailFontSize
    5,   // actionHeaderSpacing
    12,  // actionMessageFontSize
    32,  // actionRowHeight
    12,  // actionItemFontSize
    12,  // actionLeftMargin
    12,  // actionRightMargin
    10,  // actionIconSpacing
    22,  // actionIconSize
    12,  // filterTextMarginLeft
    12,  // filterTextMarginRight
    11,  // statusFontSize
    12,  // gridTitleFontSize
    10,  // gridDetailFontSize
    80,  // listRowHeight
    12,  // listTitleFontSize
    10,  // listDetailFontSize
    10,  // listBadgeFontSize
    8,   // onlineIndicatorSize
};

}  // namespace

NObject* QDTheme::create() {
    return new QDTheme;
}

QColor QDTheme::sharedColor(uint16_t element, uint8_t state) {
    NRef<QDTheme> theme = shared();
    return theme ? theme->colorForElement(element, state) : QColor(Qt::black);
}

int QDTheme::sharedMetric(uint16_t element) {
    NRef<QDTheme> theme = shared();
    return theme ? theme->metricForElement(element) : 0;
}

NRef<QDTheme> QDTheme::shared() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    if (!factory) return nullptr;
    return factory->singletonAs<QDTheme>(QDTheme::kClass);
}

void* QDTheme::cast(const char* token) {
    N_CAST_AS(QDTheme)
    return NObject::cast(token);
}

const QColor& QDTheme::colorForElement(uint16_t element, uint8_t state) {
    uint64_t count = 0;
    const QDPaletteRecord* palette = QDStyleConstants::palette(&count);
    for (uint64_t i = 0; i < count; ++i) {
        const QDPaletteRecord& record = palette[i];
        if (record.element != element) continue;
        for (uint64_t s = 0; s < record.states.count; ++s)
            if (record.states.items[s] == state) return record.colors[state];
        return record.colors[0];
    }
    nlog("Palette", this, kNLogLevelDebug, "cannot find color for element [%u].",
         static_cast<unsigned>(element));
    return QDStyleConstants::fallbackColor();
}

int QDTheme::metricForElement(uint16_t element) const {
    if (element >= sizeof(kQDThemeMetrics) / sizeof(kQDThemeMetrics[0])) return 0;
    return kQDThemeMetrics[element];
}
