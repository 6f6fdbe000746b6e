// The canvas's drawing operations reach the bitmap's drawing interface with their arguments, and
// attributed text is laid out run by run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/containers/NAttributedString.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmapCanvas.h"
#include "media/imaging/NColor.h"
#include "media/imaging/NFont.h"

namespace {

std::string str(NString* s) {
    return s ? s->UTF8String() : "-";
}

// A bitmap that draws by writing down each call.
class RecordingBitmap : public NBitmapGeneric, public MBitmapDrawing {
    N_OBJECT(RecordingBitmap)

public:
    std::vector<std::string> calls;

    void* cast(const char* token) override {
        N_CAST_AS(RecordingBitmap)
        if (void* p = NBitmapGeneric::cast(token)) return p;
        N_CAST_AS(MBitmapDrawing)
        return nullptr;
    }
    void note(const std::string& call) { calls.push_back(call); }
    static std::string n(double v) { return std::to_string(int64_t(v)); }
    static std::string r(NIntRect v) {
        return n(double(v.origin.x)) + "," + n(double(v.origin.y)) + "," + n(double(v.size.width)) + "," +
               n(double(v.size.height));
    }
    static std::string c(NColor* color) { return color ? std::to_string(color->packedValue()) : "-"; }

    void setFillColor(NColor* color) override { note("setFillColor " + c(color)); }
    void setStrokeColor(NColor* color) override { note("setStrokeColor " + c(color)); }
    void setTextColor(NColor* color) override { note("setTextColor " + c(color)); }
    void setAntialiased(bool on) override { note("setAntialiased " + n(on)); }
    void setLineWidth(float width) override { note("setLineWidth " + n(width)); }
    void setLineDash(const float* lengths, int64_t count) override {
        note("setLineDash " + n(double(count)));
    }
    void setTransform(const float* m) override { note("setTransform " + n(m[12])); }
    void fillAndStrokeCircle(double x, double y, double radius) override {
        note("fillAndStrokeCircle " + n(radius));
    }
    void fillCircle(double x, double y, double radius) override { note("fillCircle " + n(x) + "," + n(y)); }
    void strokeCircle(double x, double y, double radius) override { note("strokeCircle " + n(radius)); }
    void drawLine(double x1, double y1, double x2, double y2) override {
        note("drawLine " + n(x2) + "," + n(y2));
    }
    void drawArc(double, double, double, double, double end, bool clockwise) override {
        note("drawArc " + n(end) + "," + n(clockwise));
    }
    void fillAndStrokeRect(NIntRect rect) override { note("fillAndStrokeRect " + r(rect)); }
    void fillRect(NIntRect rect) override { note("fillRect " + r(rect)); }
    void strokeRect(NIntRect rect) override { note("strokeRect " + r(rect)); }
    void fillRoundedRect(NIntRect rect, double radius) override { note("fillRoundedRect " + n(radius)); }
    void strokeRoundedRect(NIntRect rect, double radius) override { note("strokeRoundedRect " + n(radius)); }
    void moveTo(double x, double y) override { note("moveTo " + n(x)); }
    void lineTo(double x, double y) override { note("lineTo " + n(y)); }
    void addCircle(double, double, double radius) override { note("addCircle " + n(radius)); }
    void addRect(NIntRect rect) override { note("addRect " + r(rect)); }
    void addRoundedRect(NIntRect, double radius) override { note("addRoundedRect " + n(radius)); }
    void addArc(double, double, double, double start, double, bool) override { note("addArc " + n(start)); }
    void closePath() override { note("closePath"); }
    void fillPath() override { note("fillPath"); }
    void fillPathWithGradient(NPoint, NPoint end, NArray*, const float*) override {
        note("fillPathWithGradient " + n(end.x));
    }
    void strokePath() override { note("strokePath"); }
    void beginPath() override { note("beginPath"); }
    void drawTextInRect(NString* text, NFont*, int32_t alignment, int32_t mode, NRect, bool option) override {
        note("drawTextInRect " + str(text) + "," + n(alignment) + "," + n(mode) + "," + n(option));
    }
    void drawTextAtPoint(NString* text, NFont*, double x, double y) override {
        note("drawTextAtPoint " + str(text) + "," + n(x) + "," + n(y));
    }
    void flushDrawing() override { note("flushDrawing"); }
    NSize measureText(NString*, NFont*, int32_t mode, NSize maximum) override {
        note("measureText " + n(mode) + "," + n(maximum.width));
        return NSize{3, 4};
    }
    NRect textBounds(NString*, NFont*) override { return NRect{{1, 2}, {3, 4}}; }
    void characterWidths(NString* text, NFont*, std::vector<double>* widths) override {
        for (uint64_t i = 0; i < text->length(); ++i) widths->push_back(2.5);
    }
    void charABCWidths(char16_t, NFont*, float* a, float* b, float* c) override { *a = 1, *b = 2, *c = 3; }
};

// A font with fixed metrics, standing in for the platform's.
class FixedFont : public NFont {
    N_OBJECT(FixedFont)

public:
    FixedFont(float ascent, float descent) : ascent_(ascent), descent_(descent) {}
    NResult initWithFamily(NString* family, float size, int32_t style, bool) override {
        setFamilyName(family);
        setPointSize(size);
        setStyle(style);
        return NResultOK;
    }
    NRef<NString> defaultFamilyName() override { return NString::stringWithUTF8String("Fixed"); }
    NRef<NString> boldFamilyName() override { return defaultFamilyName(); }
    float ascent() override { return ascent_; }
    float descent() override { return descent_; }

private:
    float ascent_, descent_;
};

TEST(CanvasDrawing, OperationsReachTheBackend) {
    NRef<RecordingBitmap> bitmap = nnew<RecordingBitmap>();
    NRef<NBitmapCanvas> canvas = NBitmapCanvas::canvasWithBitmap(bitmap.get());
    ASSERT_NE(canvas->drawingBackend(), nullptr);
    NRef<NColor> red = NColor::colorWithRGBA(255, 0, 0, 255);
    float dash[] = {1, 2};
    float matrix[16] = {};
    matrix[12] = 7;
    canvas->setFillColor(red.get());
    canvas->setStrokeColor(red.get());
    canvas->setTextColor(nullptr);
    canvas->setAntialiased(true);
    canvas->setLineWidth(3);
    canvas->setLineDash(dash, 2);
    canvas->setTransform(matrix);
    canvas->fillCircle(1, 2, 3);
    canvas->strokeCircle(1, 2, 3);
    canvas->fillAndStrokeCircle(1, 2, 3);
    canvas->drawLine(1, 2, 3, 4);
    canvas->drawArc(1, 2, 3, 4, 5, true);
    canvas->fillRect(NIntRect{{1, 2}, {3, 4}});
    canvas->strokeRect(NIntRect{{1, 2}, {3, 4}});
    canvas->fillAndStrokeRect(NIntRect{{1, 2}, {3, 4}});
    canvas->fillRoundedRect(NIntRect{{1, 2}, {3, 4}}, 5);
    canvas->strokeRoundedRect(NIntRect{{1, 2}, {3, 4}}, 6);
    canvas->moveTo(1, 2);
    canvas->lineTo(3, 4);
    canvas->addCircle(1, 2, 3);
    canvas->addRect(NIntRect{{1, 2}, {3, 4}});
    canvas->addRoundedRect(NIntRect{{1, 2}, {3, 4}}, 5);
    canvas->addArc(1, 2, 3, 4, 5, false);
    canvas->closePath();
    canvas->fillPath();
    canvas->fillPathWithGradient(NPoint{0, 0}, NPoint{9, 9}, nullptr, nullptr);
    canvas->strokePath();
    canvas->beginPath();
    canvas->drawText(NSTR("a"), nullptr, 1, 2, NRect{{0, 0}, {1, 1}});
    canvas->drawTextAtPoint(NSTR("b"), nullptr, 3, 4);
    NSize measured = canvas->measureTextUnbounded(NSTR("c"), nullptr);
    const std::vector<std::string> expected = {
        "setFillColor 4278190335",
        "setStrokeColor 4278190335",
        "setTextColor -",
        "setAntialiased 1",
        "setLineWidth 3",
        "setLineDash 2",
        "setTransform 7",
        "fillCircle 1,2",
        "strokeCircle 3",
        "fillAndStrokeCircle 3",
        "drawLine 3,4",
        "drawArc 5,1",
        "fillRect 1,2,3,4",
        "strokeRect 1,2,3,4",
        "fillAndStrokeRect 1,2,3,4",
        "fillRoundedRect 5",
        "strokeRoundedRect 6",
        "moveTo 1",
        "lineTo 4",
        "addCircle 3",
        "addRect 1,2,3,4",
        "addRoundedRect 5",
        "addArc 4",
        "closePath",
        "fillPath",
        "fillPathWithGradient 9",
        "strokePath",
        "beginPath",
        "drawTextInRect a,1,2,0",
        "drawTextAtPoint b,3,4",
        "measureText 0,1000000",
    };
    EXPECT_EQ(bitmap->calls, expected);
    EXPECT_EQ(measured.width, 3);
    EXPECT_EQ(canvas->textBounds(NSTR("c"), nullptr).origin.y, 2);
    float a = 0, b = 0, c = 0;
    canvas->charABCWidths(u'x', nullptr, &a, &b, &c);
    EXPECT_EQ(c, 3);
}

TEST(CanvasDrawing, AttributedStringRunByRun) {
    NRef<RecordingBitmap> bitmap = nnew<RecordingBitmap>();
    NRef<NBitmapCanvas> canvas = NBitmapCanvas::canvasWithBitmap(bitmap.get());
    NRef<FixedFont> font = nnew<FixedFont>(9.5f, 2.0f);
    ASSERT_TRUE(font->initWithFamily(NSTR("Fixed"), 12, 0, false).isOK());
    NRef<NColor> white = NColor::whiteColor(), black = NColor::blackColor();

    NRef<NMutableAttributedString> text = NMutableAttributedString::initWithString(NSTR("abcdefg"), nullptr);
    NRef<NMutableDictionary> first = nnew<NMutableDictionary>();
    first->setObjectForKey(font.get(), NSTR("NSFont"));
    first->setObjectForKey(black.get(), NSTR("CTForegroundColor"));
    first->setObjectForKey(white.get(), NSTR("CTBackgroundColor"));
    text->setAttributes(first.get(), NRange{0, 2});
    NRef<NMutableDictionary> unfonted = nnew<NMutableDictionary>();
    unfonted->setObjectForKey(black.get(), NSTR("CTForegroundColor"));
    text->setAttributes(unfonted.get(), NRange{2, 2});
    NRef<NMutableDictionary> last = nnew<NMutableDictionary>();
    last->setObjectForKey(font.get(), NSTR("NSFont"));
    last->setObjectForKey(black.get(), NSTR("CTForegroundColor"));
    text->setAttributes(last.get(), NRange{4, 3});

    canvas->drawAttributedString(text.get(), 10, 20);
    // Run widths 2 × 2.5 and 3 × 2.5; height ascent + 2 × descent = 13.5, rounded up to 14; the
    // background's top at 20 − ⌈9.5⌉.
    const std::vector<std::string> expected = {
        "setFillColor 4294967295",  "fillRect 10,10,5,14",     "setTextColor 4278190080",
        "drawTextAtPoint ab,10,20", "setTextColor 4278190080", "drawTextAtPoint efg,15,20",
    };
    EXPECT_EQ(bitmap->calls, expected);
}

}  // namespace
