#include "media/hardware/NVidiaH264Decoder.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "foundation/containers/NData.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "media/hardware/NCudaLibraryPlatform.h"
#include "media/samples/NMediaSample.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/types/NMediaType.h"
#include "platform/direct3d/ND3D11Api.h"

namespace {

constexpr char kNVidiaH264DecoderTag[] = "NvH264Dec";

constexpr char kNvDecoderDXGILibrary[] = "dxgi.dll";
constexpr char kNvDecoderD3D11Library[] = "D3D11.dll";
// Parser timestamps are in units of 10 µs.
constexpr double kNvTimestampUnitsPerSecond = 100000.0;
constexpr uint32_t kNvDefaultDecodeSurfaces = 4;
// A busy surface is looked at every millisecond, for up to one second.
constexpr auto kNvBusyPoll = std::chrono::milliseconds(1);
constexpr auto kNvBusyLimit = std::chrono::seconds(1);
// The largest picture side taken from a source type (larger is no H.264 the GPUs decode).
constexpr int64_t kNvMaxSourceSide = 16384;
constexpr uint64_t kNvDecoderBytesPerMegabyte = uint64_t(1) << 20;

using NNvDXGICreateFactory1Function = NComResult (*)(const NComGUID& iid, void** factory);

template <class Function>
Function nvDecoderLibraryEntry(NObject* library, const char* name) {
    void* address = ncudaLibrarySymbol(library, name);
    Function typed = nullptr;
    std::memcpy(&typed, &address, sizeof typed);
    return typed;
}

}  // namespace

NVidiaH264Decoder::NVidiaH264Decoder() : NVidiaH264Decoder(NVidiaCUvidManager::shared().get()) {}

NVidiaH264Decoder::NVidiaH264Decoder(NVidiaCUvidManager* manager) : manager_(manager) {
    nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug, "ctor.");
}

NVidiaH264Decoder::~NVidiaH264Decoder() {
    NLockGuard guard(lock_);
    nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug, "dtor.");
    clean();
}

void* NVidiaH264Decoder::cast(const char* token) {
    N_CAST_AS(NVidiaH264Decoder)
    return NHardwareH264Decoder::cast(token);
}

NRef<NString> NVidiaH264Decoder::codecName() {
    return NRef<NString>(NSTR("NVidia H.264 Decoder"));
}

// ---- set-up ----

NResult NVidiaH264Decoder::setSourceType(NMediaType* type) {
    NLockGuard guard(lock_);
    if (!type) return NResultFail;
    if (!manager_ || !manager_->isAvailable()) {
        nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug, "library is not initialized.");
        return NResultFail;
    }
    if (cuvidDecoder_) {
        nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug, "decoder is already created.");
        return NResultFail;
    }
    nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug, "applying source type: %N.", type);
    if (!isH264Type(type)) return NResultFail;
    const int64_t width = type->integerForKey(kNMediaTypeWidth),
                  height = type->integerForKey(kNMediaTypeHeight);
    if (width <= 0 || height <= 0 || width > kNvMaxSourceSide || height > kNvMaxSourceSide) {
        nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug, "bad source size [%lldx%lld].", (long long)width,
             (long long)height);
        return NResultFail;
    }
    sourceWidth_ = width;
    sourceHeight_ = height;
    headerData_ = parameterSetsOf(type).sets;

    NResult status = initContext();
    if (status.failed()) return status;
    status = queryCapabilities();
    if (status.isOK() && capabilities_.known) {
        nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug,
             "got decoding capabilities: decoding supported [%d], max resolution [%ux%u], max macroblocks "
             "[%u].",
             capabilities_.supported ? 1 : 0, unsigned(capabilities_.maxWidth),
             unsigned(capabilities_.maxHeight), unsigned(capabilities_.maxMacroblocks));
    } else {
        nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug, "failed to get decoder caps.");
    }
    if (status.isOK() && capabilities_.known && capabilities_.supported) {
        status = createParser();
        if (status.failed()) clean();
        return status;
    }
    nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug, "failing due to bad capabilities.");
    clean();
    return NResultFail;
}

