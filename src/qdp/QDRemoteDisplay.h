// One shown remote display of a QDP session: its remote id, whether it is the session's main display,
// its frame buffer, its VIDEO channel client and where its video stands. Guarded by the session's
// lock like every other session field.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "qdp/channels/QDPVideoClient.h"
#include "renderer_api/RFBFramebuffer.h"

class QDRemoteDisplay : public NObject {
    N_OBJECT(QDRemoteDisplay)
public:
    explicit QDRemoteDisplay(bool main);
    void* cast(const char* token) override;

    int64_t displayId = -1;  // -1 until known
    bool main;
    NRef<RFBFramebuffer> frameBuffer;
    NRef<QDPVideoClient> videoClient;
    bool informationReceived = false;
    bool videoStarted = false;
    bool frameReceived = false;

protected:
    ~QDRemoteDisplay() override = default;
};
