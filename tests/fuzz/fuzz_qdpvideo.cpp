// The VIDEO channel's message reader over outside bytes (see FuzzQDPChannel.h).
#include "FuzzQDPChannel.h"
#include "foundation/io/NBinaryEncoder.h"
#include "qdp/messages/QDPVideoMessages.h"

namespace {

NResult decodeVideo(const uint8_t* bytes, uint64_t length) {
    uint8_t type = 0;
    NRef<QDPVideoMessage> message;
    NResult r = qdpDecodeVideoMessage(bytes, length, &type, &message);
    if (r != NResultOK) return r;
    FUZZ_CHECK(message && message->messageType() == type);
    NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoder();
    if (message->encode(encoder.get()) != NResultOK) return NResultOK;
    uint8_t again = 0;
    NRef<QDPVideoMessage> reread;
    FUZZ_CHECK(qdpDecodeVideoMessage(encoder->bytes(), encoder->length(), &again, &reread) == NResultOK);
    FUZZ_CHECK(again == type);
    return NResultOK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    fuzzChannelStream(bytes, size, decodeVideo);
    return 0;
}
