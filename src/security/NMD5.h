// MD5 (RFC 1321). The program hashes with the one-shot operations; the context and the object form
// serve incremental use. MD5 is kept for the protocols and files that call for it, not for new
// security uses.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

class NMutableString;
class NString;
struct evp_md_ctx_st;

// The three steps of an MD5 digest. Not copyable; one user at a time.
class NMD5Context {
public:
    NMD5Context();
    ~NMD5Context();
    NMD5Context(const NMD5Context&) = delete;
    NMD5Context& operator=(const NMD5Context&) = delete;

    // Starts a new message.
    void init();
    void update(const void* bytes, uint64_t length);
    // Writes the 16-byte digest, then clears the state: the context starts a new message as after init.
    void final(uint8_t* output);

private:
    evp_md_ctx_st* context_;
};

class NMD5 : public NObject {
    N_OBJECT(NMD5)
public:
    NMD5() = default;
    void* cast(const char* token) override;

    void update(const void* bytes, uint64_t length) { context_.update(bytes, length); }
    // The 16-byte digest of everything fed since creation or the last finish.
    void finish(uint8_t* output) { context_.final(output); }

    // The digest of length bytes into the caller's 16-byte output.
    static void digest(const void* bytes, uint64_t length, uint8_t* output);
    // The digest of the string's UTF-8 bytes (up to a first zero byte) as 32 hexadecimal digits, two
    // per byte in byte order, upper or lower case; null for a null string or one that has no UTF-8 form.
    static NRef<NMutableString> hexStringWithString(NString* string, bool upperCase);

protected:
    ~NMD5() override = default;

private:
    NMD5Context context_;
};
