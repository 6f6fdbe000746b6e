// The CLIPBOARD channel's server side: answers the client's ClientCaps with the configured server
// capabilities, keeps the client's latest capabilities and records every other message the client
// sends, decoded, in order. The test sends the server's part of each flow with `send`.
#pragma once

#include <vector>

#include "QDPTestChannel.h"
#include "foundation/containers/NDictionary.h"
#include "qdp/messages/QDPClipboardMessages.h"

class QDPTestClipboardChannel : public QDPTestChannel {
public:
    // Capabilities: string keys, number values; null sends the default set (automatic sync,
    // get/set, no promises, no file contracts, no files, no size limit).
    explicit QDPTestClipboardChannel(NDictionary* serverCaps = nullptr);
    const char* name() const override { return "CLIPBOARD"; }

    void send(QDPClipboardMessage* message);
    // ClientCaps received so far, and the latest one's capabilities.
    int32_t clientCapsReceived();
    NRef<NDictionary> clientCaps();
    std::vector<NRef<QDPClipboardMessage>> messages();
    bool waitForMessages(size_t count);
    bool waitForClientCaps(int32_t count);

    static NRef<NDictionary> defaultCaps();

protected:
    void handleMessage(const uint8_t* bytes, uint64_t length) override;

private:
    void queueMessage(QDPClipboardMessage* message);

    NRef<NDictionary> serverCaps_;
    int32_t clientCapsCount_ = 0;
    NRef<NDictionary> clientCaps_;
    std::vector<NRef<QDPClipboardMessage>> messages_;
};
