#include "FakeNvidiaDriver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "foundation/NVirtualLibraries.h"
#include "platform/direct3d/ND3D11Api.h"

namespace nvfake {

namespace {

Script gScript;
Record gRecord;

struct FakeContext {
    MD3D11Device* device = nullptr;  // one reference
    int ordinal = 0;
};
struct FakeLock {
    CUcontext context = nullptr;
};
struct FakeParser {
    CUVIDPARSERPARAMS params{};
    bool sequenced = false;
    int surfaces = 1;
    int pictures = 0;
};
struct FakeDecoder {
    CUVIDDECODECREATEINFO info{};
    unsigned pitch = 0;
    std::vector<std::vector<uint8_t>> surfaces;
    int nextPicture = 0;
};
struct FakeResource {
    MD3D11Resource* texture = nullptr;  // borrowed: the caller keeps it while registered
    bool mapped = false;
    unsigned flags = 0;
};

// What the fake made and has not been given back, freed at `uninstall`.
std::vector<std::unique_ptr<FakeContext>> gContexts;
std::vector<std::unique_ptr<FakeLock>> gLocks;
std::vector<std::unique_ptr<FakeParser>> gParsers;
std::vector<std::unique_ptr<FakeDecoder>> gDecoders;
std::vector<std::unique_ptr<FakeResource>> gResources;
std::vector<FakeContext*> gStack;  // the test thread's current contexts

template <class T>
bool owns(const std::vector<std::unique_ptr<T>>& list, const T* item) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::unique_ptr<T>& p) { return p.get() == item; });
}
template <class T>
void erase(std::vector<std::unique_ptr<T>>& list, const T* item) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::unique_ptr<T>& p) { return p.get() == item; }),
               list.end());
}

constexpr CUresult kInvalidValue = CUresult(1);
constexpr CUresult kInvalidContext = CUresult(201);
constexpr CUresult kInvalidHandle = CUresult(400);

// Counts the call and answers the next scripted failure of the entry point, or success.
CUresult called(const char* name) {
    ++gRecord.calls[name];
    auto it = gScript.failNext.find(name);
    if (it == gScript.failNext.end() || it->second.empty()) return CUDA_SUCCESS;
    int result = it->second.front();
    it->second.erase(it->second.begin());
    return CUresult(result);
}

// ---- NVAPI ----
int32_t fakeNvapiInitialize() {
    ++gRecord.calls["NvAPI_Initialize"];
    return gScript.nvapiInitialize;
}
int32_t fakeNvapiVersion(uint32_t* version, char* branch) {
    ++gRecord.calls["NvAPI_SYS_GetDriverAndBranchVersion"];
    if (gScript.nvapiVersionResult != 0) return gScript.nvapiVersionResult;
    *version = gScript.nvidiaDriverVersion;
    std::snprintf(branch, 64, "%s", gScript.branch.c_str());
    return 0;
}
int32_t fakeNvapiUnload() {
    ++gRecord.calls["NvAPI_Unload"];
    return 0;
}

