// Finite-field Diffie-Hellman arithmetic on OpenSSL's BIGNUM: checks of a peer's group parameters,
// private exponents from the system's random source, and modular exponentiation. Numbers travel as
// big-endian byte strings without a sign; a result is written without leading zero bytes (zero is
// the empty string). Pure functions: no state, no locks, any thread.
//
// Secret numbers (exponents, agreed values) are cleared when freed, and exponentiation with a secret
// exponent runs in OpenSSL's constant-time path.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/NResult.h"

class NDiffieHellman {
public:
    NDiffieHellman() = delete;
    using Bytes = std::vector<uint8_t>;

    // 0 when 1 < generator, 1 < publicValue < modulus - 1 and the modulus is odd and above 3;
    // NResultInvalidArguments otherwise (also for an empty modulus).
    static NResult checkParameters(uint32_t generator, const Bytes& modulus, const Bytes& publicValue);
    // A private exponent drawn uniformly from 2 ... modulus - 2 with bytes of the system's random
    // source (nrandomBytes), as modulus.size() bytes, left-padded with zeros. NResultInvalidArguments
    // for a modulus of 4 or less; NResultFail when the library fails.
    static NResult randomExponent(const Bytes& modulus, Bytes* exponent);
    // result = base ^ exponent mod modulus: 0, NResultInvalidArguments for a zero modulus, NResultFail
    // when the library fails. `exponent` is treated as secret.
    static NResult modExp(const Bytes& base, const Bytes& exponent, const Bytes& modulus, Bytes* result);
    // The same with a small base (the generator).
    static NResult modExp(uint32_t base, const Bytes& exponent, const Bytes& modulus, Bytes* result);
};
