// Apple file transfer throughput: a receiving session rebuilding a 50 MB file from FileData
// messages of 64 KiB into a temporary folder, and a transmitting session reading a 50 MB file and
// writing its messages (to memory). Bytes per second are the figure to watch.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/NLogger.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/io/NDataStreams.h"
#include "foundation/io/NFileManager.h"
#include "foundation/text/NString.h"
#include "rfb/RFBNetworkDest.h"
#include "rfb/RFBStartup.h"
#include "rfb/filetransfer/RFBAppleFileCopy.h"
#include "rfb/filetransfer/RFBAppleFileTransferManager.h"

namespace {

constexpr uint64_t kFileSize = 50ull * 1024 * 1024;

void offer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferRFB);
}

std::string makeFolder() {
    char pattern[] = "/tmp/bench-aft-XXXXXX";
    return mkdtemp(pattern) ? std::string(pattern) : std::string();
}

void removeTree(const std::string& path) {
    (void)NFileManager::defaultManager()->removeItemAtPath(NString::stringWithUTF8String(path.c_str()).get());
}

std::vector<uint8_t> be(uint64_t value, int size) {
    std::vector<uint8_t> out;
    for (int i = size - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
    return out;
}

void receive(benchmark::State& state) {
    const std::string folder = makeFolder();
    NRef<NString> destination = NString::stringWithUTF8String(folder.c_str());
    RFBFileCopyItem item;
    item.name = "big.bin";
    item.size = kFileSize;
    std::vector<uint8_t> header;
    (void)rfbFileCopyItemBytes(item, &header);  // a short name always fits
    RFBFileCopySessionInfo info;
    info.fileSize = kFileSize;
    info.fileCount = info.forkCount = 1;
    std::vector<uint8_t> sessionInfo = rfbFileCopySessionInfoBytes(info);
    std::vector<uint8_t> chunk = be(kRFBFileCopyChunkSize, 4);
    chunk.resize(4 + kRFBFileCopyChunkSize, 0x5A);
    NRef<NData> infoData = NData::dataWithBytes(sessionInfo.data(), sessionInfo.size());
    NRef<NData> itemData = NData::dataWithBytes(header.data(), header.size());
    NRef<NData> chunkData = NData::dataWithBytes(chunk.data(), chunk.size());
    for (auto _ : state) {
        NRef<NMutableData> written = NMutableData::data();
        NRef<RFBNetworkDest> dest =
            RFBNetworkDest::destWithStream(NDataOutputStream::streamWithData(written.get()).get());
        NRef<RFBAppleFileTransferManager> manager =
            nnew<RFBAppleFileTransferManager>(dest.get(), NSTR("bench"));
        manager->retrieveFiles(NArray::arrayWithObject(NSTR("/server/big.bin")).get(), destination.get());
        manager->dispatchCommand(0, kRFBFileCopySessionInfo, infoData.get());
        manager->dispatchCommand(0, kRFBFileCopyNewItem, itemData.get());
        for (uint64_t done = 0; done < kFileSize; done += kRFBFileCopyChunkSize)
            manager->dispatchCommand(0, kRFBFileCopyFileData, chunkData.get());
        manager->dispatchCommand(0, kRFBFileCopySessionEnd, nullptr);
        state.PauseTiming();
        removeTree(folder + "/big.bin");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
    removeTree(folder);
}

void transmit(benchmark::State& state) {
    const std::string folder = makeFolder();
    const std::string path = folder + "/big.bin";
    {
        std::ofstream out(path, std::ios::binary);
        std::vector<char> block(1 << 20, 'x');
        for (uint64_t done = 0; done < kFileSize; done += block.size())
            out.write(block.data(), long(block.size()));
    }
    for (auto _ : state) {
        NRef<NMutableData> written = NMutableData::dataWithCapacity(kFileSize + (1 << 20));
        NRef<RFBNetworkDest> dest =
            RFBNetworkDest::destWithStream(NDataOutputStream::streamWithData(written.get()).get());
        NRef<RFBAppleFileTransferManager> manager =
            nnew<RFBAppleFileTransferManager>(dest.get(), NSTR("bench"));
        manager->sendFiles(NArray::arrayWithObject(NString::stringWithUTF8String(path.c_str()).get()).get(),
                           NSTR("/inbox"));
        manager->setFirstSessionReady();
        manager->waitForTransmitters();
        benchmark::DoNotOptimize(written->length());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
    removeTree(folder);
}

BENCHMARK(receive)->Unit(benchmark::kMillisecond);
BENCHMARK(transmit)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    nstartup(&offer);
    for (const char* tag : {"AFTSession", "AFTManager", "RFBNetworkDest"})
        NLogger::sharedLogger()->muteModule(tag);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
