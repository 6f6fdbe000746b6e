// The state of one drag-and-drop exchange with an Apple-protocol VNC server: the random session id
// the VNC session sends with its drag or drop request, the time until which the server's reply is
// accepted (10 seconds after the start), and the clipboard that carries the dragged content as Apple
// scrap data. The VNC session keeps one and calls it under its own lock; it has no lock of its own.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NArray;
class NData;
class NDate;
class QDClipboard;

// How long after a start the server's reply is accepted, in seconds.
constexpr double kQDAppleDragReplySeconds = 10.0;

class QDAppleDrag : public NObject {
    N_OBJECT(QDAppleDrag)
public:
    // Seconds since 1970; tests pass their own clock.
    using Clock = double (*)();

    // Session id 0, no expiry, an empty clipboard; the system clock unless one is given.
    explicit QDAppleDrag(Clock clock = nullptr);
    void* cast(const char* token) override;

    // A new non-zero random session id, open for replies for 10 seconds.
    uint32_t startDragSession();
    uint32_t startDropSession();
    // Fills the clipboard from the reply's scrap data while the session is open: NResultOK, else
    // NResultFail (no session, or expired). The reply's id is logged, not compared.
    NResult processServerReply(uint32_t sessionID, NData* scrapData);
    // Closes the session (replies are refused from now on) and empties the clipboard.
    void finishSession();
    // True while a session is open and has not expired.
    bool isSessionOpen() const;
    // The local files of the drag, for the server's request for them: only while the session is
    // open, and only once (the session is finished). Null when there are none to give.
    NRef<NArray> takeFilesForRequest();

    uint32_t sessionID() const { return sessionID_; }
    NRef<QDClipboard> clipboard();

protected:
    ~QDAppleDrag() override;

private:
    uint32_t startSession(const char* message);
    double now() const;

    Clock clock_;
    uint32_t sessionID_ = 0;
    NRef<NDate> expiry_;
    NRef<QDClipboard> clipboard_;
};
