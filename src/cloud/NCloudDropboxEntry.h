// One entry of a cloud listing page or of a download's result, read from its dictionary: a folder
// (".tag" "folder"), a deleted item (".tag" "deleted") or a file (any other tag, or none). The
// reconcile rules (NCloudFileStorageDropbox.h) read the tag, "path_display" and "content_hash"; the
// other accessors are for logs and callers. Values of another class than expected read as absent.
//
// Read-only and without a lock.
#pragma once

#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"
#include "foundation/time/NDate.h"

class NCloudDropboxEntry : public NObject {
    N_OBJECT(NCloudDropboxEntry)
public:
    explicit NCloudDropboxEntry(NDictionary* dictionary);
    // A new entry over the dictionary, or null when the value is no dictionary.
    static NRef<NCloudDropboxEntry> entryWithObject(NObject* value);
    void* cast(const char* token) override;
    // The dictionary's description.
    NRef<NString> description() override;

    bool isFolder();
    bool isDeleted();
    NRef<NString> pathDisplay();
    NRef<NString> contentHash();
    NRef<NString> pathLower();
    NRef<NString> rev();
    NRef<NString> mimeType();
    // "client_mtime" and "modified" read as ISO 8601 dates, or null.
    NRef<NDate> clientModified();
    NRef<NDate> modified();
    NRef<NDictionary> dictionary() { return dictionary_; }

protected:
    ~NCloudDropboxEntry() override = default;

private:
    NRef<NString> tag();

    NRef<NDictionary> dictionary_;
};
