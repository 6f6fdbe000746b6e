// The private interface between the virtual-file store and this OS (implemented by
// posix/NVirtualFileStorePosix.cpp): items are made one name at a time below a folder the store
// opened, never through a symbolic link and never over an existing item. Failures answer an NResult
// made from the system's error.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/NResult.h"

// A new folder `name` inside `parent` with mode 0700; NResultFileExists when the name is taken.
NResult nvfsMakePrivateFolder(const std::string& parent, const std::string& name);
// Whether something is at the path (a link counts as itself).
bool nvfsExists(const std::string& path);
// The folder at the path, opened for making items inside it; -1 on failure (with the result).
int nvfsOpenFolder(const std::string& path, NResult* result);
// The folder `name` inside `parent`, made with `mode` when missing, then opened (a symbolic link or
// anything but a folder fails); -1 on failure.
int nvfsOpenOrMakeFolder(int parent, const std::string& name, uint32_t mode, NResult* result);
// A new file `name` inside `parent`, for writing; fails when anything exists under the name.
int nvfsCreateFile(int parent, const std::string& name, uint32_t mode, NResult* result);
// Writes all the bytes.
NResult nvfsWrite(int descriptor, const void* bytes, uint64_t length);
// Sets the file's modification time (seconds since 1970 and nanoseconds).
void nvfsSetModificationTime(int descriptor, int64_t seconds, int64_t nanoseconds);
// Closes a descriptor; a file's close answers whether its bytes were taken.
NResult nvfsClose(int descriptor);
// Removes the folder and everything below it, following no link.
void nvfsRemoveTree(const std::string& path);
