#include "security/NSHA.h"

#include <openssl/evp.h>

#include <cstdlib>

#include "net/openssl/NOpenSSLHandles.h"
#include "security/NEVPDigest.h"

NSHA::NSHA(int32_t bits) : bits_(bits), digest_(nevpDigestForBits(bits)), result_(NMutableData::data()) {
    if (digest_) {
        words_ = bits / 32;
        context_ = EVP_MD_CTX_new();
        // Out of memory, as everywhere in the foundation, ends the process.
        if (!context_) abort();
    }
    reset();
}

NSHA::~NSHA() {
    EVP_MD_CTX_free(context_);
}

void* NSHA::cast(const char* token) {
    N_CAST_AS(NSHA)
    return NObject::cast(token);
}

NRef<NSHA> NSHA::sha1() {
    return nnew<NSHA>(160);
}
NRef<NSHA> NSHA::sha224() {
    return nnew<NSHA>(224);
}
NRef<NSHA> NSHA::sha256() {
    return nnew<NSHA>(256);
}

void NSHA::reset() {
    total_ = 0;
    finished_ = false;
    result_->setLength(digestLength());
    if (context_ && EVP_DigestInit_ex2(context_, digest_, nullptr) != 1) finished_ = true;
}

NResult NSHA::update(const void* bytes, uint64_t count) {
    if (!context_ || finished_) return NResultFail;
    if (count == 0) return NResultOK;
    if (!bytes || EVP_DigestUpdate(context_, bytes, static_cast<size_t>(count)) != 1) return NResultFail;
    total_ += count;
    return NResultOK;
}

NResult NSHA::updateWithData(NData* data) {
    if (!data) return update(nullptr, 0);
    return update(data->bytes(), data->length());
}

NResult NSHA::finishInto(void* output, uint64_t size) {
    if (!context_ || finished_ || size != digestLength() || !output) return NResultFail;
    finished_ = true;
    unsigned int written = 0;
    if (EVP_DigestFinal_ex(context_, static_cast<unsigned char*>(output), &written) != 1 ||
        written != digestLength()) {
        return NResultFail;
    }
    return NResultOK;
}

NRef<NData> NSHA::finish() {
    if (finishInto(result_->mutableBytes(), result_->length()) != NResultOK) return nullptr;
    return NRef<NData>(result_.get());
}

NRef<NData> NSHA::digestOfBytes(int32_t bits, const void* bytes, uint64_t length) {
    NRef<NSHA> digester = nnew<NSHA>(bits);
    if (digester->update(bytes, length) != NResultOK) return nullptr;
    return digester->finish();
}

NRef<NData> NSHA::sha1OfData(NData* data) {
    return data ? digestOfBytes(160, data->bytes(), data->length()) : nullptr;
}

NRef<NData> NSHA::sha224OfData(NData* data) {
    return data ? digestOfBytes(224, data->bytes(), data->length()) : nullptr;
}

NRef<NData> NSHA::sha256OfData(NData* data) {
    return data ? digestOfBytes(256, data->bytes(), data->length()) : nullptr;
}

NRef<NData> NSHA::sha256OfBytes(const void* bytes, uint64_t length) {
    return digestOfBytes(256, bytes, length);
}

namespace {

// The fetched digest of the name, kept for the life of the process; the old-style getter's digest
// when the fetch fails (it then fails, or succeeds, at each start just as before).
const EVP_MD* fetchedDigest(const char* name, const EVP_MD* fallback) {
    NEVPMDPtr fetched(EVP_MD_fetch(nullptr, name, nullptr));
    return fetched ? fetched.release() : fallback;
}

}  // namespace

const EVP_MD* nevpDigestForBits(int32_t bits) {
    // Each fetched on first use (thread-safe static initialisation) and held until the process ends.
    switch (bits) {
        case 160: {
            static const EVP_MD* sha1 = fetchedDigest("SHA1", EVP_sha1());
            return sha1;
        }
        case 224: {
            static const EVP_MD* sha224 = fetchedDigest("SHA2-224", EVP_sha224());
            return sha224;
        }
        case 256: {
            static const EVP_MD* sha256 = fetchedDigest("SHA2-256", EVP_sha256());
            return sha256;
        }
        default:
            return nullptr;
    }
}

const EVP_MD* nevpMD5() {
    static const EVP_MD* md5 = fetchedDigest("MD5", EVP_md5());
    return md5;
}
