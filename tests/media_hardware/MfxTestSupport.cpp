#include "MfxTestSupport.h"

#include <cstring>
#include <iterator>

#include "foundation/NStartup.h"
#include "foundation/NVirtualLibraries.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "media/codecs/CodecsStartup.h"
#include "media/hardware/IntelMediaStartup.h"
#include "platform/direct3d/qt/Direct3D11QtStartup.h"
#include "platform/direct3d/qt/ND3D11System.h"
#include "support/SoftwareGLEnvironment.h"

// The program offers the Intel codecs, the software codecs behind them in the chain and the Direct3D
// 11 stand-in's virtual libraries (tests/support/test_main_qt.cpp).
void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationQt);
    catalog.include(nstartupOfferPlatformDirect3D11Qt);
    catalog.include(nstartupOfferIntelMedia);
    catalog.include(nstartupOfferMediaCodecs);
}

namespace mfxtest {

namespace {

// One X display (llvmpipe behind the stand-in) and one GUI application for the whole program.
testing::Environment* const kMfxDisplay =
    testing::AddGlobalTestEnvironment(new testgl::SoftwareGLEnvironment("media_hardware_tests"));

int gSessionToken;
int gSyncToken;

mfxSession fakeSession() {
    return reinterpret_cast<mfxSession>(&gSessionToken);
}

mfxSyncPoint fakeSyncPoint() {
    return reinterpret_cast<mfxSyncPoint>(&gSyncToken);
}

mfxStatus fakeInit(mfxIMPL implementation, mfxVersion*, mfxSession* session) {
    Script& s = script();
    s.calls.push_back("MFXInit");
    s.initImplementations.push_back(implementation);
    if (s.initAnswer != MFX_ERR_NONE) return s.initAnswer;
    *session = fakeSession();
    ++s.openSessions;
    return MFX_ERR_NONE;
}

mfxStatus fakeInitEx(mfxInitParam params, mfxSession* session) {
    Script& s = script();
    s.calls.push_back("MFXInitEx");
    s.initExImplementations.push_back(params.Implementation);
    mfxStatus answer = MFX_ERR_NONE;
    if (!s.initExAnswers.empty()) {
        answer = s.initExAnswers.front();
        s.initExAnswers.pop_front();
    }
    if (answer != MFX_ERR_NONE) return answer;
    *session = fakeSession();
    ++s.openSessions;
    return MFX_ERR_NONE;
}

mfxStatus fakeClose(mfxSession) {
    Script& s = script();
    s.calls.push_back("MFXClose");
    --s.openSessions;
    return MFX_ERR_NONE;
}

mfxStatus fakeQueryIMPL(mfxSession, mfxIMPL* implementation) {
    Script& s = script();
    s.calls.push_back("MFXQueryIMPL");
    if (s.queryIMPLAnswer == MFX_ERR_NONE) *implementation = s.implementation;
    return s.queryIMPLAnswer;
}

mfxStatus fakeQueryVersion(mfxSession, mfxVersion* version) {
    Script& s = script();
    s.calls.push_back("MFXQueryVersion");
    if (s.queryVersionAnswer == MFX_ERR_NONE) *version = s.version;
    return s.queryVersionAnswer;
}

mfxStatus fakeSetFrameAllocator(mfxSession, mfxFrameAllocator* allocator) {
    Script& s = script();
    s.calls.push_back("MFXVideoCORE_SetFrameAllocator");
    s.allocator = allocator;
    return s.setAllocatorAnswer;
}

mfxStatus fakeSetHandle(mfxSession, mfxHandleType, mfxHDL handle) {
    Script& s = script();
    s.calls.push_back("MFXVideoCORE_SetHandle");
    s.handle = handle;
    return s.setHandleAnswer;
}

mfxStatus fakeSyncOperation(mfxSession, mfxSyncPoint, mfxU32) {
    Script& s = script();
    s.calls.push_back("MFXVideoCORE_SyncOperation");
    return s.syncAnswer;
}

mfxStatus fakeQueryPlatform(mfxSession, mfxPlatform* platform) {
    Script& s = script();
    s.calls.push_back("MFXVideoCORE_QueryPlatform");
    if (s.queryPlatformAnswer == MFX_ERR_NONE) platform->CodeName = s.codeName;
    return s.queryPlatformAnswer;
}

mfxStatus fakeDecodeQuery(mfxSession, mfxVideoParam*, mfxVideoParam*) {
    Script& s = script();
    s.calls.push_back("MFXVideoDECODE_Query");
    return s.queryAnswer;
}

mfxU16 fakeAlign16(mfxU16 value) {
    return mfxU16((value + 15) & ~15);
}

mfxStatus fakeDecodeHeader(mfxSession, mfxBitstream* bitstream, mfxVideoParam* params) {
    Script& s = script();
    s.calls.push_back("MFXVideoDECODE_DecodeHeader");
    s.headerBytes.assign(bitstream->Data + bitstream->DataOffset,
                         bitstream->Data + bitstream->DataOffset + bitstream->DataLength);
    mfxFrameInfo& info = params->mfx.FrameInfo;
    info.FourCC = s.headerFourCC;
    info.Width = fakeAlign16(s.width);
    info.Height = fakeAlign16(s.height);
    info.CropW = s.width;
    info.CropH = s.height;
    info.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
    return s.decodeHeaderAnswer;
}

mfxStatus fakeRequest(const Script& s, mfxVideoParam* params, mfxFrameAllocRequest* request, uint16_t type) {
    request->NumFrameSuggested = s.suggested;
    request->NumFrameMin = s.minimum;
    request->Type = type;
    request->Info = params->mfx.FrameInfo;
    return MFX_ERR_NONE;
}

mfxStatus fakeDecodeQueryIOSurf(mfxSession, mfxVideoParam* params, mfxFrameAllocRequest* request) {
    Script& s = script();
    s.calls.push_back("MFXVideoDECODE_QueryIOSurf");
    (void)fakeRequest(s, params, request, s.requestType);
    return s.queryIOSurfAnswer;
}

mfxStatus fakeDecodeInit(mfxSession, mfxVideoParam* params) {
    Script& s = script();
    s.calls.push_back("MFXVideoDECODE_Init");
    s.decodeInitParams = *params;
    return s.decodeInitAnswer;
}

mfxStatus fakeDecodeClose(mfxSession) {
    script().calls.push_back("MFXVideoDECODE_Close");
    return MFX_ERR_NONE;
}

mfxStatus fakeDecodeGetVideoParam(mfxSession, mfxVideoParam*) {
    Script& s = script();
    s.calls.push_back("MFXVideoDECODE_GetVideoParam");
    return s.decodeGetVideoParamAnswer;
}

mfxStatus fakeDecodeFrameAsync(mfxSession, mfxBitstream* bitstream, mfxFrameSurface1* work,
                               mfxFrameSurface1** out, mfxSyncPoint* syncPoint) {
    Script& s = script();
    s.calls.push_back(bitstream ? "MFXVideoDECODE_DecodeFrameAsync"
                                : "MFXVideoDECODE_DecodeFrameAsync(drain)");
    if (bitstream && bitstream->DataLength) {
        const mfxU8* start = bitstream->Data + bitstream->DataOffset;
        s.bitstreams.emplace_back(start, start + bitstream->DataLength);
        s.timeStamps.push_back(bitstream->TimeStamp);
        bitstream->DataOffset += bitstream->DataLength;  // all of it taken
        bitstream->DataLength = 0;
    }
    std::deque<DecodeStep>& steps = bitstream ? s.decodeSteps : s.drainSteps;
    if (steps.empty()) return MFX_ERR_MORE_DATA;
    DecodeStep step = steps.front();
    steps.pop_front();
    if (step.sync) {
        *syncPoint = fakeSyncPoint();
        *out = work;
        if (work) work->Data.TimeStamp = s.timeStamps.empty() ? ~mfxU64(0) : s.timeStamps.back();
    }
    if (step.lockWork && work) work->Data.Locked = 1;
    return step.status;
}

mfxStatus fakeEncodeQueryIOSurf(mfxSession, mfxVideoParam* params, mfxFrameAllocRequest* request) {
    Script& s = script();
    s.calls.push_back("MFXVideoENCODE_QueryIOSurf");
    (void)fakeRequest(s, params, request, 0x0002 | 0x0100 | 0x0010);  // external, from encode, decoder target
    return s.encodeQueryIOSurfAnswer;
}

mfxStatus fakeEncodeInit(mfxSession, mfxVideoParam* params) {
    Script& s = script();
    s.calls.push_back("MFXVideoENCODE_Init");
    s.encodeInitParams = *params;
    return s.encodeInitAnswer;
}

mfxStatus fakeEncodeClose(mfxSession) {
    Script& s = script();
    s.calls.push_back("MFXVideoENCODE_Close");
    return s.encodeCloseAnswer;
}

mfxStatus fakeEncodeGetVideoParam(mfxSession, mfxVideoParam* params) {
    Script& s = script();
    s.calls.push_back("MFXVideoENCODE_GetVideoParam");
    if (s.encodeGetVideoParamAnswer != MFX_ERR_NONE) return s.encodeGetVideoParamAnswer;
    params->mfx.BufferSizeInKB = s.bufferSizeKB;
    for (mfxU16 i = 0; i < params->NumExtParam; ++i) {
        mfxExtBuffer* header = params->ExtParam[i];
        if (!header || header->BufferId != MFX_EXTBUFF_CODING_OPTION_SPSPPS) continue;
        auto* sets = reinterpret_cast<mfxExtCodingOptionSPSPPS*>(header);
        if (s.sps.size() > sets->SPSBufSize || s.pps.size() > sets->PPSBufSize)
            return MFX_ERR_NOT_ENOUGH_BUFFER;
        if (!s.sps.empty()) std::memcpy(sets->SPSBuffer, s.sps.data(), s.sps.size());
        if (!s.pps.empty()) std::memcpy(sets->PPSBuffer, s.pps.data(), s.pps.size());
        sets->SPSBufSize = mfxU16(s.sps.size());
        sets->PPSBufSize = mfxU16(s.pps.size());
    }
    return MFX_ERR_NONE;
}

constexpr const char* kFakeDispatcherName = kNMfxDispatcherNames[0];

void registerFakeDispatcher() {
    const NVirtualLibraryEntry entries[] = {
        {"MFXInit", nvirtualLibraryAddress(&fakeInit)},
        {"MFXInitEx", nvirtualLibraryAddress(&fakeInitEx)},
        {"MFXClose", nvirtualLibraryAddress(&fakeClose)},
        {"MFXQueryIMPL", nvirtualLibraryAddress(&fakeQueryIMPL)},
        {"MFXQueryVersion", nvirtualLibraryAddress(&fakeQueryVersion)},
        {"MFXVideoCORE_SetFrameAllocator", nvirtualLibraryAddress(&fakeSetFrameAllocator)},
        {"MFXVideoCORE_SetHandle", nvirtualLibraryAddress(&fakeSetHandle)},
        {"MFXVideoCORE_SyncOperation", nvirtualLibraryAddress(&fakeSyncOperation)},
        {"MFXVideoCORE_QueryPlatform", nvirtualLibraryAddress(&fakeQueryPlatform)},
        {"MFXVideoDECODE_Query", nvirtualLibraryAddress(&fakeDecodeQuery)},
        {"MFXVideoDECODE_DecodeHeader", nvirtualLibraryAddress(&fakeDecodeHeader)},
        {"MFXVideoDECODE_QueryIOSurf", nvirtualLibraryAddress(&fakeDecodeQueryIOSurf)},
        {"MFXVideoDECODE_Init", nvirtualLibraryAddress(&fakeDecodeInit)},
        {"MFXVideoDECODE_Close", nvirtualLibraryAddress(&fakeDecodeClose)},
        {"MFXVideoDECODE_GetVideoParam", nvirtualLibraryAddress(&fakeDecodeGetVideoParam)},
        {"MFXVideoDECODE_DecodeFrameAsync", nvirtualLibraryAddress(&fakeDecodeFrameAsync)},
        {"MFXVideoENCODE_QueryIOSurf", nvirtualLibraryAddress(&fakeEncodeQueryIOSurf)},
        {"MFXVideoENCODE_Init", nvirtualLibraryAddress(&fakeEncodeInit)},
        {"MFXVideoENCODE_Close", nvirtualLibraryAddress(&fakeEncodeClose)},
        {"MFXVideoENCODE_GetVideoParam", nvirtualLibraryAddress(&fakeEncodeGetVideoParam)},
    };
    nvirtualLibraryRegister(kFakeDispatcherName, entries, std::size(entries));
}

class ScriptedDevice : public MFXHWDevice {
public:
    ScriptedDevice() { ++deviceScript().alive; }
    ~ScriptedDevice() override {
        if (device_) device_->release();
        --deviceScript().alive;
    }
    mfxStatus init(void*, uint16_t, uint32_t adapter) override {
        DeviceScript& d = deviceScript();
        ++d.inits;
        d.adapter = adapter;
        if (d.initAnswer != MFX_ERR_NONE) return d.initAnswer;
        return makeOwnDevice();
    }
    mfxStatus initWithDevice(MD3D11Device* device) override {
        DeviceScript& d = deviceScript();
        ++d.initsWithDevice;
        d.adapterDevice = device;
        if (d.initWithDeviceAnswer != MFX_ERR_NONE) return d.initWithDeviceAnswer;
        return makeOwnDevice();
    }
    mfxStatus reset() override { return MFX_ERR_UNSUPPORTED; }
    mfxStatus getHandle(mfxHandleType, mfxHDL* handle) override {
        if (deviceScript().getHandleAnswer != MFX_ERR_NONE) return deviceScript().getHandleAnswer;
        *handle = device_;
        return MFX_ERR_NONE;
    }
    mfxStatus setHandle(int32_t, mfxHDL) override { return MFX_ERR_UNSUPPORTED; }
    mfxStatus renderFrame(mfxFrameSurface1*, MFXFrameAllocator*) override { return MFX_ERR_UNSUPPORTED; }
    void close() override { ++deviceScript().closes; }

private:
    mfxStatus makeOwnDevice() {
        if (device_) device_->release();
        device_ = makeDevice(deviceScript().driverType);
        return device_ ? MFX_ERR_NONE : MFX_ERR_DEVICE_FAILED;
    }
    MD3D11Device* device_ = nullptr;
};

}  // namespace

int Script::count(const std::string& call) const {
    int n = 0;
    for (const std::string& made : calls) n += made == call;
    return n;
}

Script& script() {
    static Script current;
    return current;
}

DeviceScript& deviceScript() {
    static DeviceScript current;
    return current;
}

ScriptedDispatcher::ScriptedDispatcher() {
    script() = Script{};
    script().version.Major = 1;
    script().version.Minor = 35;
    deviceScript() = DeviceScript{};
    registerFakeDispatcher();
    NMfxDispatcher::reload();
}

ScriptedDispatcher::~ScriptedDispatcher() {
    nvirtualLibraryUnregister(kFakeDispatcherName);
    NMfxDispatcher::reload();
}

MD3D11Device* makeDevice(ND3DDriverType driverType) {
    MD3D11Device* device = nullptr;
    ND3DFeatureLevel level = kND3DFeatureLevel11_0;
    if (ncomFailed(nd3d11CreateDevice(nullptr, driverType, nullptr, 0, nullptr, 0, kND3D11SDKVersion, &device,
                                      &level, nullptr)))
        return nullptr;
    return device;
}

std::unique_ptr<MFXHWDevice> makeScriptedDevice() {
    return std::make_unique<ScriptedDevice>();
}

}  // namespace mfxtest
