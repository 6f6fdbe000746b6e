// The platform bitmap over a QImage: this system's "NBitmapPlatform", which `NBitmap::bitmapWithFormat`
// makes when the media library's Qt part is offered. RGB565 bitmaps are stored as 16-bit images, every
// other format as 32-bit premultiplied ARGB images (bytes B, G, R, A in memory; the canvas writes the
// bytes of the bitmap's own format into them unchanged).
//
// Pixel memory is reachable only while the pixels are locked: `lockPixels` counts, and the first lock
// records the image's rows until the last `unlockPixels`; unlocked, `pixelData` is null and
// `bytesPerRow` 0. Every operation takes the bitmap's own recursive lock, so it may be used from
// several threads. Resizing discards the pixels.
//
// It is also the canvas's drawing backend (`MBitmapDrawing`): shapes, paths, gradients and text drawn
// with QPainter on the image (NBitmapQtDrawing.cpp). Colours land in memory in the bitmap's own byte
// order: an RGBA32 bitmap's drawn red is its first byte. Drawing is meant for an unlocked bitmap; a
// drawing call made while it is locked exactly once lets the lock go around the painting. Text needs
// fonts made by NFontQt (so a QGuiApplication); with another font, or none, text draws nothing and
// measures 0 × 0.
#pragma once

#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QTransform>
#include <functional>
#include <mutex>
#include <vector>

#include "media/imaging/MBitmapDrawing.h"
#include "media/imaging/NBitmap.h"

class QPainter;
class NFontQt;

class NBitmapQt : public NBitmap, public MBitmapDrawing {
    N_OBJECT(NBitmapQt)

public:
    NBitmapQt() = default;

    // Answers NBitmapQt, "NBitmapPlatform", NBitmap, and MBitmapDrawing for the drawing interface.
    void* cast(const char* token) override;
    // A new bitmap of the same format and size with a copy of the pixels.
    NRef<NObject> copy() override;

    void setPixelFormat(int32_t format) override;
    void lockPixels() override;
    void unlockPixels() override;
    // A size beyond the limits, or an image that cannot be allocated, leaves no image (size 0 × 0).
    void setSize(NIntSize size) override;
    int64_t bytesPerPixel() override;
    int64_t bytesPerRow() override;
    uint8_t* rowAddress(int64_t y) override;
    uint8_t* pixelData() override;
    NIntSize size() override;
    // The bytes of the locked rows (0 while unlocked or without an image).
    int64_t byteLength() override;

    int32_t lockCount();
    // A copy of the image (for drawing it with Qt).
    QImage image();

    // ---- MBitmapDrawing (NBitmapQtDrawing.cpp) ----
    void setFillColor(NColor* color) override;
    void setStrokeColor(NColor* color) override;
    void setTextColor(NColor* color) override;
    void setAntialiased(bool antialiased) override;
    void setLineWidth(float width) override;
    void setLineDash(const float* lengths, int64_t count) override;
    void setTransform(const float* matrix) override;
    void fillAndStrokeCircle(double x, double y, double radius) override;
    void fillCircle(double x, double y, double radius) override;
    void strokeCircle(double x, double y, double radius) override;
    void drawLine(double x1, double y1, double x2, double y2) override;
    void drawArc(double x, double y, double radius, double start, double end, bool clockwise) override;
    void fillAndStrokeRect(NIntRect rect) override;
    void fillRect(NIntRect rect) override;
    void strokeRect(NIntRect rect) override;
    // The rectangle with corners of a `radius` wide ellipse, filled and outlined in the fill colour
    // drawn opaque; then every pixel of the bitmap that is not all zero gets the fill colour's alpha.
    void fillRoundedRect(NIntRect rect, double radius) override;
    void strokeRoundedRect(NIntRect rect, double radius) override;
    void moveTo(double x, double y) override;
    void lineTo(double x, double y) override;
    void addCircle(double x, double y, double radius) override;
    void addRect(NIntRect rect) override;
    void addRoundedRect(NIntRect rect, double radius) override;
    void addArc(double x, double y, double radius, double start, double end, bool clockwise) override;
    void closePath() override;
    void fillPath() override;
    void fillPathWithGradient(NPoint start, NPoint end, NArray* colors, const float* locations) override;
    void strokePath() override;
    void beginPath() override;
    void drawTextInRect(NString* text, NFont* font, int32_t alignment, int32_t lineBreakMode, NRect rect,
                        bool option) override;
    void drawTextAtPoint(NString* text, NFont* font, double x, double baselineY) override;
    void flushDrawing() override {}
    NSize measureText(NString* text, NFont* font, int32_t lineBreakMode, NSize maximum) override;
    NRect textBounds(NString* text, NFont* font) override;
    void characterWidths(NString* text, NFont* font, std::vector<double>* widths) override;
    void charABCWidths(char16_t character, NFont* font, float* a, float* b, float* c) override;

    bool antialiased();
    float lineWidth();

private:
    // Paints on the image under the bitmap's lock with the drawing state's hints and transform (a
    // bitmap locked exactly once is unlocked around it); nothing without an image.
    void paint(const std::function<void(QPainter&)>& body);
    // The colour as QPainter must see it so that its bytes land in the bitmap's byte order.
    QColor qcolorOf(uint32_t packed);
    QPen pen();
    // Text needs an image to measure on: a bitmap without one is sized 1 × 1 first.
    void ensureImageForText();
    // The arc's start and sweep in Qt's degrees (counter-clockwise) from the drawing convention.
    static void arcAngles(double start, double end, bool clockwise, double* qtStart, double* qtSweep);
    // Records the image's rows while locked (after the image was replaced too).
    void recordLock();

    std::recursive_mutex lock_;
    NIntSize size_{0, 0};
    QImage image_;
    int32_t lockCount_ = 0;
    uint8_t* lockedBits_ = nullptr;
    int64_t lockedStride_ = 0;

    // The drawing state: NColor packed values (red in the low byte), initially opaque black.
    static constexpr uint32_t kOpaqueBlack = 0xFF000000u;
    uint32_t fillColor_ = kOpaqueBlack;
    uint32_t strokeColor_ = kOpaqueBlack;
    uint32_t textColor_ = kOpaqueBlack;
    float lineWidth_ = 1.0f;
    std::vector<qreal> dash_;
    QTransform transform_;
    QPainterPath path_;
    QPointF currentPoint_;
    bool figureOpen_ = false;
    bool antialiased_ = false;
};
