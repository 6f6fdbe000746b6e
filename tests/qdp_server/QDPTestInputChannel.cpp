#include "QDPTestInputChannel.h"

#include "foundation/io/NBinaryEncoder.h"
#include "foundation/text/NString.h"

QDPTestInputChannel::QDPTestInputChannel(Caps caps, bool answerCaps)
    : caps_(std::move(caps)), answerCaps_(answerCaps) {}

void QDPTestInputChannel::queueMessage(QDPInputMessage* message) {
    NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoder();
    if (message->encode(encoder.get()) == NResultOK) queue(encoder->bytes(), encoder->length());
}

void QDPTestInputChannel::queueServerCaps() {
    NRef<QDPInputMessageServerCaps> caps = nnew<QDPInputMessageServerCaps>();
    if (!caps_.shortcuts.empty()) {
        NRef<NMutableArray> names = NMutableArray::array();
        for (const std::string& name : caps_.shortcuts)
            names->addObject(NString::stringWithUTF8String(name.c_str()).get());
        caps->shortcuts = NRef<NArray>(names.get());
    }
    caps->supportedTypes = caps_.supportedTypes;
    caps->inputEnabled = caps_.inputEnabled;
    queueMessage(caps.get());
}

void QDPTestInputChannel::sendServerCaps() {
    std::lock_guard<std::mutex> guard(mutex_);
    queueServerCaps();
}

void QDPTestInputChannel::sendError(uint32_t code, const char* text) {
    std::lock_guard<std::mutex> guard(mutex_);
    NRef<QDPInputMessageError> error = nnew<QDPInputMessageError>();
    error->code = code;
    error->message = NString::stringWithUTF8String(text);
    queueMessage(error.get());
}

int32_t QDPTestInputChannel::clientCapsReceived() {
    std::lock_guard<std::mutex> guard(mutex_);
    return clientCaps_;
}

std::vector<NRef<QDPInputMessage>> QDPTestInputChannel::messages() {
    std::lock_guard<std::mutex> guard(mutex_);
    return messages_;
}

bool QDPTestInputChannel::waitForMessages(size_t count) {
    return waitFor([this, count] { return messages_.size() >= count; });
}

void QDPTestInputChannel::handleMessage(const uint8_t* bytes, uint64_t length) {
    uint8_t type = 0;
    NRef<QDPInputMessage> message;
    if (qdpDecodeInputMessage(bytes, length, &type, &message) != NResultOK) return;
    if (type == kQDPInputClientCaps) {
        ++clientCaps_;
        if (answerCaps_) queueServerCaps();
        return;
    }
    messages_.push_back(message);
}
