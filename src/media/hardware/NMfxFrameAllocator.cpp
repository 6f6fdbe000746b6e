#include "media/hardware/NMfxFrameAllocator.h"

#include <algorithm>
#include <thread>

#include "foundation/core/NLog.h"

namespace {

constexpr char kNMfxFrameAllocatorTag[] = "MFXAllocator";

// The SDK's FourCC codes the allocator knows.
constexpr uint32_t kNMfxAllocFourCCP8 = 41;
constexpr uint32_t kNMfxAllocFourCCAYUV = 100;

// The DXGI formats a staging texture may be locked in.
constexpr uint32_t kNMfxLockableFormats[] = {11, 24, 56, 57, 87, 100, 103, 106, 107, 113};
constexpr uint32_t kNMfxDXGIFormatOpaque420 = 106;

mfxStatus MFX_CDECL nmfxAllocCallback(mfxHDL pthis, mfxFrameAllocRequest* request,
                                      mfxFrameAllocResponse* response) {
    if (!pthis) return MFX_ERR_MEMORY_ALLOC;
    return static_cast<MFXFrameAllocator*>(pthis)->allocFrames(request, response);
}

mfxStatus MFX_CDECL nmfxLockCallback(mfxHDL pthis, mfxMemId mid, mfxFrameData* data) {
    if (!pthis) return MFX_ERR_MEMORY_ALLOC;
    return static_cast<MFXFrameAllocator*>(pthis)->lockFrame(mid, data);
}

mfxStatus MFX_CDECL nmfxUnlockCallback(mfxHDL pthis, mfxMemId mid, mfxFrameData* data) {
    if (!pthis) return MFX_ERR_MEMORY_ALLOC;
    return static_cast<MFXFrameAllocator*>(pthis)->unlockFrame(mid, data);
}

mfxStatus MFX_CDECL nmfxGetHDLCallback(mfxHDL pthis, mfxMemId mid, mfxHDL* handle) {
    if (!pthis) return MFX_ERR_MEMORY_ALLOC;
    return static_cast<MFXFrameAllocator*>(pthis)->getFrameHDL(mid, handle);
}

mfxStatus MFX_CDECL nmfxFreeCallback(mfxHDL pthis, mfxFrameAllocResponse* response) {
    if (!pthis) return MFX_ERR_MEMORY_ALLOC;
    return static_cast<MFXFrameAllocator*>(pthis)->freeFrames(response);
}

bool nmfxSameResponse(const mfxFrameAllocResponse& stored, const mfxFrameAllocResponse& given) {
    return stored.NumFrameActual == given.NumFrameActual && stored.mids && given.mids &&
           stored.mids[0] == given.mids[0];
}

// Flags 0 allow both.
bool nmfxAllowsRead(uint8_t flags) {
    return flags == 0 || (flags & kNMfxMemIdRead);
}
bool nmfxAllowsWrite(uint8_t flags) {
    return flags == 0 || (flags & kNMfxMemIdWrite);
}

}  // namespace

// ---- callbacks ----

MFXFrameAllocator::MFXFrameAllocator() : callbacks_{} {
    callbacks_.pthis = this;
    callbacks_.Alloc = &nmfxAllocCallback;
    callbacks_.Lock = &nmfxLockCallback;
    callbacks_.Unlock = &nmfxUnlockCallback;
    callbacks_.GetHDL = &nmfxGetHDLCallback;
    callbacks_.Free = &nmfxFreeCallback;
}

mfxStatus MFXFrameAllocator::stagingFrameHDL(mfxMemId, mfxHDL*) {
    return MFX_ERR_ABORTED;
}

// ---- responses ----

mfxStatus MFXBaseFrameAllocator::checkRequestType(mfxFrameAllocRequest* request) {
    if (!request) return MFX_ERR_NULL_PTR;
    if (!(request->Type & kNMfxMemTypeComponents)) return MFX_ERR_UNSUPPORTED;
    if (!(request->Type & (kNMfxMemTypeDecoderTarget | kNMfxMemTypeProcessorTarget)))
        return MFX_ERR_UNSUPPORTED;
    return MFX_ERR_NONE;
}

