#include "servers/QDUnsentEdits.h"

QDUnsentEdits::QDUnsentEdits() : edits_(NMutableDictionary::dictionary()), kept_(NMutableSet::set()) {}

void QDUnsentEdits::clear() {
    edits_->removeAllObjects();
    kept_->removeAllObjects();
}

void QDUnsentEdits::allSent() {
    edits_->removeAllObjects();
}

void QDUnsentEdits::note(NString* name, NData* written) {
    if (written)
        edits_->setObjectForKey(written, name);
    else
        edits_->removeObjectForKey(name);
}

NRef<NData> QDUnsentEdits::edit(NString* name) const {
    return name ? NRef<NData>(ncast<NData>(edits_->objectForKey(name).get())) : nullptr;
}

NRef<NData> QDUnsentEdits::take(NString* name) {
    NRef<NData> bytes = edit(name);
    if (bytes) edits_->removeObjectForKey(name);
    return bytes;
}
