// The RDP control: one object that answers every interface of NRdpControlApi.h, keeps the property
// values (NRdpControlProperties), starts a connection (NRdpSession) on Connect and turns what the
// connection reports into its state and into events for its container.
//
// The container (qt/NRdpControlWidget.h) reaches the parts the viewer does not see through
// MRdpControlHosting: it gives the control a host to wake it, takes the events on the GUI thread and
// emits them, draws the frame buffer, and hands in input, the local clipboard's text and the user's
// answers. The control and its interfaces belong to the GUI thread; only the host's controlHasWork is
// called from the connection's thread. Created through the class registry (kNRdpControlClassId) once
// nrdpControlRegisterClasses has run (the start-up step "NRdpControlClasses").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/NCom.h"
#include "platform/rdpcontrol/NRdpControlApi.h"
#include "platform/rdpcontrol/NRdpControlProperties.h"
#include "platform/rdpcontrol/NRdpFrameBuffer.h"
#include "platform/rdpcontrol/NRdpLink.h"

// Properties whose change the container shows.
enum class NRdpShownProperty {
    kFullScreen,
    kSmartSizing,
    kZoom,
    kConnectionBarText,
    kFullScreenTitle,
    kKeyboardHookMode,
    kContainerHandledFullScreen,
};

// Pointer and keyboard flags of MRdpControlHosting's input calls (the RDP input event's own values).
enum : uint16_t {
    kNRdpPointerWheelNegative = 0x0100,
    kNRdpPointerWheel = 0x0200,
    kNRdpPointerHorizontalWheel = 0x0400,
    kNRdpPointerMove = 0x0800,
    kNRdpPointerDown = 0x8000,
    kNRdpPointerLeft = 0x1000,
    kNRdpPointerRight = 0x2000,
    kNRdpPointerMiddle = 0x4000,
    // sendExtendedMouse
    kNRdpPointerExtendedDown = 0x8000,
    kNRdpPointerExtendedBack = 0x0001,
    kNRdpPointerExtendedForward = 0x0002,
};

// The container's side, given to the control with attachHost.
class MRdpControlHost {
public:
    // Any thread: events or a new picture wait; the container calls takeEvents on the GUI thread soon.
    virtual void controlHasWork() = 0;
    // GUI thread, from a property setter.
    virtual void controlPropertyChanged(NRdpShownProperty property) = 0;

protected:
    ~MRdpControlHost() = default;
};

// What the container does with the control.
class MRdpControlHosting : public MComUnknown {
public:
    static const NComGUID kIID;

    // The container (null when it lets the control go).
    virtual void attachHost(MRdpControlHost* host) = 0;
    // The connection's events in their order; the control has applied them to its state first.
    virtual std::vector<NRdpEvent> takeEvents() = 0;
    virtual std::shared_ptr<NRdpFrameBuffer> frameBuffer() = 0;
    virtual const NRdpControlProperties& properties() const = 0;
    // 0 not connected, 1 connecting, 2 connected.
    virtual int32_t connectionState() const = 0;
    // The monitors of this computer, for a session over all of them.
    virtual void setMonitors(const std::vector<NRdpMonitor>& monitors) = 0;
    // Input for the session (dropped while not connected): an RDP scan code (0x100 extended) going
    // down or up; a UTF-16 unit typed; the pointer at desktop coordinates with FreeRDP's pointer flags
    // (extended: the fourth and fifth buttons); the lock keys' state (FreeRDP's sync flags).
    virtual void sendKey(uint32_t scancode, bool down) = 0;
    virtual void sendUnicode(char16_t unit, bool down) = 0;
    virtual void sendMouse(uint16_t flags, int32_t x, int32_t y) = 0;
    virtual void sendExtendedMouse(uint16_t flags, int32_t x, int32_t y) = 0;
    virtual void synchronizeKeyboard(uint32_t lockKeys) = 0;
    // The local clipboard's text changed (empty: it holds no text).
    virtual void setLocalClipboardText(const std::u16string& text) = 0;
    // The certificate waiting for the user's answer, and the answer.
    virtual NRdpCertificateQuestion certificateQuestion() = 0;
    virtual void answerCertificateQuestion(uint64_t id, bool accept) = 0;
    virtual NRdpPointer pointer() = 0;
    // The container left full screen on its own (the connection bar): FullScreen becomes false without
    // telling the container again.
    virtual void leaveFullScreenFromContainer() = 0;
};

// Registers the control's class id with the class registry.
void nrdpControlRegisterClasses();
// A new control (its IMsRdpClient), as the class registry makes it.
NComResult nrdpCreateControl(const NComGUID& iid, void** out);