// ---- CUDA ----
CUresult fakeUnused() {
    return CUDA_SUCCESS;
}
CUresult fakeInit(unsigned) {
    ++gRecord.calls["cuInit"];
    return CUresult(gScript.initResult);
}
CUresult fakeDriverGetVersion(int* version) {
    ++gRecord.calls["cuDriverGetVersion"];
    if (gScript.driverVersionResult != 0) return CUresult(gScript.driverVersionResult);
    *version = gScript.driverVersion;
    return CUDA_SUCCESS;
}
CUresult fakeDeviceGetCount(int* count) {
    if (CUresult r = called("cuDeviceGetCount")) return r;
    if (gScript.deviceCountResult != 0) return CUresult(gScript.deviceCountResult);
    *count = int(gScript.devices.size());
    return CUDA_SUCCESS;
}
CUresult fakeDeviceGet(CUdevice* device, int ordinal) {
    ++gRecord.calls["cuDeviceGet"];
    if (ordinal < 0 || size_t(ordinal) >= gScript.devices.size()) return CUresult(101);
    if (int r = gScript.devices[size_t(ordinal)].getResult) return CUresult(r);
    *device = ordinal;
    return CUDA_SUCCESS;
}
CUresult fakeDeviceGetName(char* name, int length, CUdevice device) {
    ++gRecord.calls["cuDeviceGetName"];
    const FakeDevice& d = gScript.devices.at(size_t(device));
    if (d.nameResult) return CUresult(d.nameResult);
    std::snprintf(name, size_t(length), "%s", d.name.c_str());
    return CUDA_SUCCESS;
}
CUresult fakeDeviceComputeCapability(int* major, int* minor, CUdevice device) {
    const FakeDevice& d = gScript.devices.at(size_t(device));
    if (d.capabilityResult) return CUresult(d.capabilityResult);
    *major = d.major;
    *minor = d.minor;
    return CUDA_SUCCESS;
}
CUresult fakeDeviceTotalMem(size_t* bytes, CUdevice device) {
    const FakeDevice& d = gScript.devices.at(size_t(device));
    if (d.memoryResult) return CUresult(d.memoryResult);
    *bytes = d.memory;
    return CUDA_SUCCESS;
}
CUresult fakeDeviceGetAttribute(int* value, CUdevice_attribute attribute, CUdevice device) {
    const FakeDevice& d = gScript.devices.at(size_t(device));
    if (int(attribute) != 35) return kInvalidValue;
    if (d.tccResult) return CUresult(d.tccResult);
    *value = d.tcc;
    return CUDA_SUCCESS;
}
CUresult pushContext(const char* name, CUcontext context) {
    if (CUresult r = called(name)) return r;
    auto* c = reinterpret_cast<FakeContext*>(context);
    if (!owns(gContexts, c)) return kInvalidContext;
    gStack.push_back(c);
    ++gRecord.contextDepth;
    return CUDA_SUCCESS;
}
CUresult popContext(const char* name, CUcontext* context) {
    if (CUresult r = called(name)) return r;
    if (gStack.empty()) return kInvalidContext;
    if (context) *context = reinterpret_cast<CUcontext>(gStack.back());
    gStack.pop_back();
    --gRecord.contextDepth;
    return CUDA_SUCCESS;
}
CUresult fakePushV2(CUcontext context) {
    return pushContext("cuCtxPushCurrent_v2", context);
}
CUresult fakePushPlain(CUcontext context) {
    return pushContext("cuCtxPushCurrent", context);
}
CUresult fakePopV2(CUcontext* context) {
    return popContext("cuCtxPopCurrent_v2", context);
}
CUresult fakePopPlain(CUcontext* context) {
    return popContext("cuCtxPopCurrent", context);
}
CUresult fakeCtxDestroy(CUcontext context) {
    if (CUresult r = called("cuCtxDestroy_v2")) return r;
    auto* c = reinterpret_cast<FakeContext*>(context);
    if (!owns(gContexts, c)) return kInvalidContext;
    // A destroyed context leaves the stack of the thread it was current on.
    if (!gStack.empty() && gStack.back() == c) {
        gStack.pop_back();
        --gRecord.contextDepth;
    }
    if (c->device) c->device->release();
    erase(gContexts, c);
    --gRecord.contextsAlive;
    return CUDA_SUCCESS;
}
CUresult fakeMemGetInfo(size_t* freeBytes, size_t* totalBytes) {
    if (CUresult r = called("cuMemGetInfo_v2")) return r;
    if (gStack.empty()) return kInvalidContext;
    if (gScript.memGetInfoFailures > 0) {
        --gScript.memGetInfoFailures;
        return CUresult(709);
    }
    *freeBytes = size_t(1536) << 20;
    *totalBytes = size_t(2048) << 20;
    return CUDA_SUCCESS;
}
CUresult fakeD3D11GetDevice(CUdevice* device, MDXGIAdapter* adapter) {
    if (CUresult r = called("cuD3D11GetDevice")) return r;
    if (!adapter) return kInvalidValue;
    *device = gScript.adapterDevice;
    return CUDA_SUCCESS;
}
CUresult fakeD3D11CtxCreate(CUcontext* context, CUdevice* device, unsigned flags, MD3D11Device* d3dDevice) {
    if (CUresult r = called("cuD3D11CtxCreate_v2")) return r;
    if (gScript.contextCreateResult) return CUresult(gScript.contextCreateResult);
    if (!d3dDevice || flags != 4) return kInvalidValue;
    auto made = std::make_unique<FakeContext>();
    made->device = d3dDevice;
    d3dDevice->addRef();
    made->ordinal = *device;
    gRecord.lastDevice = d3dDevice;
    *context = reinterpret_cast<CUcontext>(made.get());
    gStack.push_back(made.get());  // current after creation
    ++gRecord.contextDepth;
    gContexts.push_back(std::move(made));
    ++gRecord.contextsAlive;
    return CUDA_SUCCESS;
}
CUresult fakeRegisterResource(CUgraphicsResource* resource, MD3D11Resource* texture, unsigned flags) {
    if (CUresult r = called("cuGraphicsD3D11RegisterResource")) return r;
    if (gStack.empty()) return kInvalidContext;
    if (!texture || flags != 0) return kInvalidValue;
    auto made = std::make_unique<FakeResource>();
    made->texture = texture;
    *resource = reinterpret_cast<CUgraphicsResource>(made.get());
    gResources.push_back(std::move(made));
    ++gRecord.resourcesAlive;
    return CUDA_SUCCESS;
}
CUresult fakeSetMapFlags(CUgraphicsResource resource, unsigned flags) {
    if (CUresult r = called("cuGraphicsResourceSetMapFlags")) return r;
    auto* res = reinterpret_cast<FakeResource*>(resource);
    if (!owns(gResources, res)) return kInvalidHandle;
    res->flags = flags;
    gRecord.registerFlags.push_back(flags);
    return CUDA_SUCCESS;
}
CUresult fakeUnregisterResource(CUgraphicsResource resource) {
    if (CUresult r = called("cuGraphicsUnregisterResource")) return r;
    auto* res = reinterpret_cast<FakeResource*>(resource);
    if (!owns(gResources, res)) return kInvalidHandle;
    if (res->mapped) --gRecord.resourcesMapped;
    erase(gResources, res);
    --gRecord.resourcesAlive;
    return CUDA_SUCCESS;
}
CUresult fakeMapResources(unsigned count, CUgraphicsResource* resources, CUstream) {
    if (CUresult r = called("cuGraphicsMapResources")) return r;
    if (gStack.empty()) return kInvalidContext;
    for (unsigned i = 0; i < count; ++i) {
        auto* res = reinterpret_cast<FakeResource*>(resources[i]);
        if (!owns(gResources, res) || res->mapped) return CUresult(208);
        res->mapped = true;
        ++gRecord.resourcesMapped;
    }
    return CUDA_SUCCESS;
}
CUresult fakeUnmapResources(unsigned count, CUgraphicsResource* resources, CUstream) {
    CUresult scripted = called("cuGraphicsUnmapResources");
    for (unsigned i = 0; i < count; ++i) {
        auto* res = reinterpret_cast<FakeResource*>(resources[i]);
        if (!owns(gResources, res) || !res->mapped) return CUresult(211);
        res->mapped = false;  // a failing unmap still lets go of the mapping here
        --gRecord.resourcesMapped;
    }
    return scripted;
}
CUresult fakeMappedArray(CUarray* array, CUgraphicsResource resource, unsigned index, unsigned level) {
    if (CUresult r = called("cuGraphicsSubResourceGetMappedArray")) return r;
    auto* res = reinterpret_cast<FakeResource*>(resource);
    if (!owns(gResources, res) || !res->mapped) return CUresult(211);
    if (index != 0 || level != 0) return kInvalidValue;
    *array = reinterpret_cast<CUarray>(res);
    return CUDA_SUCCESS;
}
// The surface holding the device pointer, with the bytes from the pointer to its end.
const uint8_t* sourceOf(CUdeviceptr pointer, size_t* available) {
    auto* at = reinterpret_cast<const uint8_t*>(uintptr_t(pointer));
    for (const auto& decoder : gDecoders)
        for (const std::vector<uint8_t>& surface : decoder->surfaces)
            if (at >= surface.data() && at < surface.data() + surface.size()) {
                *available = size_t(surface.data() + surface.size() - at);
                return at;
            }
    return nullptr;
}
CUresult fakeMemcpy2D(const CUDA_MEMCPY2D* copy) {
    if (CUresult r = called("cuMemcpy2D_v2")) return r;
    if (gStack.empty()) return kInvalidContext;
    if (gRecord.lockHeld <= 0) gRecord.copiedWithoutLock = true;
    if (copy->srcMemoryType != CU_MEMORYTYPE_DEVICE || copy->dstMemoryType != CU_MEMORYTYPE_ARRAY)
        return kInvalidValue;
    auto* res = reinterpret_cast<FakeResource*>(copy->dstArray);
    if (!owns(gResources, res) || !res->mapped) return kInvalidValue;
    size_t available = 0;
    const uint8_t* source = sourceOf(copy->srcDevice, &available);
    if (!source || copy->Height == 0 || copy->WidthInBytes > copy->srcPitch) return kInvalidValue;
    source += copy->srcY * copy->srcPitch;
    size_t needed = (copy->srcY + copy->Height - 1) * copy->srcPitch + copy->WidthInBytes;
    if (needed > available) return kInvalidValue;
    NComPtr<MD3D11Texture2D> texture;
    if (ncomFailed(res->texture->queryInterface(MD3D11Texture2D::kIID, texture.putVoid())) || !texture)
        return kInvalidValue;
    ND3D11Texture2DDesc desc;
    texture->getDesc(&desc);
    if (copy->WidthInBytes > desc.width || copy->Height > desc.height) return kInvalidValue;
    NComPtr<MD3D11DeviceContext> immediate;
    gStack.back()->device->getImmediateContext(immediate.put());
    ND3D11Box box;
    box.right = uint32_t(copy->WidthInBytes);
    box.bottom = uint32_t(copy->Height);
    immediate->updateSubresource(texture.get(), 0, &box, source, uint32_t(copy->srcPitch), 0);
    return CUDA_SUCCESS;
}

