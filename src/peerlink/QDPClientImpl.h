// The relay client (`QDPClient`, connection/QDRelayInterfaces.h): over a connection to a computer's
// QDP agent it says hello, may switch the connection to stream encryption, and asks the agent to
// relay to a TCP port of that computer. A relay runs in place (the connection becomes the service's
// byte stream) or over a separate connection: a new TCP connection for a direct connection (to
// 127.0.0.1:5800, the agent's relay port), or, over a cloud data path in any of its modes, a virtual
// socket of a virtual-socket dispatcher over the connection, which the first separate relay starts
// and every later one shares (a further connection to the peer would bypass the path's checks).
//
// Control messages, one per operation and its reply; framing [u16 type][u16 length][body] until a
// server hello above 1.2, then [varint length of type and body][varint type][body] (u16 and u32
// little-endian, varints zig-zag LEB128):
//   0 ClientHello                "QDP001.004.000" and a zero byte
//   1 ServerHello                exactly 15 bytes, "QDP%03d.%03d.%03d"
//   2 RelayRequest               [byte 0][byte in place 1/0][u16 port]
//   3 RelayReply                 [u32 status, 0 ready][byte 1: the relay is encrypted]
//   6 StreamEncryptionRequest    [byte 1]
//   7 StreamEncryptionReply      [u32 status, 0 on][at least one more byte]
//   8 VirtualDispatcherRequest   (empty)
//   9 VirtualDispatcherReply     [u32 status, 0 started]
//   101 ServerError              [varint code][varint length][UTF-8 text]
//
// The operations block the calling thread. One lock serialises them and is left around every
// blocking read, write and connect, so `cancel` from another thread ends them with NResultCancelled.
// Log tag "QDPClient".
#pragma once

#include <cstdint>
#include <vector>

#include "connection/QDRelayInterfaces.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NLock.h"
#include "foundation/text/NString.h"
#include "net/NSocket.h"
#include "net/NSocketDispatcherVirtual.h"
#include "net/NSocketEndpoint.h"

// Message types of the relay client.
enum : int32_t {
    kQDPRelayClientHello = 0,
    kQDPRelayServerHello = 1,
    kQDPRelayRequest = 2,
    kQDPRelayReply = 3,
    kQDPRelayStreamEncryptionRequest = 6,
    kQDPRelayStreamEncryptionReply = 7,
    kQDPRelayVirtualDispatcherRequest = 8,
    kQDPRelayVirtualDispatcherReply = 9,
    kQDPRelayServerError = 101,
};
// The agent's relay port on a direct connection.
constexpr int32_t kQDPRelayDirectPort = 5800;
// The longest control message taken (type and body), as for every QDP control message; a longer one
// announced by the agent fails the operation before anything is allocated for it.
constexpr int64_t kQDPRelayMaxMessage = 16 * 1024 * 1024;
// Seconds a separate relay's connect (and channel zero's) may take.
constexpr double kQDPRelayConnectTimeout = 60.0;

class QDPClientImpl : public NObject, public QDPClient {
    N_OBJECT(QDPClientImpl)
public:
    static NObject* create() { return new QDPClientImpl(); }
    void* cast(const char* token) override;

    // QDPClientBase
    void setStreams(NInputStream* input, NOutputStream* output, NObject* connectionInfo) override;
    NRef<NObject> connectionInfo() override;
    bool isCancelled() override;
    std::vector<int32_t> serverVersion() override;
    // QDPClient
    void cancel() override;
    NResult sendClientHello(bool encrypt) override;
    NResult startRelay(int32_t port, bool inPlace, NRef<NInputStream>* input,
                       NRef<NOutputStream>* output) override;
    NRef<NSocket> newSocket() override;
    NRef<NSocketEndpoint> relayAddress() override;

    // The text of the last ServerError answering an encryption or dispatcher request.
    NRef<NString> lastServerError();
    bool usesVarintFraming();
    bool hasVirtualDispatcher();

protected:
    QDPClientImpl();
    ~QDPClientImpl() override;

private:
    NResult writeControlMessage(NLockGuard& guard, int32_t type, const std::vector<uint8_t>& body);
    // The type of the next message; its body is left in body_.
    NResult readControlMessage(NLockGuard& guard, int32_t* type);
    // Reads the ServerError body in body_: 0 with the code and text, or NResultInsufficientData.
    NResult readServerError(int64_t* code, NRef<NString>* text);
    // Writes a control message and reads the next one's type (its body left in body_); a cancel on
    // the way answers NResultCancelled.
    NResult exchangeControlMessages(NLockGuard& guard, int32_t type, const std::vector<uint8_t>& body,
                                    int32_t* replyType);
    // The code of the ServerError message in body_, or the failure to read it. The handshake's steps
    // keep its text (lastServerError) and log the code; a relay request logs the text only.
    NResult serverErrorCode(bool keepText);
    NResult enableStreamEncryption(NLockGuard& guard);
    NResult startVirtualDispatcher(NLockGuard& guard);
    NResult readExactly(NLockGuard& guard, uint8_t* bytes, uint64_t count);
    void cancelInternal();
    int32_t pathMode();
    NRef<NSocket> newSocketLocked();
    NRef<NSocketEndpoint> relayAddressLocked();

    NRecursiveLock lock_;
    NRef<NObject> connectionInfo_;
    bool cancelled_ = false;
    NRef<NInputStream> input_;
    NRef<NOutputStream> output_;
    std::vector<uint8_t> body_;
    NRef<NData> streamKey_;
    NRef<NSocketDispatcherVirtual> dispatcher_;
    NRef<NString> serverErrorText_;
    bool varintFraming_ = false;
    std::vector<int32_t> serverVersion_{0, 0, 0};
};
