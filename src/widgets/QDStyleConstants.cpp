#include "widgets/QDStyleConstants.h"

#include <cstdlib>

namespace {

struct Constants {
    QString computerIdStyleSheet;
    QDPaletteRecord palette[QDStyleConstants::kPaletteCount];
    QColor fallbackColor;
};

Constants* gConstants = nullptr;

// An element's colours: the normal one and up to two states with colours of their own.
struct PaletteRow {
    uint16_t element;
    const char* normal;
    uint8_t firstState;
    const char* firstColor;
    uint8_t secondState;
    const char* secondColor;
};

const PaletteRow kPaletteRows[QDStyleConstants::kPaletteCount] = {
    {0, "#00204D", 0, nullptr, 0, nullptr},   {1, "#00204D", 1, "#ffffff", 2, "#435664"},
    {2, "#ffffff", 1, "#00204D", 0, nullptr}, {3, "#c1c5c8", 1, "#00204D", 0, nullptr},
    {4, "#c1c5c8", 1, "#00204D", 0, nullptr}, {5, "#7d8c98", 0, nullptr, 0, nullptr},
    {6, "#fff", 0, nullptr, 0, nullptr},      {7, "#343434", 0, nullptr, 0, nullptr},
    {8, "#626262", 0, nullptr, 0, nullptr},   {9, "#777", 0, nullptr, 0, nullptr},
    {10, "#fff", 1, "#ebebeb", 2, "#f7f7f7"}, {11, "#f9f9f9", 0, nullptr, 0, nullptr},
    {12, "#343434", 0, nullptr, 0, nullptr},  {13, "#7f7f7f", 0, nullptr, 0, nullptr},
    {14, "#343434", 0, nullptr, 0, nullptr},  {15, "#7f7f7f", 0, nullptr, 0, nullptr},
    {16, "#fff", 0, nullptr, 0, nullptr},     {17, "#c9c9c9", 0, nullptr, 0, nullptr},
    {18, "#fff", 0, nullptr, 0, nullptr},     {19, "#f9f9f9", 0, nullptr, 0, nullptr},
    {20, "#fff", 1, "#e0ebf4", 3, "#e0e3e5"}, {21, "#adadad", 0, nullptr, 0, nullptr},
    {22, "#fff", 1, "#c3d3e0", 3, "#d3d7d9"}, {23, "#5cdd46", 0, nullptr, 0, nullptr},
    {24, "#ededed", 0, nullptr, 0, nullptr},  {25, "#7d8c98", 1, "#c1c5c8", 0, nullptr},
};

// The exit handler: the state sets are plain vectors and go first.
void releaseConstants() {
    if (!gConstants) return;
    for (QDPaletteRecord& record : gConstants->palette) record.states.freeItems();
    delete gConstants;
    gConstants = nullptr;
}

const QString& emptyStyleSheet() {
    static const QString empty;
    return empty;
}

const QColor& invalidColor() {
    static const QColor invalid;
    return invalid;
}

}  // namespace

void QDStyleConstants::stateSetWithStates(NByteVector* set, uint8_t first, uint8_t second) {
    set->append(first);
    if (second != first) set->append(second);
}

void QDStyleConstants::build() {
    if (gConstants) return;
    Constants* constants = new Constants;
    constants->computerIdStyleSheet = QString::fromLatin1(
        "QLineEdit { height: 24px; padding-left: 5px; padding-right: 5px; border: none; border: 1px solid "
        "#b1b1b1; }");
    for (uint64_t i = 0; i < kPaletteCount; ++i) {
        const PaletteRow& row = kPaletteRows[i];
        QDPaletteRecord& record = constants->palette[i];
        record.element = row.element;
        record.states = NByteVector{};
        record.colors[0] = QColor(row.normal);
        if (row.firstColor) record.colors[row.firstState] = QColor(row.firstColor);
        if (row.secondColor) record.colors[row.secondState] = QColor(row.secondColor);
        if (row.firstColor && row.secondColor)
            QDStyleConstants::stateSetWithStates(&record.states, row.firstState, row.secondState);
        else if (row.firstColor)
            record.states.append(row.firstState);
    }
    constants->fallbackColor = QColor(Qt::black);
    gConstants = constants;
    std::atexit(&releaseConstants);
}

const QString& QDStyleConstants::computerIdStyleSheet() {
    return gConstants ? gConstants->computerIdStyleSheet : emptyStyleSheet();
}

const QDPaletteRecord* QDStyleConstants::palette(uint64_t* count) {
    if (count) *count = gConstants ? kPaletteCount : 0;
    return gConstants ? gConstants->palette : nullptr;
}

const QColor& QDStyleConstants::fallbackColor() {
    return gConstants ? gConstants->fallbackColor : invalidColor();
}
