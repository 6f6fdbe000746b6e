// Password strength: zxcvbn's entropy estimate of a password and the five labels the password dialogs
// show beside the field ("very weak" to "very strong"). No state: any thread.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

class NString;

// zxcvbn's entropy estimate in bits of the string's UTF-8 text, without a user dictionary (0 for null
// or empty text). It is the string's operation in the other parts of the system; the string class
// lives below this library, so it is offered here.
double npasswordEntropyBits(NString* string);

class NPasswordStrength {
public:
    NPasswordStrength() = delete;

    // The level thresholds, in bits; a value equal to a threshold belongs to the level above.
    static constexpr double kVeryWeakBelow = 28;
    static constexpr double kWeakBelow = 35;
    static constexpr double kNormalBelow = 59;
    static constexpr double kStrongBelow = 127;
    // The level of "very strong" (and of a value that is not a number).
    static constexpr int64_t kVeryStrongLevel = INT64_MAX;

    static double passwordEntropyBits(NString* string) { return npasswordEntropyBits(string); }
    // The first threshold (28, 35, 59, 127) above the bits, or kVeryStrongLevel.
    static int64_t levelForEntropy(double bits);
    // The level's label, translated ("[Common] Password strength").
    static NRef<NString> labelForEntropy(double bits);
};
