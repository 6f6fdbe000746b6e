#include "security/NPasswordStrength.h"

#include <zxcvbn.h>

#include <string>

#include "foundation/text/NLocalize.h"
#include "foundation/text/NString.h"
#include "security/NKeychainSecrets.h"

namespace {

struct Level {
    double below;
    const char* label;
};
constexpr Level kLevels[] = {
    {NPasswordStrength::kVeryWeakBelow, "very weak"},
    {NPasswordStrength::kWeakBelow, "weak"},
    {NPasswordStrength::kNormalBelow, "normal"},
    {NPasswordStrength::kStrongBelow, "strong"},
};
constexpr char kVeryStrongLabel[] = "very strong";
constexpr char kLabelComment[] = "[Common] Password strength";

}  // namespace

double npasswordEntropyBits(NString* string) {
    std::string text;
    if (!string || !string->encodedBytes(NStringEncodingUTF8, &text)) return 0;
    // No user dictionary, no match details.
    double bits = ZxcvbnMatch(text.c_str(), nullptr, nullptr);
    nwipeString(&text);
    return bits;
}

int64_t NPasswordStrength::levelForEntropy(double bits) {
    for (const Level& level : kLevels)
        if (bits < level.below) return static_cast<int64_t>(level.below);
    return kVeryStrongLevel;
}

NRef<NString> NPasswordStrength::labelForEntropy(double bits) {
    for (const Level& level : kLevels)
        if (bits < level.below) return nlocalize(level.label, kLabelComment);
    return nlocalize(kVeryStrongLabel, kLabelComment);
}