mfxStatus MFXBaseFrameAllocator::allocFrames(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) {
    if (!request || !response || request->NumFrameSuggested == 0) return MFX_ERR_MEMORY_ALLOC;
    if (checkRequestType(request) != MFX_ERR_NONE) return MFX_ERR_UNSUPPORTED;
    const uint16_t type = request->Type;
    if ((type & kNMfxMemTypeExternalFrame) && (type & kNMfxMemTypeDecoderComponents)) {
        // A decoder's frames are shared by every request of its allocation id that they can serve.
        bool matched = false;
        for (ExternalResponse& entry : externalResponses_) {
            if (entry.response.AllocId != request->AllocId || entry.width < request->Info.Width ||
                entry.height < request->Info.Height || !(entry.type & type & kNMfxMemTypeDecoderComponents))
                continue;
            if (entry.response.NumFrameActual < request->NumFrameSuggested) return MFX_ERR_MEMORY_ALLOC;
            ++entry.references;
            *response = entry.response;
            matched = true;
        }
        if (matched) return MFX_ERR_NONE;
        mfxStatus status = allocImpl(request, response);
        if (status == MFX_ERR_NONE)
            externalResponses_.push_back(ExternalResponse{*response, request->Info.Width,
                                                          request->Info.Height, 1,
                                                          uint16_t(type & kNMfxMemTypeComponents)});
        return status;
    }
    internalResponses_.emplace_back();
    mfxStatus status = allocImpl(request, response);
    if (status == MFX_ERR_NONE)
        internalResponses_.back() = *response;
    else
        internalResponses_.pop_back();
    return status;
}

mfxStatus MFXBaseFrameAllocator::freeFrames(mfxFrameAllocResponse* response) {
    if (!response) return MFX_ERR_INVALID_HANDLE;
    for (auto it = externalResponses_.begin(); it != externalResponses_.end(); ++it) {
        if (!nmfxSameResponse(it->response, *response)) continue;
        if (--it->references > 0) return MFX_ERR_NONE;
        mfxStatus status = releaseResponse(&it->response);
        externalResponses_.erase(it);
        return status;
    }
    for (auto it = internalResponses_.begin(); it != internalResponses_.end(); ++it) {
        if (!nmfxSameResponse(*it, *response)) continue;
        mfxStatus status = releaseResponse(&*it);
        internalResponses_.erase(it);
        return status;
    }
    return MFX_ERR_INVALID_HANDLE;
}

mfxStatus MFXBaseFrameAllocator::close() {
    for (ExternalResponse& entry : externalResponses_) (void)releaseResponse(&entry.response);
    externalResponses_.clear();
    for (mfxFrameAllocResponse& entry : internalResponses_) (void)releaseResponse(&entry);
    internalResponses_.clear();
    return MFX_ERR_NONE;
}

// ---- Direct3D 11 ----

MFXD3D11FrameAllocator::~MFXD3D11FrameAllocator() {
    (void)close();
}

NDXGIFormat MFXD3D11FrameAllocator::dxgiFormatOf(uint32_t fourCC) {
    static const struct {
        uint32_t fourCC;
        NDXGIFormat format;
    } kFormats[] = {
        {nmfxFourCC('N', 'V', '1', '2'), kNDXGIFormatNV12},
        {nmfxFourCC('Y', 'U', 'Y', '2'), kNDXGIFormatYUY2},
        {nmfxFourCC('R', 'G', 'B', '4'), kNDXGIFormatB8G8R8A8UNorm},
        {kNMfxAllocFourCCP8, kNDXGIFormatP8},
        {nmfxFourCC('P', '8', 'M', 'B'), kNDXGIFormatP8},
        {nmfxFourCC('B', 'G', '1', '6'), kNDXGIFormatR16G16B16A16UNorm},
        {nmfxFourCC('R', 'G', '1', '6'), kNDXGIFormatR16G16B16A16UNorm},
        {nmfxFourCC('P', '0', '1', '0'), kNDXGIFormatP010},
        {nmfxFourCC('R', 'G', '1', '0'), kNDXGIFormatR10G10B10A2UNorm},
        {kNMfxAllocFourCCAYUV, kNDXGIFormatAYUV},
    };
    for (const auto& row : kFormats)
        if (row.fourCC == fourCC) return row.format;
    return kNDXGIFormatUnknown;
}

mfxStatus MFXD3D11FrameAllocator::init(const MFXAllocatorParams* params) {
    if (!params || !params->isD3D11()) return MFX_ERR_NOT_INITIALIZED;
    const auto* d3d11 = static_cast<const MFXD3D11AllocatorParams*>(params);
    if (!d3d11->device) return MFX_ERR_NOT_INITIALIZED;
    params_ = *d3d11;
    if (context_) context_->release();
    context_ = nullptr;
    params_.device->getImmediateContext(&context_);
    return MFX_ERR_NONE;
}

