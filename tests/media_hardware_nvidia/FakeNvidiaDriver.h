// A scripted fake of NVIDIA's driver components, registered as the virtual libraries "nvapi64.dll",
// "nvcuda.dll" and "nvcuvid.dll": what each entry point answers comes from the script, and what the
// callers did (calls, pushes and pops, packets, decoder set-ups) is recorded for the tests to look at.
//
// The GPU side is plain memory: a decoded picture is a pattern in a host buffer whose address is the
// "device pointer"; a registered Direct3D 11 texture is written for real, through the immediate
// context of the device its CUDA context was made on (the Direct3D 11 stand-in), so a test reads the
// copied picture back from the texture. The fake parser calls the decoder's callbacks inside
// cuvidParseVideoData: the sequence callback on the first packet (and when the script asks), then one
// decode and one display callback per packet; like the drivers the decoder was written for, it does
// not turn a failed callback into a failed parse.
//
// Threading: one test thread; the script and the record are plain globals. Lifetime: `install` registers
// the libraries with the script's current gaps, `uninstall` (the fixture's tear-down) removes them
// and frees what the fake made.
#pragma once

#include <ffnvcodec/dynlink_cuda.h>
#include <ffnvcodec/dynlink_cuviddec.h>
#include <ffnvcodec/dynlink_nvcuvid.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class MD3D11Device;

namespace nvfake {

struct FakeDevice {
    std::string name;
    int major = 7;
    int minor = 5;
    size_t memory = size_t(2048) << 20;
    int tcc = 0;
    // Results of the queries about this device (0: success).
    int getResult = 0;
    int nameResult = 0;
    int capabilityResult = 0;
    int memoryResult = 0;
    int tccResult = 0;
};

struct Script {
    // NVAPI
    bool nvapiPresent = true;
    int32_t nvapiInitialize = 0;
    int32_t nvapiVersionResult = 0;
    uint32_t nvidiaDriverVersion = 41000;
    std::string branch = "r410_00";
    // Which entry points the libraries leave out (by exported name).
    std::set<std::string> missingCuda;
    std::set<std::string> missingCuvid;
    bool cudaPresent = true;
    bool cuvidPresent = true;
    // CUDA
    int initResult = 0;
    int driverVersion = 11040;
    int driverVersionResult = 0;
    int deviceCountResult = 0;
    std::vector<FakeDevice> devices{FakeDevice{"Fake GPU A"}};
    int adapterDevice = 0;       // what cuD3D11GetDevice answers
    int memGetInfoFailures = 0;  // the next this many cuMemGetInfo calls fail
    int contextCreateResult = 0;
    // NVCUVID
    int capsResult = 0;
    bool capsSupported = true;
    unsigned maxWidth = 4096, maxHeight = 4096, maxMacroblocks = 65536;
    CUVIDEOFORMAT format{};  // what the sequence callback is given (set by `reset`)
    bool sequenceEveryPacket = false;
    int parseResult = 0;
    // Results of the next calls of a named entry point (consumed one a call; 0: success).
    std::map<std::string, std::vector<int>> failNext;
    // Pitch of the decoded pictures beyond the coded width.
    unsigned pitchPadding = 64;
};

struct Packet {
    unsigned long flags = 0;
    long long timestamp = 0;
    std::vector<uint8_t> payload;
};

struct Record {
    std::map<std::string, int> calls;  // by exported name
    int contextDepth = 0;              // pushes minus pops on the test thread
    int contextsAlive = 0;
    int locksAlive = 0;
    int decodersAlive = 0;
    int parsersAlive = 0;
    int resourcesAlive = 0;
    int resourcesMapped = 0;
    int framesMapped = 0;
    int lockHeld = 0;  // cuvidCtxLock minus cuvidCtxUnlock
    bool copiedWithoutLock = false;
    CUVIDPARSERPARAMS parser{};
    CUVIDDECODECREATEINFO decoder{};
    std::vector<Packet> packets;
    std::vector<unsigned> registerFlags;  // per registered resource: its map flags
    MD3D11Device* lastDevice = nullptr;   // the Direct3D 11 device of the last context made (borrowed)
};

Script& script();
Record& record();

// Resets the script and the record to a working single-GPU machine with a 64 x 48 coded H.264 stream.
void reset();
// Registers the three libraries as the script says; `uninstall` removes them and frees what is left.
void install();
void uninstall();

// The byte a decoded picture `picture` holds at (x, y) of its luma rows, or of its chroma rows.
uint8_t lumaAt(int picture, uint32_t x, uint32_t y);
uint8_t chromaAt(int picture, uint32_t x, uint32_t y);

}  // namespace nvfake
