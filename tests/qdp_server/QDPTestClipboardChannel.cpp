#include "QDPTestClipboardChannel.h"

#include "foundation/containers/NNumber.h"
#include "foundation/io/NBinaryEncoder.h"
#include "foundation/text/NString.h"

QDPTestClipboardChannel::QDPTestClipboardChannel(NDictionary* serverCaps)
    : serverCaps_(serverCaps ? NRef<NDictionary>(serverCaps) : defaultCaps()) {}

NRef<NDictionary> QDPTestClipboardChannel::defaultCaps() {
    NRef<NMutableDictionary> caps = NMutableDictionary::dictionary();
    auto set = [&caps](const char* key, bool value) {
        caps->setObjectForKey(NNumber::numberWithBool(value).get(), NString::stringWithUTF8String(key).get());
    };
    set(kQDPClipboardCapAutoSyncAvailable, true);
    set(kQDPClipboardCapGetSetAvailable, true);
    set(kQDPClipboardCapSupportsPromises, false);
    set(kQDPClipboardCapFileContract, false);
    set(kQDPClipboardCapFiles, false);
    set(kQDPClipboardCapShowsDialogForFileSaving, false);
    return NRef<NDictionary>(caps.get());
}

void QDPTestClipboardChannel::queueMessage(QDPClipboardMessage* message) {
    NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoder();
    if (message->encode(encoder.get()) == NResultOK) queue(encoder->bytes(), encoder->length());
}

void QDPTestClipboardChannel::send(QDPClipboardMessage* message) {
    std::lock_guard<std::mutex> guard(mutex_);
    queueMessage(message);
}

int32_t QDPTestClipboardChannel::clientCapsReceived() {
    std::lock_guard<std::mutex> guard(mutex_);
    return clientCapsCount_;
}

NRef<NDictionary> QDPTestClipboardChannel::clientCaps() {
    std::lock_guard<std::mutex> guard(mutex_);
    return clientCaps_;
}

std::vector<NRef<QDPClipboardMessage>> QDPTestClipboardChannel::messages() {
    std::lock_guard<std::mutex> guard(mutex_);
    return messages_;
}

bool QDPTestClipboardChannel::waitForMessages(size_t count) {
    return waitFor([this, count] { return messages_.size() >= count; });
}

bool QDPTestClipboardChannel::waitForClientCaps(int32_t count) {
    return waitFor([this, count] { return clientCapsCount_ >= count; });
}

void QDPTestClipboardChannel::handleMessage(const uint8_t* bytes, uint64_t length) {
    uint8_t type = 0;
    NRef<QDPClipboardMessage> message;
    if (qdpDecodeClipboardMessage(bytes, length, &type, &message) != NResultOK) return;
    if (type == kQDPClipboardClientCaps) {
        QDPClipboardMessageCaps* caps = ncast<QDPClipboardMessageCaps>(message.get());
        clientCaps_ = caps ? caps->capabilities : nullptr;
        if (clientCapsCount_++ == 0) {
            NRef<QDPClipboardMessageServerCaps> reply = nnew<QDPClipboardMessageServerCaps>();
            reply->capabilities = serverCaps_;
            queueMessage(reply.get());
        }
        return;
    }
    messages_.push_back(message);
}
