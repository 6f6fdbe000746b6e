// Password strength: the levels and labels at their thresholds, and entropy figures that come from a
// dictionary-aware estimator.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "foundation/text/NString.h"
#include "security/NPasswordStrength.h"

namespace {

double bitsOf(const char* text) {
    NRef<NString> string = NString::stringWithUTF8String(text);
    return npasswordEntropyBits(string.get());
}

TEST(PasswordStrength, LevelsAndLabelsChangeAtTheThresholds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        double bits;
        int64_t level;
        const char* label;
    } cases[] = {
        {-1, 28, "very weak"},
        {0, 28, "very weak"},
        {27.99, 28, "very weak"},
        {28.0, 35, "weak"},
        {34.99, 35, "weak"},
        {35.0, 59, "normal"},
        {58.99, 59, "normal"},
        {59.0, 127, "strong"},
        {126.9, 127, "strong"},
        {127.0, INT64_MAX, "very strong"},
        {1000, INT64_MAX, "very strong"},
        {infinity, INT64_MAX, "very strong"},
        {nan, INT64_MAX, "very strong"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        EXPECT_EQ(NPasswordStrength::levelForEntropy(c.bits), c.level);
        NRef<NString> label = NPasswordStrength::labelForEntropy(c.bits);
        ASSERT_TRUE(label);
        EXPECT_STREQ(label->UTF8String(), c.label);  // no catalogue loaded: the source text
    }
}

TEST(PasswordStrength, AnEmptyPasswordHasNoEntropy) {
    EXPECT_EQ(bitsOf(""), 0.0);
    EXPECT_EQ(npasswordEntropyBits(nullptr), 0.0);
    EXPECT_STREQ(NPasswordStrength::labelForEntropy(bitsOf(""))->UTF8String(), "very weak");
}

TEST(PasswordStrength, DictionaryWordsRateBelowRandomTextOfTheSameLength) {
    double word = bitsOf("password1");
    double random = bitsOf("qx7#Lp2!v");
    EXPECT_LT(word, 28.0);
    EXPECT_GT(random, word + 10);
    EXPECT_GE(NPasswordStrength::levelForEntropy(bitsOf("T4#kq9!Zr@w2Lm$8Vx")), 59);
}

TEST(PasswordStrength, TextOutsideASCIICountsAsUTF8) {
    double accented = bitsOf("pässwörd-grün");
    EXPECT_GT(accented, 0.0);
    EXPECT_TRUE(std::isfinite(accented));
    EXPECT_EQ(NPasswordStrength::passwordEntropyBits(NString::stringWithUTF8String("pässwörd-grün").get()),
              accented);
}

}  // namespace
