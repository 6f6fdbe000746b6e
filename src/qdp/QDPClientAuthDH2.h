// The Diffie-Hellman login of the QDP handshake: turns the server's group parameters and the user's
// credentials into the login data of DHResponse, and keeps the 16-byte key derived from the agreed
// secret (which later encrypts the connection when the connection brought no key of its own).
//
// Login data: the credential block ([varint name length][name][varint secret length][secret], random
// bytes up to a multiple of 128) encrypted with AES-128-ECB, then the client's public value B as
// exactly L big-endian bytes. The key is MD5 of the agreed value K written big-endian at the start of
// an L-byte zero buffer. ECB and an MD5 key are what the server expects; they are weak and kept only
// for it (docs/qdp.md).
//
// Each computation draws a fresh private exponent from the system's random source and refuses
// parameters that would give a trivial or out-of-range agreement.
//
// One object per DHParameters message; used under the handshake client's lock, not shared.
#pragma once

#include <cstdint>

#include "foundation/containers/NData.h"
#include "foundation/core/NObject.h"
#include "qdp/QDPControlMessages.h"
#include "security/NAESCryptor.h"

class QDPClientAuthDH2 : public NObject {
    N_OBJECT(QDPClientAuthDH2)
public:
    static constexpr uint64_t kMaxKeyLength = 128;  // bytes of the prime: a 1024-bit group at most
    static constexpr uint64_t kBlockUnit = 128;     // the credential block is a multiple of this
    static constexpr uint64_t kDerivedKeyLength = 16;

    QDPClientAuthDH2() = default;
    void* cast(const char* token) override;

    // Fills `output` with the login data and replaces the derived key: 0; NResultInvalidArguments
    // for parameters outside 1 < g, 1 < Y < p - 1, 1 <= L <= 128 (p odd); NResultFail when the
    // arithmetic fails. `output` is left as it was on failure. Name and secret may be null.
    NResult computeResponse(const QDPControlMessageDHParameters& parameters, NData* name, NData* secret,
                            NMutableData* output);
    // The same with a given private exponent (L big-endian bytes): for known-answer tests.
    NResult computeResponseWithExponent(const QDPControlMessageDHParameters& parameters, NData* name,
                                        NData* secret, const QDPBytes& exponent, NMutableData* output);
    // The 16 bytes derived by the last computation, or null before one.
    NRef<NData> derivedKey();

protected:
    ~QDPClientAuthDH2() override;

private:
    NResult buildCredentialBlock(NData* name, NData* secret, QDPBytes* block);

    NRef<NAESCryptorECB> cipher_;
    NRef<NData> derivedKey_;
};
