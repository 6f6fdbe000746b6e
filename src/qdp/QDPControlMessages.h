// The control messages of channel zero: their type numbers and one small class per message with the
// encoding of its body (`encode`) and its decoding (`decode`). Pure code over bytes, no I/O and no
// locks: the handshake client writes and reads them, the test server speaks the other side with the
// same classes, and the fuzz target reaches every decoder directly. The framing around a body is
// QDPWire's.
//
// Body encodings: varint = the foundation's zig-zag LEB128; string = [varint byte length][UTF-8
// bytes]; varint list = [varint count][count varints]; u16 and u32 little-endian.
//
// Decoders answer 0, NResultInsufficientData when bytes are missing, or NResultQDPMalformed for what
// no length of input could make valid (a negative length or count, a property list that is not a
// dictionary). They never read past the body and keep nothing of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/core/NResult.h"
#include "qdp/QDPWire.h"
#include "settings/QDPSettings.h"

using QDPBytes = std::vector<uint8_t>;

constexpr NResult NResultQDPUnexpectedMessage = -10103;

// Control message types.
enum QDPControlType : int32_t {
    kQDPControlClientHello = 0,
    kQDPControlServerHello = 1,
    kQDPControlRelayRequest = 2,
    kQDPControlRelayReply = 3,
    kQDPControlStreamEncryptionRequest = 6,
    kQDPControlStreamEncryptionReply = 7,
    kQDPControlVirtualDispatcherRequest = 8,
    kQDPControlVirtualDispatcherReply = 9,
    kQDPControlStartPackets = 10,
    kQDPControlAuthTypesRequest = 11,
    kQDPControlAuthTypes = 12,
    kQDPControlAuthRequest = 13,
    kQDPControlDHParameters = 14,
    kQDPControlAuthResult = 16,
    kQDPControlDHResponse = 17,
    kQDPControlEncryptionRequest = 18,
    kQDPControlEncryptionReply = 19,
    kQDPControlClientInfo = 40,
    kQDPControlServerInfo = 41,
    kQDPControlSessionsRequest = 42,
    kQDPControlSessions = 43,
    kQDPControlSessionSelect = 44,
    kQDPControlSessionSelectResult = 45,
    kQDPControlChannelOpen = 50,
    kQDPControlOpenConfirm = 51,
    kQDPControlChannelClose = 52,
    kQDPControlClose = 53,
    kQDPControlRoundTripReport = 60,
    kQDPControlEchoReply = 61,
    kQDPControlEchoRequest = 62,
    kQDPControlValue63 = 63,
    kQDPControlNotifyObserve = 64,
    kQDPControlServerError = 101,
};

// Authentication types: the kQDPAuth… constants of the computer's QDP settings (settings/QDPSettings.h);
// 2, 3 and 8 ask the remote user to accept the connection.
bool qdpIsAcceptedAuthType(int32_t type);

// Session kinds of AuthTypesRequest.
constexpr uint8_t kQDPSessionKindOrdinary = 101;
constexpr uint8_t kQDPSessionKindFileTransfer = 102;

constexpr uint64_t kQDPSessionTokenLength = 64;
constexpr uint64_t kQDPEncryptionReplyMinLength = 5;
constexpr uint64_t kQDPRoundTripReportSkipped = 4;
constexpr int32_t kQDPClientVersion[3] = {1, 4, 0};

// ---- handshake ----

struct QDPControlMessageClientHello {
    int32_t version[3] = {kQDPClientVersion[0], kQDPClientVersion[1], kQDPClientVersion[2]};
    void encode(QDPBytes& out) const;
    NResult decode(const uint8_t* bytes, uint64_t length);
};

// Exactly 15 bytes: NResultInsufficientData when shorter, NResultFail for another length, another
// prefix than "QDP" or numbers that do not read.
struct QDPControlMessageServerHello {
    int32_t version[3] = {0, 0, 0};
    void encode(QDPBytes& out) const;
    NResult decode(const uint8_t* bytes, uint64_t length);
};

struct QDPControlMessageAuthTypesRequest {
    uint8_t sessionKind = kQDPSessionKindOrdinary;
    void encode(QDPBytes& out) const;
    NResult decode(const uint8_t* bytes, uint64_t length);
};

struct QDPControlMessageAuthTypes {
    std::vector<uint8_t> types;
    void encode(QDPBytes& out) const;
    NResult decode(const uint8_t* bytes, uint64_t length);
};

struct QDPControlMessageAuthRequest {
    uint8_t authType = 0;
    void encode(QDPBytes& out) const;
    NResult decode(const uint8_t* bytes, uint64_t length);
};

// [u16 generator][u16 key length L][L bytes prime][L bytes server public value].
struct QDPControlMessageDHParameters {
    uint16_t generator = 0;
    QDPBytes prime;
    QDPBytes publicValue;  // as many bytes as the prime
    void encode(QDPBytes& out) const;
    NResult decode(const uint8_t* bytes, uint64_t length);
};

