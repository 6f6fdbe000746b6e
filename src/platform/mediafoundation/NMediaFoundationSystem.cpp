#include "platform/mediafoundation/NMediaFoundationSystem.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "foundation/NVirtualLibraries.h"
#include "platform/mediafoundation/NMediaFoundationObjects.h"

namespace {

std::atomic<int32_t> startCount{0};

class MediaType final : public NComObject<NMFAttributeStore<MMFMediaType>> {
protected:
    void* interfaceFor(const NComGUID& iid) override {
        if (iid == MComUnknown::kIID || iid == MMFAttributes::kIID || iid == MMFMediaType::kIID)
            return static_cast<MMFMediaType*>(this);
        return nullptr;
    }
};

// A buffer and its bytes are one allocation: the bytes follow the object (with room to align them).
class MemoryBuffer final : public NComObject<MMFMediaBuffer> {
public:
    static MemoryBuffer* make(uint32_t length, uint32_t alignment) {
        void* memory = ::operator new(sizeof(MemoryBuffer) + size_t(length) + alignment);
        return new (memory) MemoryBuffer(length, alignment);
    }
    static void operator delete(void* memory) { ::operator delete(memory); }

    NComResult lock(uint8_t** bytes, uint32_t* maxLength, uint32_t* currentLength) override {
        if (!bytes) return kNComPointer;
        *bytes = storage() + offset_;
        if (maxLength) *maxLength = max_;
        if (currentLength) *currentLength = current_;
        return kNComOK;
    }
    NComResult unlock() override { return kNComOK; }
    NComResult getCurrentLength(uint32_t* length) override {
        if (!length) return kNComPointer;
        *length = current_;
        return kNComOK;
    }
    NComResult setCurrentLength(uint32_t length) override {
        if (length > max_) return kNComInvalidArgument;
        current_ = length;
        return kNComOK;
    }
    NComResult getMaxLength(uint32_t* length) override {
        if (!length) return kNComPointer;
        *length = max_;
        return kNComOK;
    }

protected:
    void* interfaceFor(const NComGUID& iid) override {
        if (iid == MComUnknown::kIID || iid == MMFMediaBuffer::kIID)
            return static_cast<MMFMediaBuffer*>(this);
        return nullptr;
    }

private:
    // The bytes are not cleared: a buffer's contents are whatever its writer puts before its current
    // length, as with the platform's buffers.
    MemoryBuffer(uint32_t length, uint32_t alignment) : offset_(alignmentOffset(alignment)), max_(length) {}

    uint8_t* storage() { return reinterpret_cast<uint8_t*>(this + 1); }
    // The offset of the first byte on the boundary (alignment 0 or 1: none).
    size_t alignmentOffset(uint32_t alignment) {
        if (alignment < 2) return 0;
        auto address = reinterpret_cast<uintptr_t>(storage());
        return size_t((alignment - address % alignment) % alignment);
    }

    size_t offset_;
    uint32_t max_;
    uint32_t current_ = 0;
};

class Sample final : public NComObject<NMFAttributeStore<MMFSample>> {
public:
    ~Sample() override {
        if (first_) first_->release();
        for (MMFMediaBuffer* buffer : more_) buffer->release();
    }
    NComResult getSampleTime(int64_t* time) override { return readTime(hasTime_, time_, time); }
    NComResult setSampleTime(int64_t time) override {
        time_ = time;
        hasTime_ = true;
        return kNComOK;
    }
    NComResult getSampleDuration(int64_t* duration) override {
        return readTime(hasDuration_, duration_, duration);
    }
    NComResult setSampleDuration(int64_t duration) override {
        duration_ = duration;
        hasDuration_ = true;
        return kNComOK;
    }
    NComResult getBufferCount(uint32_t* count) override {
        if (!count) return kNComPointer;
        *count = (first_ ? 1 : 0) + uint32_t(more_.size());
        return kNComOK;
    }
    NComResult getBufferByIndex(uint32_t index, MMFMediaBuffer** buffer) override {
        if (!buffer) return kNComPointer;
        *buffer = nullptr;
        if (!first_ || index > more_.size()) return kNComInvalidArgument;
        *buffer = index == 0 ? first_ : more_[index - 1];
        (*buffer)->addRef();
        return kNComOK;
    }
    NComResult addBuffer(MMFMediaBuffer* buffer) override {
        if (!buffer) return kNComPointer;
        buffer->addRef();
        if (!first_)
            first_ = buffer;
        else
            more_.push_back(buffer);
        return kNComOK;
    }

protected:
    void* interfaceFor(const NComGUID& iid) override {
        if (iid == MComUnknown::kIID || iid == MMFAttributes::kIID || iid == MMFSample::kIID)
            return static_cast<MMFSample*>(this);
        return nullptr;
    }

private:
    static NComResult readTime(bool present, int64_t value, int64_t* out) {
        if (!out) return kNComPointer;
        if (!present) return kNMFNoSampleTimestamp;
        *out = value;
        return kNComOK;
    }