mfxStatus MFXD3D11FrameAllocator::close() {
    mfxStatus status = MFXBaseFrameAllocator::close();
    for (MFXTextureResource& record : records_) releaseRecord(&record);
    records_.clear();
    memIdMap_.clear();
    if (context_) context_->release();
    context_ = nullptr;
    return status;
}

void MFXD3D11FrameAllocator::releaseRecord(MFXTextureResource* record) {
    for (MD3D11Resource* texture : record->textures)
        if (texture) texture->release();
    for (MD3D11Texture2D* staging : record->stagingTextures)
        if (staging) staging->release();
    record->textures.clear();
    record->stagingTextures.clear();
    record->allocated = false;
}

MFXD3D11FrameAllocator::Surface MFXD3D11FrameAllocator::surfaceOf(mfxMemId mid) {
    Surface surface;
    uint64_t id = uint64_t(reinterpret_cast<uintptr_t>(mid));
    if (id & kNMfxMemIdRecordBit) {
        const auto* record = reinterpret_cast<const NMfxMemIdRecord*>(uintptr_t(id & ~kNMfxMemIdRecordBit));
        if (!record) return surface;
        id = record->mid;
        surface.flags = record->flags;
    }
    if (id == 0 || id > memIdMap_.size()) return surface;
    MFXTextureResource* record = memIdMap_[id - 1];
    if (!record->allocated || record->textures.empty() || record->outerMids.empty()) return surface;
    uint64_t k = id - uint64_t(reinterpret_cast<uintptr_t>(record->outerMids[0]));
    uint64_t t = record->textures.size();
    surface.record = record;
    surface.texture = record->textures[k % t];
    surface.subresource = uint32_t(k / t);
    if (k < record->stagingTextures.size()) surface.staging = record->stagingTextures[k];
    return surface;
}

