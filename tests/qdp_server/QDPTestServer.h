// The server side of a QDP connection, in-process, on 127.0.0.1: over TCP (a plain byte stream that
// the client frames itself) or over the reliable-UDP socket (which carries channels by itself).
//
// The test drives it step by step from its own thread: it accepts one client, reads and writes raw
// bytes, framed control messages and packets, answers the client's hello and acks what the client
// sent. Its readers use the project's wire code, so tests check what crosses the wire against bytes
// written out by hand (`receive` and `send` are raw).
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/NStream.h"
#include "net/NSocket.h"
#include "net/NSocketEndpoint.h"
#include "qdp/QDPWire.h"

class NData;

class NSocketNUDP;

class QDPTestServer {
public:
    enum class Transport { TCP, ReliableUDP };
    static constexpr double kTimeout = 20.0;  // seconds any single step may wait
    static constexpr int32_t kClientHello = 0;
    static constexpr int32_t kServerHello = 1;

    explicit QDPTestServer(Transport transport = Transport::TCP);
    // A connection accepted by another server's listener, served here; no listener of its own.
    QDPTestServer(Transport transport, NRef<NSocket> accepted);
    ~QDPTestServer();
    QDPTestServer(const QDPTestServer&) = delete;
    QDPTestServer& operator=(const QDPTestServer&) = delete;

    Transport transport() const { return transport_; }
    NRef<NSocketEndpoint> endpoint();
    // Connects a new client socket of the server's transport and accepts it: the client's socket,
    // or null.
    NRef<NSocket> connectClient();
    NSocket* connection() { return connection_.get(); }
    // Accepts the next client that connects by itself (a session's connector) in place of the current
    // connection, with the per-connection state (framing, encryption, counters) reset.
    NResult acceptClient(double seconds);
    // True when another client waits to be accepted.
    bool hasWaitingClient();
    // Hands the accepted connection over (to a server of its own) with the per-connection state
    // reset; the listener stays.
    NRef<NSocket> releaseConnection();
    // Closes the current connection at once (an abrupt disconnect); the listener stays.
    void dropConnection();
    // True when bytes are waiting within `seconds` (decrypted ones included).
    bool waitForData(double seconds);
    // Closes the connection and the listener (reliable UDP: and waits until their engines ended).
    void close();

    // From now on every byte in both directions goes through the encrypting streams with the key (on
    // reliable UDP: the socket's own encryption): 0, or NResultFail when bytes that arrived before
    // are still waiting (they would be read wrong).
    NResult startEncryption(NData* key);

    // Raw bytes on a TCP connection (through the encrypting streams once they are on).
    NResult send(const std::vector<uint8_t>& bytes);
    NResult receive(uint64_t count, std::vector<uint8_t>* bytes);
    // True when nothing arrives within `seconds`.
    bool receivesNothingWithin(double seconds);

    // Framed control messages in the server's current framing.
    void setVarintFraming(bool on) { varintFraming_ = on; }
    NResult sendFramed(int32_t type, const std::vector<uint8_t>& body);
    NResult receiveFramed(int32_t* type, std::vector<uint8_t>* body);
    // Reads the client hello and answers with the version; above 1.2 both sides use 1.3 framing.
    NResult answerHello(int32_t major, int32_t minor, int32_t patch);

    // Packets (TCP).
    NResult sendPacket(uint8_t type, int64_t channel, const std::vector<uint8_t>& payload,
                       int64_t timestamp = 0);
    NResult sendPacket(uint8_t type, int64_t channel, const uint8_t* payload, uint64_t length,
                       int64_t timestamp = 0);
    NResult receivePacket(QDPPacketHeader* header, std::vector<uint8_t>* payload);
    NResult sendAckRequest(int64_t intervalMicroseconds);
    // Acks the channel payload bytes received so far through receivePacket.
    NResult sendAck(uint32_t lastDataTime, uint32_t sendTime);
    uint64_t channelPayloadReceived() const { return channelPayloadReceived_; }

    // Channels of the reliable-UDP connection.
    NResult sendOnChannel(int64_t channel, const std::vector<uint8_t>& bytes);
    NResult receiveOnChannel(int64_t* channel, std::vector<uint8_t>* bytes);
    // One unit of the reliable-UDP connection if one is there now (first the channel-0 bytes a raw
    // read already took in): NResultSocketEmpty when none.
    NResult pollChannel(int64_t* channel, std::vector<uint8_t>* bytes);

private:
    NResult fill(uint64_t count);
    NResult readSome(uint8_t* buffer, uint64_t capacity, uint64_t* got);

    Transport transport_;
    NRef<NSocket> listener_;
    NRef<NSocket> connection_;
    // Received and not yet taken: the bytes of pending_ from pendingStart_ on.
    const uint8_t* pendingBytes() const { return pending_.data() + pendingStart_; }
    uint64_t pendingLength() const { return pending_.size() - pendingStart_; }
    void takePending(uint64_t count);
    std::vector<uint8_t> pending_;
    uint64_t pendingStart_ = 0;
    std::vector<uint8_t> packet_;  // the packet being sent
    NRef<NInputStream> cryptInput_;
    NRef<NOutputStream> cryptOutput_;
    bool varintFraming_ = false;
    uint64_t channelPayloadReceived_ = 0;
};
