// Runs of ASCII in UTF-8 text, found and widened to UTF-16 units many bytes at a step. The
// formatter's literal runs and "%s" arguments are ASCII nearly always, and looking at them one byte
// at a time was most of a short format's time.
//
// The loops are written once, over steps of 16 and 8 bytes: SSE2 where the compiler targets it (every
// x86-64 build, so no choice at load time is needed), plain C++ otherwise. Both forms give the same results,
// and the plain one stays callable so the tests hold the two to each other. No state; any thread.
#pragma once

#include <cstdint>

// Widens bytes[0, count) into out[0, count) while they are ASCII (below 0x80); answers how many were,
// count when all. Exactly that many units are written; nothing after them.
uint64_t nwidenASCII(const char* bytes, uint64_t count, char16_t* out);
// How many bytes from the start are ASCII.
uint64_t nasciiPrefixLength(const char* bytes, uint64_t count);

// The plain forms, for the tests.
uint64_t nwidenASCIIPlain(const char* bytes, uint64_t count, char16_t* out);
uint64_t nasciiPrefixLengthPlain(const char* bytes, uint64_t count);
