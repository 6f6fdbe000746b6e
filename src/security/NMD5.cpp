#include "security/NMD5.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>

#include "foundation/core/NDebug.h"
#include "foundation/text/NCharacterClass.h"
#include "foundation/text/NString.h"
#include "security/NEVPDigest.h"

NMD5Context::NMD5Context() : context_(EVP_MD_CTX_new()) {
    // Without a context nothing can be hashed and every digest would be wrong: stop here.
    if (!context_) abort();
    init();
}

NMD5Context::~NMD5Context() {
    EVP_MD_CTX_free(context_);
}

void NMD5Context::init() {
    EVP_DigestInit_ex2(context_, nevpMD5(), nullptr);
}

void NMD5Context::update(const void* bytes, uint64_t length) {
    if (length > 0 && bytes) EVP_DigestUpdate(context_, bytes, static_cast<size_t>(length));
}

void NMD5Context::final(uint8_t* output) {
    unsigned int size = 0;
    EVP_DigestFinal_ex(context_, output, &size);
    // A finished context starts again by a new init, without a reset in between.
    init();
}

void* NMD5::cast(const char* token) {
    N_CAST_AS(NMD5)
    return NObject::cast(token);
}

void NMD5::digest(const void* bytes, uint64_t length, uint8_t* output) {
    static const uint8_t kEmpty = 0;
    unsigned int size = 0;
    if (EVP_Digest(bytes && length ? bytes : &kEmpty, bytes ? static_cast<size_t>(length) : 0, output, &size,
                   nevpMD5(), nullptr) != 1) {
        // Only a broken library gets here; a digest of zero bytes is never mistaken for a result.
        abort();
    }
}

NRef<NMutableString> NMD5::hexStringWithString(NString* string, bool upperCase) {
    if (!string) return nullptr;
    const char* text = string->UTF8String();
    if (!text) return nullptr;
    uint8_t hash[16];
    digest(text, strlen(text), hash);
    char16_t digits[32];
    for (int i = 0; i < 16; i++) nhexDigitsForByte(hash[i], digits + 2 * i, upperCase ? 1 : 0);
    NRef<NMutableString> result = NMutableString::string();
    result->appendCharacters(digits, 32);
    return result;
}