// ---- NVCUVID ----
CUresult fakeGetDecoderCaps(CUVIDDECODECAPS* caps) {
    if (CUresult r = called("cuvidGetDecoderCaps")) return r;
    if (gStack.empty()) return kInvalidContext;
    if (gScript.capsResult) return CUresult(gScript.capsResult);
    if (caps->eCodecType != cudaVideoCodec_H264 || caps->eChromaFormat != cudaVideoChromaFormat_420 ||
        caps->nBitDepthMinus8 != 0)
        return kInvalidValue;
    caps->bIsSupported = gScript.capsSupported ? 1 : 0;
    caps->nMinWidth = 48;
    caps->nMinHeight = 16;
    caps->nMaxWidth = gScript.maxWidth;
    caps->nMaxHeight = gScript.maxHeight;
    caps->nMaxMBCount = gScript.maxMacroblocks;
    return CUDA_SUCCESS;
}
CUresult fakeCreateParser(CUvideoparser* parser, CUVIDPARSERPARAMS* params) {
    if (CUresult r = called("cuvidCreateVideoParser")) return r;
    if (!params->pfnSequenceCallback || !params->pfnDecodePicture || !params->pfnDisplayPicture)
        return kInvalidValue;
    auto made = std::make_unique<FakeParser>();
    made->params = *params;
    gRecord.parser = *params;
    *parser = made.get();
    gParsers.push_back(std::move(made));
    ++gRecord.parsersAlive;
    return CUDA_SUCCESS;
}
CUresult fakeDestroyParser(CUvideoparser parser) {
    if (CUresult r = called("cuvidDestroyVideoParser")) return r;
    auto* p = static_cast<FakeParser*>(parser);
    if (!owns(gParsers, p)) return kInvalidHandle;
    erase(gParsers, p);
    --gRecord.parsersAlive;
    return CUDA_SUCCESS;
}
CUresult fakeParse(CUvideoparser parser, CUVIDSOURCEDATAPACKET* packet) {
    Packet seen;
    seen.flags = packet->flags;
    seen.timestamp = packet->timestamp;
    seen.payload.assign(packet->payload, packet->payload + packet->payload_size);
    gRecord.packets.push_back(seen);
    if (CUresult r = called("cuvidParseVideoData")) return r;
    auto* p = static_cast<FakeParser*>(parser);
    if (!owns(gParsers, p)) return kInvalidHandle;
    if (gScript.parseResult) return CUresult(gScript.parseResult);
    void* user = p->params.pUserData;
    if (!p->sequenced || gScript.sequenceEveryPacket) {
        CUVIDEOFORMAT format = gScript.format;
        int surfaces = p->params.pfnSequenceCallback(user, &format);
        if (surfaces <= 0) return CUDA_SUCCESS;  // no decoder: the picture is dropped
        p->sequenced = true;
        p->surfaces = surfaces;
    }
    auto picture = std::make_unique<CUVIDPICPARAMS>();
    std::memset(picture.get(), 0, sizeof(CUVIDPICPARAMS));
    const int index = p->pictures++ % p->surfaces;
    picture->CurrPicIdx = index;
    picture->PicWidthInMbs = int(gScript.format.coded_width / 16);
    picture->FrameHeightInMbs = int(gScript.format.coded_height / 16);
    if (p->params.pfnDecodePicture(user, picture.get()) <= 0) return CUDA_SUCCESS;
    CUVIDPARSERDISPINFO display{};
    display.picture_index = index;
    display.progressive_frame = 1;
    display.top_field_first = 0;
    display.repeat_first_field = 0;
    display.timestamp = (packet->flags & 0x02) ? packet->timestamp : 0;
    (void)p->params.pfnDisplayPicture(user, &display);
    return CUDA_SUCCESS;
}
CUresult fakeCreateDecoder(CUvideodecoder* decoder, CUVIDDECODECREATEINFO* info) {
    if (CUresult r = called("cuvidCreateDecoder")) return r;
    if (gStack.empty()) return kInvalidContext;
    auto made = std::make_unique<FakeDecoder>();
    made->info = *info;
    gRecord.decoder = *info;
    made->pitch = unsigned(info->ulWidth) + gScript.pitchPadding;
    size_t rows = size_t(info->ulHeight) + size_t(info->ulHeight) / 2;
    made->surfaces.assign(info->ulNumDecodeSurfaces, std::vector<uint8_t>(size_t(made->pitch) * rows, 0));
    *decoder = made.get();
    gDecoders.push_back(std::move(made));
    ++gRecord.decodersAlive;
    return CUDA_SUCCESS;
}
CUresult fakeDestroyDecoder(CUvideodecoder decoder) {
    if (CUresult r = called("cuvidDestroyDecoder")) return r;
    auto* d = static_cast<FakeDecoder*>(decoder);
    if (!owns(gDecoders, d)) return kInvalidHandle;
    erase(gDecoders, d);
    --gRecord.decodersAlive;
    return CUDA_SUCCESS;
}
CUresult fakeDecodePicture(CUvideodecoder decoder, CUVIDPICPARAMS* picture) {
    if (CUresult r = called("cuvidDecodePicture")) return r;
    auto* d = static_cast<FakeDecoder*>(decoder);
    if (!owns(gDecoders, d) || picture->CurrPicIdx < 0 || size_t(picture->CurrPicIdx) >= d->surfaces.size())
        return kInvalidValue;
    // The "decoded" picture: a pattern numbered by decoding order.
    const int n = d->nextPicture++;
    std::vector<uint8_t>& surface = d->surfaces[size_t(picture->CurrPicIdx)];
    const uint32_t width = uint32_t(d->info.ulWidth), height = uint32_t(d->info.ulHeight);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) surface[size_t(y) * d->pitch + x] = lumaAt(n, x, y);
    for (uint32_t y = 0; y < height / 2; ++y)
        for (uint32_t x = 0; x < width; ++x) surface[size_t(height + y) * d->pitch + x] = chromaAt(n, x, y);
    return CUDA_SUCCESS;
}
CUresult fakeMapFrame(CUvideodecoder decoder, int index, unsigned long long* pointer, unsigned* pitch,
                      CUVIDPROCPARAMS* processing) {
    if (CUresult r = called("cuvidMapVideoFrame64")) return r;
    auto* d = static_cast<FakeDecoder*>(decoder);
    if (!owns(gDecoders, d) || !processing || index < 0 || size_t(index) >= d->surfaces.size())
        return kInvalidValue;
    *pointer =
        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(d->surfaces[size_t(index)].data()));
    *pitch = d->pitch;
    ++gRecord.framesMapped;
    return CUDA_SUCCESS;
}
CUresult fakeUnmapFrame(CUvideodecoder decoder, unsigned long long) {
    CUresult scripted = called("cuvidUnmapVideoFrame64");
    if (!owns(gDecoders, static_cast<FakeDecoder*>(decoder))) return kInvalidHandle;
    --gRecord.framesMapped;
    return scripted;
}
CUresult fakeLockCreate(CUvideoctxlock* lock, CUcontext context) {
    if (CUresult r = called("cuvidCtxLockCreate")) return r;
    auto made = std::make_unique<FakeLock>();
    made->context = context;
    *lock = reinterpret_cast<CUvideoctxlock>(made.get());
    gLocks.push_back(std::move(made));
    ++gRecord.locksAlive;
    return CUDA_SUCCESS;
}
CUresult fakeLockDestroy(CUvideoctxlock lock) {
    if (CUresult r = called("cuvidCtxLockDestroy")) return r;
    auto* l = reinterpret_cast<FakeLock*>(lock);
    if (!owns(gLocks, l)) return kInvalidHandle;
    erase(gLocks, l);
    --gRecord.locksAlive;
    return CUDA_SUCCESS;
}
CUresult fakeLock(CUvideoctxlock lock, unsigned) {
    ++gRecord.calls["cuvidCtxLock"];
    if (!owns(gLocks, reinterpret_cast<FakeLock*>(lock))) return kInvalidHandle;
    ++gRecord.lockHeld;
    return CUDA_SUCCESS;
}
CUresult fakeUnlock(CUvideoctxlock lock, unsigned) {
    ++gRecord.calls["cuvidCtxUnlock"];
    if (!owns(gLocks, reinterpret_cast<FakeLock*>(lock))) return kInvalidHandle;
    --gRecord.lockHeld;
    return CUDA_SUCCESS;
}