NResult NVidiaH264Decoder::initContext() {
    if (contextReady_) return NResultOK;
    if (!manager_ || !manager_->isAvailable()) {
        nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug, "library is not initialized.");
        return NResultFail;
    }
    NResult status = createDeviceAndContext();
    if (status.failed()) {
        clean();
        return status;
    }
    contextReady_ = true;
    return NResultOK;
}

NResult NVidiaH264Decoder::createDeviceAndContext() {
    nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug, "creating context.");
    if (!dxgiLibrary_) dxgiLibrary_ = ncudaLoadLibrary(kNvDecoderDXGILibrary);
    if (!dxgiLibrary_) {
        nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug, "failed to load dxgi.dll.");
        return NResultFail;
    }
    auto createFactory =
        nvDecoderLibraryEntry<NNvDXGICreateFactory1Function>(dxgiLibrary_.get(), kNDXGICreateFactory1Name);
    if (!createFactory) {
        nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug, "failed to load functions (1).");
        return NResultFail;
    }
    if (!d3d11Library_) d3d11Library_ = ncudaLoadLibrary(kNvDecoderD3D11Library);
    if (!d3d11Library_) {
        nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug, "failed to load D3D11.dll");
        return NResultFail;
    }
    auto createDevice =
        nvDecoderLibraryEntry<ND3D11CreateDeviceFunction>(d3d11Library_.get(), kND3D11CreateDeviceName);
    if (!createDevice) {
        nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug, "failed to load functions (2).");
        return NResultFail;
    }
    NComPtr<MDXGIFactory> factory;
    NComResult hr = createFactory(MDXGIFactory::kIID, factory.putVoid());
    if (ncomFailed(hr) || !factory) {
        nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug, "failed to create factory with error [0x%x].",
             uint32_t(hr));
        return NResultFail;
    }
    NComPtr<MDXGIAdapter> adapter;
    if (d3d11Device_) {
        // The renderer's device: its adapter is where the pictures are drawn.
        NComPtr<MDXGIDevice> dxgiDevice;
        hr = d3d11Device_->queryInterface(MDXGIDevice::kIID, dxgiDevice.putVoid());
        if (ncomFailed(hr) || !dxgiDevice) {
            nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug,
                 "failed to query IDXGIDevice with error [0x%x].", uint32_t(hr));
            return NResultFail;
        }
        hr = dxgiDevice->getAdapter(adapter.put());
        if (ncomFailed(hr) || !adapter) {
            nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug,
                 "failed to query IDXGIAdapter with error [0x%x].", uint32_t(hr));
            return NResultFail;
        }
        d3d11Device_.reset();
    } else {
        hr = factory->enumAdapters(0, adapter.put());
        if (ncomFailed(hr) || !adapter) {
            nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug,
                 "adapters enumeration failed with error [0x%x].", uint32_t(hr));
            return NResultFail;
        }
    }
    NComPtr<MD3D11Device> device;
    NComPtr<MD3D11DeviceContext> immediate;
    ND3DFeatureLevel level = kND3DFeatureLevel9_1;
    hr = createDevice(adapter.get(), kND3DDriverTypeUnknown, nullptr, 0, nullptr, 0, kND3D11SDKVersion,
                      device.put(), &level, immediate.put());
    if (ncomFailed(hr) || !device) {
        nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug, "failed to create d3d11 device with error [0x%x].",
             uint32_t(hr));
        return NResultFail;
    }
    immediate.reset();
    cudaContext_ = manager_->contextForDevice(device.get());
    if (!cudaContext_) return NResultFail;
    d3d11Device_ = device;
    logMemory();
    return NResultOK;
}

NResult NVidiaH264Decoder::queryCapabilities() {
    if (capabilities_.known) return NResultOK;
    nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug, "querying decoder capabilities.");
    NResult status = initContext();
    if (status.failed()) return status;
    return manager_->decoderCapabilities(cudaContext_, &capabilities_);
}

