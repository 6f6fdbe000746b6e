// Pen input a session forwards to its server: samples and proximity changes, in the coordinates of
// pointer events. -1 when the session cannot forward them now.
#pragma once

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "qdp/channels/QDPInputClient.h"

class MQDTabletEvents : public virtual MObject {
    N_INTERFACE(MQDTabletEvents)
public:
    virtual NResult sendTabletPoint(const QDPTabletPoint& point) = 0;
    virtual NResult sendTabletProximity(const QDPTabletProximity& proximity) = 0;
    virtual bool supportsTablet() = 0;
};
