#include "media/imaging/qt/NImageDecoderQt.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cstring>

#include "foundation/NClassFactory.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NLog.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/coders/NImageJPEG.h"

namespace {

constexpr char kNImageDecoderQtTag[] = "NImageDecoderQt";
constexpr char kInitializerTag[] = "NImagingInitializerQt";

// The Qt format whose memory is the bitmap format's, or Format_Invalid.
QImage::Format imageFormatFor(int32_t format) {
    switch (format) {
        case NBitmapFormatRGBA32:
            return QImage::Format_RGBA8888;
        case NBitmapFormatBGRA32:
            return QImage::Format_ARGB32;  // a native word A, R, G, B: bytes B, G, R, A
        case NBitmapFormatRGB565:
            return QImage::Format_RGB16;
        default:
            return QImage::Format_Invalid;
    }
}

// Copies the image's rows into the bitmap, sized to it with the image's row length.
NResult copyIntoBitmap(const QImage& image, NBitmap* bitmap) {
    int64_t width = image.width(), height = image.height();
    bitmap->setSizeWithBytesPerRow(NIntSize{width, height}, image.bytesPerLine());
    bitmap->lockPixels();
    int64_t rowBytes = width * (image.depth() / 8);
    bool fits = bitmap->pixelData() && bitmap->size().width == width && bitmap->size().height == height &&
                bitmap->bytesPerPixel() * 8 == image.depth() && bitmap->bytesPerRow() >= rowBytes;
    if (fits)
        for (int64_t y = 0; y < height; ++y)
            std::memcpy(bitmap->rowAddress(y), image.constScanLine(int(y)), size_t(rowBytes));
    bitmap->unlockPixels();
    return fits ? NResultOK : NResultFail;
}

// Qt's JPEG reader cannot be watched as it reads, so the picture's size and the file's scans are
// weighed against the file before it starts (NImageJPEG.h).
bool jpegCostAllowed(NData* data, const QSize& size) {
    const int64_t pixels = int64_t(size.width()) * size.height();
    return nimageJPEGSizeFitsFile(data->length(), size.width(), size.height()) &&
           nimageJPEGScansFitFile(data->length(), pixels, nimageJPEGScanCount(data->bytes(), data->length()));
}

}  // namespace

// ---- NImagingInitializerQt ----

NImagingInitializerQt::NImagingInitializerQt() {
    QList<QByteArray> supported = QImageReader::supportedImageFormats();
    QByteArray formats = supported.join(' ');
    nlog(kInitializerTag, this, kNLogLevelDebug, "image formats [%s].", formats.constData());
    for (const char* expected : {"jpeg", "gif", "bmp", "tiff"}) {
        if (supported.contains(QByteArray(expected))) continue;
        hasExpectedReaders_ = false;
        nlog(kInitializerTag, this, kNLogLevelWarn, "no image reader for [%s].", expected);
    }
}

void* NImagingInitializerQt::cast(const char* token) {
    N_CAST_AS(NImagingInitializerQt)
    return NObject::cast(token);
}

void NImagingInitializerQt::ensure() {
    (void)NClassFactory::shared()->singletonAs<NImagingInitializerQt>(kClass);  // kept by the factory
}

// ---- NImageDecoderQt ----

NImageDecoderQt::NImageDecoderQt() = default;

void* NImageDecoderQt::cast(const char* token) {
    N_CAST_AS(NImageDecoderQt)
    return NImageDecoder::cast(token);
}

NResult NImageDecoderQt::decodeData(NData* data, NBitmap* bitmap) {
    if (!data || !bitmap) return NResultFail;
    // Asking Qt for its readers loads every image plug-in: done at the first decode, not when a
    // decoder is made (a viewer makes its decoders before its first frame and decodes later, if ever).
    NImagingInitializerQt::ensure();
    QImage::Format target = imageFormatFor(bitmap->pixelFormat());
    if (target == QImage::Format_Invalid || data->length() > uint64_t(INT32_MAX)) return NResultFail;
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data->bytes()), int(data->length()));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return NResultFail;
    QImageReader reader(&buffer);
    QSize claimed = reader.size();
    if (!nimageDecodeSizeAllowed(claimed.width(), claimed.height())) {
        nlog(kNImageDecoderQtTag, this, kNLogLevelDebug, "refused an image of [%dx%d].", claimed.width(),
             claimed.height());
        return NResultFail;
    }
    if (reader.format() == "jpeg" && !jpegCostAllowed(data, claimed)) {
        nlog(kNImageDecoderQtTag, this, kNLogLevelDebug, "refused a JPEG of [%dx%d] in [%llu] bytes.",
             claimed.width(), claimed.height(), (unsigned long long)data->length());
        return NResultFail;
    }
    QImage image;
    if (!reader.read(&image) || !nimageDecodeSizeAllowed(image.width(), image.height())) {
        QByteArray why = reader.errorString().toUtf8();
        nlog(kNImageDecoderQtTag, this, kNLogLevelDebug, "failed to read the image [%s].", why.constData());
        return NResultFail;
    }
    return copyIntoBitmap(image.convertToFormat(target), bitmap);
}
