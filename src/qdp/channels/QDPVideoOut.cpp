#include "qdp/channels/QDPVideoOut.h"

#include <algorithm>
#include <cstring>

#include "media/imaging/NPixelFormat.h"
#include "media/samples/NMediaSample.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/types/NMediaType.h"
#include "media/video/NRawVideoConverter.h"
#include "media/video/NVideoKernels.h"
#include "renderer_api/RFBFramebuffer.h"

namespace {

// The second NV12 format code the video output takes.
constexpr int32_t kNV12Alternate = 303;
// The largest picture side a layer draws (a hostile type must not size the frame buffer at will).
constexpr int32_t kMaxPictureSide = 8192;

bool planesFit(uint64_t length, int64_t offset, int64_t pitch, int64_t rows, int64_t rowBytes) {
    if (offset < 0 || pitch < rowBytes || rows <= 0) return false;
    return uint64_t(offset) + uint64_t(pitch) * uint64_t(rows - 1) + uint64_t(rowBytes) <= length;
}

}  // namespace

QDPVideoLayer::QDPVideoLayer(RFBFramebuffer* frameBuffer)
    : frameBuffer_(frameBuffer), converter_(NRawVideoConverter::create()) {}

QDPVideoLayer::~QDPVideoLayer() = default;

void QDPVideoLayer::pushSample(int32_t* status, NMediaSample* sample, NIntRect sourceRect) {
    const int32_t answer = writeSample(sample, sourceRect).failed() ? -1 : 0;
    if (status) *status = answer;
}

void* QDPVideoLayer::cast(const char* token) {
    N_CAST_AS(QDPVideoLayer)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MQDPVideoLayer)
    return nullptr;
}

NRef<RFBFramebuffer> QDPVideoLayer::frameBuffer() {
    NLockGuard guard(lock_);
    return frameBuffer_;
}

void QDPVideoLayer::setFrame(NIntRect frame) {
    NLockGuard guard(lock_);
    frame_ = frame;
}

NIntRect QDPVideoLayer::frame() {
    NLockGuard guard(lock_);
    return frame_;
}

void QDPVideoLayer::setDisplay(int64_t displayId, int64_t displayIndex) {
    NLockGuard guard(lock_);
    displayId_ = displayId;
    displayIndex_ = displayIndex;
}

int64_t QDPVideoLayer::displayId() {
    NLockGuard guard(lock_);
    return displayId_;
}

NIntRect QDPVideoLayer::contentRect() {
    NLockGuard guard(lock_);
    return content_;
}

uint64_t QDPVideoLayer::picturesDrawn() {
    NLockGuard guard(lock_);
    return drawn_;
}

NResult QDPVideoLayer::writeSample(NMediaSample* sample, NIntRect rect) {
    NMediaType* type = sample ? sample->type() : nullptr;
    NMediaSampleBuffer* buffer = sample ? sample->buffer() : nullptr;
    if (!type || !buffer || !frameBuffer_) return NResultFail;
    int64_t width = rect.size.width, height = rect.size.height;
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return NResultFail;
    NLockGuard guard(lock_);
    NLockGuard pixels(frameBuffer_->lock());
    if (frameBuffer_->internalFormat() != NBitmapFormatBGRA32)
        frameBuffer_->setInternalFormat(NBitmapFormatBGRA32);
    NIntSize size{width, height};
    if (frameBuffer_->size().width != width || frameBuffer_->size().height != height) {
        NResult sized = frameBuffer_->setPhysicalSize(size);
        if (sized.failed()) return sized;
    }
    const uint8_t* base = buffer->bytes();
    uint64_t length = buffer->length();
    int32_t w = int32_t(width), h = int32_t(height);
    NResult drawn = NResultFail;
    switch (type->format()) {
        case kNMediaFormatYV12:
            drawn = drawPlanar(base, length, type, w, h);
            break;
        case kNMediaFormat2VUY:
            drawn = drawPacked(base, length, type, w, h);
            break;
        case kNMediaFormatNV12:
        case kNV12Alternate:
            drawn = drawNV12(base, length, type, w, h);
            break;
        default:
            break;
    }
    if (drawn.failed()) return drawn;
    content_ = NIntRect{{0, 0}, size};
    ++drawn_;
    frameBuffer_->addDirtyRect(content_);
    frameBuffer_->setUpdatePending(true);
    return NResultOK;
}

