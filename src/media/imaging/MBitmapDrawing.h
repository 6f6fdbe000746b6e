// The drawing interface of a bitmap that can draw vector graphics and text on itself (a platform
// bitmap). The canvas forwards its drawing operations to it; generic bitmaps have none. Colours are
// NColor values, coordinates doubles in the bitmap's pixels (top-left origin), angles radians.
// Implementations serialise their calls with the bitmap's own lock.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NObject.h"

class NArray;
class NColor;
class NFont;
class NString;

class MBitmapDrawing : public virtual MObject {
    N_INTERFACE(MBitmapDrawing)

public:
    virtual void setFillColor(NColor* color) = 0;
    virtual void setStrokeColor(NColor* color) = 0;
    virtual void setTextColor(NColor* color) = 0;
    virtual void setAntialiased(bool antialiased) = 0;
    virtual void setLineWidth(float width) = 0;
    // No lengths (count 0) draws solid lines.
    virtual void setLineDash(const float* lengths, int64_t count) = 0;
    // A column-major 4 × 4 matrix; elements 0, 1, 4, 5, 12 and 13 make the 2-D transform.
    virtual void setTransform(const float* matrix) = 0;
    virtual void fillAndStrokeCircle(double x, double y, double radius) = 0;
    virtual void fillCircle(double x, double y, double radius) = 0;
    virtual void strokeCircle(double x, double y, double radius) = 0;
    virtual void drawLine(double x1, double y1, double x2, double y2) = 0;
    virtual void drawArc(double x, double y, double radius, double start, double end, bool clockwise) = 0;
    virtual void fillAndStrokeRect(NIntRect rect) = 0;
    virtual void fillRect(NIntRect rect) = 0;
    virtual void strokeRect(NIntRect rect) = 0;
    virtual void fillRoundedRect(NIntRect rect, double radius) = 0;
    virtual void strokeRoundedRect(NIntRect rect, double radius) = 0;
    virtual void moveTo(double x, double y) = 0;
    virtual void lineTo(double x, double y) = 0;
    virtual void addCircle(double x, double y, double radius) = 0;
    virtual void addRect(NIntRect rect) = 0;
    virtual void addRoundedRect(NIntRect rect, double radius) = 0;
    virtual void addArc(double x, double y, double radius, double start, double end, bool clockwise) = 0;
    virtual void closePath() = 0;
    virtual void fillPath() = 0;
    // Colours: an array of NColor; locations: one fraction (0 to 1) per colour.
    virtual void fillPathWithGradient(NPoint start, NPoint end, NArray* colors, const float* locations) = 0;
    virtual void strokePath() = 0;
    virtual void beginPath() = 0;
    virtual void drawTextInRect(NString* text, NFont* font, int32_t alignment, int32_t lineBreakMode,
                                NRect rect, bool option) = 0;
    virtual void drawTextAtPoint(NString* text, NFont* font, double x, double baselineY) = 0;
    virtual void flushDrawing() = 0;
    virtual NSize measureText(NString* text, NFont* font, int32_t lineBreakMode, NSize maximum) = 0;
    virtual NRect textBounds(NString* text, NFont* font) = 0;
    // Appends one width per UTF-16 unit of the text.
    virtual void characterWidths(NString* text, NFont* font, std::vector<double>* widths) = 0;
    virtual void charABCWidths(char16_t character, NFont* font, float* a, float* b, float* c) = 0;

protected:
    ~MBitmapDrawing() override = default;
};
