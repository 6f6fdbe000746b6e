#include "ui/mainwindow/QDTheme.h"

#include "foundation/NClassFactory.h"
#include "foundation/NLogger.h"
#include "ui/mainwindow/QDStyleConstants.h"

NObject* QDTheme::create() {
    return new QDTheme;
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
