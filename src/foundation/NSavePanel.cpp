#include "foundation/NSavePanel.h"

#include "foundation/NClassFactory.h"

void* NSavePanel::cast(const char* token) {
    N_CAST_AS(NSavePanel)
    return NObject::cast(token);
}

NRef<NSavePanel> NSavePanel::savePanel() {
    return NClassFactory::shared()->createObjectAs<NSavePanel>(NSavePanel::kClass, 0);
}
