#include "security/NDiffieHellman.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>

#include "foundation/core/NRandom.h"
#include "net/openssl/NOpenSSLHandles.h"

namespace {

// The exponent is drawn with this many extra random bits, so the reduction modulo the range leaves
// a bias below 2^-64.
constexpr uint64_t kExtraRandomBytes = 8;

NBIGNUMPtr numberWithBytes(const NDiffieHellman::Bytes& bytes) {
    return NBIGNUMPtr(BN_bin2bn(bytes.data(), int(bytes.size()), nullptr));
}

bool writeNumber(const BIGNUM* number, NDiffieHellman::Bytes* out) {
    out->assign(size_t(BN_num_bytes(number)), 0);
    return out->empty() || BN_bn2bin(number, out->data()) == int(out->size());
}

NResult modExpNumbers(const BIGNUM* base, const NDiffieHellman::Bytes& exponent,
                      const NDiffieHellman::Bytes& modulus, NDiffieHellman::Bytes* result) {
    NBIGNUMPtr m = numberWithBytes(modulus);
    NBIGNUMSecretPtr e(BN_bin2bn(exponent.data(), int(exponent.size()), nullptr));
    NBIGNUMSecretPtr r(BN_secure_new());
    NBNCtxPtr context(BN_CTX_secure_new());
    if (!m || !e || !r || !context || !base) return NResultFail;
    if (BN_is_zero(m.get())) return NResultInvalidArguments;
    BN_set_flags(e.get(), BN_FLG_CONSTTIME);
    if (BN_mod_exp(r.get(), base, e.get(), m.get(), context.get()) != 1) return NResultFail;
    return writeNumber(r.get(), result) ? NResultOK : NResultFail;
}

}  // namespace

NResult NDiffieHellman::checkParameters(uint32_t generator, const Bytes& modulus, const Bytes& publicValue) {
    NBIGNUMPtr p = numberWithBytes(modulus);
    NBIGNUMPtr y = numberWithBytes(publicValue);
    NBIGNUMPtr pMinusOne(BN_new());
    if (!p || !y || !pMinusOne || !BN_copy(pMinusOne.get(), p.get()) || !BN_sub_word(pMinusOne.get(), 1))
        return NResultInvalidArguments;
    if (generator <= 1 || !BN_is_odd(p.get()) || BN_cmp(p.get(), BN_value_one()) <= 0)
        return NResultInvalidArguments;
    if (BN_num_bits(p.get()) < 3 || BN_is_word(p.get(), 3)) return NResultInvalidArguments;
    if (BN_is_zero(y.get()) || BN_is_one(y.get()) || BN_cmp(y.get(), pMinusOne.get()) >= 0)
        return NResultInvalidArguments;
    return NResultOK;
}

NResult NDiffieHellman::randomExponent(const Bytes& modulus, Bytes* exponent) {
    NBIGNUMPtr range = numberWithBytes(modulus);
    if (!range || BN_num_bits(range.get()) < 3 || BN_is_word(range.get(), 4) || !BN_sub_word(range.get(), 3))
        return range ? NResultInvalidArguments : NResultFail;
    // range = p - 3; x = 2 + (random mod range) lies in 2 ... p - 2.
    Bytes random(modulus.size() + kExtraRandomBytes);
    if (nrandomBytes(random.data(), random.size()) != NResultOK) return NResultFail;
    NBIGNUMSecretPtr x(BN_bin2bn(random.data(), int(random.size()), nullptr));
    OPENSSL_cleanse(random.data(), random.size());
    NBNCtxPtr context(BN_CTX_secure_new());
    if (!x || !context || BN_nnmod(x.get(), x.get(), range.get(), context.get()) != 1 ||
        !BN_add_word(x.get(), 2))
        return NResultFail;
    exponent->assign(modulus.size(), 0);
    return BN_bn2binpad(x.get(), exponent->data(), int(exponent->size())) == int(exponent->size())
               ? NResultOK
               : NResultFail;
}

NResult NDiffieHellman::modExp(const Bytes& base, const Bytes& exponent, const Bytes& modulus,
                               Bytes* result) {
    NBIGNUMPtr b = numberWithBytes(base);
    return modExpNumbers(b.get(), exponent, modulus, result);
}

NResult NDiffieHellman::modExp(uint32_t base, const Bytes& exponent, const Bytes& modulus, Bytes* result) {
    NBIGNUMPtr b(BN_new());
    if (!b || !BN_set_word(b.get(), base)) return NResultFail;
    return modExpNumbers(b.get(), exponent, modulus, result);
}
