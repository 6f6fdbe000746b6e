// The private interface between the receiving file contract and this OS (implemented by
// posix/QDFileContractPlatformPosix.cpp): received items are made one name at a time below a folder
// the contract opened, never through a symbolic link and never over an existing item.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/NResult.h"

class NString;

// A new, empty folder "<prefix>XXXXXX" inside `parent` (mode 0700), its path in `path`.
NResult qdfcMakeUniqueFolder(NString* parent, const char* prefix, std::string* path);
// The folder at the path, opened for making items inside it; -1 on failure (with the code).
int qdfcOpenFolder(const std::string& path, NResult* result);
// The folder `name` inside `parent`, made with `mode` when missing, then opened (a symbolic link or
// anything but a folder fails); -1 on failure. `created` tells whether it was made now.
int qdfcOpenOrMakeFolder(int parent, const std::string& name, uint32_t mode, bool* created, NResult* result);
// A new file `name` inside `parent`, for writing; fails when anything exists under the name.
int qdfcCreateFile(int parent, const std::string& name, uint32_t mode, NResult* result);
// Removes the file or empty folder `name` inside `parent`.
NResult qdfcRemove(int parent, const std::string& name, bool folder);
void qdfcClose(int descriptor);
