#include "foundation/NOpenPanel.h"

#include "foundation/NClassFactory.h"

void* NOpenPanel::cast(const char* token) {
    N_CAST_AS(NOpenPanel)
    return NObject::cast(token);
}

NRef<NOpenPanel> NOpenPanel::openPanel() {
    return NClassFactory::shared()->createObjectAs<NOpenPanel>(NOpenPanel::kClass, 0);
}
