// What a remote connection is created with: the computer's settings and what goes with them.
#pragma once

#include <cstdint>

#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "settings/QDCommonCredential.h"
#include "settings/RDGServerSettings.h"
#include "settings/RFBServerSettings.h"
#include "settings/SSHServerSettings.h"

class QDRemoteConnectionInitArgs : public NObject {
    N_OBJECT(QDRemoteConnectionInitArgs)
public:
    QDRemoteConnectionInitArgs() = default;
    void* cast(const char* token) override {
        N_CAST_AS(QDRemoteConnectionInitArgs)
        return NObject::cast(token);
    }

    NRef<RFBServerSettings> settings;
    NRef<QDCommonCredential> sharedCredential;
    NRef<SSHServerSettings> sshTunnel;
    NRef<RDGServerSettings> rdGateway;
    NRef<NDictionary> hostMap;       // host name -> array of address texts
    uint32_t options = 0;            // QDConnectionOptions.h
    NRef<NObject> spare;             // kept, never read by the base
    double autoCloseTimeout = -1.0;  // seconds; negative: none ("viewerAutocloseTimeout" minutes x 60)

protected:
    ~QDRemoteConnectionInitArgs() override = default;
};
