// Helpers of the RFB tests: byte strings written by hand, an output stream that keeps every write
// apart, and AES/SHA-1 straight from OpenSSL, so the expected side of a test never goes through the
// code under test.
#pragma once

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cctype>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/NStream.h"
#include "foundation/containers/NData.h"

using Bytes = std::vector<uint8_t>;

// Hexadecimal digits (spaces ignored) and 'quoted text' taken byte for byte.
inline Bytes bytesOf(const std::string& text) {
    Bytes out;
    int high = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\'') {
            size_t end = text.find('\'', i + 1);
            if (end == std::string::npos) throw std::invalid_argument("unterminated text");
            out.insert(out.end(), text.begin() + long(i) + 1, text.begin() + long(end));
            i = end;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        if (v < 0 || v > 15) throw std::invalid_argument("not a hex digit");
        if (high < 0) {
            high = v;
        } else {
            out.push_back(uint8_t(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd number of digits");
    return out;
}

inline Bytes zeros(size_t count) {
    return Bytes(count, 0);
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::string hexOf(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Keeps each write as a piece of its own; safe for writers on several threads. Each write hands the
// processor to another thread halfway, so pieces of unlocked writers would interleave.
class RecordingOutputStream : public NOutputStream {
    N_OBJECT(RecordingOutputStream)
public:
    void* cast(const char* token) override {
        N_CAST_AS(RecordingOutputStream)
        return NOutputStream::cast(token);
    }
    NResult write(const void* bytes, uint64_t length) override {
        if (failAfter_ >= 0 && int64_t(pieces().size()) >= failAfter_) return failure_;
        const auto* p = static_cast<const uint8_t*>(bytes);
        Bytes first(p, p + length / 2);
        std::this_thread::yield();
        std::lock_guard<std::mutex> guard(mutex_);
        Bytes piece = first;
        piece.insert(piece.end(), p + length / 2, p + length);
        pieces_.push_back(piece);
        return NResultOK;
    }
    std::vector<Bytes> pieces() {
        std::lock_guard<std::mutex> guard(mutex_);
        return pieces_;
    }
    Bytes all() {
        Bytes out;
        for (const Bytes& piece : pieces()) out.insert(out.end(), piece.begin(), piece.end());
        return out;
    }
    // Writes after the first `count` pieces answer `failure`.
    void failAfter(int64_t count, NResult failure) {
        failAfter_ = count;
        failure_ = failure;
    }

private:
    std::mutex mutex_;
    std::vector<Bytes> pieces_;
    int64_t failAfter_ = -1;
    NResult failure_ = NResultFail;
};

// One direction of AES-128 straight from OpenSSL; a CBC context keeps its chain across calls.
class ReferenceAES {
public:
    ReferenceAES(const Bytes& key, const Bytes* iv, bool encrypt) : context_(EVP_CIPHER_CTX_new()) {
        const EVP_CIPHER* cipher = iv ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
        EVP_CipherInit_ex(context_, cipher, nullptr, key.data(), iv ? iv->data() : nullptr, encrypt ? 1 : 0);
        EVP_CIPHER_CTX_set_padding(context_, 0);
    }
    ~ReferenceAES() { EVP_CIPHER_CTX_free(context_); }
    ReferenceAES(const ReferenceAES&) = delete;
    ReferenceAES& operator=(const ReferenceAES&) = delete;

    Bytes run(const Bytes& input) {
        Bytes out(input.size());
        int length = 0;
        EVP_CipherUpdate(context_, out.data(), &length, input.data(), int(input.size()));
        out.resize(size_t(length));
        return out;
    }

private:
    EVP_CIPHER_CTX* context_;
};

inline Bytes referenceSHA1(const Bytes& input) {
    Bytes out(SHA_DIGEST_LENGTH);
    unsigned int length = 0;
    EVP_Digest(input.data(), input.size(), out.data(), &length, EVP_sha1(), nullptr);
    return out;
}

inline Bytes bigEndian32(uint32_t v) {
    return Bytes{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

inline Bytes bytesOfData(NData* data) {
    return data ? Bytes(data->bytes(), data->bytes() + data->length()) : Bytes();
}

inline const Bytes kTestKey = bytesOf("000102030405060708090a0b0c0d0e0f");
inline const Bytes kTestIV = bytesOf("f0e0d0c0b0a090807060504030201000");