bool NVidiaH264Decoder::pushContext(const char* what) {
    int32_t result = int32_t(ncuda().cuCtxPushCurrent(cudaContext_));
    if (result == kNCudaSuccess) return true;
    nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug, "failed to activate context%s with result [%d, %s].",
         what, result, cudaResultName(result));
    return false;
}

void NVidiaH264Decoder::popContext() {
    CUcontext popped = nullptr;
    (void)ncuda().cuCtxPopCurrent(&popped);  // pushed by the caller; nothing to do about a failure
}

NResult NVidiaH264Decoder::createParser() {
    if (!pushContext(" (parser)")) return NResultFail;
    if (parser_) {
        // A set-up again before any sequence: the new parser starts from the parameter sets.
        (void)ncuda().cuvidDestroyVideoParser(parser_);  // nothing to do about a failure
        parser_ = nullptr;
    }
    CUVIDPARSERPARAMS params;
    std::memset(&params, 0, sizeof params);
    params.CodecType = cudaVideoCodec_H264;
    params.ulMaxNumDecodeSurfaces = 1;
    params.ulClockRate = 0;
    params.ulErrorThreshold = 0;
    params.ulMaxDisplayDelay = 0;
    params.pUserData = this;
    params.pfnSequenceCallback = &NVidiaH264Decoder::sequenceThunk;
    params.pfnDecodePicture = &NVidiaH264Decoder::decodeThunk;
    params.pfnDisplayPicture = &NVidiaH264Decoder::displayThunk;
    int32_t result = int32_t(ncuda().cuvidCreateVideoParser(&parser_, &params));
    popContext();
    if (result != kNCudaSuccess || !parser_) {
        parser_ = nullptr;
        nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug,
             "failed to create video parser with result [%d, %s].", result, cudaResultName(result));
        return NResultFail;
    }
    pendingHeader_ = true;
    return NResultOK;
}

// ---- decoding ----

NResult NVidiaH264Decoder::writeSample(NMediaSample* sample, uint32_t) {
    NLockGuard guard(lock_);
    if (!sample || !parser_) return NResultFail;
    error_ = false;  // only this call's pictures count
    NMediaSampleBuffer* buffer = sample->buffer();
    uint8_t* bytes = buffer ? buffer->mutableBytes() : nullptr;
    uint64_t length = bytes ? buffer->length() : 0;
    if (bytes) prefixesToStartCodes(bytes, wholeUnitsLength(bytes, length));

    const uint8_t* payload = bytes;
    uint64_t payloadLength = length;
    if (pendingHeader_ && headerData_) {
        payload_.assign(headerData_->bytes(), headerData_->bytes() + headerData_->length());
        if (bytes) payload_.insert(payload_.end(), bytes, bytes + length);
        payload = payload_.data();
        payloadLength = payload_.size();
    }
    pendingHeader_ = false;

    const bool hasTime = (sample->flags() & kNMediaSampleTimeFlags) != 0;
    CUVIDSOURCEDATAPACKET packet;
    std::memset(&packet, 0, sizeof packet);
    packet.flags = kNCuvidPacketEndOfPicture | (hasTime ? kNCuvidPacketTimestamp : 0);
    packet.payload = payload;
    packet.payload_size = payloadLength;
    packet.timestamp =
        hasTime ? CUvideotimestamp(std::llround(sample->storedTime() * kNvTimestampUnitsPerSecond)) : 0;
    inputHasTime_ = hasTime;
    int32_t result = int32_t(ncuda().cuvidParseVideoData(parser_, &packet));
    payload_.clear();
    if (result != kNCudaSuccess) {
        nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug, "failed to parse video data with result [%d, %s].",
             result, cudaResultName(result));
        return NResultFail;
    }
    return error_ ? NResultFail : NResultOK;
}

