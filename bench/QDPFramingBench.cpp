// Framing throughput: megabytes of packets parsed per second, on a recorded session stream (video
// frames of 2 to 60 KB, sound packets of about 1 KB and small input messages, as the recorder writes
// them). Once through the transport's read steps from memory (reading, parsing, handing each message
// to its channel's handler), once through the header reader alone (packets per second).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "foundation/NStartup.h"
#include "foundation/containers/NData.h"
#include "foundation/io/NDataStreams.h"
#include "net/NetStartup.h"
#include "qdp/QDPRecording.h"
#include "qdp/QDPTransportSrc.h"
#include "qdp/QDPWire.h"

namespace {

constexpr size_t kRecordedBytes = 64u << 20;
constexpr uint64_t kHeaderLength = 15;

class CountingHandler : public NObject, public MQDPTransportCallback {
    N_OBJECT(CountingHandler)
public:
    void* cast(const char* token) override {
        N_CAST_AS(MQDPTransportCallback)
        return NObject::cast(token);
    }
    NResult didReceiveChannelData(int64_t, const uint8_t*, uint64_t length) override {
        bytes += length;
        return NResultOK;
    }
    uint64_t bytes = 0;
};

// The packets of a recording (header and trailer cut off).
const std::vector<uint8_t>& recordedPackets() {
    static std::vector<uint8_t> packets = [] {
        NRef<NMutableData> file = NMutableData::data();
        NRef<QDPRecording> recording =
            nnew<QDPRecording>(NDataOutputStream::streamWithData(file.get()).get());
        (void)recording->writeHeader(1, 4, 0);  // memory streams do not fail
        std::mt19937 random(7);
        std::vector<uint8_t> message(60000, 0x5a);
        while (file->length() < kRecordedBytes) {
            uint32_t pick = random() % 10;
            int64_t channel = pick < 5 ? 1 : pick < 8 ? 2 : 3;
            size_t size = channel == 1 ? 2000 + random() % 58000 : channel == 2 ? 900 + random() % 300 : 20;
            (void)recording->recordChannelData(channel, message.data(), size);  // as above
        }
        std::vector<uint8_t> out(file->bytes() + kHeaderLength, file->bytes() + file->length());
        return out;
    }();
    return packets;
}

void ParseThroughTransport(benchmark::State& state) {
    const std::vector<uint8_t>& packets = recordedPackets();
    NRef<NData> data = NData::dataWithBytesNoCopy(packets.data(), packets.size(), false);
    for (auto _ : state) {
        NRef<QDPTransportSrc> src = nnew<QDPTransportSrc>(nullptr, nullptr, nullptr);
        NRef<CountingHandler> handler = nnew<CountingHandler>();
        for (int64_t channel = 1; channel <= 3; ++channel)
            src->addChannelHandler(channel, handler.get(), nullptr);
        src->setPacketMode();
        src->replaceStreams(NDataInputStream::streamWithData(data.get()).get());
        while (src->readOnce(0) == NResultOK) {
        }
        benchmark::DoNotOptimize(handler->bytes);
        state.counters["delivered_MB"] = double(handler->bytes) / 1e6;
        src->cancel();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(packets.size()));
}
BENCHMARK(ParseThroughTransport)->Unit(benchmark::kMillisecond);

void DecodeHeadersOnly(benchmark::State& state) {
    const std::vector<uint8_t>& packets = recordedPackets();
    uint64_t packetCount = 0;
    for (auto _ : state) {
        uint64_t offset = 0, count = 0;
        QDPPacketHeader header;
        while (qdpDecodePacketHeader(packets.data() + offset, packets.size() - offset, &header) ==
               NResultOK) {
            offset += header.headerLength + header.length;
            ++count;
        }
        benchmark::DoNotOptimize(count);
        packetCount = count;
    }
    // The payloads are skipped, not read: packets per second is the figure here.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(packetCount));
}
BENCHMARK(DecodeHeadersOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    nstartup(&nstartupOfferNet);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
