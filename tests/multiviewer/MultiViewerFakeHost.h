// The multi-viewer's host as the tests see it: it records the hand-overs to a full viewer and the
// controller's requests to be let go, and offers the sessions it is given as they are.
#pragma once

#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/core/NObject.h"
#include "multiviewer/QDMultiViewerController.h"
#include "settings/RFBServerSettings.h"

namespace mvtest {

class FakeHost : public NObject, public MQDMultiViewerHost {
    N_OBJECT(FakeHost)
public:
    void* cast(const char* token) override {
        N_CAST_AS(FakeHost)
        N_CAST_AS(MQDMultiViewerHost)
        return NObject::cast(token);
    }
    struct Connect {
        NRef<RFBServerSettings> settings;
        bool observe;
        bool curtain;
    };
    void connect(RFBServerSettings* settings, bool observe, bool curtain) override {
        connects.push_back({NRef<RFBServerSettings>(settings), observe, curtain});
    }
    void removeMultiViewerController(QDMultiViewerController* controller) override {
        ++removals;
        if (held.get() == controller) held = nullptr;
    }
    NRef<NArray> sessionItemsForRequest(NArray* sessions) override { return NRef<NArray>(sessions); }

    std::vector<Connect> connects;
    int removals = 0;
    NRef<QDMultiViewerController> held;  // the controller the host keeps while its window is open
};

}  // namespace mvtest
