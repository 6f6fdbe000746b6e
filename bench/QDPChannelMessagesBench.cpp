// Channel message coding: input events (Mouse) and video frames (FrameData with a 16 KB sample)
// encoded and decoded per second, and the channel base cutting a stream of small messages (bytes per
// second through `didReceiveChannelData` in 1400-byte deliveries).
#include <benchmark/benchmark.h>

#include <vector>

#include "foundation/NStartup.h"
#include "foundation/io/NBinaryEncoder.h"
#include "foundation/io/NByteReader.h"
#include "qdp/QDPStartup.h"
#include "qdp/channels/QDPClientModule.h"
#include "qdp/messages/QDPInputMessages.h"
#include "qdp/messages/QDPVideoMessages.h"

namespace {

NRef<QDPInputMessageMouse> mouseMessage() {
    NRef<QDPInputMessageMouse> mouse = nnew<QDPInputMessageMouse>();
    mouse->time = 123456.5;
    mouse->x = 1024.5;
    mouse->y = 700.25;
    mouse->buttons = 1;
    mouse->deltaX = 1;
    mouse->deltaY = -2;
    return mouse;
}

NRef<QDPVideoMessageFrameData> frameMessage() {
    std::vector<uint8_t> frame(16384, 0x5a);
    NRef<QDPVideoMessageFrameData> message = nnew<QDPVideoMessageFrameData>();
    message->sample = NMediaSample::sampleWithBytes(nullptr, frame.data(), frame.size(), 0, 1.5, nullptr);
    message->ackRequested = true;
    message->hasStatistics = true;
    message->captureDelay = 1200;
    message->encodingDelay = 3400;
    return message;
}

template <class Decode>
void codeMessage(benchmark::State& state, QDPChannelMessage* message, Decode decode) {
    uint64_t bytes = 0;
    for (auto _ : state) {
        NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoder();
        if (message->encode(encoder.get()) != NResultOK) state.SkipWithError("encode failed");
        uint8_t type = 0;
        if (decode(encoder->bytes(), encoder->length(), &type) != NResultOK)
            state.SkipWithError("decode failed");
        bytes += encoder->length();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetBytesProcessed(int64_t(bytes));
}

void BM_MouseEncodeDecode(benchmark::State& state) {
    NRef<QDPInputMessageMouse> mouse = mouseMessage();
    codeMessage(state, mouse.get(), [](const uint8_t* b, uint64_t n, uint8_t* type) {
        NRef<QDPInputMessage> decoded;
        return qdpDecodeInputMessage(b, n, type, &decoded);
    });
}
BENCHMARK(BM_MouseEncodeDecode);

void BM_FrameDataEncodeDecode(benchmark::State& state) {
    NRef<QDPVideoMessageFrameData> frame = frameMessage();
    codeMessage(state, frame.get(), [](const uint8_t* b, uint64_t n, uint8_t* type) {
        NRef<QDPVideoMessage> decoded;
        return qdpDecodeVideoMessage(b, n, type, &decoded);
    });
}
BENCHMARK(BM_FrameDataEncodeDecode);

class CountingModule : public QDPClientModule {
    N_OBJECT(CountingModule)
public:
    void channelDidOpen(QDPTransportDest*, int64_t, int64_t) override {}
    void channelDidClose() override {}
    uint64_t messages = 0;

protected:
    NResult handleMessage(const uint8_t*, uint64_t) override {
        ++messages;
        return NResultOK;
    }
};

void BM_ChannelReassembly(benchmark::State& state) {
    std::vector<uint8_t> stream;
    for (int i = 0; i < 4096; ++i) {
        uint8_t length[kNVarintMaxLength];
        uint32_t n = nvarintEncode(40, length);
        stream.insert(stream.end(), length, length + n);
        stream.insert(stream.end(), 40, uint8_t(i));
    }
    NRef<CountingModule> module = nnew<CountingModule>();
    for (auto _ : state) {
        for (size_t offset = 0; offset < stream.size(); offset += 1400) {
            size_t count = stream.size() - offset < 1400 ? stream.size() - offset : 1400;
            if (module->didReceiveChannelData(1, stream.data() + offset, count) != NResultOK)
                state.SkipWithError("delivery failed");
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * stream.size()));
}
BENCHMARK(BM_ChannelReassembly);

}  // namespace

int main(int argc, char** argv) {
    nstartup(&nstartupOfferQDP);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
