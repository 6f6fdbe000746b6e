// What a chat dialog (QDChatDialog.h) needs of the chat that owns it (QDChat.h): the way to the hub,
// the user's own uid and the chat's clock. A dialog reaches its chat only through this interface.
//
// Threads: the GUI thread only, like the chat and its dialogs.
#pragma once

#include <cstdint>

#include "discovery/QDNetScannerInet.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

class MQDChat : public virtual MObject {
    N_INTERFACE(MQDChat)
public:
    // The chat's delegate (the gateway side), retained; null when there is none.
    virtual NRef<MQDChatDelegate> delegate() = 0;
    // The user's own uid from the last applied chat list; null before one.
    virtual NRef<NString> selfUID() = 0;
    // Hands the hub message to the delegate: its status (0 when queued), or -1 without a delegate.
    virtual int32_t sendMessage(NDictionary* message) = 0;
    // The current time in seconds since 2001-01-01 UTC (the wall clock unless a test sets another).
    virtual double now() = 0;
    // Seconds the typing indicator of a dialog stays on after a "typing" presence.
    virtual double typingTimeout() = 0;

protected:
    MQDChat() = default;
    ~MQDChat() override = default;
};