NResult QDPVideoLayer::drawPlanar(const uint8_t* base, uint64_t length, NMediaType* type, int32_t width,
                                  int32_t height) {
    int64_t yOffset = type->integerForKey(kNMediaTypeYOffset),
            yPitch = type->integerForKey(kNMediaTypeYPitch);
    int64_t uOffset = type->integerForKey(kNMediaTypeUOffset),
            uPitch = type->integerForKey(kNMediaTypeUPitch);
    int64_t vOffset = type->integerForKey(kNMediaTypeVOffset),
            vPitch = type->integerForKey(kNMediaTypeVPitch);
    if (yPitch == 0) yPitch = width;
    if (uPitch == 0) uPitch = (width + 1) / 2;
    if (vPitch != 0 && vPitch != uPitch) return NResultFail;
    if (!type->hasKey(kNMediaTypeUOffset)) uOffset = yOffset + yPitch * height;
    if (!type->hasKey(kNMediaTypeVOffset)) vOffset = uOffset + uPitch * ((height + 1) / 2);
    int64_t chromaRows = (height + 1) / 2, chromaWidth = (width + 1) / 2;
    if (!planesFit(length, yOffset, yPitch, height, width) ||
        !planesFit(length, uOffset, uPitch, chromaRows, chromaWidth) ||
        !planesFit(length, vOffset, uPitch, chromaRows, chromaWidth) || yPitch > INT32_MAX ||
        uPitch > INT32_MAX)
        return NResultFail;
    return drawPlanes(base, width, height, yOffset, int32_t(yPitch), uOffset, vOffset, int32_t(uPitch));
}

NResult QDPVideoLayer::drawPacked(const uint8_t* base, uint64_t length, NMediaType* type, int32_t width,
                                  int32_t height) {
    int64_t pitch = type->integerForKey(kNMediaTypePitch);
    int64_t rowBytes = int64_t((width + 1) / 2) * 4;
    if (pitch == 0) pitch = rowBytes;
    if (!planesFit(length, 0, pitch, height, rowBytes) || pitch > INT32_MAX) return NResultFail;
    int32_t chromaPitch = (width + 1) / 2;
    int64_t ySize = int64_t(width) * height, cSize = int64_t(chromaPitch) * ((height + 1) / 2);
    scratch_.resize(size_t(ySize + 2 * cSize));
    converter_->convert2VUYToPlanar(reinterpret_cast<const uint32_t*>(base), int32_t(pitch), width, height, 0,
                                    width, int32_t(ySize), int32_t(ySize + cSize), chromaPitch,
                                    scratch_.data());
    return drawPlanes(scratch_.data(), width, height, 0, width, ySize, ySize + cSize, chromaPitch);
}

