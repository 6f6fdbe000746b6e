// The scripted Intel Media SDK dispatcher of the tests, the device and clock they hand the codecs, and
// the fixtures over them.
//
// The dispatcher is a virtual library under the dispatcher's name whose entry points answer from
// `mfxtest::script()` and record what they were given; `ScriptedDispatcher` registers it for one test
// (and the dispatcher table is taken again), so codecs made in that test talk to it. Devices come from
// the Direct3D 11 stand-in: the processor device (WARP) or llvmpipe's GL (hardware), both real.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "media/hardware/NMfxD3D11Device.h"
#include "media/hardware/NMfxDispatcher.h"
#include "media/hardware/NMfxFrameAllocator.h"
#include "platform/direct3d/ND3D11Api.h"

namespace mfxtest {

// One answer of DecodeFrameAsync.
struct DecodeStep {
    mfxStatus status = MFX_ERR_NONE;
    bool sync = false;      // a sync point comes back (the work surface is the output surface)
    bool lockWork = false;  // the work surface stays locked afterwards (the SDK keeps it)
};

struct Script {
    // Session.
    std::deque<mfxStatus> initExAnswers;  // in order; MFX_ERR_NONE once used up
    mfxStatus initAnswer = MFX_ERR_NONE;
    mfxStatus queryVersionAnswer = MFX_ERR_NONE;
    mfxVersion version{};
    mfxStatus queryPlatformAnswer = MFX_ERR_NONE;
    uint16_t codeName = 30;
    mfxStatus queryIMPLAnswer = MFX_ERR_NONE;
    mfxIMPL implementation = MFX_IMPL_HARDWARE | MFX_IMPL_VIA_D3D11;
    mfxStatus setHandleAnswer = MFX_ERR_NONE;
    mfxStatus setAllocatorAnswer = MFX_ERR_NONE;
    mfxStatus syncAnswer = MFX_ERR_NONE;
    // Decoder.
    mfxStatus decodeHeaderAnswer = MFX_ERR_NONE;
    uint32_t headerFourCC = MFX_FOURCC_NV12;
    uint16_t width = 64, height = 48;
    mfxStatus queryAnswer = MFX_ERR_NONE;
    mfxStatus queryIOSurfAnswer = MFX_ERR_NONE;
    uint16_t suggested = 3, minimum = 2;
    uint16_t requestType = 0x0002 | 0x0200;  // external frames from the decoder
    mfxStatus decodeInitAnswer = MFX_ERR_NONE;
    mfxStatus decodeGetVideoParamAnswer = MFX_ERR_NONE;
    std::deque<DecodeStep> decodeSteps;  // MFX_ERR_MORE_DATA once used up
    std::deque<DecodeStep> drainSteps;   // the answers to a null bitstream; MFX_ERR_MORE_DATA once used up
    // Encoder.
    mfxStatus encodeQueryIOSurfAnswer = MFX_ERR_NONE;
    mfxStatus encodeInitAnswer = MFX_ERR_NONE;
    mfxStatus encodeCloseAnswer = MFX_ERR_NOT_INITIALIZED;
    mfxStatus encodeGetVideoParamAnswer = MFX_ERR_NONE;
    uint16_t bufferSizeKB = 1234;
    std::vector<uint8_t> sps, pps;  // written into the SPS/PPS extension buffer

    // Records.
    std::vector<mfxIMPL> initExImplementations;
    std::vector<mfxIMPL> initImplementations;
    std::vector<std::string> calls;                // entry point names in call order
    std::vector<std::vector<uint8_t>> bitstreams;  // what each DecodeFrameAsync with data was given
    std::vector<mfxU64> timeStamps;                // and its time stamp
    mfxHDL handle = nullptr;                       // SetHandle's device
    mfxFrameAllocator* allocator = nullptr;        // SetFrameAllocator's block
    std::vector<uint8_t> headerBytes;              // DecodeHeader's bitstream
    mfxVideoParam decodeInitParams{};
    mfxVideoParam encodeInitParams{};
    int openSessions = 0;
    int count(const std::string& call) const;
};

Script& script();

// The scripted dispatcher for one scope (a fresh script each time).
class ScriptedDispatcher {
public:
    ScriptedDispatcher();
    ~ScriptedDispatcher();
};

// A clock that moves only when the code under test sleeps.
class StepClock : public NMfxClock {
public:
    int64_t nowMilliseconds() override { return now; }
    void sleepMilliseconds(int32_t milliseconds) override {
        sleeps.push_back(milliseconds);
        now += milliseconds;
    }
    int64_t now = 1000;
    std::vector<int32_t> sleeps;
};

// A device of the Direct3D 11 stand-in (one reference), or null.
MD3D11Device* makeDevice(ND3DDriverType driverType);

// The device wrapper the codecs get in the tests: a real stand-in device behind it, and answers from
// `deviceScript()`. (The stand-in's devices have no video decoding interfaces, so the real wrapper
// refuses them.)
struct DeviceScript {
    mfxStatus initAnswer = MFX_ERR_NONE;
    mfxStatus initWithDeviceAnswer = MFX_ERR_NONE;
    mfxStatus getHandleAnswer = MFX_ERR_NONE;
    ND3DDriverType driverType = kND3DDriverTypeWarp;
    // Records.
    int inits = 0;
    int initsWithDevice = 0;
    uint32_t adapter = 99;
    MD3D11Device* adapterDevice = nullptr;  // the device initWithDevice was given (borrowed)
    int closes = 0;
    int alive = 0;
};
DeviceScript& deviceScript();
std::unique_ptr<MFXHWDevice> makeScriptedDevice();

}  // namespace mfxtest