int CUDAAPI NVidiaH264Decoder::sequenceThunk(void* decoder, CUVIDEOFORMAT* format) {
    auto* self = static_cast<NVidiaH264Decoder*>(decoder);
    return format ? self->sequenceCallback(format) : 0;
}

int CUDAAPI NVidiaH264Decoder::decodeThunk(void* decoder, CUVIDPICPARAMS* picture) {
    auto* self = static_cast<NVidiaH264Decoder*>(decoder);
    int answer = picture ? self->decodePicture(picture) : 0;
    self->error_ = self->error_ || answer == 0;
    return answer;
}

int CUDAAPI NVidiaH264Decoder::displayThunk(void* decoder, CUVIDPARSERDISPINFO* info) {
    auto* self = static_cast<NVidiaH264Decoder*>(decoder);
    int answer = info ? self->displayPicture(info) : 0;
    self->error_ = self->error_ || answer == 0;
    return answer;
}

int NVidiaH264Decoder::sequenceCallback(CUVIDEOFORMAT* format) {
    nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug,
         "video sequence: coded size [%ux%u], display area [(%d,%d) %dx%d], min decode surface count [%d].",
         format->coded_width, format->coded_height, format->display_area.left, format->display_area.top,
         format->display_area.right - format->display_area.left,
         format->display_area.bottom - format->display_area.top, int32_t(format->min_num_decode_surfaces));
    if (format->codec != cudaVideoCodec_H264 || format->chroma_format != cudaVideoChromaFormat_420) return 0;
    uint32_t surfaces =
        format->min_num_decode_surfaces ? format->min_num_decode_surfaces : kNvDefaultDecodeSurfaces;
    if (cuvidDecoder_) {
        // The same sequence again: keep what exists. A new format: start over with the new size.
        if (int64_t(format->coded_width) == decodedWidth_ &&
            int64_t(format->coded_height) == decodedHeight_ && surfaces == decodeSurfaces_)
            return int(surfaces);
        releaseTextures();
        destroyCuvidDecoder();
    }
    if (createDecoder(format->coded_width, format->coded_height, surfaces).failed()) return 0;
    if (createTexture().failed()) return 0;
    return int(surfaces);
}

NResult NVidiaH264Decoder::createDecoder(uint32_t width, uint32_t height, uint32_t surfaces) {
    nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug,
         "creating decoder for size [%ux%d], decoding surfaces [%u].", width, int32_t(height), surfaces);
    if (!pushContext(" (decoder creation)")) return NResultFail;
    contextLock_ = manager_->lockForContext(cudaContext_);
    if (!contextLock_) {
        nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug, "failed to get lock for context.");
        popContext();
        return NResultFail;
    }
    decodedWidth_ = width;
    decodedHeight_ = height;
    CUVIDDECODECREATEINFO info;
    std::memset(&info, 0, sizeof info);
    info.ulWidth = width;
    info.ulHeight = height;
    info.ulNumDecodeSurfaces = surfaces;
    info.CodecType = cudaVideoCodec_H264;
    info.ChromaFormat = cudaVideoChromaFormat_420;
    info.ulCreationFlags = cudaVideoCreate_PreferCUVID;
    info.display_area.left = 0;
    info.display_area.top = 0;
    info.display_area.right = short(width);
    info.display_area.bottom = short(height);
    info.OutputFormat = cudaVideoSurfaceFormat_NV12;
    info.DeinterlaceMode = cudaVideoDeinterlaceMode_Adaptive;
    info.ulTargetWidth = width;
    info.ulTargetHeight = height;
    info.ulNumOutputSurfaces = 1;
    info.vidLock = contextLock_;
    int32_t result = int32_t(ncuda().cuvidCreateDecoder(&cuvidDecoder_, &info));
    popContext();
    if (result != kNCudaSuccess || !cuvidDecoder_) {
        cuvidDecoder_ = nullptr;
        nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug, "failed to create decoder with result [%d, %s].",
             result, cudaResultName(result));
        return NResultFail;
    }
    decodeSurfaces_ = surfaces;
    surfaceBusy_.assign(surfaces, 0);
    surfaceHasTime_.assign(surfaces, 0);
    return NResultOK;
}