// Every name the driver exports that the callers resolve but the fake does not act on.
const char* const kUnusedCuda[] = {
    "cuDeviceGetProperties", "cuCtxDestroy", "cuCtxAttach", "cuCtxDetach", "cuCtxGetDevice",
    "cuCtxSynchronize", "cuModuleLoad", "cuModuleLoadData", "cuModuleUnload", "cuModuleGetFunction",
    "cuModuleGetTexRef", "cuMemFreeHost", "cuMemHostAlloc", "cuFuncSetBlockShape", "cuFuncSetSharedSize",
    "cuFuncGetAttribute", "cuArrayDestroy", "cuTexRefCreate", "cuTexRefDestroy", "cuTexRefSetArray",
    "cuTexRefSetFormat", "cuTexRefSetAddressMode", "cuTexRefSetFilterMode", "cuTexRefSetFlags",
    "cuTexRefGetArray", "cuTexRefGetAddressMode", "cuTexRefGetFilterMode", "cuTexRefGetFormat",
    "cuTexRefGetFlags", "cuParamSetSize", "cuParamSeti", "cuParamSetf", "cuParamSetv", "cuParamSetTexRef",
    "cuLaunch", "cuLaunchGrid", "cuLaunchGridAsync", "cuEventCreate", "cuEventRecord", "cuEventQuery",
    "cuEventSynchronize", "cuEventDestroy", "cuEventElapsedTime", "cuStreamCreate", "cuStreamQuery",
    "cuStreamSynchronize", "cuStreamDestroy", "cuStreamDestroy_v2", "cuEventDestroy_v2",
    // the memory group, by both names
    "cuDeviceTotalMem", "cuCtxCreate", "cuCtxCreate_v2", "cuModuleGetGlobal", "cuModuleGetGlobal_v2",
    "cuMemGetInfo", "cuMemAlloc", "cuMemAlloc_v2", "cuMemAllocPitch", "cuMemAllocPitch_v2", "cuMemFree",
    "cuMemFree_v2", "cuMemGetAddressRange", "cuMemGetAddressRange_v2", "cuMemAllocHost", "cuMemAllocHost_v2",
    "cuMemHostGetDevicePointer", "cuMemHostGetDevicePointer_v2", "cuMemcpyHtoD", "cuMemcpyHtoD_v2",
    "cuMemcpyDtoH", "cuMemcpyDtoH_v2", "cuMemcpyDtoD", "cuMemcpyDtoD_v2", "cuMemcpyDtoA", "cuMemcpyDtoA_v2",
    "cuMemcpyAtoD", "cuMemcpyAtoD_v2", "cuMemcpyHtoA", "cuMemcpyHtoA_v2", "cuMemcpyAtoH", "cuMemcpyAtoH_v2",
    "cuMemcpyAtoA", "cuMemcpyAtoA_v2", "cuMemcpy2D", "cuMemcpy2DUnaligned", "cuMemcpy2DUnaligned_v2",
    "cuMemcpy3D", "cuMemcpy3D_v2", "cuMemcpyHtoDAsync", "cuMemcpyHtoDAsync_v2", "cuMemcpyDtoHAsync",
    "cuMemcpyDtoHAsync_v2", "cuMemcpyHtoAAsync", "cuMemcpyHtoAAsync_v2", "cuMemcpyAtoHAsync",
    "cuMemcpyAtoHAsync_v2", "cuMemcpy2DAsync", "cuMemcpy2DAsync_v2", "cuMemcpy3DAsync", "cuMemcpy3DAsync_v2",
    "cuMemsetD8", "cuMemsetD8_v2", "cuMemsetD16", "cuMemsetD16_v2", "cuMemsetD32", "cuMemsetD32_v2",
    "cuMemsetD2D8", "cuMemsetD2D8_v2", "cuMemsetD2D16", "cuMemsetD2D16_v2", "cuMemsetD2D32",
    "cuMemsetD2D32_v2", "cuArrayCreate", "cuArrayCreate_v2", "cuArrayGetDescriptor",
    "cuArrayGetDescriptor_v2", "cuArray3DCreate", "cuArray3DCreate_v2", "cuArray3DGetDescriptor",
    "cuArray3DGetDescriptor_v2", "cuTexRefSetAddress", "cuTexRefSetAddress_v2", "cuTexRefSetAddress2D",
    "cuTexRefSetAddress2D_v2", "cuTexRefGetAddress", "cuTexRefGetAddress_v2",
    // the groups that follow the driver's version
    "cuModuleLoadDataEx", "cuModuleLoadFatBinary", "cuMemHostGetFlags", "cuMemcpyDtoDAsync",
    "cuFuncSetCacheConfig", "cuGraphicsResourceGetMappedPointer", "cuGraphicsResourceGetMappedPointer_v2",
    "cuGetExportTable", "cuModuleGetSurfRef", "cuSurfRefSetArray", "cuSurfRefGetArray", "cuCtxSetLimit",
    "cuCtxGetLimit", "cuCtxSetCurrent", "cuCtxGetCurrent", "cuMemHostRegister", "cuMemHostUnregister",
    "cuMemcpy", "cuMemcpyPeer", "cuLaunchKernel"};

