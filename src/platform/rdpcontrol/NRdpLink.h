// What the RDP control (GUI thread) and the thread of one of its connections share: the events the
// connection reports, the input and clipboard text going to the server, the certificate question put
// to the user, the display layout asked for, the pointer shape and the stop request.
//
// One link per connection, held by both sides through std::shared_ptr, so either may go first. Its
// mutex guards every field; the waker (the container's "there is work" call) is called with the mutex
// held and must only post work to the GUI thread. The connection's thread waits on `wakeEvent`, which
// every request from the GUI side sets.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rdpcontrol/NRdpFrameBuffer.h"

struct rdp_freerdp;

// An event of the connection, delivered on the GUI thread.
struct NRdpEvent {
    enum Kind {
        kConnecting,
        kConnected,
        kLoginComplete,
        kDisconnected,             // values[0] reason, values[1] extended reason; text: description
        kFatalError,               // values[0] code
        kLogonError,               // values[0] the server's logon error code
        kReceivedTSPublicKey,      // text: the key, base64
        kRemoteDesktopSizeChange,  // values[0] width, values[1] height
        kAutoReconnecting,         // values[0] reason, values[1] attempt, values[2] attempts at most
        kAutoReconnected,
        kCertificateQuestion,  // a certificate waits for the user's answer (see NRdpLink::question)
        kRemoteClipboardText,  // text: what the remote computer put on its clipboard
        kPointerChanged,       // see NRdpLink::pointer
        kStoreFailure,         // text: why an accepted certificate could not be kept on disk
    };
    Kind kind = kConnecting;
    int32_t values[3] = {0, 0, 0};
    std::u16string text;
};

// Input for the server.
struct NRdpInput {
    enum Kind { kKey, kUnicode, kMouse, kExtendedMouse, kSynchronize };
    Kind kind = kKey;
    uint16_t flags = 0;  // FreeRDP's keyboard or pointer flags
    uint16_t code = 0;   // scan code, character, or x
    uint16_t y = 0;
};

// The remote pointer's shape: 32-bit pixels as the frame buffer has them, with alpha in the fourth byte.
struct NRdpPointer {
    enum Kind { kDefault, kHidden, kImage };
    Kind kind = kDefault;
    int32_t width = 0;
    int32_t height = 0;
    int32_t hotX = 0;
    int32_t hotY = 0;
    std::vector<uint8_t> pixels;
};

// A server certificate put to the user.
struct NRdpCertificateQuestion {
    uint64_t id = 0;
    std::string host;
    uint16_t port = 0;
    std::string fingerprint;
    std::string keptFingerprint;  // the one trusted so far; empty for a server met for the first time
    std::string subject;
    std::string issuer;
    bool namesHost = false;
    bool gateway = false;  // the certificate of the RD gateway, not of the computer
};

// A display layout for the running session.
struct NRdpDisplayLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t physicalWidth = 0;
    uint32_t physicalHeight = 0;
    uint32_t orientation = 0;
    uint32_t desktopScaleFactor = 100;
    uint32_t deviceScaleFactor = 100;
};

class NRdpLink {
public:
    NRdpLink();
    ~NRdpLink();
    NRdpLink(const NRdpLink&) = delete;
    NRdpLink& operator=(const NRdpLink&) = delete;

    // ---- GUI side ----
    void setWaker(std::function<void()> waker);
    std::vector<NRdpEvent> takeEvents();
    // Ends the connection: wakes its thread and cancels a connect in progress and a pending question.
    void requestStop();
    void postInput(const NRdpInput& input);
    // The local clipboard's text, offered to the server (empty: no text).
    void setLocalClipboardText(const std::u16string& text);
    void answerQuestion(uint64_t id, bool accept);
    NRdpCertificateQuestion question();
    // Answers kNComOK-style true when the display channel is open and the layout was queued.
    bool requestDisplayLayout(const NRdpDisplayLayout& layout);
    NRdpPointer pointer();

    // ---- connection side ----
    void post(NRdpEvent event);
    bool stopRequested();
    // The event handle (a WinPR event) that the connection's thread waits on beside FreeRDP's.
    void* wakeEvent() const { return wakeEvent_; }
    // Clears the wake event; the work taken after it is complete.
    void resetWake();
    std::vector<NRdpInput> takeInput();
    // The local clipboard text when it changed since the last call.
    bool takeLocalClipboardChange(std::u16string* text);
    std::u16string localClipboardText();
    bool takeDisplayLayout(NRdpDisplayLayout* layout);
    void setDisplayChannelOpen(bool open);
    // Puts the question to the user and waits for the answer: false when refused or stopped.
    bool ask(NRdpCertificateQuestion question);
    void setPointer(NRdpPointer pointer);
    // The instance to abort while it connects (null when there is none).
    void setConnectingInstance(rdp_freerdp* instance);
    // Pictures of the session.
    std::shared_ptr<NRdpFrameBuffer> frameBuffer() const { return frameBuffer_; }
    void setFrameBuffer(std::shared_ptr<NRdpFrameBuffer> frameBuffer) {
        frameBuffer_ = std::move(frameBuffer);
    }
    // Tells the GUI side that the frame buffer changed (once until it takes the changes).
    void framesChanged();

private:
    void wakeLocked();

    std::mutex lock_;
    std::condition_variable answered_;
    std::function<void()> waker_;
    bool wakePending_ = false;
    std::vector<NRdpEvent> events_;
    std::vector<NRdpInput> input_;
    bool stop_ = false;
    std::u16string localClipboard_;
    bool localClipboardChanged_ = false;
    NRdpCertificateQuestion question_;
    bool questionOpen_ = false;
    bool questionAnswered_ = false;
    bool questionAccepted_ = false;
    uint64_t nextQuestionId_ = 1;
    bool displayChannelOpen_ = false;
    bool layoutPending_ = false;
    NRdpDisplayLayout layout_;
    NRdpPointer pointer_;
    rdp_freerdp* connecting_ = nullptr;
    void* wakeEvent_ = nullptr;
    std::shared_ptr<NRdpFrameBuffer> frameBuffer_;
};
