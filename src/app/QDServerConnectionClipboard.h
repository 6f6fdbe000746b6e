// The session clipboard of one server connection: the local clipboard offered to the session when it
// changes (promises or data), the viewer's explicit send and get, the session's requests for local
// data and the remote clipboard written locally. The server connection keeps one and forwards the
// session's clipboard events and the viewer's actions to it; it keeps only what the exchange itself
// needs to remember (the types last promised, whether the user asked, whether the next local change
// is one it made), and is told at each call what it may see of the connection (`Session`).
//
// Threads: GUI thread only. Lifetime: a member of its server connection.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/containers/NArray.h"
#include "foundation/core/NObject.h"

class MQDClipboardOperations;
class NNotification;
class QDClipboard;
class RFBServerSettings;

class QDServerConnectionClipboard {
public:
    // What the clipboard sees of its connection at the moment of a call.
    struct Session {
        bool hasSession = false;  // false: no session, or the connection was dropped
        // The session's current settings, read when the exchange needs them.
        std::function<NRef<RFBServerSettings>()> settings = [] { return NRef<RFBServerSettings>(); };
        MQDClipboardOperations* operations = nullptr;  // the session's clipboard interface, if it has one
        bool inputAllowed = false;                     // neither observing nor input blocked
        bool screenShown = false;                      // the session's first frame came
        bool hasViewer = false;
    };

    // `logObject`: the object the log lines name (the server connection).
    explicit QDServerConnectionClipboard(const void* logObject) : logObject_(logObject) {}

    // A session was attached (nothing promised to it, nothing asked of it) or let go.
    void sessionAttached();
    void sessionDetached();

    // The local clipboard changed ("QDLocalPasteboardModified"): offered to the session (promises
    // where the session takes them, else the data) when synchronisation is available and on, input
    // is allowed, and the change was not made by a received remote clipboard.
    void localClipboardChanged(const Session& session);
    // The viewer's actions: the whole local clipboard to the session; the session's clipboard asked for.
    void send(const Session& session);
    void get(const Session& session);

    // The session's events.
    void dataRequested(const Session& session, QDClipboard* requested);
    void dataSent(const Session& session, int32_t status);
    void promisesReceived(const Session& session, QDClipboard* clipboard);
    void dataReceiving(const Session& session);
    void dataReceived(const Session& session, QDClipboard* clipboard, int32_t status);

    // The local data a session's request may have: the first requested type among those promised
    // last that can be read (for a request that lists none, the first promised one that can be read);
    // an empty clipboard otherwise.
    NRef<QDClipboard> answerForRequest(const Session& session, QDClipboard* requested);
    // Whether the session's clipboard may reach the local one now: with automatic synchronisation,
    // or asked for by the user.
    bool takesRemoteClipboard(const Session& session) const;

    // Whether the next local change is the one a received remote clipboard makes (it is not sent back).
    bool skipNextPasteboardChange() const { return skipNextPasteboardChange_; }
    // The types last offered to the session as promises (null: none offered since the session came).
    NRef<NArray> promisedTypes() const { return promisedTypes_; }
    // "Get clipboard" was asked and its data have not come yet.
    bool asked() const { return asked_; }

private:
    const void* logObject_;
    NRef<NArray> promisedTypes_;
    bool asked_ = false;
    bool skipNextPasteboardChange_ = false;
};
