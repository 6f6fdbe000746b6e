// The server list's own edits the cloud has not received yet (QDServerList.h). While the storage
// folder is synchronised, the list notes the bytes it wrote for each item file until the cloud has
// them; a cloud change of a file that meets such an edit (the file storage kept the edit as
// "<name>.conflict") leaves the list's own entry in place, and a computer whose edit was kept that
// way is remembered by uid, so that its next save writes the file again even when nothing changed.
// This class keeps those two records; the list decides when to note, answer and forget them.
//
// GUI thread only, like the server list that owns it; no locks. Lives as long as its owner.
#pragma once

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NSet.h"

class QDUnsentEdits {
public:
    QDUnsentEdits();

    // Forgets every edit and every kept computer (another storage folder).
    void clear();
    // The cloud has everything written: no edit is unsent any more (kept computers stay).
    void allSent();

    // The bytes written for the item file, or, with null bytes, no unsent edit of it.
    void note(NString* name, NData* written);
    bool isEmpty() const { return edits_->count() == 0; }
    // The item file names with an unsent edit.
    NRef<NArray> names() const { return edits_->allKeys(); }
    NRef<NData> edit(NString* name) const;
    // The edit's bytes, no longer noted (one answer per edit); null when none.
    NRef<NData> take(NString* name);

    // Computers (by uid) whose edit the list kept over a cloud change.
    void keep(NString* uid) { kept_->addObject(uid); }
    void release(NString* uid) { kept_->removeObject(uid); }
    bool isKept(NString* uid) const { return kept_->containsObject(uid); }

private:
    NRef<NMutableDictionary> edits_;  // item file name -> the bytes the list wrote
    NRef<NMutableSet> kept_;
};