// [u32 code][byte token present][64 token bytes][byte text present][varint n][n bytes]; the text
// byte may be missing when the body ends after the token.
struct QDPControlMessageAuthResult {
    int32_t code = 0;
    QDPBytes token;  // empty, or 64 bytes
    bool hasText = false;
    std::string text;
    void encode(QDPBytes& out) const;
    NResult decode(const uint8_t* bytes, uint64_t length);
};

struct QDPControlMessageDHResponse {
    QDPBytes loginData;
    void encode(QDPBytes& out) const;
    NResult decode(const uint8_t* bytes, uint64_t length);
};

struct QDPControlMessageEncryptionRequest {
    void encode(QDPBytes& out) const;
};

// At least 5 bytes whose content is not looked at; this side writes u32 0 and the byte 1.
struct QDPControlMessageEncryptionReply {
    void encode(QDPBytes& out) const;
    NResult decode(const uint8_t* bytes, uint64_t length);
};

struct QDPControlMessageClientInfo {
    std::string platform;
    std::string osVersion;
    std::vector<int64_t> capabilities;
    std::string configURL;
    std::vector<int64_t> handledMessages = {kQDPControlEchoRequest};
    void encode(QDPBytes& out) const;
    NResult decode(const uint8_t* bytes, uint64_t length);
};

// The two lists are optional: each is there only while bytes remain.
struct QDPControlMessageServerInfo {
    std::string platform;
    std::string osVersion;
    std::vector<int64_t> capabilities;
    std::vector<int64_t> handledMessages;
    bool hasCapabilities = false;
    bool hasHandledMessages = false;
    void encode(QDPBytes& out) const;
    NResult decode(const uint8_t* bytes, uint64_t length);
    bool handles(int64_t type) const;
};

struct QDPControlMessageSessionsRequest {
    void encode(QDPBytes& out) const;
};

// [varint n][n bytes: a property list whose root dictionary holds "sessions", an array of session
// dictionaries]. A root that is not a dictionary is malformed; a missing or non-array "sessions" is
// no array (null).
struct QDPControlMessageSessions {
    NRef<NArray> sessions;
    void encode(QDPBytes& out) const;  // binary property list
    NResult decode(const uint8_t* bytes, uint64_t length);
};

struct QDPControlMessageSessionSelect {
    std::string sessionID;
    void encode(QDPBytes& out) const;
    NResult decode(const uint8_t* bytes, uint64_t length);
};

struct QDPControlMessageSessionSelectResult {
    int64_t result = 0;
    void encode(QDPBytes& out) const;
    NResult decode(const uint8_t* bytes, uint64_t length);
};

struct QDPControlMessageStartPackets {
    void encode(QDPBytes& out) const;
};

// ---- after the handshake ----

struct QDPControlMessageChannelOpen {
    int64_t channel = 0;
    std::string name;
    void encode(QDPBytes& out) const;
    NResult decode(const uint8_t* bytes, uint64_t length);
};

struct QDPControlMessageOpenConfirm {
    int64_t channel = 0;
    int64_t status = 0;
    void encode(QDPBytes& out) const;
    NResult decode(const uint8_t* bytes, uint64_t length);
};

struct QDPControlMessageChannelClose {
    int64_t channel = 0;
    void encode(QDPBytes& out) const;
    NResult decode(const uint8_t* bytes, uint64_t length);
};

struct QDPControlMessageClose {
    int64_t reason = 0;
    void encode(QDPBytes& out) const;
    NResult decode(const uint8_t* bytes, uint64_t length);
};

// [4 bytes, skipped][varint round-trip time in microseconds].
struct QDPControlMessageRoundTripReport {
    int64_t roundTripTime = 0;
    void encode(QDPBytes& out) const;
    NResult decode(const uint8_t* bytes, uint64_t length);
};

struct QDPControlMessageEchoReply {
    void encode(QDPBytes& out) const;
};

struct QDPControlMessageEchoRequest {
    void encode(QDPBytes& out) const;
};

struct QDPControlMessageControlValue63 {
    int64_t value = 0;
    void encode(QDPBytes& out) const;
    NResult decode(const uint8_t* bytes, uint64_t length);
};

struct QDPControlMessageNotifyObserve {
    bool observe = false;
    void encode(QDPBytes& out) const;
    NResult decode(const uint8_t* bytes, uint64_t length);
};

// [varint code][varint n][n bytes UTF-8]; n below 1 gives no text.
struct QDPControlMessageServerError {
    int32_t code = 0;
    bool hasText = false;
    std::string text;
    void encode(QDPBytes& out) const;
    NResult decode(const uint8_t* bytes, uint64_t length);
};