NResult NVidiaH264Decoder::createTexture() {
    nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug, "creating texture");
    ND3D11Texture2DDesc desc;
    desc.width = uint32_t(sourceWidth_);
    desc.height = uint32_t(sourceHeight_ / 2 + decodedHeight_);
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.format = kNDXGIFormatR8UNorm;
    desc.sampleDesc.count = 1;
    desc.usage = kND3D11UsageDefault;
    desc.bindFlags = kND3D11BindShaderResource;
    desc.cpuAccessFlags = 0;
    desc.miscFlags = kND3D11ResourceMiscShared;
    for (OutputTexture& slot : textures_) {
        NComResult hr =
            d3d11Device_ ? d3d11Device_->createTexture2D(&desc, nullptr, slot.texture.put()) : kNComPointer;
        if (ncomFailed(hr) || !slot.texture) {
            nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug, "failed to create texture with error [0x%x].",
                 uint32_t(hr));
            return NResultFail;
        }
    }
    if (!pushContext(" (surface registration)")) return NResultFail;
    NCudaFunctions& cu = ncuda();
    for (OutputTexture& slot : textures_) {
        int32_t result = int32_t(cu.cuGraphicsD3D11RegisterResource(&slot.resource, slot.texture.get(), 0));
        if (result != kNCudaSuccess) {
            slot.resource = nullptr;
            nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug,
                 "failed to register resource with result [%d, %s].", result, cudaResultName(result));
            popContext();
            return NResultFail;
        }
        result = int32_t(
            cu.cuGraphicsResourceSetMapFlags(slot.resource, CU_GRAPHICS_REGISTER_FLAGS_WRITE_DISCARD));
        if (result != kNCudaSuccess) {
            nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug,
                 "failed to set mapping flags with result [%d, %s].", result, cudaResultName(result));
            popContext();
            return NResultFail;
        }
    }
    popContext();
    nextTexture_ = 0;
    return NResultOK;
}

int NVidiaH264Decoder::decodePicture(CUVIDPICPARAMS* picture) {
    if (surfaceBusy_.empty()) return 0;
    const int index = picture->CurrPicIdx;
    if (index < 0 || size_t(index) >= surfaceBusy_.size()) {
        nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug, "bad decoding surface [%d].", index);
        return 0;
    }
    const auto giveUp = std::chrono::steady_clock::now() + kNvBusyLimit;
    while (surfaceBusy_[size_t(index)] && std::chrono::steady_clock::now() < giveUp) {
        lock_.unlock();  // entered once, by writeSample
        std::this_thread::sleep_for(kNvBusyPoll);
        lock_.lock();
    }
    if (surfaceBusy_[size_t(index)]) {
        nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug, "decoding surface is busy.");
        return 0;
    }
    surfaceBusy_[size_t(index)] = 1;
    surfaceHasTime_[size_t(index)] = inputHasTime_ ? 1 : 0;
    int32_t result = int32_t(ncuda().cuvidDecodePicture(cuvidDecoder_, picture));
    if (result != kNCudaSuccess) {
        nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug, "failed to decode picture with result [%d, %s].",
             result, cudaResultName(result));
        return 0;
    }
    return 1;
}

