// The platform bitmap over QImage: storage by format, the lock count, pixels reachable only while
// locked, resizing, copies, and the canvas writing through its locked rows.
#include <gtest/gtest.h>

#include "BitmapFixtures.h"
#include "media/imaging/NBitmapCanvas.h"
#include "media/imaging/NColor.h"
#include "media/imaging/qt/NBitmapQt.h"

using namespace mediatest;

namespace {

NRef<NBitmapQt> qtBitmap(int32_t format, int64_t width, int64_t height) {
    NRef<NBitmap> bitmap = NBitmap::bitmapWithFormat(format);
    NRef<NBitmapQt> qt(ncast<NBitmapQt>(bitmap.get()));
    if (qt) qt->setSize(NIntSize{width, height});
    return qt;
}

TEST(QtBitmaps, StorageByFormat) {
    struct Case {
        int32_t format;
        int64_t bytesPerPixel;
        QImage::Format image;
    };
    const Case cases[] = {
        {NBitmapFormatRGBA32, 4, QImage::Format_ARGB32_Premultiplied},
        {NBitmapFormatBGRA32, 4, QImage::Format_ARGB32_Premultiplied},
        {NBitmapFormatRGB555, 4, QImage::Format_ARGB32_Premultiplied},
        {NBitmapFormatRGB565, 2, QImage::Format_RGB16},
    };
    for (const Case& c : cases) {
        NRef<NBitmapQt> bitmap = qtBitmap(c.format, 5, 3);
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap->bytesPerPixel(), c.bytesPerPixel) << c.format;
        EXPECT_EQ(bitmap->image().format(), c.image) << c.format;
        EXPECT_EQ(bitmap->size().width, 5);
        EXPECT_EQ(bitmap->size().height, 3);
    }
}

TEST(QtBitmaps, PixelsOnlyWhileLocked) {
    NRef<NBitmapQt> bitmap = qtBitmap(NBitmapFormatRGBA32, 4, 2);
    EXPECT_EQ(bitmap->pixelData(), nullptr);
    EXPECT_EQ(bitmap->bytesPerRow(), 0);
    EXPECT_EQ(bitmap->byteLength(), 0);
    bitmap->lockPixels();
    bitmap->lockPixels();
    EXPECT_EQ(bitmap->lockCount(), 2);
    ASSERT_NE(bitmap->pixelData(), nullptr);
    EXPECT_EQ(bitmap->bytesPerRow(), 16);
    EXPECT_EQ(bitmap->byteLength(), 32);
    EXPECT_EQ(bitmap->rowAddress(1), bitmap->pixelData() + 16);
    bitmap->unlockPixels();
    EXPECT_NE(bitmap->pixelData(), nullptr);  // still locked once
    bitmap->unlockPixels();
    EXPECT_EQ(bitmap->pixelData(), nullptr);
    bitmap->unlockPixels();  // one too many changes nothing
    EXPECT_EQ(bitmap->lockCount(), 0);

    NRef<NBitmapQt> empty = nnew<NBitmapQt>();
    empty->lockPixels();  // no image: no lock
    EXPECT_EQ(empty->lockCount(), 0);
    EXPECT_EQ(empty->pixelData(), nullptr);
}

TEST(QtBitmaps, TheCanvasWritesThroughTheLockedRows) {
    NRef<NBitmapQt> bitmap = qtBitmap(NBitmapFormatRGBA32, 3, 2);
    NRef<NBitmapCanvas> canvas = NBitmapCanvas::canvasWithBitmap(bitmap.get());
    bitmap->lockPixels();
    canvas->fillRectWithPixel(0x11223344u, NIntRect{{0, 0}, {3, 2}});
    canvas->fillRectWithPixel(0xFF0000FFu, NIntRect{{1, 1}, {5, 5}});
    EXPECT_EQ(pixelsOf(bitmap.get()), (std::vector<uint32_t>{0x11223344u, 0x11223344u, 0x11223344u,
                                                             0x11223344u, 0xFF0000FFu, 0xFF0000FFu}));
    bitmap->unlockPixels();
    // Unlocked, the canvas reaches no pixels and writes nothing.
    canvas->fillRectWithPixel(0, NIntRect{{0, 0}, {3, 2}});
    // Qt reads the first byte (our red) as blue: its word is A, R, G, B from the top.
    EXPECT_EQ(bitmap->image().pixel(0, 0), 0x11223344u);
    NRef<NColor> none;
    canvas->clearWithColor(none.get());
}

TEST(QtBitmaps, ResizeAndCopy) {
    NRef<NBitmapQt> bitmap = qtBitmap(NBitmapFormatRGB565, 2, 2);
    bitmap->lockPixels();
    setPixel(bitmap.get(), 1, 1, 0x1234);
    NRef<NObject> copied = bitmap->copy();
    NBitmapQt* copy = ncast<NBitmapQt>(copied.get());
    ASSERT_NE(copy, nullptr);
    copy->lockPixels();
    EXPECT_EQ(pixelAt(copy, 1, 1), 0x1234u);
    EXPECT_NE(copy->pixelData(), bitmap->pixelData());
    copy->unlockPixels();

    // Resized while locked: still locked, on the new rows.
    bitmap->setSize(NIntSize{7, 3});
    EXPECT_EQ(bitmap->lockCount(), 1);
    EXPECT_EQ(bitmap->byteLength(), bitmap->bytesPerRow() * 3);
    NBitmapCanvas::canvasWithBitmap(bitmap.get())->fillRect565(0x0F0F, NIntRect{{0, 0}, {7, 3}});
    EXPECT_EQ(pixelAt(bitmap.get(), 6, 2), 0x0F0Fu);

    const NIntSize bad[] = {{-1, 1}, {kNBitmapMaxDimension + 1, 1}, {INT64_MAX, INT64_MAX}};
    for (NIntSize size : bad) {
        bitmap->setSize(size);
        EXPECT_EQ(bitmap->pixelData(), nullptr);
        EXPECT_EQ(bitmap->size().width, 0);
        EXPECT_EQ(bitmap->lockCount(), 0);
    }
    bitmap->unlockPixels();
}

}  // namespace