NResult QDPVideoLayer::drawNV12(const uint8_t* base, uint64_t length, NMediaType* type, int32_t width,
                                int32_t height) {
    int64_t yOffset = type->integerForKey(kNMediaTypeYOffset),
            yPitch = type->integerForKey(kNMediaTypeYPitch);
    int64_t uvPitch = type->integerForKey(kNMediaTypeUVPitch);
    if (yPitch == 0) yPitch = width;
    if (uvPitch == 0) uvPitch = yPitch;
    int64_t surface = type->integerForKey(kNMediaTypeSurfaceHeight);
    int64_t uvOffset = type->hasKey(kNMediaTypeUVOffset)
                           ? type->integerForKey(kNMediaTypeUVOffset)
                           : yOffset + yPitch * (surface > height ? surface : height);
    int64_t chromaRows = (height + 1) / 2, chromaWidth = (width + 1) / 2;
    if (!planesFit(length, yOffset, yPitch, height, width) ||
        !planesFit(length, uvOffset, uvPitch, chromaRows, chromaWidth * 2) || yPitch > INT32_MAX ||
        uvPitch > INT32_MAX)
        return NResultFail;
    int64_t cSize = chromaWidth * chromaRows;
    scratch_.resize(size_t(2 * cSize));
    converter_->splitInterleavedChroma(base + uvOffset, int32_t(uvPitch), width, height, scratch_.data(),
                                       scratch_.data() + cSize, int32_t(chromaWidth));
    // The luma stays where it is; the chroma planes are the scratch's: both are passed as offsets
    // from the luma's base, so the scratch is converted in two steps through a joined copy.
    std::vector<uint8_t> joined(size_t(yPitch * height + 2 * cSize));
    std::memcpy(joined.data(), base + yOffset, size_t(yPitch * height));
    std::memcpy(joined.data() + yPitch * height, scratch_.data(), size_t(2 * cSize));
    return drawPlanes(joined.data(), width, height, 0, int32_t(yPitch), yPitch * height,
                      yPitch * height + cSize, int32_t(chromaWidth));
}

// The planes into the frame buffer's 32-bit pixels (B, G, R, A bytes), opaque, a row pair at a time
// through the video kernel: BT.601 limited range, as decoders deliver the pictures and as the views'
// video effects show them (NVideoKernels.h), so a headless session's frame buffer holds the colours a
// view would show.
NResult QDPVideoLayer::drawPlanes(const uint8_t* base, int32_t width, int32_t height, int64_t yOffset,
                                  int32_t yPitch, int64_t uOffset, int64_t vOffset, int32_t chromaPitch) {
    uint8_t* pixels = frameBuffer_->pixelData();
    int64_t rowBytes = frameBuffer_->bytesPerRow();
    if (!pixels || rowBytes < int64_t(width) * 4) return NResultFail;
    for (int32_t y = 0; y < height; y += 2) {
        const bool pair = y + 1 < height;
        const uint8_t* luma = base + yOffset + int64_t(y) * yPitch;
        nvideoRowPairBT601ToBGRA(
            luma, pair ? luma + yPitch : nullptr, base + uOffset + int64_t(y / 2) * chromaPitch,
            base + vOffset + int64_t(y / 2) * chromaPitch, width, 0xFF,
            reinterpret_cast<uint32_t*>(pixels + int64_t(y) * rowBytes),
            pair ? reinterpret_cast<uint32_t*>(pixels + int64_t(y + 1) * rowBytes) : nullptr);
    }
    return NResultOK;
}

void* QDPVideoOut::cast(const char* token) {
    N_CAST_AS(QDPVideoOut)
    return NVideoOut::cast(token);
}

void QDPVideoOut::setLayer(MQDPVideoLayer* layer) {
    NLockGuard guard(lock_);
    layer_ = NRef<MQDPVideoLayer>(layer);
}

NRef<MQDPVideoLayer> QDPVideoOut::layer() {
    NLockGuard guard(lock_);
    return layer_;
}

NResult QDPVideoOut::setSourceType(NMediaType* type) {
    if (!type) return NResultFail;
    int32_t format = type->format();
    bool decoded = format == kNMediaFormatYV12 || format == kNMediaFormat2VUY || format == kNV12Alternate ||
                   format == kNMediaFormatNV12;
    return decoded ? NResultOK : NResultFail;
}

NResult QDPVideoOut::writeSample(NMediaSample* sample, uint32_t options) {
    (void)options;  // every caller passes 0
    NRef<MQDPVideoLayer> shown = layer();
    if (!shown) return NResultOK;
    NMediaType* type = sample ? sample->type() : nullptr;
    if (!type) return NResultFail;
    NIntRect rect{{0, 0}, {type->integerForKey(kNMediaTypeWidth), type->integerForKey(kNMediaTypeHeight)}};
    int32_t status = 0;
    shown->pushSample(&status, sample, rect);
    return status == 0 ? NResultOK : NResultFail;
}
