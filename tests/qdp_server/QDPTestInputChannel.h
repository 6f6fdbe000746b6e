// The INPUT channel's server side: answers the client's ClientCaps with the configured ServerCaps
// (unless told to hold it) and records every other message the client sends, decoded, in order.
#pragma once

#include <string>
#include <vector>

#include "QDPTestChannel.h"
#include "qdp/messages/QDPInputMessages.h"

// What the server announces in its ServerCaps.
struct QDPTestInputCaps {
    std::vector<std::string> shortcuts;  // none: no field 2
    std::vector<int64_t> supportedTypes = {kQDPInputTabletPoint, kQDPInputTabletProximity,
                                           kQDPInputFeatureGestures};
    bool inputEnabled = true;
};

class QDPTestInputChannel : public QDPTestChannel {
public:
    using Caps = QDPTestInputCaps;

    explicit QDPTestInputChannel(Caps caps = Caps(), bool answerCaps = true);
    const char* name() const override { return "INPUT"; }

    // Sends the ServerCaps now (again).
    void sendServerCaps();
    void sendError(uint32_t code, const char* text);
    int32_t clientCapsReceived();
    // The messages after ClientCaps, in order.
    std::vector<NRef<QDPInputMessage>> messages();
    // Waits until `count` messages arrived.
    bool waitForMessages(size_t count);

protected:
    void handleMessage(const uint8_t* bytes, uint64_t length) override;

private:
    void queueMessage(QDPInputMessage* message);
    void queueServerCaps();

    Caps caps_;
    bool answerCaps_;
    int32_t clientCaps_ = 0;
    std::vector<NRef<QDPInputMessage>> messages_;
};
