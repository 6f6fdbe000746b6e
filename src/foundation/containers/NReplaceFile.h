// The private interface of the atomic file replacement, implemented for this OS by
// posix/NReplaceFile.cpp.
//
// Replacing a file's contents so that a crash never leaves it torn: the bytes go to a temporary file
// beside the target (".<name>.tmp-XXXXXX", created 0600), are pushed to the disk, get their mode just
// before they are renamed over the target, and the folder is pushed so the rename itself is durable.
//
// A writer holds an exclusive flock on its temporary file from creation until the rename, so a
// temporary file nobody holds belongs to a writer that is gone (killed or crashed) and may be removed.
#pragma once

#include <cstdint>
#include <string>

// 0, or the system error number of the failure; the target is untouched then and no temporary file
// is left behind.
int nposixReplaceFile(const std::string& target, const void* bytes, uint64_t length, uint32_t mode);

// True for the names the replacement gives its temporary files: ".", a name, ".tmp-" and six letters
// or digits. With a target name, only its own temporary files answer true.
bool nposixIsReplacementTemporaryName(const std::string& name, const std::string& targetName = std::string());

// Removes the regular temporary files in the folder (only those of `targetName` when it is not empty)
// whose writer is gone; a file a live writer holds is left alone. Answers how many were removed.
int nposixRemoveAbandonedTemporaries(const std::string& folder, const std::string& targetName);
