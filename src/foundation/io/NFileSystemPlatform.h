// The private interface between the portable file code and this OS (implemented by
// posix/NFileSystemPosix.cpp). Helpers of the file classes: path conversion, error codes and the atomic file
// write.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NData;
class NString;

// The path as the bytes the system takes. False for null, empty, a path holding a zero unit (it
// would name another file) and text that does not convert.
bool nposixPath(NString* path, std::string* out);
// The bytes of a name as a string; null when they are no UTF-8.
NRef<NString> nposixString(const std::string& bytes);

// The result code of a system error number (ENOTSUP and EOPNOTSUPP: NResultNotImplemented).
NResult nposixResultForErrno(int error);

// The process's file-creation mask (read without changing it).
uint32_t nposixUmask();

// Writes the bytes to a temporary file beside the path (".<name>.tmp-XXXXXX"), pushes it to the disk,
// renames it over the path and pushes the folder, so the path holds either the old or the whole new
// contents. A link at the path is followed. An existing file's permissions are kept; a new file gets
// `newFileMode`, or 0666 after the file-creation mask when that is 0.
NResult nposixWriteFileAtomically(const std::string& path, const void* bytes, uint64_t length,
                                  uint32_t newFileMode);
// The contents of the regular file at the path, or null: none for anything else (a FIFO is not
// waited for), for a file larger than kNFileManagerMaxContentsLength or growing beyond it while read
// (`tooLarge`, when given, says so for the first), and, without `followLinks`, for a link as the
// path's last component. NFileManagerPosix::contentsAtPath is this, following links.
NRef<NData> nposixContentsOfRegularFile(const std::string& path, bool followLinks, bool* tooLarge = nullptr);
// Removes a file, or a folder with everything in it, as NFileManager::removeItemAtPath describes.
NResult nposixRemoveItem(const std::string& path);

// True for the names the atomic write gives its temporary files.
bool nposixIsTemporaryName(const std::string& name);
// Removes the temporary files that atomic writes of the path left when their writer died (killed or
// crashed mid-save); a write in progress, in this process or another, is never disturbed. A link at
// the path is followed, as the write follows it. Answers how many were removed.
int nposixRemoveAbandonedTemporariesOf(const std::string& path);
// The same for the temporary files of every file in the folder.
int nposixRemoveAbandonedTemporariesIn(const std::string& folder);