    MMFMediaBuffer* first_ = nullptr;    // most samples hold one buffer: no list for it
    std::vector<MMFMediaBuffer*> more_;  // the second buffer on
    int64_t time_ = 0;
    int64_t duration_ = 0;
    bool hasTime_ = false;
    bool hasDuration_ = false;
};

// ---- entry points ----
constexpr int64_t kUnitsPerSecond = 10000000;
// The four-character codes of the bitmap formats whose stride the platform computes.
constexpr uint32_t fourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kBitmapRGB32 = 22;
constexpr uint32_t kBitmapARGB32 = 21;
constexpr uint32_t kBitmapRGB24 = 20;

NComResult startup(uint32_t version, uint32_t) {
    if (version != kNMFVersion) return kNComInvalidArgument;
    startCount.fetch_add(1);
    return kNComOK;
}

NComResult shutdown() {
    int32_t count = startCount.load();
    while (count > 0 && !startCount.compare_exchange_weak(count, count - 1)) {
    }
    return count > 0 ? kNComOK : kNComUnexpected;
}

NComResult createMemoryBuffer(uint32_t length, MMFMediaBuffer** buffer) {
    if (!buffer) return kNComPointer;
    *buffer = nmediaFoundationNewBuffer(length, 0);
    return kNComOK;
}

NComResult createAlignedMemoryBuffer(uint32_t length, uint32_t alignmentMask, MMFMediaBuffer** buffer) {
    if (!buffer) return kNComPointer;
    // The mask is the alignment less one: 15 for 16 bytes.
    if ((alignmentMask & (alignmentMask + 1)) != 0) return kNComInvalidArgument;
    *buffer = nmediaFoundationNewBuffer(length, alignmentMask + 1);
    return kNComOK;
}

NComResult createSample(MMFSample** sample) {
    if (!sample) return kNComPointer;
    *sample = nmediaFoundationNewSample();
    return kNComOK;
}

NComResult createMediaType(MMFMediaType** type) {
    if (!type) return kNComPointer;
    *type = nmediaFoundationNewMediaType();
    return kNComOK;
}

// Bytes per pixel of the packed formats, or 0; planar 4:2:0 formats have one byte in their first plane.
int32_t bytesPerPixel(uint32_t format) {
    if (format == kBitmapRGB32 || format == kBitmapARGB32) return 4;
    if (format == kBitmapRGB24) return 3;
    if (format == fourCC('Y', 'U', 'Y', '2') || format == fourCC('U', 'Y', 'V', 'Y')) return 2;
    if (format == fourCC('N', 'V', '1', '2') || format == fourCC('I', '4', '2', '0') ||
        format == fourCC('Y', 'V', '1', '2'))
        return 1;
    return 0;
}

NComResult strideForBitmap(uint32_t format, uint32_t width, int32_t* stride) {
    if (!stride) return kNComPointer;
    int32_t bytes = bytesPerPixel(format);
    if (bytes == 0 || width > uint32_t(INT32_MAX / 4)) return kNMFInvalidMediaType;
    int64_t row = int64_t(width) * bytes;
    if (format == kBitmapRGB24) row = (row + 3) & ~int64_t(3);
    // Uncompressed RGB rows go bottom-up: their stride is negative.
    *stride =
        int32_t(format == kBitmapRGB32 || format == kBitmapARGB32 || format == kBitmapRGB24 ? -row : row);
    return kNComOK;
}

NComResult frameRateToTime(uint32_t numerator, uint32_t denominator, uint64_t* time) {
    if (!time) return kNComPointer;
    if (numerator == 0) return kNComInvalidArgument;
    *time = uint64_t(denominator) * kUnitsPerSecond / numerator;
    return kNComOK;
}

NComResult enumTransforms(const NComGUID&, uint32_t, const void*, const void*, MComUnknown*** activates,
                          uint32_t* count) {
    if (!activates || !count) return kNComPointer;
    *activates = nullptr;
    *count = 0;
    return kNComOK;
}

NComResult getService(MComUnknown*, const NComGUID&, const NComGUID&, void** out) {
    if (out) *out = nullptr;
    return kNComNotImplemented;
}

NComResult createDeviceManager9(uint32_t*, MComUnknown** manager) {
    if (manager) *manager = nullptr;
    return kNComNotImplemented;
}

constexpr char kPlatformLibrary[] = "mfplat.dll";
constexpr char kServicesLibrary[] = "mf.dll";
constexpr char kVideoAccelerationLibrary[] = "dxva2.dll";

void registerLibraries() {
    const NVirtualLibraryEntry platform[] = {
        {"MFCreateMemoryBuffer", nvirtualLibraryAddress(&createMemoryBuffer)},
        {"MFCreateSample", nvirtualLibraryAddress(&createSample)},
        {"MFGetStrideForBitmapInfoHeader", nvirtualLibraryAddress(&strideForBitmap)},
        {"MFStartup", nvirtualLibraryAddress(&startup)},
        {"MFShutdown", nvirtualLibraryAddress(&shutdown)},
        {"MFFrameRateToAverageTimePerFrame", nvirtualLibraryAddress(&frameRateToTime)},
        {"MFCreateMediaType", nvirtualLibraryAddress(&createMediaType)},
        {"MFCreateAlignedMemoryBuffer", nvirtualLibraryAddress(&createAlignedMemoryBuffer)},
        {"MFTEnumEx", nvirtualLibraryAddress(&enumTransforms)},
    };
    const NVirtualLibraryEntry services[] = {{"MFGetService", nvirtualLibraryAddress(&getService)}};
    const NVirtualLibraryEntry acceleration[] = {
        {"DXVA2CreateDirect3DDeviceManager9", nvirtualLibraryAddress(&createDeviceManager9)}};
    nvirtualLibraryRegister(kPlatformLibrary, platform, std::size(platform));
    nvirtualLibraryRegister(kServicesLibrary, services, std::size(services));
    nvirtualLibraryRegister(kVideoAccelerationLibrary, acceleration, std::size(acceleration));
}

}  // namespace

MMFMediaType* nmediaFoundationNewMediaType() {
    return new MediaType();
}

MMFSample* nmediaFoundationNewSample() {
    return new Sample();
}

MMFMediaBuffer* nmediaFoundationNewBuffer(uint32_t length, uint32_t alignment) {
    return MemoryBuffer::make(length, alignment);
}

int32_t nmediaFoundationStartCount() {
    return startCount.load();
}

void nmediaFoundationRegister() {
    // Refused frames answer with a result code; the decoding library's own messages would print a
    // line on the standard error for every one of them.
    av_log_set_level(AV_LOG_QUIET);
    registerLibraries();
    ncomRegisterClass(kNMFClassAACDecoder, &nmediaFoundationCreateAACDecoder);
}

void nmediaFoundationUnregister() {
    nvirtualLibraryUnregister(kPlatformLibrary);
    nvirtualLibraryUnregister(kServicesLibrary);
    nvirtualLibraryUnregister(kVideoAccelerationLibrary);
    ncomRegisterClass(kNMFClassAACDecoder, nullptr);
}
