// 16-byte globally unique identifiers.
//
// The bytes are read as the classic GUID structure: a 32-bit little-endian field (bytes 0 to 3), two
// 16-bit little-endian fields (4 and 5, 6 and 7), then bytes 8 to 15 in order. The text form writes the
// three fields as numbers: "33221100-5544-7766-8899-AABBCCDDEEFF" for the bytes 00 11 22 ... FF.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NData;

class NGUID : public NObject {
    N_OBJECT(NGUID)
public:
    // Sixteen zero bytes.
    NGUID();
    // Zero, with the number big-endian in bytes 12 to 15 (1 reads 00000000-0000-0000-0000-000000000001).
    explicit NGUID(int32_t number);
    explicit NGUID(const uint8_t bytes[16]);

    // ---- creation: each hands back a retained GUID ----
    // 128 random bits (no version or variant bits are set).
    static NRef<NGUID> createRandom();
    static NRef<NGUID> guidWithInt(int32_t number);
    static NRef<NGUID> guidWithBytes(const uint8_t bytes[16]);
    // Null when the text does not read (see parseString).
    static NRef<NGUID> guidWithString(NString* text);

    // ---- object operations ----
    void* cast(const char* token) override;
    // True for another GUID with the same 16 bytes.
    bool isEqual(MObject* other) override;
    // The four 32-bit little-endian words XORed.
    uint64_t hash() override;
    // The braced text form: "{33221100-5544-7766-8899-AABBCCDDEEFF}".
    NRef<NString> description() override;
    NRef<NObject> copy() override;

    // The plain text form, upper-case: "33221100-5544-7766-8899-AABBCCDDEEFF".
    NRef<NString> UUIDString();
    // A copy of the 16 bytes.
    NRef<NData> data();
    const uint8_t* bytes() const { return bytes_; }

    // Overwrites the bytes with random ones.
    void fillRandom();
    // Reads the plain text form (white space around it is trimmed; each group digit pair may also be
    // a single digit, either case; text after the last group is ignored). 0 when read, NResultFail otherwise;
    // the bytes are written as the reading proceeds.
    NResult parseString(NString* text);

protected:
    ~NGUID() override = default;

private:
    uint8_t bytes_[16];
};
