#include "media/imaging/NThumbnailer.h"

#include <algorithm>

#include "foundation/containers/NData.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NBitmapCanvas.h"
#include "media/imaging/coders/NImageCoder.h"

namespace {

// The part of the rectangle inside the bitmap.
NIntRect insideBitmap(NIntRect rect, NIntSize size) {
    int64_t left = std::max<int64_t>(rect.origin.x, 0), top = std::max<int64_t>(rect.origin.y, 0);
    int64_t right = std::min(rect.origin.x + rect.size.width, size.width);
    int64_t bottom = std::min(rect.origin.y + rect.size.height, size.height);
    return NIntRect{{left, top}, {std::max<int64_t>(right - left, 0), std::max<int64_t>(bottom - top, 0)}};
}

bool isEmpty(NIntSize size) {
    return size.width <= 0 || size.height <= 0;
}

}  // namespace

NThumbnailer::NThumbnailer(NIntSize box, NImageEncoder* encoder) : encoder_(encoder), box_(box) {}

NThumbnailer::~NThumbnailer() = default;

NRef<NThumbnailer> NThumbnailer::thumbnailerWithSize(NIntSize box, NImageEncoder* encoder) {
    return nnew<NThumbnailer>(box, encoder);
}

void* NThumbnailer::cast(const char* token) {
    N_CAST_AS(NThumbnailer)
    return NObject::cast(token);
}

NIntSize NThumbnailer::fitSize(NIntSize size, NIntSize box) {
    if (isEmpty(size)) return NIntSize{0, 0};
    // A side never truncates to nothing, so a very long picture still makes a thumbnail.
    if (size.height * box.width < size.width * box.height)
        return NIntSize{box.width, std::max<int64_t>(size.height * box.width / size.width, 1)};
    return NIntSize{std::max<int64_t>(size.width * box.height / size.height, 1), box.height};
}

NRef<NData> NThumbnailer::thumbnailDataFromBitmap(NBitmap* bitmap, int32_t mode, uint32_t fillPixel) {
    if (!bitmap) return nullptr;
    return thumbnailDataFromBitmapRect(bitmap, NIntRect{{0, 0}, bitmap->size()}, mode, fillPixel);
}

NRef<NData> NThumbnailer::thumbnailDataFromBitmapRect(NBitmap* bitmap, NIntRect rect, int32_t mode,
                                                      uint32_t fillPixel) {
    if (!bitmap || !encoder_ || isEmpty(box_)) return nullptr;
    rect = insideBitmap(rect, bitmap->size());
    if (isEmpty(rect.size)) return nullptr;
    if (!work_ || work_->pixelFormat() != bitmap->pixelFormat())
        work_ = NBitmapGeneric::bitmapWithFormat(bitmap->pixelFormat());
    bitmap->lockPixels();
    work_->lockPixels();
    drawThumbnail(bitmap, rect, mode, fillPixel);
    NRef<NMutableData> data = NMutableData::data();
    NResult result = work_->pixelData() ? encoder_->encodeBitmap(work_.get(), data.get()) : NResultFail;
    work_->unlockPixels();
    bitmap->unlockPixels();
    if (!result.isOK()) return nullptr;
    return data;
}

void NThumbnailer::drawThumbnail(NBitmap* source, NIntRect rect, int32_t mode, uint32_t fillPixel) {
    NRef<NBitmapCanvas> canvas = NBitmapCanvas::canvasWithBitmap(work_.get());
    NIntSize box = box_;
    if (mode == NThumbnailerModeAspectFit) {
        NIntSize fitted = fitSize(rect.size, box);
        work_->setSize(fitted);
        canvas->drawBitmapFromRect(source, rect, NIntRect{{0, 0}, fitted});
        return;
    }
    work_->setSize(box);
    if (mode == NThumbnailerModeStretch) {
        canvas->drawBitmapFromRect(source, rect, NIntRect{{0, 0}, box});
        return;
    }
    if (mode == NThumbnailerModeAspectFill) {
        // The largest area of the box's aspect around the rectangle's centre.
        double aspect = double(box.width) / double(box.height);
        NIntRect crop = rect;
        if (double(rect.size.width) / double(rect.size.height) > aspect) {
            crop.size.width = std::max<int64_t>(int64_t(double(rect.size.height) * aspect), 1);
            crop.origin.x += (rect.size.width - crop.size.width) / 2;
        } else {
            crop.size.height = std::max<int64_t>(int64_t(double(rect.size.width) / aspect), 1);
            crop.origin.y += (rect.size.height - crop.size.height) / 2;
        }
        canvas->drawBitmapFromRect(source, crop, NIntRect{{0, 0}, box});
        return;
    }
    NIntSize fitted = fitSize(rect.size, box);
    int64_t ox = (box.width - fitted.width) / 2, oy = (box.height - fitted.height) / 2;
    if (box.width * rect.size.height < box.height * rect.size.width) {
        canvas->fillRectWithPixel(fillPixel, NIntRect{{0, 0}, {box.width, oy}});
        canvas->fillRectWithPixel(
            fillPixel, NIntRect{{0, oy + fitted.height}, {box.width, box.height - oy - fitted.height}});
    } else {
        canvas->fillRectWithPixel(fillPixel, NIntRect{{0, 0}, {ox, box.height}});
        canvas->fillRectWithPixel(
            fillPixel, NIntRect{{ox + fitted.width, 0}, {box.width - ox - fitted.width, box.height}});
    }
    canvas->drawBitmapFromRect(source, rect, NIntRect{{ox, oy}, fitted});
}
