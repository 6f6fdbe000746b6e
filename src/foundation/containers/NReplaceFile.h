// The private interface of the atomic file replacement, implemented for this OS by
// posix/NReplaceFile.cpp.
//
// Replacing a file's contents so that a crash never leaves it torn: the bytes go to a temporary file
// beside the target (".<name>.tmp-XXXXXX", created 0600), get their mode, are pushed to the disk and
// renamed over the target, and the folder is pushed so the rename itself is durable.
#pragma once

#include <cstdint>
#include <string>

// 0, or the system error number of the failure; the target is untouched then and no temporary file
// is left behind.
int nposixReplaceFile(const std::string& target, const void* bytes, uint64_t length, uint32_t mode);
