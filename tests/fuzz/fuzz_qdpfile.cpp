// The FILE channel's message reader over outside bytes (see FuzzQDPChannel.h).
#include "FuzzQDPChannel.h"
#include "qdp/messages/QDPFileMessages.h"

namespace {

NResult decodeFile(const uint8_t* bytes, uint64_t length) {
    uint8_t type = 0;
    NRef<QDPFileMessage> message;
    NResult r = qdpDecodeFileMessage(bytes, length, &type, &message);
    if (r != NResultOK) return r;
    FUZZ_CHECK(message && message->type() == type);
    NWriteByteBuffer buffer;
    NResult written = qdpEncodeFileMessage(message.get(), &buffer);
    if (type == kQDPFileDirEntries) FUZZ_CHECK(written == NResultNotImplemented);
    if (written != NResultOK) return NResultOK;
    uint8_t again = 0;
    NRef<QDPFileMessage> reread;
    FUZZ_CHECK(qdpDecodeFileMessage(buffer.bytes(), buffer.length(), &again, &reread) == NResultOK);
    FUZZ_CHECK(again == type && reread->jobId == message->jobId);
    return NResultOK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    fuzzChannelStream(bytes, size, decodeFile);
    return 0;
}
