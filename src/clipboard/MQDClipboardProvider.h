// The clipboard-provider interface: an object that answers requests for local clipboard content by
// type identifier, and tells whether it holds one of two states that its platform part sets (the
// watcher of the local clipboard implements it, QDAgentUserPBHelper).
#pragma once

#include "foundation/core/NObject.h"

class NArray;
class QDClipboard;

// The two states a provider reports; their meaning belongs to the platform part that sets them.
enum QDClipboardProviderState : int32_t {
    kQDClipboardProviderStateFirst = 0,
    kQDClipboardProviderStateSecond = 1,
};

class MQDClipboardProvider : public virtual MObject {
    N_INTERFACE(MQDClipboardProvider)
public:
    // Whether the state is set; false whenever synchronisation of the local clipboard is off.
    virtual bool providerState(QDClipboardProviderState state) = 0;
    // The local content of the types (in the order asked), or null when there is none.
    virtual NRef<QDClipboard> clipboardForTypes(NArray* types) = 0;

protected:
    ~MQDClipboardProvider() override = default;
};
