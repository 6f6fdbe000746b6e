// One RDP connection of the control, run by FreeRDP on a thread of its own ("RDPControl"): connects
// with the control's properties, checks the server's certificate (trust on first use), draws the
// session with FreeRDP's software GDI into the link's frame buffer, sends the input and clipboard text
// the link queues, opens the display channel for size changes, reconnects when allowed after a lost
// connection, and reports everything as events of the link.
//
// Life: made by the control on Connect and started; the thread holds the object while it runs and
// lets it go when it has freed every FreeRDP object and posted kDisconnected, the last event. The
// control may go first: it stops the link and the thread ends on its own (a managed thread, which the
// class factory joins at shutdown). Every FreeRDP call of the connection is made on this thread, except
// the channels' callbacks, which FreeRDP makes on the channels' threads.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/core/NObject.h"
#include "platform/rdpcontrol/NRdpClipboardChannel.h"
#include "platform/rdpcontrol/NRdpControlProperties.h"
#include "platform/rdpcontrol/NRdpDisconnectReasons.h"
#include "platform/rdpcontrol/NRdpLink.h"

struct rdp_freerdp;
struct rdp_context;
struct _disp_client_context;

class NRdpSession : public NObject {
    N_OBJECT(NRdpSession)
public:
    NRdpSession(std::shared_ptr<NRdpLink> link, NRdpControlProperties properties, std::string trustStorePath);
    void* cast(const char* token) override;

    // Starts the connection's thread: false when it cannot be made.
    bool start();
    NRdpLink* link() const { return link_.get(); }

    // ---- FreeRDP's callbacks (the session of the instance's context) ----
    static NRdpSession* of(rdp_freerdp* instance);
    static NRdpSession* of(rdp_context* context);
    bool preConnect(rdp_freerdp* instance);
    bool postConnect(rdp_freerdp* instance);
    void postDisconnect(rdp_freerdp* instance);
    bool authenticate(char** user, char** password, char** domain, bool gateway);
    int verifyCertificate(const uint8_t* pem, size_t length, const char* host, uint16_t port, uint32_t flags);
    void logonError(uint32_t data, uint32_t type);
    bool endPaint(rdp_context* context);
    bool desktopResize(rdp_context* context);
    void sessionInfo(uint32_t type);
    // The user's session is known to be logged on (OnLoginComplete, once).
    void loggedOn(const char* how);
    void channelConnected(rdp_context* context, const char* name, void* channel);
    void channelDisconnected(rdp_context* context, const char* name, void* channel);
    void displayChannelReady();

protected:
    ~NRdpSession() override;

private:
    void run();
    // The session's loop, until it ends: true when this side asked for the end.
    bool loop(rdp_freerdp* instance);
    void sendQueued(rdp_freerdp* instance);
    bool reconnect(rdp_freerdp* instance);
    void copyWholePicture(rdp_context* context);
    // The connection's steps up to its first picture, logged once at that picture.
    void logFirstPicture();

    std::shared_ptr<NRdpLink> link_;
    NRdpControlProperties properties_;
    std::string trustStorePath_;
    NRdpClipboardChannel clipboard_;
    NRdpEnding ending_;
    std::atomic<bool> loggedIn_{false};
    bool reportedKey_ = false;
    bool fatal_ = false;
    // When the connection's steps were reached (the session's thread only): the thread's start, the
    // TCP connection begun, the server's certificate (TLS done), the session active (capabilities
    // exchanged) and the first picture.
    using PhaseClock = std::chrono::steady_clock;
    PhaseClock::time_point started_, connecting_, certificate_, active_;
    bool firstPictureLogged_ = false;
    // The display channel: set on the dynamic channels' thread, used on the session's.
    std::mutex displayLock_;
    _disp_client_context* display_ = nullptr;
};
