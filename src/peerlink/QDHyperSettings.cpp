#include "peerlink/QDHyperSettings.h"

NRef<QDHyperSettings> QDHyperSettings::settings() {
    return NRef<QDHyperSettings>::adoptNew(new QDHyperSettings());
}

void* QDHyperSettings::cast(const char* token) {
    N_CAST_AS(QDHyperSettings)
    return NObject::cast(token);
}
