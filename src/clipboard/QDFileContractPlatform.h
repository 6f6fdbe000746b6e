// The private interface between the file-contract code and this OS (implemented by
// posix/QDFileContractPlatformPosix.cpp): the identity of a folder, the canonical form of a path, and
// opening a regular file for reading without following a link or waiting on a pipe.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NString;

// The device and inode of the folder at the path (a link is followed); false when it cannot be read.
bool qdfcFolderIdentity(NString* path, uint64_t* device, uint64_t* inode);
// The path with every link, "." and ".." resolved; null when it does not resolve.
NRef<NString> qdfcCanonicalPath(NString* path);
// A descriptor of the regular file at the path, opened for reading; -1 (with the result) for a link,
// anything but a regular file, or a failure.
int qdfcOpenRegularFile(NString* path, NResult* result);
