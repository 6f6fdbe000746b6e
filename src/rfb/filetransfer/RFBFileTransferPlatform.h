// The private interface between the Apple file transfer's receiver and this OS (implemented by
// posix/RFBFileTransferPosix.cpp): a folder held open by descriptor, in which items are made by name
// only, never following a link and never replacing what is there.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NFileHandle;
class NString;

// Gives an open file its permission bits through its descriptor, never through a path that a link put
// in the file's place could send elsewhere: 0, or the system's failure.
NResult rfbSetFileMode(NFileHandle* file, uint32_t mode);

class RFBFolderHandle : public NObject {
    N_OBJECT(RFBFolderHandle)
public:
    void* cast(const char* token) override;

    // The folder at the path; its last component must be a folder itself, not a link to one.
    static NResult openFolder(NString* path, NRef<RFBFolderHandle>* folder);

    // Each takes a plain name (no "/"); NResultFileExists when something is in the way.
    // A new folder in this one, opened.
    NResult createFolder(const std::string& name, NRef<RFBFolderHandle>* folder);
    // A new empty file for writing (created exclusively, never through a link).
    NResult createFile(const std::string& name, uint32_t mode, NRef<NFileHandle>* file);
    NResult createSymbolicLink(const std::string& name, const std::string& target);
    // True when anything (a dangling link too) has the name here.
    bool containsName(const std::string& name);

    int descriptor() const { return descriptor_; }

protected:
    explicit RFBFolderHandle(int descriptor) : descriptor_(descriptor) {}
    ~RFBFolderHandle() override;

private:
    int descriptor_;
};
