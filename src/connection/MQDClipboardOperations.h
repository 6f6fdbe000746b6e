// The clipboard exchange a session offers its owner: the owner makes a clipboard with
// `newClipboard`, fills it and hands it back to be sent (as promises for the automatic
// synchronisation, or as data on the user's request), or asks for the remote clipboard. The session
// reports through the lists below; the first argument is always the session.
#pragma once

#include <cstdint>

#include "clipboard/QDClipboard.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/thread/NSelectorList.h"

class QDRemoteConnection;

class MQDClipboardOperations : public virtual MObject {
    N_INTERFACE(MQDClipboardOperations)
public:
    using Session = NRef<QDRemoteConnection>;
    struct ClipboardCallbacks {
        NCallbackList<Session, NRef<QDClipboard>> dataRequested;          // the types asked for, or null
        NCallbackList<Session, int32_t> dataSent;                         // status
        NCallbackList<Session, NRef<QDClipboard>> promisesReceived;       // the remote types
        NCallbackList<Session> dataReceiving;                             // data is on its way
        NCallbackList<Session, NRef<QDClipboard>, int32_t> dataReceived;  // the remote data, status
    };

    // A new empty clipboard of the session's kind; null when the clipboard is not allowed.
    virtual NRef<QDClipboard> newClipboard() = 0;
    virtual NResult sendClipboardPromises(QDClipboard* clipboard) = 0;
    virtual NResult sendClipboardData(QDClipboard* clipboard) = 0;
    // Asks for the remote data of the clipboard's types (null: the text).
    virtual NResult sendClipboardDataRequest(QDClipboard* clipboard) = 0;
    ClipboardCallbacks& clipboardCallbacks() { return clipboardCallbacks_; }

private:
    ClipboardCallbacks clipboardCallbacks_;
};
