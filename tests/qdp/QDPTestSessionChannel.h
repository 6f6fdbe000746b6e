// A channel client of a test's own that a QDP session starts: it keeps the session as its owner and,
// when the server confirms the channel, takes the channel's output and reports its start. A test's
// channel keeps its owner and opens the channel in startChannel, lets go of the owner in stopChannel
// and adds what it does once started in didStart.
#pragma once

#include <cstdint>

#include "qdp/QDRemoteConnectionQDP.h"
#include "qdp/channels/QDPClientModule.h"

class QDPTestSessionChannel : public QDPClientModule, public MQDPSessionChannel {
    N_OBJECT(QDPTestSessionChannel)
public:
    void* cast(const char* token) override {
        N_CAST_AS(QDPTestSessionChannel)
        if (void* p = QDPClientModule::cast(token)) return p;
        N_CAST_AS(MQDPSessionChannel)
        return nullptr;
    }
    bool isFileChannel() override { return false; }
    void channelDidOpen(QDPTransportDest* destination, int64_t channel, int64_t status) override {
        NRef<MQDPSessionChannelOwner> owner;
        {
            NLockGuard guard(lock_);
            owner = owner_;
        }
        if (!owner || status != 0) return;
        (void)takeOutputStream(destination, channel);
        owner->channelDidStart(this);
        didStart(owner.get());
    }
    void channelDidClose() override {}

protected:
    // Keeps the session that starts the channel (startChannel), or lets it go (null, stopChannel).
    void setOwner(MQDPSessionChannelOwner* owner) {
        NLockGuard guard(lock_);
        owner_ = NRef<MQDPSessionChannelOwner>(owner);
    }
    // After the session was told of the start (no lock held).
    virtual void didStart(MQDPSessionChannelOwner* owner) = 0;
    NResult handleMessage(const uint8_t*, uint64_t) override { return NResultOK; }

private:
    NRef<MQDPSessionChannelOwner> owner_;  // guarded by lock_
};