const char* const kUnusedCuvid[] = {"cuvidCreateVideoSource",   "cuvidCreateVideoSourceW",
                                    "cuvidDestroyVideoSource",  "cuvidSetVideoSourceState",
                                    "cuvidGetVideoSourceState", "cuvidGetSourceVideoFormat",
                                    "cuvidGetSourceAudioFormat"};

void add(std::vector<NVirtualLibraryEntry>* entries, const std::set<std::string>& missing, const char* name,
         void* address) {
    if (!missing.count(name)) entries->push_back({name, address});
}

}  // namespace

Script& script() {
    return gScript;
}

Record& record() {
    return gRecord;
}

uint8_t lumaAt(int picture, uint32_t x, uint32_t y) {
    return uint8_t(picture * 37 + int(y) * 3 + int(x));
}

uint8_t chromaAt(int picture, uint32_t x, uint32_t y) {
    return uint8_t(128 + picture * 11 + int(y) * 5 + int(x) * 7);
}

void reset() {
    gScript = Script();
    gRecord = Record();
    CUVIDEOFORMAT& f = gScript.format;
    std::memset(&f, 0, sizeof f);
    f.codec = cudaVideoCodec_H264;
    f.chroma_format = cudaVideoChromaFormat_420;
    f.progressive_sequence = 1;
    f.coded_width = 64;
    f.coded_height = 48;
    f.display_area.right = 64;
    f.display_area.bottom = 36;
    f.min_num_decode_surfaces = 0;
}

