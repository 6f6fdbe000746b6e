// The objects the Dispatcher (QDDispatcher.h) makes for one session and talks to, seen from the
// Dispatcher's side: the UI-side server connection, the connect-progress controller, the session's
// viewer and the multi-viewer controller. The Dispatcher creates the first two and multi-viewer
// controllers through the class factory under these class names; whoever implements a class registers
// it there at start-up. A class nobody registered is simply not made (the Dispatcher logs it and goes
// on without the object), so the program starts and runs without them.
//
// GUI thread only; reference counted.
#pragma once

#include <cstdint>

#include "app/QDServerConnection.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "settings/RFBServerSettings.h"

class QDDispatcher;

// Connection states the Dispatcher itself tells apart (the server connection defines the rest).
constexpr int32_t kQDServerConnectionStateNone = 0;

// The UI-side object of one session: QDServerConnection.h (its methods the Dispatcher calls are
// virtual, so tests may stand in for it).

// The connect-progress window's controller of one session.
class QDInitDialogController : public NObject {
    N_OBJECT(QDInitDialogController)
public:
    void* cast(const char* token) override;

    virtual void initWithSettings(RFBServerSettings* settings) = 0;
    virtual void show() = 0;
    virtual void showConnecting() = 0;
    virtual void showReconnecting() = 0;
};

// The viewer of one session (set on a record once the session's initial phase has ended).
class QDSessionViewer : public NObject {
    N_OBJECT(QDSessionViewer)
public:
    void* cast(const char* token) override;

    virtual void bringToFront() = 0;
    virtual void setFocused(bool focused) = 0;
    // A PNG image of the remote screen fitting in the size, or null.
    virtual NRef<NData> captureScreenshot(int32_t maxWidth, int32_t maxHeight) = 0;
    // Closes the viewer; its close ends in `QDDispatcher::dropConnection` of its record.
    virtual void closeViewer(bool ask) = 0;
    virtual void cleanup() = 0;
};

// A running multi-viewer over several computers.
class QDMultiViewerController : public NObject {
    N_OBJECT(QDMultiViewerController)
public:
    void* cast(const char* token) override;

    // Starts the multi-viewer over the computers (it keeps the own-protocol and VNC ones); false when
    // it could not start.
    virtual bool startWithServers(NArray* servers, QDDispatcher* owner) = 0;
};