int NVidiaH264Decoder::displayPicture(CUVIDPARSERDISPINFO* info) {
    const int index = info->picture_index;
    if (index < 0 || size_t(index) >= surfaceBusy_.size() || !textures_[0].resource) {
        nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug, "bad picture [%d] to display.", index);
        return 0;
    }
    CUDAContextAutoLock contextLock(contextLock_);
    surfaceBusy_[size_t(index)] = 0;
    NCudaFunctions& cu = ncuda();
    if (!pushContext(" (output)")) return 0;

    CUVIDPROCPARAMS processing;
    std::memset(&processing, 0, sizeof processing);
    processing.progressive_frame = info->progressive_frame;
    processing.top_field_first = info->top_field_first;
    processing.second_field = 0;
    processing.unpaired_field = info->repeat_first_field < 0 ? 1 : 0;
    unsigned long long frame = 0;
    unsigned pitch = 0;
    int32_t result = int32_t(cu.cuvidMapVideoFrame64(cuvidDecoder_, index, &frame, &pitch, &processing));
    if (result != kNCudaSuccess) {
        nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug, "failed to map frame with result [%d, %s].",
             result, cudaResultName(result));
        popContext();
        return 0;
    }
    if (!frame || !pitch) {
        nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug,
             "mapped video frame has bad pitch [%u] or device ptr [%u].", pitch, unsigned(frame));
        (void)cu.cuvidUnmapVideoFrame64(cuvidDecoder_, frame);  // mapped above, whatever it answered
        popContext();
        return 0;
    }

    OutputTexture& target = textures_[size_t(nextTexture_)];
    CUgraphicsResource resource = target.resource;
    bool mapped = false;
    bool copied = false;
    result = int32_t(cu.cuGraphicsMapResources(1, &resource, nullptr));
    if (result != kNCudaSuccess) {
        nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug, "failed to map resource with result [%d, %s].",
             result, cudaResultName(result));
    } else {
        mapped = true;
        CUarray array = nullptr;
        result = int32_t(cu.cuGraphicsSubResourceGetMappedArray(&array, resource, 0, 0));
        if (result != kNCudaSuccess) {
            nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug,
                 "failed to get mapped array with result [%d, %s].", result, cudaResultName(result));
        } else {
            CUDA_MEMCPY2D copy;
            std::memset(&copy, 0, sizeof copy);
            copy.srcMemoryType = CU_MEMORYTYPE_DEVICE;
            copy.srcDevice = CUdeviceptr(frame);
            copy.srcPitch = pitch;
            copy.srcY = 0;
            copy.dstMemoryType = CU_MEMORYTYPE_ARRAY;
            copy.dstArray = array;
            copy.WidthInBytes = size_t(sourceWidth_);
            copy.Height = size_t(sourceHeight_ / 2 + decodedHeight_);
            result = int32_t(cu.cuMemcpy2D(&copy));
            if (result != kNCudaSuccess) {
                nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug,
                     "failed to copy frame with result [%d, %s].", result, cudaResultName(result));
            } else {
                mapped = false;
                result = int32_t(cu.cuGraphicsUnmapResources(1, &resource, nullptr));
                if (result != kNCudaSuccess)
                    nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug,
                         "failed to unmap resource with result [%d, %s].", result, cudaResultName(result));
                else
                    copied = true;
            }
        }
    }
    if (!copied) {
        if (mapped) (void)cu.cuGraphicsUnmapResources(1, &resource, nullptr);  // already failing
        (void)cu.cuvidUnmapVideoFrame64(cuvidDecoder_, frame);
        popContext();
        return 0;
    }
    result = int32_t(cu.cuvidUnmapVideoFrame64(cuvidDecoder_, frame));
    if (result != kNCudaSuccess) {
        nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug, "failed to unmap frame with result [%d, %s].",
             result, cudaResultName(result));
        popContext();
        return 0;
    }
    popContext();
    nextTexture_ = (nextTexture_ + 1) % kTextureRing;

    const bool hasTime = surfaceHasTime_[size_t(index)] != 0;
    return queuePicture(target.texture.get(), sourceWidth_, sourceHeight_, decodedHeight_, hasTime,
                        double(info->timestamp) / kNvTimestampUnitsPerSecond)
               ? 1
               : 0;
}

// ---- clean-up ----

void NVidiaH264Decoder::logMemory() {
    if (!pushContext(" (memory)")) return;
    size_t freeBytes = 0, totalBytes = 0;
    int32_t result = int32_t(ncuda().cuMemGetInfo(&freeBytes, &totalBytes));
    if (result == kNCudaSuccess)
        nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug, "memory: free [%lld] MB, total [%lld] MB.",
             (long long)(freeBytes / kNvDecoderBytesPerMegabyte),
             (long long)(totalBytes / kNvDecoderBytesPerMegabyte));
    else
        nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug,
             "failed to get current memory amount with result [%d, %s].", result, cudaResultName(result));
    popContext();
}

