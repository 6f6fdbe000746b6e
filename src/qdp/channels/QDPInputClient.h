// The client of the QDP INPUT channel: the session turns every pointer, wheel, key, text, shortcut
// and pen event of the viewer into one call here, and the client turns it into one INPUT message.
// Nothing but the opening ClientCaps goes out before the server's capabilities have arrived; until
// then (and after `stop`) every sender answers NResultNotReady and sends nothing.
//
// Threads and locks: the module's lock guards `ready`, the server's capabilities and the one encode
// buffer that every message is built in, so messages from the user interface and the session thread
// never interleave. The started and error listeners are called after the lock was left, so that a
// listener may take its own (the session's) lock without inverting the session → client order.
// The channel's stream gets priority 9: the multichannel writer sends input ahead of bulk data.
// Log tag "QDPInputClient".
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/io/NBinaryEncoder.h"
#include "foundation/io/NDataStreams.h"
#include "qdp/channels/QDPClientModule.h"
#include "qdp/messages/QDPInputMessages.h"

// The priority of the INPUT channel's stream in the multichannel writer.
constexpr int32_t kQDPInputStreamPriority = 9;

// One pen sample, in the coordinates of pointer events.
struct QDPTabletPoint {
    double spareTime = 0.0;
    double x = 0.0;
    double y = 0.0;
    uint64_t pointerId = 0;
    uint32_t mask = 0;
    uint16_t deviceType = 0;
    uint8_t inContact = 0;
    uint16_t buttons = 0;
    double tiltX = 0.0;
    double tiltY = 0.0;
    double pressure = 0.0;
    int16_t spareShort = 0;
    double rotation = 0.0;
    int32_t absoluteX = 0;
    int32_t absoluteY = 0;
    int32_t absoluteZ = 0;
    int16_t vendor1 = 0;
    int16_t vendor2 = 0;
    int16_t vendor3 = 0;
};

// A pen entering or leaving the tablet's range.
struct QDPTabletProximity {
    double spareTime = 0.0;
    uint8_t entering = 0;
    uint64_t pointerId = 0;
    uint32_t mask = 0;
    uint16_t deviceType = 0;
    double x = 0.0;
    double y = 0.0;
    int32_t absoluteX = 0;
    int32_t absoluteY = 0;
    double tiltX = 0.0;
    double tiltY = 0.0;
    uint16_t vendor1 = 0;
    uint16_t vendor2 = 0;
    uint16_t vendor3 = 0;
    uint16_t vendor4 = 0;
    uint16_t vendor5 = 0;
    uint32_t vendor6 = 0;
    uint64_t vendor7 = 0;
};

class QDPInputClient : public QDPClientModule {
    N_OBJECT(QDPInputClient)
public:
    using StartedCallbacks = NSelectorList<QDPInputClient*>;

    QDPInputClient();
    void* cast(const char* token) override;

    // Opens the channel "INPUT".
    NResult start(QDPTransportSrc* source, QDPTransportDest* destination);
    // Not ready from now on; closes the channel.
    void stop();

    // ---- MQDPChannelCallback ----
    void channelDidOpen(QDPTransportDest* destination, int64_t channel, int64_t status) override;
    void channelDidClose() override;
    NResult didReceiveChannelData(int64_t channel, const uint8_t* bytes, uint64_t length) override;

    // ---- senders: NResultNotReady before ServerCaps and after stop, else the message goes out ----
    NResult sendMouse(double time, double x, double y, uint8_t buttons, bool isMove, double deltaX,
                      double deltaY);
    NResult sendWheel(double time, double x, double y, double deltaX, double deltaY, bool isPrecise);
    NResult sendKeyboard(double time, uint32_t key, bool down);
    NResult sendUnicode(double time, NString* text);
    NResult sendSetDisplay(uint32_t displayId);
    virtual NResult sendShortcut(NString* name);
    // Only when the server lists the message's type (12, 13); NResultNotReady otherwise.
    NResult sendTabletPoint(const QDPTabletPoint& point);
    NResult sendTabletProximity(const QDPTabletProximity& proximity);

    // ---- queries ----
    // The server's shortcut names while ready (null when it sent none), else null.
    NRef<NArray> serverShortcuts();
    bool supportsTablet();
    bool supportsCaps14();
    // Ready and the server has input enabled.
    bool isReady();
    // Ready (ServerCaps arrived), whatever the server says about input.
    bool hasStarted();

    StartedCallbacks startedCallbacks;

protected:
    ~QDPInputClient() override;
    NResult handleMessage(const uint8_t* bytes, uint64_t length) override;

private:
    using Notification = std::function<void()>;
    // Builds the message in the encode buffer and sends it; the caller holds the lock.
    NResult sendLocked(QDPInputMessage* message);
    NResult sendIfReady(QDPInputMessage* message);
    void notifyLater(Notification notification);
    void flushNotifications();

    bool ready_ = false;
    NRef<NMutableData> encodeData_;
    NRef<NDataOutputStream> encodeStream_;
    NRef<NBinaryEncoder> encoder_;
    NRef<QDPInputMessageServerCaps> serverCaps_;
    std::vector<Notification> notifications_;  // listeners to call once the lock is left
};
