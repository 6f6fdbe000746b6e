// The interface's style constants: the style sheet of the computer-ID entry field, the palette of
// element colours that the theme hands to the custom-painted lists and pages, and the colour of an
// element without a palette entry. Built once by the start-up step "QDStyleConstants" and only read
// afterwards; released when the process ends. Before they are built the style sheet is empty, the
// palette has no records and the fallback colour is invalid.
#pragma once

#include <QColor>
#include <QString>
#include <cstdint>

#include "foundation/core/NVector.h"

// One element of the palette: colours[0] is its normal colour; colours[s] is used in state s only
// when s is in `states` (the other entries stay invalid).
struct QDPaletteRecord {
    uint16_t element;
    QColor colors[4];
    NByteVector states;  // each state at most once
};

class QDStyleConstants {
public:
    static constexpr uint64_t kPaletteCount = 26;

    // The start-up step: style sheet, palette, fallback colour, in this order (once).
    static void build();

    // "QLineEdit { ... }" for the editable combo box in which the user types a computer ID.
    static const QString& computerIdStyleSheet();
    // The records in table order (record i has the element id i).
    static const QDPaletteRecord* palette(uint64_t* count);
    // Fills an empty state set with the first state and, when it differs, the second.
    static void stateSetWithStates(NByteVector* set, uint8_t first, uint8_t second);
    // Black.
    static const QColor& fallbackColor();
};
