// Fonts over Qt. They need Qt's font database, so this program runs on a QGuiApplication (offscreen
// platform); the default family comes from the system font database, which holds the DejaVu fonts
// the package list installs.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QRawFont>
#include <cmath>
#include <memory>

#include "foundation/NStartup.h"
#include "foundation/text/NString.h"
#include "media/imaging/NFont.h"
#include "media/imaging/qt/MediaQtStartup.h"
#include "media/imaging/qt/NFontQt.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferMediaQt);
}

namespace {

// One application for the whole program, made before the first test and gone after the last.
class GuiApplication : public testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "media_tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QGuiApplication>(argc, argv);
    }
    void TearDown() override { application_.reset(); }

private:
    std::unique_ptr<QGuiApplication> application_;
};

testing::Environment* const kGuiApplication = testing::AddGlobalTestEnvironment(new GuiApplication);

std::string fontText(NRef<NString> s) {
    return s ? s->UTF8String() : "(none)";
}

TEST(Fonts, SystemFontsComeFromTheFontDatabase) {
    NRef<NFont> regular = NFont::systemFontOfSize(12);
    ASSERT_TRUE(regular);
    EXPECT_NE(ncast<NFontQt>(regular.get()), nullptr);
    EXPECT_NE(fontText(regular->familyName()), "");
    EXPECT_EQ(regular->pointSize(), 12.0f);
    EXPECT_EQ(regular->style(), NFontStyleRegular);
    EXPECT_EQ(fontText(regular->familyName()), fontText(regular->defaultFamilyName()));

    NRef<NFont> bold = NFont::boldSystemFontOfSize(12);
    ASSERT_TRUE(bold);
    EXPECT_EQ(fontText(bold->familyName()), fontText(regular->familyName()));
    EXPECT_EQ(bold->style(), NFontStyleBold);
    EXPECT_TRUE(static_cast<NFontQt*>(bold.get())->qfont().bold());
}

TEST(Fonts, MetricsScaleWithTheSize) {
    NRef<NFont> font = NFont::fontWithFamilyAndSize(NSTR("DejaVu Sans"), 20);
    ASSERT_TRUE(font);
    EXPECT_GT(font->ascent(), font->descent());
    EXPECT_GT(font->descent(), 0);
    EXPECT_FLOAT_EQ(font->xHeight(), 0.7f * font->ascent());
    NRef<NFont> twice = NFont::fontWithFamilyAndSize(NSTR("DejaVu Sans"), 40);
    ASSERT_TRUE(twice);
    EXPECT_NEAR(twice->ascent(), 2 * font->ascent(), 0.01);
    EXPECT_EQ(static_cast<NFontQt*>(twice.get())->qfont().pixelSize(), 40);
}

// Metrics are remembered per font and exact size: each font answers its own, whichever fonts were
// measured before it (20 and 20.4 share a whole pixel size, the bold one the size of the regular).
TEST(Fonts, MetricsAreEachFontsOwnWhateverWasMeasuredBefore) {
    struct Case {
        float size;
        bool bold;
    };
    const Case cases[] = {{20, false}, {20.4f, false}, {20, true}, {13, false}, {20, false}, {20.4f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << (c.bold ? " bold" : " regular"));
        NRef<NFont> font = c.bold ? NFont::boldSystemFontOfSize(c.size) : NFont::systemFontOfSize(c.size);
        ASSERT_TRUE(font);
        QRawFont raw = QRawFont::fromFont(static_cast<NFontQt*>(font.get())->qfont());
        ASSERT_TRUE(raw.isValid());
        raw.setPixelSize(double(c.size));
        EXPECT_FLOAT_EQ(font->ascent(), float(raw.ascent()));
        EXPECT_FLOAT_EQ(font->descent(), float(raw.descent()));
        EXPECT_FLOAT_EQ(font->xHeight(), 0.7f * font->ascent());
    }
}

TEST(Fonts, FontWithFontAndSizeKeepsStyle) {
    NRef<NFont> bold = NFont::fontWithSizeAndStyle(NSTR("DejaVu Sans"), 10, true, true);
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->style(), NFontStyleBoldItalic);
    NRef<NFont> larger = NFont::fontWithFontAndSize(bold.get(), 18);
    ASSERT_TRUE(larger);
    EXPECT_EQ(larger->style(), NFontStyleBoldItalic);
    EXPECT_EQ(larger->pointSize(), 18.0f);
    EXPECT_EQ(fontText(larger->familyName()), "DejaVu Sans");
    EXPECT_FALSE(NFont::fontWithFontAndSize(nullptr, 18));
}

TEST(Fonts, EqualityIgnoresStyleAndHashFollowsIt) {
    NRef<NFont> regular = NFont::fontWithFamily(NSTR("DejaVu Sans"), 12, NFontStyleRegular, false);
    NRef<NFont> italic = NFont::fontWithFamily(NSTR("DejaVu Sans"), 12, NFontStyleItalic, false);
    NRef<NFont> larger = NFont::fontWithFamily(NSTR("DejaVu Sans"), 13, NFontStyleRegular, false);
    NRef<NFont> other = NFont::fontWithFamily(NSTR("DejaVu Serif"), 12, NFontStyleRegular, false);
    ASSERT_TRUE(regular && italic && larger && other);
    EXPECT_TRUE(regular->isEqual(italic.get()));
    EXPECT_EQ(regular->hash(), italic->hash());
    EXPECT_FALSE(regular->isEqual(larger.get()));
    EXPECT_FALSE(regular->isEqual(other.get()));
    EXPECT_FALSE(regular->isEqual(NSTR("DejaVu Sans")));
}

TEST(Fonts, FamiliesThatCannotBeHad) {
    struct Case {
        const char* name;
        NString* family;
        float size;
    };
    const Case cases[] = {
        {"empty family", NSTR(""), 12},
        {"no family", nullptr, 12},
        {"unknown family", NSTR("No Such Family Anywhere"), 12},
        {"zero size", NSTR("DejaVu Sans"), 0},
        {"negative size", NSTR("DejaVu Sans"), -3},
        {"not a number", NSTR("DejaVu Sans"), NAN},
    };
    for (const Case& c : cases) EXPECT_FALSE(NFont::fontWithFamilyAndSize(c.family, c.size)) << c.name;
    EXPECT_FALSE(NFont::fontWithDescriptor(nullptr, 12));
}

TEST(Fonts, SetFamilyNameReplacesIt) {
    NRef<NFont> font = NFont::fontWithFamilyAndSize(NSTR("DejaVu Sans"), 12);
    ASSERT_TRUE(font);
    font->setFamilyName(NSTR("Renamed"));
    EXPECT_EQ(fontText(font->familyName()), "Renamed");
    EXPECT_FALSE(font->platformDescriptor());
    EXPECT_EQ(font->initWithPlatformDescriptor(nullptr, 3).code(), NResultNotImplemented.code());
}

}  // namespace
