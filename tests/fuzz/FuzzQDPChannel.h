// What the QDP channel fuzz targets share: the input is a channel's byte stream. The whole input is
// decoded as one message by the channel's reader; a message that decodes must encode (or refuse to),
// and what it encodes must decode again as the same type. Then the input runs through a channel
// client base, split at places the input itself picks, so the length-prefixed reassembly meets the
// same bytes in every cut; each message the base hands on goes to the same reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "foundation/NLogger.h"
#include "qdp/channels/QDPClientModule.h"

// Decode: (bytes, length) -> status of the channel's reader on one message, including its round trip.
template <class Decode>
class FuzzChannelModule : public QDPClientModule {
    N_OBJECT(FuzzChannelModule)
public:
    explicit FuzzChannelModule(Decode decode) : decode_(decode) {}
    void channelDidOpen(QDPTransportDest*, int64_t, int64_t) override {}
    void channelDidClose() override {}

protected:
    NResult handleMessage(const uint8_t* bytes, uint64_t length) override { return decode_(bytes, length); }

private:
    Decode decode_;
};

template <class Decode>
void fuzzChannelStream(const uint8_t* bytes, size_t size, Decode decode) {
    static bool muted = false;
    if (!muted) {
        muted = true;
        NLogger::sharedLogger()->muteModule("QDPClientModule");
    }
    (void)decode(bytes, size);  // the whole input as one message
    NRef<FuzzChannelModule<Decode>> module = nnew<FuzzChannelModule<Decode>>(decode);
    size_t offset = 0;
    // The first byte picks the piece length (1 to 256); the stream is delivered in such pieces.
    size_t piece = size ? size_t(bytes[0]) + 1 : 1;
    while (offset < size) {
        size_t count = size - offset < piece ? size - offset : piece;
        (void)module->didReceiveChannelData(1, bytes + offset, count);
        offset += count;
    }
}
