#include "qdp/QDPControlMessages.h"

#include <cstring>

#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/io/NByteReader.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/text/NString.h"

namespace {

constexpr uint8_t kPresent = 1;
constexpr uint8_t kEncryptionOn = 1;
const char kVersionPrefix[] = "QDP";

// A length or count read as a varint: negative is malformed, more than the bytes left is missing.
NResult readLength(NByteReader& reader, uint64_t* length) {
    int64_t value = 0;
    NResult r = reader.readVarint(&value);
    if (r == NResultOverflow) return NResultQDPMalformed;
    if (r != NResultOK) return r;
    if (value < 0) return NResultQDPMalformed;
    *length = uint64_t(value);
    return NResultOK;
}

NResult readVarint(NByteReader& reader, int64_t* value) {
    NResult r = reader.readVarint(value);
    return r == NResultOverflow ? NResultQDPMalformed : r;
}

NResult readString(NByteReader& reader, std::string* text) {
    uint64_t length = 0;
    NResult r = readLength(reader, &length);
    if (r != NResultOK) return r;
    if (length > reader.remaining()) return NResultInsufficientData;
    text->assign(reinterpret_cast<const char*>(reader.bytes + reader.position), length);
    reader.position += length;
    return NResultOK;
}

NResult readVarintList(NByteReader& reader, std::vector<int64_t>* values) {
    uint64_t count = 0;
    NResult r = readLength(reader, &count);
    if (r != NResultOK) return r;
    // Each value takes at least one byte: a larger count cannot be there.
    if (count > reader.remaining()) return NResultInsufficientData;
    values->assign(count, 0);
    for (int64_t& value : *values)
        if ((r = readVarint(reader, &value)) != NResultOK) return r;
    return NResultOK;
}

void appendString(QDPBytes& out, const std::string& text) {
    qdpAppendVarint(out, int64_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

void appendVarintList(QDPBytes& out, const std::vector<int64_t>& values) {
    qdpAppendVarint(out, int64_t(values.size()));
    for (int64_t value : values) qdpAppendVarint(out, value);
}

// A message made of one varint.
NResult decodeOneVarint(const uint8_t* bytes, uint64_t length, int64_t* value) {
    NByteReader reader{bytes, length, 0};
    return readVarint(reader, value);
}

void encodeVersion(QDPBytes& out, const int32_t version[3]) {
    char text[kQDPVersionTextLength];
    qdpFormatVersionText(version[0], version[1], version[2], text);
    out.insert(out.end(), text, text + sizeof(text));
}

}  // namespace

bool qdpIsAcceptedAuthType(int32_t type) {
    switch (type) {
        case kQDPAuthNone:
        case kQDPAuthAskObserve:
        case kQDPAuthAskControl:
        case kQDPAuthAccessCode:
        case kQDPAuthSystemLogon:
        case kQDPAuthAskFileTransfer:
        case kQDPAuthSessionToken:
            return true;
        default:
            return false;
    }
}

void QDPControlMessageClientHello::encode(QDPBytes& out) const {
    encodeVersion(out, version);
}

NResult QDPControlMessageClientHello::decode(const uint8_t* bytes, uint64_t length) {
    QDPControlMessageServerHello hello;
    NResult r = hello.decode(bytes, length);
    if (r == NResultOK) std::memcpy(version, hello.version, sizeof(version));
    return r;
}

void QDPControlMessageServerHello::encode(QDPBytes& out) const {
    encodeVersion(out, version);
}

NResult QDPControlMessageServerHello::decode(const uint8_t* bytes, uint64_t length) {
    if (length < kQDPVersionTextLength) return NResultInsufficientData;
    if (length != kQDPVersionTextLength || std::memcmp(bytes, kVersionPrefix, 3) != 0) return NResultFail;
    int32_t numbers[3];
    if (!qdpParseVersionText(reinterpret_cast<const char*>(bytes), length, numbers)) return NResultFail;
    std::memcpy(version, numbers, sizeof(version));
    return NResultOK;
}

void QDPControlMessageAuthTypesRequest::encode(QDPBytes& out) const {
    qdpAppendVarint(out, 1);
    out.push_back(sessionKind);
}

NResult QDPControlMessageAuthTypesRequest::decode(const uint8_t* bytes, uint64_t length) {
    NByteReader reader{bytes, length, 0};
    uint64_t count = 0;
    NResult r = readLength(reader, &count);
    if (r != NResultOK) return r;
    if (count != 1) return NResultQDPMalformed;
    return reader.readUInt8(&sessionKind);
}

void QDPControlMessageAuthTypes::encode(QDPBytes& out) const {
    qdpAppendVarint(out, int64_t(types.size()));
    out.insert(out.end(), types.begin(), types.end());
}

NResult QDPControlMessageAuthTypes::decode(const uint8_t* bytes, uint64_t length) {
    NByteReader reader{bytes, length, 0};
    uint64_t count = 0;
    NResult r = readLength(reader, &count);
    if (r != NResultOK) return r;
    if (count > reader.remaining()) return NResultInsufficientData;
    types.assign(bytes + reader.position, bytes + reader.position + count);
    return NResultOK;
}

void QDPControlMessageAuthRequest::encode(QDPBytes& out) const {
    out.push_back(authType);
}

NResult QDPControlMessageAuthRequest::decode(const uint8_t* bytes, uint64_t length) {
    NByteReader reader{bytes, length, 0};
    return reader.readUInt8(&authType);
}

void QDPControlMessageDHParameters::encode(QDPBytes& out) const {
    qdpAppendUInt16LE(out, generator);
    qdpAppendUInt16LE(out, uint16_t(prime.size()));
    out.insert(out.end(), prime.begin(), prime.end());
    out.insert(out.end(), publicValue.begin(), publicValue.end());
}

NResult QDPControlMessageDHParameters::decode(const uint8_t* bytes, uint64_t length) {
    constexpr uint64_t kHeader = 4;
    if (length < kHeader) return NResultInsufficientData;
    generator = uint16_t(bytes[0] | bytes[1] << 8);
    uint64_t keyLength = uint64_t(bytes[2] | bytes[3] << 8);
    if (length - kHeader < 2 * keyLength) return NResultInsufficientData;
    prime.assign(bytes + kHeader, bytes + kHeader + keyLength);
    publicValue.assign(bytes + kHeader + keyLength, bytes + kHeader + 2 * keyLength);
    return NResultOK;
}

void QDPControlMessageAuthResult::encode(QDPBytes& out) const {
    qdpAppendUInt32LE(out, uint32_t(code));
    out.push_back(token.empty() ? 0 : kPresent);
    out.insert(out.end(), token.begin(), token.end());
    out.push_back(hasText ? kPresent : 0);
    if (hasText) appendString(out, text);
}

NResult QDPControlMessageAuthResult::decode(const uint8_t* bytes, uint64_t length) {
    NByteReader reader{bytes, length, 0};
    uint8_t codeBytes[4];
    uint8_t flag = 0;
    NResult r = reader.readBytes(codeBytes, sizeof(codeBytes));
    if (r == NResultOK) r = reader.readUInt8(&flag);
    if (r != NResultOK) return r;
    code = int32_t(qdpReadUInt32LE(codeBytes));
    token.clear();
    if (flag != 0) {
        if (reader.remaining() < kQDPSessionTokenLength) return NResultInsufficientData;
        token.assign(bytes + reader.position, bytes + reader.position + kQDPSessionTokenLength);
        reader.position += kQDPSessionTokenLength;
    }
    hasText = false;
    text.clear();
    if (reader.remaining() == 0 || (r = reader.readUInt8(&flag)) != NResultOK || flag == 0) return NResultOK;
    int64_t textLength = 0;
    if ((r = readVarint(reader, &textLength)) != NResultOK) return r;
    if (textLength <= 0) return NResultOK;
    if (uint64_t(textLength) > reader.remaining()) return NResultInsufficientData;
    hasText = true;
    text.assign(reinterpret_cast<const char*>(bytes + reader.position), uint64_t(textLength));
    return NResultOK;
}

void QDPControlMessageDHResponse::encode(QDPBytes& out) const {
    qdpAppendVarint(out, int64_t(loginData.size()));
    out.insert(out.end(), loginData.begin(), loginData.end());
}

NResult QDPControlMessageDHResponse::decode(const uint8_t* bytes, uint64_t length) {
    NByteReader reader{bytes, length, 0};
    uint64_t count = 0;
    NResult r = readLength(reader, &count);
    if (r != NResultOK) return r;
    if (count > reader.remaining()) return NResultInsufficientData;
    loginData.assign(bytes + reader.position, bytes + reader.position + count);
    return NResultOK;
}

void QDPControlMessageEncryptionRequest::encode(QDPBytes& out) const {
    out.push_back(kEncryptionOn);
}

void QDPControlMessageEncryptionReply::encode(QDPBytes& out) const {
    qdpAppendUInt32LE(out, 0);
    out.push_back(kEncryptionOn);
}

NResult QDPControlMessageEncryptionReply::decode(const uint8_t*, uint64_t length) {
    return length < kQDPEncryptionReplyMinLength ? NResultInsufficientData : NResultOK;
}

void QDPControlMessageClientInfo::encode(QDPBytes& out) const {
    appendString(out, platform);
    appendString(out, osVersion);
    appendVarintList(out, capabilities);
    appendString(out, configURL);
    appendVarintList(out, handledMessages);
}

NResult QDPControlMessageClientInfo::decode(const uint8_t* bytes, uint64_t length) {
    NByteReader reader{bytes, length, 0};
    NResult r = readString(reader, &platform);
    if (r == NResultOK) r = readString(reader, &osVersion);
    if (r == NResultOK) r = readVarintList(reader, &capabilities);
    if (r == NResultOK) r = readString(reader, &configURL);
    if (r == NResultOK) r = readVarintList(reader, &handledMessages);
    return r;
}

void QDPControlMessageServerInfo::encode(QDPBytes& out) const {
    appendString(out, platform);
    appendString(out, osVersion);
    if (hasCapabilities || hasHandledMessages) appendVarintList(out, capabilities);
    if (hasHandledMessages) appendVarintList(out, handledMessages);
}

NResult QDPControlMessageServerInfo::decode(const uint8_t* bytes, uint64_t length) {
    NByteReader reader{bytes, length, 0};
    NResult r = readString(reader, &platform);
    if (r == NResultOK) r = readString(reader, &osVersion);
    capabilities.clear();
    handledMessages.clear();
    hasCapabilities = r == NResultOK && reader.remaining() > 0;
    if (hasCapabilities) r = readVarintList(reader, &capabilities);
    hasHandledMessages = r == NResultOK && reader.remaining() > 0;
    if (hasHandledMessages) r = readVarintList(reader, &handledMessages);
    return r;
}

bool QDPControlMessageServerInfo::handles(int64_t type) const {
    for (int64_t handled : handledMessages)
        if (handled == type) return true;
    return false;
}

void QDPControlMessageSessionsRequest::encode(QDPBytes&) const {}

void QDPControlMessageSessions::encode(QDPBytes& out) const {
    NRef<NDictionary> root = NDictionary::dictionaryWithObjectForKey(
        sessions ? sessions.get() : NArray::array().get(), NSTR("sessions"));
    NRef<NData> list = NPropertyList::dataWithPropertyList(root.get());
    uint64_t size = list ? list->length() : 0;
    qdpAppendVarint(out, int64_t(size));
    if (size > 0) out.insert(out.end(), list->bytes(), list->bytes() + size);
}

NResult QDPControlMessageSessions::decode(const uint8_t* bytes, uint64_t length) {
    NByteReader reader{bytes, length, 0};
    uint64_t size = 0;
    NResult r = readLength(reader, &size);
    if (r != NResultOK) return r;
    if (size > reader.remaining()) return NResultInsufficientData;
    NRef<NObject> root = NPropertyList::propertyListWithBytes(bytes + reader.position, size);
    NDictionary* dictionary = ncast<NDictionary>(root.get());
    if (!dictionary) return NResultQDPMalformed;
    NRef<NObject> list = dictionary->objectForKey(NSTR("sessions"));
    sessions = NRef<NArray>(ncast<NArray>(list.get()));
    return NResultOK;
}

void QDPControlMessageSessionSelect::encode(QDPBytes& out) const {
    appendString(out, sessionID);
}

NResult QDPControlMessageSessionSelect::decode(const uint8_t* bytes, uint64_t length) {
    NByteReader reader{bytes, length, 0};
    return readString(reader, &sessionID);
}

void QDPControlMessageSessionSelectResult::encode(QDPBytes& out) const {
    qdpAppendVarint(out, result);
}

NResult QDPControlMessageSessionSelectResult::decode(const uint8_t* bytes, uint64_t length) {
    return decodeOneVarint(bytes, length, &result);
}

void QDPControlMessageStartPackets::encode(QDPBytes&) const {}

void QDPControlMessageChannelOpen::encode(QDPBytes& out) const {
    qdpAppendVarint(out, channel);
    appendString(out, name);
}

NResult QDPControlMessageChannelOpen::decode(const uint8_t* bytes, uint64_t length) {
    NByteReader reader{bytes, length, 0};
    NResult r = readVarint(reader, &channel);
    return r == NResultOK ? readString(reader, &name) : r;
}

void QDPControlMessageOpenConfirm::encode(QDPBytes& out) const {
    qdpAppendVarint(out, channel);
    qdpAppendVarint(out, status);
}

NResult QDPControlMessageOpenConfirm::decode(const uint8_t* bytes, uint64_t length) {
    NByteReader reader{bytes, length, 0};
    NResult r = readVarint(reader, &channel);
    return r == NResultOK ? readVarint(reader, &status) : r;
}

void QDPControlMessageChannelClose::encode(QDPBytes& out) const {
    qdpAppendVarint(out, channel);
}

NResult QDPControlMessageChannelClose::decode(const uint8_t* bytes, uint64_t length) {
    return decodeOneVarint(bytes, length, &channel);
}

void QDPControlMessageClose::encode(QDPBytes& out) const {
    qdpAppendVarint(out, reason);
}

NResult QDPControlMessageClose::decode(const uint8_t* bytes, uint64_t length) {
    return decodeOneVarint(bytes, length, &reason);
}

void QDPControlMessageRoundTripReport::encode(QDPBytes& out) const {
    qdpAppendUInt32LE(out, 0);
    qdpAppendVarint(out, roundTripTime);
}

NResult QDPControlMessageRoundTripReport::decode(const uint8_t* bytes, uint64_t length) {
    if (length < kQDPRoundTripReportSkipped) return NResultInsufficientData;
    return decodeOneVarint(bytes + kQDPRoundTripReportSkipped, length - kQDPRoundTripReportSkipped,
                           &roundTripTime);
}

void QDPControlMessageEchoReply::encode(QDPBytes&) const {}
void QDPControlMessageEchoRequest::encode(QDPBytes&) const {}

void QDPControlMessageControlValue63::encode(QDPBytes& out) const {
    qdpAppendVarint(out, value);
}

NResult QDPControlMessageControlValue63::decode(const uint8_t* bytes, uint64_t length) {
    return decodeOneVarint(bytes, length, &value);
}

void QDPControlMessageNotifyObserve::encode(QDPBytes& out) const {
    qdpAppendVarint(out, observe ? 1 : 0);
}

NResult QDPControlMessageNotifyObserve::decode(const uint8_t* bytes, uint64_t length) {
    int64_t value = 0;
    NResult r = decodeOneVarint(bytes, length, &value);
    observe = value != 0;
    return r;
}

void QDPControlMessageServerError::encode(QDPBytes& out) const {
    qdpAppendVarint(out, code);
    qdpAppendVarint(out, hasText ? int64_t(text.size()) : 0);
    if (hasText) out.insert(out.end(), text.begin(), text.end());
}

NResult QDPControlMessageServerError::decode(const uint8_t* bytes, uint64_t length) {
    NByteReader reader{bytes, length, 0};
    int64_t value = 0;
    int64_t textLength = 0;
    NResult r = readVarint(reader, &value);
    if (r == NResultOK) r = readVarint(reader, &textLength);
    if (r != NResultOK) return r;
    code = int32_t(value);
    hasText = textLength > 0;
    text.clear();
    if (!hasText) return NResultOK;
    if (uint64_t(textLength) > reader.remaining()) return NResultInsufficientData;
    text.assign(reinterpret_cast<const char*>(bytes + reader.position), uint64_t(textLength));
    return NResultOK;
}