void NVidiaH264Decoder::releaseTextures() {
    for (OutputTexture& slot : textures_) {
        if (slot.resource) {
            int32_t result = int32_t(ncuda().cuGraphicsUnregisterResource(slot.resource));
            if (result != kNCudaSuccess)
                nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug,
                     "failed to unregister resource with result [%d, %s].", result, cudaResultName(result));
            slot.resource = nullptr;
        }
        slot.texture.reset();  // queued samples keep their own reference
    }
    nextTexture_ = 0;
}

void NVidiaH264Decoder::destroyCuvidDecoder() {
    if (cuvidDecoder_) {
        int32_t result = int32_t(ncuda().cuvidDestroyDecoder(cuvidDecoder_));
        if (result != kNCudaSuccess)
            nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug,
                 "failed to destroy decoder with result [%d, %s].", result, cudaResultName(result));
        cuvidDecoder_ = nullptr;
    }
    surfaceBusy_.clear();
    surfaceHasTime_.clear();
    decodeSurfaces_ = 0;
}

void NVidiaH264Decoder::clean() {
    nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug, "cleaning.");
    NCudaFunctions& cu = ncuda();
    bool pushed = false;
    if (cudaContext_) {
        int32_t result = int32_t(cu.cuCtxPushCurrent(cudaContext_));
        pushed = result == kNCudaSuccess;
        if (!pushed)
            nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug,
                 "failed to activate context with result [%d, %s].", result, cudaResultName(result));
    }
    if (parser_) {
        int32_t result = int32_t(cu.cuvidDestroyVideoParser(parser_));
        if (result != kNCudaSuccess)
            nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug,
                 "failed to destroy parser with result [%d, %s].", result, cudaResultName(result));
        parser_ = nullptr;
    }
    releaseTextures();
    destroyCuvidDecoder();
    if (cudaContext_) {
        logMemory();
        if (pushed) {
            CUcontext popped = nullptr;
            int32_t result = int32_t(cu.cuCtxPopCurrent(&popped));
            if (result != kNCudaSuccess)
                nlog(kNVidiaH264DecoderTag, this, kNLogLevelDebug,
                     "failed to deactivate context with result [%d, %s].", result, cudaResultName(result));
        }
        cudaContext_ = nullptr;  // the manager keeps it
    }
    contextLock_ = nullptr;
    d3d11Device_.reset();
    contextReady_ = false;
}

// ---- capability protocols ----

NResult NVidiaH264Decoder::maxResolution(int64_t* width, int64_t* height) {
    NLockGuard guard(lock_);
    if (!capabilities_.known && queryCapabilities().failed()) return NResultFail;
    if (!capabilities_.supported) return NResultFail;
    if (width) *width = int64_t(capabilities_.maxWidth);
    if (height) *height = int64_t(capabilities_.maxHeight);
    return NResultOK;
}

NResult NVidiaH264Decoder::maxMacroblocks(int64_t* capacity) {
    NLockGuard guard(lock_);
    if (!capabilities_.known && queryCapabilities().failed()) return NResultFail;
    if (!capabilities_.supported) return NResultFail;
    if (capacity) *capacity = int64_t(capabilities_.maxMacroblocks);
    return NResultOK;
}

NResult NVidiaH264Decoder::setVideoAdapterContext(NObject* context) {
    NLockGuard guard(lock_);
    MD3D11Device* device = adapterDeviceOf(context);
    if (!device) return NResultFail;
    // Once the decoder has its own device on an adapter, the renderer's is not needed any more.
    if (contextReady_) return NResultOK;
    d3d11Device_ = NComPtr<MD3D11Device>::retain(device);
    return NResultOK;
}
