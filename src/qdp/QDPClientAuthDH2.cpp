#include "qdp/QDPClientAuthDH2.h"

#include <algorithm>

#include "foundation/core/NLog.h"
#include "foundation/core/NRandom.h"
#include "security/NAESCryptor.h"
#include "security/NDiffieHellman.h"
#include "security/NMD5.h"

namespace {

const char* const kQDPClientAuthDH2Tag = "QDPClientAuthDH";
constexpr int32_t kKeyBits = 128;

void clearBytes(QDPBytes& bytes) {
    volatile uint8_t* p = bytes.data();
    for (size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
}

void appendData(QDPBytes& out, NData* data) {
    uint64_t length = data ? data->length() : 0;
    qdpAppendVarint(out, int64_t(length));
    if (length > 0) out.insert(out.end(), data->bytes(), data->bytes() + length);
}

}  // namespace

QDPClientAuthDH2::~QDPClientAuthDH2() = default;

void* QDPClientAuthDH2::cast(const char* token) {
    N_CAST_AS(QDPClientAuthDH2)
    return NObject::cast(token);
}

NRef<NData> QDPClientAuthDH2::derivedKey() {
    return derivedKey_;
}

NResult QDPClientAuthDH2::computeResponse(const QDPControlMessageDHParameters& parameters, NData* name,
                                          NData* secret, NMutableData* output) {
    uint64_t keyLength = parameters.prime.size();
    if (keyLength == 0 || keyLength > kMaxKeyLength) {
        nlog(kQDPClientAuthDH2Tag, this, kNLogLevelDebug, "refusing key length %d", int32_t(keyLength));
        return NResultInvalidArguments;
    }
    QDPBytes exponent;
    NResult r = NDiffieHellman::randomExponent(parameters.prime, &exponent);
    if (r == NResultOK) r = computeResponseWithExponent(parameters, name, secret, exponent, output);
    clearBytes(exponent);
    return r;
}

NResult QDPClientAuthDH2::computeResponseWithExponent(const QDPControlMessageDHParameters& parameters,
                                                      NData* name, NData* secret, const QDPBytes& exponent,
                                                      NMutableData* output) {
    const uint64_t keyLength = parameters.prime.size();
    if (keyLength == 0 || keyLength > kMaxKeyLength || parameters.publicValue.size() != keyLength ||
        NDiffieHellman::checkParameters(parameters.generator, parameters.prime, parameters.publicValue) !=
            NResultOK) {
        nlog(kQDPClientAuthDH2Tag, this, kNLogLevelDebug, "refusing DH parameters (g %d, length %d)",
             int32_t(parameters.generator), int32_t(keyLength));
        return NResultInvalidArguments;
    }
    QDPBytes publicB;
    QDPBytes agreed;
    if (NDiffieHellman::modExp(parameters.generator, exponent, parameters.prime, &publicB) != NResultOK) {
        nlog(kQDPClientAuthDH2Tag, this, kNLogLevelDebug, "modexp(B) error %d.", NResultFail.code());
        return NResultFail;
    }
    if (NDiffieHellman::modExp(parameters.publicValue, exponent, parameters.prime, &agreed) != NResultOK) {
        nlog(kQDPClientAuthDH2Tag, this, kNLogLevelDebug, "modexp(k) error %d.", NResultFail.code());
        return NResultFail;
    }
    // B right-aligned; K left-aligned (the peer hashes it that way).
    QDPBytes paddedB(keyLength, 0);
    std::copy(publicB.begin(), publicB.end(), paddedB.end() - int64_t(publicB.size()));
    QDPBytes paddedK(keyLength, 0);
    std::copy(agreed.begin(), agreed.end(), paddedK.begin());
    uint8_t key[kDerivedKeyLength];
    NMD5::digest(paddedK.data(), paddedK.size(), key);
    clearBytes(agreed);
    clearBytes(paddedK);
    NRef<NAESCryptorECB> cipher = NAESCryptorECB::cryptorWithKey(key, kKeyBits);
    if (!cipher) return NResultFail;
    QDPBytes block;
    if (buildCredentialBlock(name, secret, &block) != NResultOK) return NResultFail;
    cipher_ = cipher;
    derivedKey_ = NData::dataWithBytes(key, sizeof(key));
    output->setLength(block.size() + keyLength);
    cipher_->encryptBytes(block.data(), int64_t(block.size()), output->mutableBytes());
    std::copy(paddedB.begin(), paddedB.end(), output->mutableBytes() + block.size());
    clearBytes(block);
    return NResultOK;
}

NResult QDPClientAuthDH2::buildCredentialBlock(NData* name, NData* secret, QDPBytes* block) {
    appendData(*block, name);
    appendData(*block, secret);
    uint64_t used = block->size();
    uint64_t total = (used + kBlockUnit - 1) / kBlockUnit * kBlockUnit;
    block->resize(total);
    return total > used ? nrandomBytes(block->data() + used, total - used) : NResultOK;
}