mfxStatus MFXD3D11FrameAllocator::allocImpl(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) {
    if (!request || !response || !params_.device) return MFX_ERR_MEMORY_ALLOC;
    const uint32_t fourCC = request->Info.FourCC;
    const NDXGIFormat format = dxgiFormatOf(fourCC);
    if (format == kNDXGIFormatUnknown) {
        nlog(kNMfxFrameAllocatorTag, nullptr, kNLogLevelDebug, "unsupported type [0x%x].", fourCC);
        return MFX_ERR_UNSUPPORTED;
    }
    const uint16_t count = request->NumFrameSuggested;
    MFXTextureResource record;
    // What was made before a failure goes with the record.
    auto fail = [&record, this](mfxStatus status) {
        releaseRecord(&record);
        return status;
    };
    if (fourCC == kNMfxAllocFourCCP8) {
        ND3D11BufferDesc desc;
        desc.byteWidth = uint32_t(request->Info.Width) * request->Info.Height;
        desc.usage = kND3D11UsageStaging;
        desc.cpuAccessFlags = kND3D11CPUAccessRead;
        MD3D11Buffer* buffer = nullptr;
        if (ncomFailed(params_.device->createBuffer(&desc, nullptr, &buffer)) || !buffer)
            return fail(MFX_ERR_MEMORY_ALLOC);
        record.textures.push_back(buffer);
        record.isBuffer = true;
    } else {
        ND3D11Texture2DDesc desc;
        desc.width = request->Info.Width;
        desc.height = request->Info.Height;
        desc.mipLevels = 1;
        desc.arraySize = params_.useSingleTexture ? count : 1;
        desc.format = format;
        desc.usage = kND3D11UsageDefault;
        desc.miscFlags = params_.uncompressedResourceMiscFlags | kND3D11ResourceMiscShared;
        bool atMostTwo = false;
        if (format == kNDXGIFormatR16G16B16A16UNorm || format == kNDXGIFormatR10G10B10A2UNorm ||
            format == kNDXGIFormatB8G8R8A8UNorm ||
            (format == kNDXGIFormatYUY2 && (request->Type & kNMfxMemTypeFromVPPIn))) {
            desc.bindFlags = kND3D11BindRenderTarget;
            atMostTwo = true;
        } else {
            // The renderer samples the decoded picture directly.
            desc.bindFlags = kND3D11BindDecoder | kND3D11BindShaderResource;
        }
        if (request->Type & (kNMfxMemTypeFromVPPOut | kNMfxMemTypeProcessorTarget)) {
            desc.bindFlags |= kND3D11BindRenderTarget;
            atMostTwo = true;
        }
        if (format == kNDXGIFormatP8) desc.bindFlags = 0;
        if (atMostTwo && desc.arraySize > 2) return fail(MFX_ERR_MEMORY_ALLOC);
        const uint32_t textures = count / desc.arraySize;
        for (uint32_t i = 0; i < textures; ++i) {
            MD3D11Texture2D* texture = nullptr;
            NComResult result = params_.device->createTexture2D(&desc, nullptr, &texture);
            if (ncomFailed(result) || !texture) {
                nlog(kNMfxFrameAllocatorTag, nullptr, kNLogLevelDebug,
                     "failed to create texture with index [%lld] and error [0x%x].", (long long)i,
                     uint32_t(result));
                return fail(MFX_ERR_MEMORY_ALLOC);
            }
            record.textures.push_back(texture);
        }
        ND3D11Texture2DDesc stagingDesc = desc;
        stagingDesc.arraySize = 1;
        stagingDesc.usage = kND3D11UsageStaging;
        stagingDesc.bindFlags = 0;
        stagingDesc.cpuAccessFlags = kND3D11CPUAccessRead;
        stagingDesc.miscFlags = 0;
        for (uint32_t i = 0; i < count; ++i) {
            MD3D11Texture2D* staging = nullptr;
            NComResult result = params_.device->createTexture2D(&stagingDesc, nullptr, &staging);
            if (ncomFailed(result) || !staging) {
                nlog(kNMfxFrameAllocatorTag, nullptr, kNLogLevelDebug,
                     "failed to create staging texture with index [%lld] and error [0x%x].", (long long)i,
                     uint32_t(result));
                return fail(MFX_ERR_MEMORY_ALLOC);
            }
            record.stagingTextures.push_back(staging);
        }
    }
    const uint64_t first =
        records_.empty() ? 1 : uint64_t(reinterpret_cast<uintptr_t>(records_.back().outerMids.back())) + 1;
    for (uint64_t i = 0; i < count; ++i)
        record.outerMids.push_back(reinterpret_cast<mfxMemId>(uintptr_t(first + i)));
    record.allocated = true;
    records_.push_back(std::move(record));
    MFXTextureResource* made = &records_.back();
    response->AllocId = request->AllocId;
    response->mids = made->outerMids.data();
    response->NumFrameActual = count;
    memIdMap_.insert(memIdMap_.end(), count, made);
    return MFX_ERR_NONE;
}

mfxStatus MFXD3D11FrameAllocator::releaseResponse(mfxFrameAllocResponse* response) {
    if (!response) return MFX_ERR_NULL_PTR;
    if (response->mids && response->NumFrameActual) {
        Surface surface = surfaceOf(response->mids[0]);
        if (!surface.record) return MFX_ERR_NULL_PTR;
        releaseRecord(surface.record);
    }
    bool anyAllocated = std::any_of(records_.begin(), records_.end(),
                                    [](const MFXTextureResource& record) { return record.allocated; });
    if (!anyAllocated) {  // ids start at 1 again
        records_.clear();
        memIdMap_.clear();
    }
    return MFX_ERR_NONE;
}

