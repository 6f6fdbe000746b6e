// AES (128-, 192- and 256-bit keys) on whole 16-byte blocks, in CBC and ECB modes.
//
// The cryptors never pad and never fail: each call processes the whole blocks of what it is given
// (length / 16 of them) and leaves a trailing partial block alone. Padding, framing and lengths are
// the caller's business. A CBC cryptor keeps one chain per direction; each call continues the chain
// where the previous call of that direction stopped, and `setIV` restarts both.
//
// `NAESCryptorCBC` and `NAESCryptorECB` are the interfaces; the classes behind them are
// `NAESCryptorCBC_Generic` and `NAESCryptorECB_Generic`. No locks: one user at a time.
#pragma once

#include <cstdint>

#include "foundation/containers/NData.h"
#include "foundation/core/NObject.h"

struct evp_cipher_ctx_st;

// Fetches the AES ciphers of both modes and all key sizes now, on the calling thread: OpenSSL makes
// its table of ciphers at the first fetch (a millisecond or two), which the first cryptor would
// otherwise pay. Any thread; a cryptor made meanwhile on another waits for the fetch in progress.
void naesPrepareCiphers();

class NAESCryptorCBC : public NObject {
public:
    static constexpr char kClass[] = "NAESCryptorCBC";

    // key: keyBits / 8 bytes (keyBits 128, 192 or 256); iv: 16 bytes, or null for zero bytes. A new
    // cryptor whose two chains start at the IV; null for any other key size or when memory runs out.
    static NRef<NAESCryptorCBC> cryptorWithKey(const void* key, int32_t keyBits, const void* iv);

    void* cast(const char* token) override;

    // A new data of the input's length, zero-filled, with the whole blocks of the input processed
    // into it (a trailing partial block comes back as zero bytes). Null for a null input.
    virtual NRef<NMutableData> encryptData(NData* data) = 0;
    // Processes length / 16 blocks (nothing for a length below 16) from input into output. A null
    // output, or output equal to input, works in place (input must then be writable). Output bytes
    // past the last whole block are not written; with a separate output the input is not changed.
    virtual void encryptBytes(const void* input, int64_t length, void* output) = 0;
    virtual NRef<NMutableData> decryptData(NData* data) = 0;
    virtual void decryptBytes(const void* input, int64_t length, void* output) = 0;
    // Restarts both chains at the 16 bytes given, or at zero bytes for null.
    virtual void setIV(const void* iv) = 0;

protected:
    NAESCryptorCBC() = default;
    ~NAESCryptorCBC() override = default;
};

class NAESCryptorECB : public NObject {
public:
    static constexpr char kClass[] = "NAESCryptorECB";

    // As the CBC creator, without an IV: every block on its own.
    static NRef<NAESCryptorECB> cryptorWithKey(const void* key, int32_t keyBits);

    void* cast(const char* token) override;

    virtual NRef<NMutableData> encryptData(NData* data) = 0;
    virtual void encryptBytes(const void* input, int64_t length, void* output) = 0;
    virtual NRef<NMutableData> decryptData(NData* data) = 0;
    virtual void decryptBytes(const void* input, int64_t length, void* output) = 0;

protected:
    NAESCryptorECB() = default;
    ~NAESCryptorECB() override = default;
};

// The cryptors over OpenSSL's AES (hardware instructions or a constant-time bit-sliced form).
class NAESCryptorCBC_Generic final : public NAESCryptorCBC {
    N_OBJECT(NAESCryptorCBC_Generic)
public:
    void* cast(const char* token) override;
    NRef<NMutableData> encryptData(NData* data) override;
    void encryptBytes(const void* input, int64_t length, void* output) override;
    NRef<NMutableData> decryptData(NData* data) override;
    void decryptBytes(const void* input, int64_t length, void* output) override;
    void setIV(const void* iv) override;

protected:
    ~NAESCryptorCBC_Generic() override;

private:
    friend class NAESCryptorCBC;
    NAESCryptorCBC_Generic() = default;
    bool setUp(const void* key, int32_t keyBits, const void* iv);

    // One direction's context and what this object knows of it. In CBC the vector a block is
    // combined with is simply the previous ciphertext block, so a new IV need not go through the
    // library (which costs more than processing a small packet): the first block of the next call is
    // combined with IV XOR chain as well, which cancels the chain the context holds.
    struct Direction {
        evp_cipher_ctx_st* context = nullptr;
        bool encrypt = true;
        bool chainKnown = false;      // chain holds the context's vector (false after a failed update)
        bool restartPending = false;  // the next call starts from restartIV
        uint8_t chain[16] = {};
        uint8_t restartIV[16] = {};
    };
    static void run(Direction& direction, const void* input, int64_t length, void* output);
    static void restart(Direction& direction, const uint8_t* iv);

    Direction encryption_;
    Direction decryption_;
};

class NAESCryptorECB_Generic final : public NAESCryptorECB {
    N_OBJECT(NAESCryptorECB_Generic)
public:
    void* cast(const char* token) override;
    NRef<NMutableData> encryptData(NData* data) override;
    void encryptBytes(const void* input, int64_t length, void* output) override;
    NRef<NMutableData> decryptData(NData* data) override;
    void decryptBytes(const void* input, int64_t length, void* output) override;

protected:
    ~NAESCryptorECB_Generic() override;

private:
    friend class NAESCryptorECB;
    NAESCryptorECB_Generic() = default;
    bool setUp(const void* key, int32_t keyBits);

    evp_cipher_ctx_st* encryptor_ = nullptr;
    evp_cipher_ctx_st* decryptor_ = nullptr;
};
