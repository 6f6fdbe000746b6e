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

    // Fills an empty state set with the first state and, when it differs, the second (the palette's
    // rule, QDStyleConstants::stateSetWithStates).
    static void stateSetWithStates(NByteVector* set, uint8_t first, uint8_t second) {
        QDStyleConstants::stateSetWithStates(set, first, second);
    }

protected:
    ~QDTheme() override = default;
};
