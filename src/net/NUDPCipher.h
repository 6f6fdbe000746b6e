// Packet protection of the reliable UDP transport: AES-128-GCM over a packet's frames, the header as
// associated data, a nonce of a direction word and the 64-bit packet number. Each connection and
// direction has its own key, derived with HKDF-SHA256 from the 16-byte key the caller gives and the
// two fresh salts of the handshake, so packet numbers (which restart with every connection) never meet
// a key twice. OpenSSL's EVP interface does the work.
#pragma once

#include <cstddef>
#include <cstdint>

struct evp_cipher_ctx_st;

namespace nudp {

// Derives the 16-byte key of one direction (0: sent by the connecting side, 1: sent by the accepting
// side). Answers false when OpenSSL fails.
bool deriveDirectionKey(const uint8_t key[16], const uint8_t clientSalt[16], const uint8_t serverSalt[16],
                        uint8_t direction, uint8_t out[16]);

class PacketCipher {
public:
    PacketCipher() = default;
    ~PacketCipher();
    PacketCipher(const PacketCipher&) = delete;
    PacketCipher& operator=(const PacketCipher&) = delete;

    // Sets the direction key and the direction word of the nonce; false when OpenSSL fails.
    bool setKey(const uint8_t key[16], uint32_t direction);

    // Encrypts `length` bytes in place and writes the 16-byte tag after them. False on failure.
    bool seal(uint64_t number, const uint8_t* header, size_t headerLength, uint8_t* bytes, size_t length,
              uint8_t* tag);
    // Decrypts in place after checking the tag; false when the tag does not match (nothing of the
    // bytes may be used then).
    bool open(uint64_t number, const uint8_t* header, size_t headerLength, uint8_t* bytes, size_t length,
              const uint8_t* tag);

private:
    void nonce(uint64_t number, uint8_t out[12]) const;

    evp_cipher_ctx_st* context_ = nullptr;
    uint8_t key_[16]{};
    uint32_t direction_ = 0;
};

}  // namespace nudp
