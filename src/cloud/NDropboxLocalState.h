// The local changes of a synchronised cloud folder that the cloud has not received yet: files written
// through the storage that wait to be uploaded, and items removed through the storage whose cloud
// copies wait to be deleted. The storage (NCloudFileStorageDropbox.h) saves it in its state file after
// every change and loads it when its folder is set, so pending changes survive a restart of the
// program (and a killed process).
//
// The state file ".cloudFileStorageDropboxState.plist" sits directly in the folder: a binary property
// list holding one dictionary with exactly two entries, "modified" and "deleted", each an array of
// relative paths; the path in flight (the current slot) comes first, so it is retried first
// (docs/cloud.md). Reading takes only arrays and, of their elements, only sound relative paths
// (NCloudPath.h), each once.
//
// No lock: it belongs to the storage, which guards it with its own lock. Log tag "NDropboxLocalState".
#pragma once

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

// The state file's name in the synchronised folder; its owner lists it among the ignored names.
#define kNDropboxLocalStateFileName NSTR(".cloudFileStorageDropboxState.plist")

class NDropboxLocalState : public NObject {
    N_OBJECT(NDropboxLocalState)
public:
    NDropboxLocalState();
    void* cast(const char* token) override;

    // The state file's bytes for the current fields; the fields are not changed.
    NRef<NData> exportState();
    // Replaces both pending lists with what the bytes hold (empty lists for anything else); the
    // current slots are not touched.
    void importState(NData* data);

    // ---- the fields, for the storage ----
    NMutableArray* pendingModifications() const { return pendingModifications_.get(); }
    NMutableArray* pendingDeletions() const { return pendingDeletions_.get(); }
    NRef<NString> currentModification() const { return currentModification_; }
    NRef<NString> currentDeletion() const { return currentDeletion_; }
    void setCurrentModification(NString* path) { currentModification_ = NRef<NString>(path); }
    void setCurrentDeletion(NString* path) { currentDeletion_ = NRef<NString>(path); }

    // A path written through the storage: out of the deletions, at the end of the modifications
    // unless it is there already.
    void noteModified(NString* path);
    // A path removed through the storage: at the end of the deletions unless it is there already, out
    // of the modifications.
    void noteDeleted(NString* path);
    // The changes in flight go back to the front of their lists; both slots are cleared.
    void putBackCurrent();
    bool hasPendingChanges() const;

protected:
    ~NDropboxLocalState() override = default;

private:
    NRef<NMutableArray> pendingModifications_;
    NRef<NMutableArray> pendingDeletions_;
    NRef<NString> currentModification_;
    NRef<NString> currentDeletion_;
};
