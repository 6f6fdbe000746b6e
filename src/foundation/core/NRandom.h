// Random bytes from the operating system's cryptographic generator (getrandom(2), or /dev/urandom
// where the system call is unavailable). There is no pseudo-random fallback: keys, nonces and
// identifiers are made from these bytes, so a generator that fails ends the process rather than
// handing out predictable or uninitialised values.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstdint>

#include "foundation/core/NResult.h"

// Fills `length` bytes at `buffer`: 0, or NResultInvalidArguments for a null buffer with a length. A
// generator failure is reported to the debug output and ends the process.
NResult nrandomBytes(void* buffer, uint64_t length);
// The same for callers that can give up instead: a generator failure answers NResultFail (logged to
// the debug output), with nothing promised about the buffer's content. For protocol keys and masks,
// where the caller fails its operation rather than the whole process.
NResult nrandomBytesOrFail(void* buffer, uint64_t length);
// Four random bytes in the machine's byte order.
uint32_t nrandomUInt32();

// Tests replace the system call (getrandom's signature); null restores it. Answers the former one.
using NRandomSource = ssize_t (*)(void* buffer, size_t length, unsigned int flags);
NRandomSource nrandomSetSourceForTesting(NRandomSource source);
