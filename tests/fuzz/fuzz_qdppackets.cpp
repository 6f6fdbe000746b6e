// The QDP packet parser: the header and framing readers on their own, then the transport's read
// steps over the whole input as a packet stream. Nothing may crash, stall or read out of bounds; a
// header that decodes must lie inside the input and within the limits.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "foundation/containers/NData.h"
#include "foundation/io/NDataStreams.h"
#include "qdp/QDPTransportDest.h"
#include "qdp/QDPTransportSrc.h"
#include "qdp/QDPWire.h"

namespace {

class NullHandler : public NObject, public MQDPTransportCallback {
    N_OBJECT(NullHandler)
public:
    void* cast(const char* token) override {
        N_CAST_AS(MQDPTransportCallback)
        return NObject::cast(token);
    }
    NResult didReceiveChannelData(int64_t channel, const uint8_t*, uint64_t) override {
        FUZZ_CHECK(channel == 1);
        return NResultOK;
    }
};

void checkHeaders(const uint8_t* bytes, size_t size) {
    uint64_t offset = 0;
    while (offset < size) {
        QDPPacketHeader header;
        NResult r = qdpDecodePacketHeader(bytes + offset, size - offset, &header);
        FUZZ_CHECK(r == NResultOK || r == NResultInsufficientData || r == NResultQDPMalformed);
        if (r != NResultOK) return;
        FUZZ_CHECK(header.channel >= 0 && header.timestamp >= 0 && header.length <= kQDPMaxPacketPayload);
        FUZZ_CHECK(header.headerLength + header.length <= size - offset);
        // Written again, it reads back the same.
        std::vector<uint8_t> again;
        qdpAppendPacket(again, header.type, header.channel, header.timestamp,
                        bytes + offset + header.headerLength, header.length);
        QDPPacketHeader reread;
        FUZZ_CHECK(qdpDecodePacketHeader(again.data(), again.size(), &reread) == NResultOK);
        FUZZ_CHECK(reread.channel == header.channel && reread.length == header.length &&
                   reread.timestamp == header.timestamp);
        offset += header.headerLength + header.length;
    }
}

void checkFraming(const uint8_t* bytes, size_t size, bool varint) {
    QDPFramedMessage message;
    NResult r = qdpDecodeFramedMessage(bytes, size, varint, &message);
    FUZZ_CHECK(r == NResultOK || r == NResultInsufficientData || r == NResultQDPMalformed);
    if (r == NResultOK) {
        FUZZ_CHECK(message.totalLength <= size &&
                   message.bodyOffset + message.bodyLength == message.totalLength);
        FUZZ_CHECK(message.type >= 0 && message.type <= 0xFFFF);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size == 0) return 0;
    bool varint = bytes[0] & 1;
    const uint8_t* stream = bytes + 1;
    size_t length = size - 1;
    checkHeaders(stream, length);
    checkFraming(stream, length, varint);

    NRef<QDPTransportDest> dest = nnew<QDPTransportDest>();
    NRef<QDPTransportSrc> src = nnew<QDPTransportSrc>(dest.get(), nullptr, nullptr);
    NRef<NullHandler> handler = nnew<NullHandler>();
    src->addChannelHandler(1, handler.get(), nullptr);
    if (varint) src->setVarintFraming();
    src->setPacketMode();
    NRef<NData> data = NData::dataWithBytes(stream, length);
    src->replaceStreams(NDataInputStream::streamWithData(data.get()).get());
    // Each step takes at most 8192 bytes, so the input is done in a bounded number of steps.
    for (size_t steps = 0; steps <= length / 8192 + 2; ++steps) {
        NResult r = src->readOnce(0);
        FUZZ_CHECK(r == NResultOK || r == NResultEOF || r == NResultQDPMalformed);
        if (r != NResultOK || src->isEnded()) break;
    }
    src->cancel();
    dest->cancel();
    return 0;
}
