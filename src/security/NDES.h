// The DES block cipher (FIPS 46-3) on single 8-byte blocks, with the key bit order of the VNC
// password authentication: inside every key byte the bits are numbered from the least significant
// bit, so the result equals standard DES under a key whose bytes each have their bits reversed. The
// most significant bit of every key byte is not used. Data blocks are standard (first byte most
// significant).
//
// A schedule is 32 words owned by the caller; the functions keep no state, so any number of threads
// may use them at once.
#pragma once

#include <cstdint>

// The 16 round subkeys, two prepared words each, in the order the rounds use them.
constexpr int kNDESScheduleWords = 32;

class NDESKeySchedule {
public:
    NDESKeySchedule() = delete;

    enum : int32_t { kEncrypt = 0, kDecrypt = 1 };
    // Fills all 32 words from the 8 key bytes: an encryption schedule for direction 0, a decryption
    // schedule (the same subkeys in reverse order) for direction 1.
    static void setKey(uint32_t* schedule, const uint8_t* key, int32_t direction);
    // Copies 32 prepared words into a schedule, or a schedule's words out.
    static void useKey(uint32_t* schedule, const uint32_t* words);
    static void copyKey(const uint32_t* schedule, uint32_t* words);
    // Turns 16 raw subkeys (each two 24-bit words: subkey bits 1-24 and 25-48, first bit most
    // significant) into the prepared form, in the same order.
    static void cookKey(const uint32_t* raw, uint32_t* cooked);
};

class NDES {
public:
    NDES() = delete;

    // Runs one 8-byte block through the schedule: encrypts with an encryption schedule, decrypts with
    // a decryption schedule. Input and output may be the same buffer.
    static void encryptBlock(const uint32_t* schedule, const uint8_t* input, uint8_t* output);

    // The steps of a block: 8 bytes to and from two big-endian words, and the initial permutation,
    // the 16 rounds and the final permutation on the two words.
    static void loadBlock(const uint8_t* bytes, uint32_t* words);
    static void storeBlock(const uint32_t* words, uint8_t* bytes);
    static void rounds(uint32_t* words, const uint32_t* schedule);
};
