// SHA-1, SHA-224 and SHA-256 digests (FIPS 180-4).
//
// A digester is made for one size, fed with `update` and read with `finish` or `finishInto`; it
// digests the next message only after `reset`. The byte count is 64 bits wide, so messages of any
// length digest correctly. No lock: one user at a time.
#pragma once

#include <cstdint>

#include "foundation/containers/NData.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

struct evp_md_ctx_st;
struct evp_md_st;

class NSHA : public NObject {
    N_OBJECT(NSHA)
public:
    // A digester for 160, 224 or 256 bits, reset. Any other size makes a digester that refuses
    // every update and finish.
    explicit NSHA(int32_t bits);
    void* cast(const char* token) override;

    static NRef<NSHA> sha1();
    static NRef<NSHA> sha224();
    static NRef<NSHA> sha256();

    // Starts a new message and sets the result data's length to the digest size.
    void reset();
    // 0, or NResultFail for a digester without a supported size or one finished and not reset since.
    NResult update(const void* bytes, uint64_t count);
    NResult updateWithData(NData* data);
    // Writes the digest into output, which must be exactly the digest size: 0, or NResultFail (unsupported
    // size, wrong output size, or finished already).
    NResult finishInto(void* output, uint64_t size);
    // The digest in the digester's own result data, handed back retained; null when finishInto
    // fails. A later reset and finish overwrite those bytes: consume or copy them first.
    NRef<NData> finish();

    int32_t bits() const { return bits_; }
    // The digest size in bytes (0 for an unsupported size).
    uint64_t digestLength() const { return 4 * static_cast<uint64_t>(words_); }
    // Bytes fed since the last reset.
    uint64_t byteCount() const { return total_; }

    // One-shot digests with a temporary digester; null for an unsupported size or a null data.
    static NRef<NData> digestOfBytes(int32_t bits, const void* bytes, uint64_t length);
    static NRef<NData> sha1OfData(NData* data);
    static NRef<NData> sha224OfData(NData* data);
    static NRef<NData> sha256OfData(NData* data);
    static NRef<NData> sha256OfBytes(const void* bytes, uint64_t length);

protected:
    ~NSHA() override;

private:
    int32_t bits_;
    int32_t words_ = 0;
    uint64_t total_ = 0;
    bool finished_ = false;
    const evp_md_st* digest_ = nullptr;
    evp_md_ctx_st* context_ = nullptr;
    NRef<NMutableData> result_;
};
