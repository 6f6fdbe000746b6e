// The interfaces of the QDP control channel's client end (channel zero) and of the parties it talks
// to. `QDPClientAsync` is what the session holds (made by the class factory under that name;
// QDPClientAsyncImpl is the one implementation); `QDPClientBase` is what it shares with the relay
// client. `MQDPChannelCallback` is how a channel client learns that its channel was opened, and
// `MQDPConnectionKey` how a connection that brought its own stream key (the cloud's peer path) hands
// it to the handshake.
//
// The client never reads a stream itself: the transport source delivers each control message to
// `handleControlMessage`, and the session answers the callbacks with `setCredentials` and
// `selectSessionAndResume`. Every operation takes the client's own lock; callbacks are called with it
// held (a record that names a run loop re-posts its call there).
#pragma once

#include <cstdint>
#include <vector>

#include "connection/QDRelayInterfaces.h"
#include "foundation/NStream.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NSelectorList.h"

class QDPTransportDest;
class QDPTransportSrc;

class MQDPChannelCallback : public virtual MObject {
    N_INTERFACE(MQDPChannelCallback)
public:
    virtual void channelDidOpen(QDPTransportDest* destination, int64_t channel, int64_t status) = 0;
    virtual void channelDidClose() = 0;
};

class MQDPConnectionKey : public virtual MObject {
    N_INTERFACE(MQDPConnectionKey)
public:
    // The 16-byte key the connection's streams are to be encrypted with, or null.
    virtual NRef<NData> streamKey() = 0;
};

class QDPClientAsync : public QDPClientBase {
    N_INTERFACE(QDPClientAsync)
public:
    using AuthTypesCallbacks = NSelectorList<NRef<NArray>>;                          // offered types
    using AuthErrorCallbacks = NSelectorList<int32_t, NRef<NString>, NRef<NArray>>;  // code, text, types
    using SessionsCallbacks = NSelectorList<NRef<NArray>>;                           // session dictionaries
    using ReadyCallbacks = NSelectorList<>;
    using ErrorCallbacks = NSelectorList<int32_t>;

    // The five callback lists; add records before `sendClientHello`.
    virtual AuthTypesCallbacks& authTypesCallbacks() = 0;
    virtual AuthErrorCallbacks& authErrorCallbacks() = 0;
    virtual SessionsCallbacks& sessionsCallbacks() = 0;
    virtual ReadyCallbacks& readyCallbacks() = 0;
    virtual ErrorCallbacks& errorCallbacks() = 0;

    virtual NRef<QDPTransportSrc> transportSource() = 0;
    virtual NRef<QDPTransportDest> transportDestination() = 0;
    virtual void setClientCapabilities(const std::vector<int64_t>& codes) = 0;
    // Starts the handshake: the hello goes out and the source's control messages come to this client.
    virtual NResult sendClientHello(uint8_t sessionKind, NString* configURL, QDPTransportSrc* source,
                                    QDPTransportDest* destination) = 0;
    // Writes Close with the reason and stops the client; it stays alive 5 seconds more.
    virtual NResult closeWithReason(int64_t reason) = 0;
    virtual NRef<NData> sessionToken() = 0;
    virtual NRef<NInputStream> inputStream() = 0;
    virtual NRef<NOutputStream> outputStream() = 0;
    virtual NRef<NString> serverPlatform() = 0;
    virtual NRef<NString> serverOSVersion() = 0;
    virtual std::vector<int64_t> serverCapabilities() = 0;
    virtual std::vector<int64_t> serverControlMessages() = 0;
    // Microseconds, 0 before the first RoundTripReport.
    virtual int64_t lastRoundTripTime() = 0;
    // Keeps a copy of the credentials (a QDPClientAuthCredentials) and asks for that auth type.
    virtual void setCredentials(NObject* credentials) = 0;
    virtual void selectSessionAndResume(NString* sessionID) = 0;
    virtual NResult sendControlValue63(int64_t value) = 0;
    virtual NResult sendNotifyObserve(bool observe) = 0;
    // The last ServerError's text, or "N/A".
    virtual NRef<NString> serverErrorText() = 0;
    // The listener of the transport source's control messages.
    virtual void handleControlMessage(int32_t type, const uint8_t* bytes, uint64_t length) = 0;
    // The handshake state (QDPClientAsyncImpl::State).
    virtual int32_t handshakeState() = 0;
};
