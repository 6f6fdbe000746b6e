// The files that a paste of a data object's virtual files makes on this computer. A program on this OS
// reads a list of local files from the clipboard ("text/uri-list"), never a file's bytes through a
// stream, so before the list can be answered every item of the data object's descriptor list
// ("FileGroupDescriptorW", NFileGroupDescriptor.h) is made in a private folder: folders as folders,
// files with the bytes read from the data object's "FileContents" stream of their index, items that
// cannot be offered (zero descriptors: symbolic links) left out.
//
// The private folder is "qd.<random UUID>" (mode 0700) inside the parent folder (the temporary folder
// unless one is set). Every name in the list comes from another computer: the whole list is refused
// (nothing is made) when one name is not acceptable (nfileDescriptorNameIsAcceptable); items are made
// one name at a time below the private folder, never through a symbolic link and never over an
// existing item; a file must receive exactly its announced size. A paste that fails removes whatever
// it made. The folder and everything in it are removed when the store goes.
//
// A store answers the first successful paste again to later ones while its files stand, so a program
// that asks twice does not fetch twice.
//
// Threads: any. One paste at a time: the store's lock is held for a whole paste, and the data object's
// streams it reads never call back into the store.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NString.h"
#include "platform/clipboard/NFileGroupDescriptor.h"
#include "platform/clipboard/NOleClipboard.h"

// The most items one list may hold.
constexpr uint32_t kNVirtualFileMaxItems = 100000;

class NVirtualFileStore : public NObject {
    N_OBJECT(NVirtualFileStore)
public:
    NVirtualFileStore();
    void* cast(const char* token) override;

    // The folder inside which the private folder is made (null: the temporary folder). Takes effect
    // for the next paste that makes a folder.
    void setParentFolder(NString* folder);
    // Makes every item of the data object (see the file comment) and answers the local paths of the
    // first-level items, in the list's order. NResultOK; NResultInvalidArguments for a list that is
    // missing, malformed or names an item that is not acceptable; NResultFail when a file's bytes did
    // not come in full; another failure of the file system.
    NResult materialize(MDataObject* object, std::vector<std::string>* items);
    // The bytes of the one file item at `index`, read through its stream, when the item is a file of
    // at most `maxLength` bytes. Same results as `materialize`.
    NResult readFile(MDataObject* object, int32_t index, uint64_t maxLength, std::string* bytes);
    // The descriptor list of the data object; NResultInvalidArguments when it has none or it does not
    // read.
    static NResult descriptorsOf(MDataObject* object, std::vector<NFileDescriptor>* descriptors);
    // The private folder of the last paste, or empty.
    std::string folder();

protected:
    ~NVirtualFileStore() override;

private:
    NResult makeFolder(std::string* path);
    NResult makeItems(MDataObject* object, const std::vector<NFileDescriptor>& descriptors, int root);
    void removeFolder();

    std::mutex lock_;
    NRef<NString> parent_;
    std::string folder_;
    std::vector<std::string> items_;  // the answer of the last paste that succeeded
};