void install() {
    uninstall();
    if (gScript.nvapiPresent) {
        const NVirtualLibraryEntry nvapi[] = {
            {"NvAPI_Initialize", nvirtualLibraryAddress(&fakeNvapiInitialize)},
            {"NvAPI_SYS_GetDriverAndBranchVersion", nvirtualLibraryAddress(&fakeNvapiVersion)},
            {"NvAPI_Unload", nvirtualLibraryAddress(&fakeNvapiUnload)}};
        nvirtualLibraryRegister("nvapi64.dll", nvapi, std::size(nvapi));
    }
    if (gScript.cudaPresent) {
        std::vector<NVirtualLibraryEntry> cuda;
        const std::set<std::string>& gaps = gScript.missingCuda;
        add(&cuda, gaps, "cuInit", nvirtualLibraryAddress(&fakeInit));
        add(&cuda, gaps, "cuDriverGetVersion", nvirtualLibraryAddress(&fakeDriverGetVersion));
        add(&cuda, gaps, "cuDeviceGet", nvirtualLibraryAddress(&fakeDeviceGet));
        add(&cuda, gaps, "cuDeviceGetCount", nvirtualLibraryAddress(&fakeDeviceGetCount));
        add(&cuda, gaps, "cuDeviceGetName", nvirtualLibraryAddress(&fakeDeviceGetName));
        add(&cuda, gaps, "cuDeviceComputeCapability", nvirtualLibraryAddress(&fakeDeviceComputeCapability));
        add(&cuda, gaps, "cuDeviceGetAttribute", nvirtualLibraryAddress(&fakeDeviceGetAttribute));
        add(&cuda, gaps, "cuDeviceTotalMem_v2", nvirtualLibraryAddress(&fakeDeviceTotalMem));
        add(&cuda, gaps, "cuCtxPushCurrent", nvirtualLibraryAddress(&fakePushPlain));
        add(&cuda, gaps, "cuCtxPushCurrent_v2", nvirtualLibraryAddress(&fakePushV2));
        add(&cuda, gaps, "cuCtxPopCurrent", nvirtualLibraryAddress(&fakePopPlain));
        add(&cuda, gaps, "cuCtxPopCurrent_v2", nvirtualLibraryAddress(&fakePopV2));
        add(&cuda, gaps, "cuCtxDestroy_v2", nvirtualLibraryAddress(&fakeCtxDestroy));
        add(&cuda, gaps, "cuMemGetInfo_v2", nvirtualLibraryAddress(&fakeMemGetInfo));
        add(&cuda, gaps, "cuMemcpy2D_v2", nvirtualLibraryAddress(&fakeMemcpy2D));
        add(&cuda, gaps, "cuGraphicsUnregisterResource", nvirtualLibraryAddress(&fakeUnregisterResource));
        add(&cuda, gaps, "cuGraphicsSubResourceGetMappedArray", nvirtualLibraryAddress(&fakeMappedArray));
        add(&cuda, gaps, "cuGraphicsResourceSetMapFlags", nvirtualLibraryAddress(&fakeSetMapFlags));
        add(&cuda, gaps, "cuGraphicsMapResources", nvirtualLibraryAddress(&fakeMapResources));
        add(&cuda, gaps, "cuGraphicsUnmapResources", nvirtualLibraryAddress(&fakeUnmapResources));
        add(&cuda, gaps, "cuD3D11GetDevice", nvirtualLibraryAddress(&fakeD3D11GetDevice));
        add(&cuda, gaps, "cuD3D11CtxCreate_v2", nvirtualLibraryAddress(&fakeD3D11CtxCreate));
        add(&cuda, gaps, "cuGraphicsD3D11RegisterResource", nvirtualLibraryAddress(&fakeRegisterResource));
        for (const char* name : kUnusedCuda) add(&cuda, gaps, name, nvirtualLibraryAddress(&fakeUnused));
        nvirtualLibraryRegister("nvcuda.dll", cuda.data(), cuda.size());
    }
    if (gScript.cuvidPresent) {
        std::vector<NVirtualLibraryEntry> cuvid;
        const std::set<std::string>& gaps = gScript.missingCuvid;
        for (const char* name : kUnusedCuvid) add(&cuvid, gaps, name, nvirtualLibraryAddress(&fakeUnused));
        add(&cuvid, gaps, "cuvidCreateVideoParser", nvirtualLibraryAddress(&fakeCreateParser));
        add(&cuvid, gaps, "cuvidParseVideoData", nvirtualLibraryAddress(&fakeParse));
        add(&cuvid, gaps, "cuvidDestroyVideoParser", nvirtualLibraryAddress(&fakeDestroyParser));
        add(&cuvid, gaps, "cuvidGetDecoderCaps", nvirtualLibraryAddress(&fakeGetDecoderCaps));
        add(&cuvid, gaps, "cuvidCreateDecoder", nvirtualLibraryAddress(&fakeCreateDecoder));
        add(&cuvid, gaps, "cuvidDestroyDecoder", nvirtualLibraryAddress(&fakeDestroyDecoder));
        add(&cuvid, gaps, "cuvidDecodePicture", nvirtualLibraryAddress(&fakeDecodePicture));
        add(&cuvid, gaps, "cuvidMapVideoFrame64", nvirtualLibraryAddress(&fakeMapFrame));
        add(&cuvid, gaps, "cuvidUnmapVideoFrame64", nvirtualLibraryAddress(&fakeUnmapFrame));
        add(&cuvid, gaps, "cuvidCtxLockCreate", nvirtualLibraryAddress(&fakeLockCreate));
        add(&cuvid, gaps, "cuvidCtxLockDestroy", nvirtualLibraryAddress(&fakeLockDestroy));
        add(&cuvid, gaps, "cuvidCtxLock", nvirtualLibraryAddress(&fakeLock));
        add(&cuvid, gaps, "cuvidCtxUnlock", nvirtualLibraryAddress(&fakeUnlock));
        nvirtualLibraryRegister("nvcuvid.dll", cuvid.data(), cuvid.size());
    }
}

void uninstall() {
    nvirtualLibraryUnregister("nvapi64.dll");
    nvirtualLibraryUnregister("nvcuda.dll");
    nvirtualLibraryUnregister("nvcuvid.dll");
    for (auto& context : gContexts)
        if (context->device) context->device->release();
    gContexts.clear();
    gLocks.clear();
    gParsers.clear();
    gDecoders.clear();
    gResources.clear();
    gStack.clear();
}

}  // namespace nvfake
