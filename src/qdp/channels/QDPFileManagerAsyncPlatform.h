// The private interface between the local asynchronous file manager and this OS
// (posix/QDPFileManagerAsyncPosix.cpp): opening files by disposition, reading and writing at an
// offset, and removing and moving items the way the manager needs.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NFileHandle;
class NString;

// Opens an existing regular file for reading (never blocking on a pipe or device). A path that is
// no regular file fails with NResultFail, since its size cannot be told.
NResult qdpLocalOpenForReading(NString* path, NRef<NFileHandle>* handle);
// Opens a regular file for writing by the disposition (0 create new, 1 create always, 2 open
// existing, 3 open always, 4 truncate existing; every one leaves the file empty); the check and the
// creation are one step. NResultFileExists, NResultFileNotFound or another file error on failure.
NResult qdpLocalOpenForWriting(NString* path, int32_t disposition, NRef<NFileHandle>* handle);
// Reads up to length bytes at the offset (0 with the count, also 0 bytes at the end of the file).
NResult qdpLocalReadAt(NFileHandle* handle, uint64_t offset, void* buffer, uint64_t length, uint64_t* count);
// Writes all bytes at the offset; the count of bytes written, also on failure.
NResult qdpLocalWriteAt(NFileHandle* handle, uint64_t offset, const void* bytes, uint64_t length,
                        uint64_t* count);

// Asked before each entry of a removal or a copy: true stops the walk with NResultCancelled.
using QDPLocalCancelCheck = std::function<bool()>;

// Removes a file, a link (never what it points to) or a folder with everything in it. Permissions
// are never changed on the way; the walk stops at the first failure or when cancelled.
NResult qdpLocalRemoveItem(NString* path, const QDPLocalCancelCheck& cancelled);
// Moves or renames an item without ever replacing one at the destination (NResultFileExists). Across
// file systems the item is copied beside the destination under a hidden temporary name, pushed to the
// disk, renamed into place, and only then is the source removed; a failed copy removes what was
// copied and leaves the source as it was.
NResult qdpLocalMoveItem(NString* source, NString* destination, const QDPLocalCancelCheck& cancelled);
