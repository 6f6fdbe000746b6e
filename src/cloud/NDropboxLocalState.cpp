#include "cloud/NDropboxLocalState.h"

#include "cloud/NCloudPath.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NPropertyList.h"

namespace {

constexpr char kDropboxLocalStateTag[] = "NDropboxLocalState";
#define kModifiedKey NSTR("modified")
#define kDeletedKey NSTR("deleted")

// The slot's path first, then the list.
NRef<NMutableArray> withCurrentFirst(NString* current, NArray* list) {
    NRef<NMutableArray> all = NMutableArray::array();
    if (current) all->addObject(current);
    all->addObjectsFromArray(list);
    return all;
}

// The sound relative paths of an array value, each once, in order; empty for anything else. A file
// written by another program (or damaged) must not make the engine upload or delete other paths.
NRef<NMutableArray> pathsOf(NObject* value) {
    NRef<NMutableArray> paths = NMutableArray::array();
    NArray* array = ncast<NArray>(value);
    const uint64_t count = array ? array->count() : 0;
    for (uint64_t i = 0; i < count; ++i) {
        NString* path = ncast<NString>(array->objectAtIndexNoRetain(i));
        if (!path || !ncloudpath::isSoundRelativePath(path)) {
            nlog(kDropboxLocalStateTag, nullptr, kNLogLevelInfo,
                 "skipping a path that is not sound in the state file.");
            continue;
        }
        if (!paths->containsObject(path)) paths->addObject(path);
    }
    return paths;
}

}  // namespace

NDropboxLocalState::NDropboxLocalState()
    : pendingModifications_(NMutableArray::array()), pendingDeletions_(NMutableArray::array()) {}

void* NDropboxLocalState::cast(const char* token) {
    N_CAST_AS(NDropboxLocalState)
    return NObject::cast(token);
}

NRef<NData> NDropboxLocalState::exportState() {
    NRef<NMutableDictionary> state = NMutableDictionary::dictionary();
    state->setObjectForKey(withCurrentFirst(currentModification_.get(), pendingModifications_.get()).get(),
                           kModifiedKey);
    state->setObjectForKey(withCurrentFirst(currentDeletion_.get(), pendingDeletions_.get()).get(),
                           kDeletedKey);
    nlog(kDropboxLocalStateTag, this, kNLogLevelDebug, "Exported state");
    return NPropertyList::dataWithPropertyListFlagged(state.get(), 1);
}

void NDropboxLocalState::importState(NData* data) {
    pendingModifications_ = NMutableArray::array();
    pendingDeletions_ = NMutableArray::array();
    NRef<NObject> parsed = data ? NPropertyList::propertyListWithData(data) : nullptr;
    NDictionary* state = ncast<NDictionary>(parsed.get());
    if (!state) return;
    pendingModifications_ = pathsOf(state->objectForKeyNoRetain(kModifiedKey));
    pendingDeletions_ = pathsOf(state->objectForKeyNoRetain(kDeletedKey));
}

void NDropboxLocalState::noteModified(NString* path) {
    pendingDeletions_->removeObject(path);
    if (!pendingModifications_->containsObject(path)) pendingModifications_->addObject(path);
}

void NDropboxLocalState::noteDeleted(NString* path) {
    if (!pendingDeletions_->containsObject(path)) pendingDeletions_->addObject(path);
    pendingModifications_->removeObject(path);
}

void NDropboxLocalState::putBackCurrent() {
    // A path written or removed again while it was in flight is already listed: it moves to the front.
    if (currentModification_) {
        pendingModifications_->removeObject(currentModification_.get());
        pendingModifications_->insertObjectAtIndex(currentModification_.get(), 0);
    }
    if (currentDeletion_) {
        pendingDeletions_->removeObject(currentDeletion_.get());
        pendingDeletions_->insertObjectAtIndex(currentDeletion_.get(), 0);
    }
    currentModification_ = nullptr;
    currentDeletion_ = nullptr;
}

bool NDropboxLocalState::hasPendingChanges() const {
    return pendingModifications_->count() > 0 || pendingDeletions_->count() > 0;
}