mfxStatus MFXD3D11FrameAllocator::lockFrame(mfxMemId mid, mfxFrameData* data) {
    Surface surface = surfaceOf(mid);
    if (!surface.record || !context_ || !data) return MFX_ERR_LOCK_MEMORY;
    ND3D11MappedSubresource mapped;
    NComResult result;
    uint32_t format = kNDXGIFormatP8;
    uint32_t height = 0;
    if (surface.staging) {
        ND3D11Texture2DDesc desc;
        static_cast<MD3D11Texture2D*>(surface.texture)->getDesc(&desc);
        format = desc.format;
        height = desc.height;
        if (std::find(std::begin(kNMfxLockableFormats), std::end(kNMfxLockableFormats), format) ==
            std::end(kNMfxLockableFormats))
            return MFX_ERR_LOCK_MEMORY;
        if (nmfxAllowsRead(surface.flags))
            context_->copySubresourceRegion(surface.staging, 0, 0, 0, 0, surface.texture, surface.subresource,
                                            nullptr);
        // The copy may still be on its way: poll instead of blocking the context.
        while ((result = context_->map(surface.staging, 0, kND3D11MapRead, kND3D11MapFlagDoNotWait,
                                       &mapped)) == kNDXGIWasStillDrawing)
            std::this_thread::yield();
        if (ncomFailed(result))
            nlog(kNMfxFrameAllocatorTag, nullptr, kNLogLevelDebug,
                 "failed to map subresource with error [0x%x].", uint32_t(result));
    } else {
        result = context_->map(surface.texture, surface.subresource, kND3D11MapRead, kND3D11MapFlagDoNotWait,
                               &mapped);
    }
    if (ncomFailed(result) || !mapped.data) return MFX_ERR_LOCK_MEMORY;

    auto* p = static_cast<mfxU8*>(mapped.data);
    const uint64_t pitch = mapped.rowPitch;
    switch (format) {
        case kNDXGIFormatNV12:
            data->Y = p;
            data->UV = p + pitch * height;
            data->V = data->UV + 1;
            break;
        case kNMfxDXGIFormatOpaque420:
            data->Y = p;
            data->V = p + pitch * height;
            data->U = data->V + (pitch * height) / 4;
            break;
        case kNDXGIFormatYUY2:
            data->Y = p;
            data->U = p + 1;
            data->V = p + 3;
            break;
        case kNDXGIFormatR10G10B10A2UNorm:
        case kNDXGIFormatB8G8R8A8UNorm:
        case kNDXGIFormatAYUV:
            data->B = p;
            data->G = p + 1;
            data->R = p + 2;
            data->A = p + 3;
            break;
        case kNDXGIFormatR16G16B16A16UNorm:
            data->B = p;
            data->G = p + 2;
            data->R = p + 4;
            data->A = p + 6;
            data->PitchHigh = mfxU16(pitch >> 16);
            break;
        case 56:
        case kNDXGIFormatR16UInt:
        case kNDXGIFormatP8:
            data->Y = p;
            data->UV = nullptr;
            data->V = nullptr;
            break;
        default:
            return MFX_ERR_LOCK_MEMORY;
    }
    data->Pitch = mfxU16(pitch);
    return MFX_ERR_NONE;
}

mfxStatus MFXD3D11FrameAllocator::unlockFrame(mfxMemId mid, mfxFrameData* data) {
    Surface surface = surfaceOf(mid);
    if (!surface.record || !context_) return MFX_ERR_LOCK_MEMORY;
    if (surface.staging) {
        context_->unmap(surface.staging, 0);
        if (nmfxAllowsWrite(surface.flags))
            context_->copySubresourceRegion(surface.texture, surface.subresource, 0, 0, 0, surface.staging, 0,
                                            nullptr);
    } else {
        context_->unmap(surface.texture, surface.subresource);
    }
    if (data) {
        data->Pitch = 0;
        data->PitchHigh = 0;
        data->Y = nullptr;
        data->U = nullptr;
        data->V = nullptr;
        data->A = nullptr;
    }
    return MFX_ERR_NONE;
}

mfxStatus MFXD3D11FrameAllocator::getFrameHDL(mfxMemId mid, mfxHDL* handle) {
    if (!handle) return MFX_ERR_INVALID_HANDLE;
    Surface surface = surfaceOf(mid);
    if (!surface.record) return MFX_ERR_INVALID_HANDLE;
    auto* pair = reinterpret_cast<mfxHDLPair*>(handle);
    // A texture is handed out as its texture interface, the P8 buffer as a resource.
    pair->first = surface.record->isBuffer
                      ? static_cast<void*>(surface.texture)
                      : static_cast<void*>(static_cast<MD3D11Texture2D*>(surface.texture));
    pair->second = reinterpret_cast<mfxHDL>(uintptr_t(surface.subresource));
    return MFX_ERR_NONE;
}

mfxStatus MFXD3D11FrameAllocator::stagingFrameHDL(mfxMemId mid, mfxHDL* handle) {
    if (!handle) return MFX_ERR_INVALID_HANDLE;
    Surface surface = surfaceOf(mid);
    if (!surface.record || !surface.staging || !context_) return MFX_ERR_INVALID_HANDLE;
    if (surface.flags == 0 || (surface.flags & kNMfxMemIdRead))
        context_->copySubresourceRegion(surface.staging, 0, 0, 0, 0, surface.texture, surface.subresource,
                                        nullptr);
    auto* pair = reinterpret_cast<mfxHDLPair*>(handle);
    pair->first = surface.staging;
    pair->second = nullptr;
    return MFX_ERR_NONE;
}
