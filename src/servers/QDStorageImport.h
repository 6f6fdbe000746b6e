// The counts of one import of the local storage into the account's storage (QDServerList's
// `importLocalStorage`): what was copied, kind by kind. The caller reads the fields directly.
//
// Threads: made and read on the GUI thread.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

class QDStorageImportStats : public NObject {
    N_OBJECT(QDStorageImportStats)
public:
    void* cast(const char* token) override {
        N_CAST_AS(QDStorageImportStats)
        return NObject::cast(token);
    }

    int64_t serverCount = 0;
    int64_t sshServerCount = 0;
    int64_t rdGatewayCount = 0;
    int64_t commonCredentialCount = 0;
    int64_t groupCount = 0;
    int64_t subsettingCount = 0;
};
