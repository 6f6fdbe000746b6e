// The render manager's transaction tables: recording, reading, moving, stepping and terminating
// entries, and the manager's construction and shutdown.
#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLRenderersHolder.h"
#include "ngl/NGLStateTransactionEntry.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLSceneObject.h"
#include "ngl/scene/NGLValues.h"
#include "ngl/scene/NGLView.h"

namespace {

constexpr char kNGLRenderManagerTablesTag[] = "GLRenderManager";
// How far ahead the frame's walk asks for entries, and for their objects.
constexpr uint64_t kPrefetchEntries = 8;
constexpr uint64_t kPrefetchTargets = 4;

}  // namespace

// ---- construction and shutdown ----

NGLRenderManager::NGLRenderManager() {
    for (Table* table : {&requested_, &main_, &working_}) {
        table->list.flags = kNVectorGrowable;
        for (auto& keyVector : table->keys) keyVector.flags = kNVectorGrowable;
    }
    clock_ = NGLFrameClock::systemClock().detach();
    poster_ = &nglPostToMainRunLoop;
}

NGLRenderersHolder* NGLRenderManager::holder() {
    // Made on first use rather than in the constructor: the holder retains its manager, which must
    // have been taken by its creator first.
    if (!holder_ && !shutDown_) {
        NRef<NGLRenderersHolder> made = nnew<NGLRenderersHolder>();
        made->setRenderManager(this);
        holder_ = made.detach();
    }
    return holder_;
}

NGLRenderManager::~NGLRenderManager() {
    releaseTable(requested_);
    releaseTable(main_);
    releaseTable(working_);
    for (Table* table : {&requested_, &main_, &working_}) {
        table->list.freeItems();
        for (auto& keyVector : table->keys) keyVector.freeItems();
    }
    if (holder_) holder_->release();
    if (layoutQueue_) layoutQueue_->release();
    if (viewLayoutQueue_) viewLayoutQueue_->release();
    if (clock_) clock_->release();
    if (frameRequest_) frameRequest_->release();
    if (tracking_) tracking_->release();
    // Every pass runs what it queued before it returns; a target left here is only let go.
    for (const NRef<NVoidSelector>& selector : afterPass_) selector->releaseTarget();
    releaseInputMembers();
    releaseFrameMembers();
}

void NGLRenderManager::releaseTable(Table& table) {
    NVectorOf<NGLStateTransactionEntry*> list = table.list;
    nzeroMemory(&table.list, sizeof(table.list));
    table.list.flags = kNVectorGrowable;
    for (auto& keyVector : table.keys) {
        for (uint64_t i = 0; i < keyVector.count; ++i)
            if (keyVector.items[i]) keyVector.items[i]->keyIndex_ = NGLStateTransactionEntry::kNotInKeyVector;
        keyVector.resize(0);
        keyVector.dirty = false;
    }
    // Releasing may run destructors that call back into the manager; the table is empty by then.
    for (uint64_t i = 0; i < list.count; ++i) list.items[i]->release();
    list.freeItems();
}

void NGLRenderManager::shutdown() {
    NRef<NGLRenderManager> keep(this);
    NLockGuard guard(lock_);
    if (shutDown_) return;
    shutDown_ = true;
    animating_ = propertyEntries_ = changesPending_ = transactionOpen_ = false;
    deferredPosted_ = true;  // nothing is posted any more
    if (NVoidSelector* request = frameRequest_) {
        frameRequest_ = nullptr;
        request->release();
    }
    NObject* tracking = tracking_;
    tracking_ = nullptr;
    if (tracking) tracking->release();
    releaseInputMembers();
    if (walking_) return;  // the walk in progress lets the tables go when it ends
    releaseTable(requested_);
    releaseTable(main_);
    releaseTable(working_);
    NGLRenderersHolder* oldHolder = holder_;
    holder_ = nullptr;
    NMutableArray* queue = layoutQueue_;
    layoutQueue_ = nullptr;
    if (queue) queue->release();
    NMutableArray* viewQueue = viewLayoutQueue_;
    viewLayoutQueue_ = nullptr;
    if (viewQueue) viewQueue->release();
    if (oldHolder) oldHolder->release();
    shutdownFrameMembers();
}

// ---- the tables ----

void NGLRenderManager::appendToTable(Table& table, NGLStateTransactionEntry* entry) {
    entry->retain();
    table.list.append(entry);
    auto& keyVector = table.keys[entry->key()];
    keyVector.append(entry);
    entry->keyIndex_ = keyVector.count - 1;
}

void NGLRenderManager::removeFromKeyVector(Table& table, NGLStateTransactionEntry* entry) {
    uint64_t index = entry->keyIndex_;
    auto& keyVector = table.keys[entry->key()];
    if (index == NGLStateTransactionEntry::kNotInKeyVector || index >= keyVector.count ||
        keyVector.items[index] != entry)
        return;
    // A hole that lookups skip; the vector closes up at the end of the operation.
    keyVector.items[index] = nullptr;
    keyVector.dirty = true;
    entry->keyIndex_ = NGLStateTransactionEntry::kNotInKeyVector;
}

void NGLRenderManager::compactKeyVectors(Table& table) {
    for (auto& keyVector : table.keys) {
        if (!keyVector.dirty) continue;
        uint64_t write = 0;
        for (uint64_t i = 0; i < keyVector.count; ++i) {
            NGLStateTransactionEntry* entry = keyVector.items[i];
            if (!entry) continue;
            entry->keyIndex_ = write;
            keyVector.items[write++] = entry;
        }
        keyVector.resize(write);
        keyVector.dirty = false;
    }
}

void NGLRenderManager::moveTable(Table& from, Table& to) {
    compactKeyVectors(from);
    for (int32_t key = 0; key < kKeyCount; ++key) {
        auto& source = from.keys[key];
        if (source.count == 0) continue;
        if (to.keys[key].dirty) compactKeyVectors(to);
        auto& target = to.keys[key];
        uint64_t base = target.count;
        target.appendItems(base, source.items, source.count);
        for (uint64_t i = 0; i < source.count; ++i) source.items[i]->keyIndex_ = base + i;
        source.resize(0);
    }
    // The references travel with the list.
    to.list.appendItems(to.list.count, from.list.items, from.list.count);
    from.list.resize(0);
}

void NGLRenderManager::recordEntry(NRef<NGLStateTransactionEntry> entry) {
    if (!entry) return;
    changesPending_ = true;
    if (transactionOpen_ && !isMainThreadCaller()) {
        appendToTable(requested_, entry.get());
        return;
    }
    appendToTable(main_, entry.get());
    setNeedsDisplay();
}

// ---- recording ----

void NGLRenderManager::setValueForKey(NGLObject* object, NObject* value, int32_t key) {
    NLockGuard guard(lock_);
    if (shutDown_ || !object || !isValidKey(key, "setValueForKey")) return;
    if (!transactionsEnabled_) {
        (void)object->setValueForKey(value, key);  // the apply's answer only reports key ownership
        return;
    }
    recordEntry(NGLStateTransactionEntry::entryWithValue(object, value, key));
}

void NGLRenderManager::animateValueForKey(NGLObject* object, NObject* from, NObject* to, int32_t key,
                                          float duration, float delay, bool startFromCurrent, bool takeOver) {
    animateValueForKeyWithTiming(object, from, to, key, duration, delay, startFromCurrent, takeOver,
                                 NGLTimingFunction());
}

void NGLRenderManager::animateValueForKeyWithTiming(NGLObject* object, NObject* from, NObject* to,
                                                    int32_t key, float duration, float delay,
                                                    bool startFromCurrent, bool takeOver,
                                                    const NGLTimingFunction& timing) {
    NLockGuard guard(lock_);
    if (shutDown_ || !object || !isValidKey(key, "animateValueForKey")) return;
    if (!transactionsEnabled_) {
        (void)object->setValueForKey(to, key);
        return;
    }
    recordEntry(NGLStateTransactionEntry::entryWithAnimationAndTiming(object, from, to, key, duration, delay,
                                                                      startFromCurrent, takeOver, timing));
}

void NGLRenderManager::animateValueForKeyWithCompletion(NGLObject* object, NObject* from, NObject* to,
                                                        int32_t key, float duration, float delay,
                                                        bool startFromCurrent,
                                                        const NGLTimingFunction& timing) {
    NLockGuard guard(lock_);
    if (shutDown_ || !object || !isValidKey(key, "animateValueForKeyWithCompletion")) return;
    if (!transactionsEnabled_) {
        (void)object->setValueForKey(to, key);
        return;
    }
    animating_ = true;
    propertyEntries_ = true;
    NGLStateTransactionEntry* running = object->runningTransactionForKey(key);
    // A running entry that was discarded (finished, out of its key vector) is not revived: it only
    // waits to leave the working list.
    if (running && !running->isFinished() &&
        running->keyIndex_ != NGLStateTransactionEntry::kNotInKeyVector) {
        running->retarget(from, to, duration, delay, startFromCurrent, timing);
        return;
    }
    NRef<NGLStateTransactionEntry> entry = NGLStateTransactionEntry::entryWithAnimationAndTiming(
        object, from, to, key, duration, delay, startFromCurrent, true, timing);
    appendToTable(working_, entry.get());
    object->setRunningTransaction(entry.get());
}

void NGLRenderManager::releaseLater(NObject* object) {
    NLockGuard guard(lock_);
    if (shutDown_ || !transactionsEnabled_ || !object) return;
    recordEntry(NGLStateTransactionEntry::entryReleasing(object));
}

void NGLRenderManager::applyValueImmediately(NGLObject* object, NObject* value, int32_t key) {
    PassScope pass(*this);
    if (shutDown_ || !object) return;
    (void)object->setValueForKey(value, key);
}

void NGLRenderManager::requestPassCallbacks() {
    NLockGuard guard(lock_);
    if (shutDown_) return;
    setValueForKey(holder(), nullptr, kNGLRenderersHolderPassMarker);
}

// ---- reading ----

NObject* NGLRenderManager::pendingValue(NGLObject* object, int32_t key, bool traversalLines, bool* found) {
    *found = false;
    const char* names[3] = {"m_propTransactionRequested", "m_mainPropTransactionHashTable",
                            "m_workingPropTransactionHashTable"};
    Table* tables[3] = {&requested_, &main_, &working_};
    for (int t = transactionOpen_ ? 0 : 1; t < 3; ++t) {
        auto& keyVector = tables[t]->keys[key];
        if (tracesReads_) {
            if (traversalLines)
                nlog(kNGLRenderManagerTablesTag, nullptr, kNLogLevelDebug, "Traversing %s", names[t]);
            nlog(kNGLRenderManagerTablesTag, nullptr, kNLogLevelDebug, "Transaction count for key %d is %d",
                 key, static_cast<int32_t>(keyVector.count));
        }
        for (uint64_t i = keyVector.count; i-- > 0;) {
            NGLStateTransactionEntry* entry = keyVector.items[i];
            if (!entry) continue;
            // The full pointer: entries on 64-bit builds do not fit in 32 bits.
            if (tracesReads_)
                nlog(kNGLRenderManagerTablesTag, nullptr, kNLogLevelDebug, "Transaction entry %d is %p",
                     static_cast<int32_t>(i), static_cast<void*>(entry));
            if (entry->target() != object) continue;
            if (tracesReads_)
                nlog(kNGLRenderManagerTablesTag, nullptr, kNLogLevelDebug, "Transaction acceptor matched");
            if (entry->state() == kNGLEntryRunning) {
                *found = true;
                return entry->toValue();
            }
            break;  // finished or ending: the next table decides
        }
    }
    return nullptr;
}

NRef<NObject> NGLRenderManager::valueForKey(NGLObject* object, int32_t key) {
    if (!object) return nullptr;
    NLockGuard guard(lock_);
    NRef<NObject> value;
    bool found = false;
    if (transactionsEnabled_ && !shutDown_ && isValidKey(key, "valueForKey")) {
        NObject* pending = pendingValue(object, key, true, &found);
        if (found) value = NRef<NObject>(pending);
    }
    if (!found) value = object->valueForKey(key);
    // A pending null travels as the null placeholder; readers get null.
    if (ncast<NNull>(value.get())) return nullptr;
    return value;
}

NRef<NArray> NGLRenderManager::arrayValueForKey(NGLObject* object, int32_t key) {
    return valueForKey<NArray>(object, key);
}

NRef<NGLNPointValue> NGLRenderManager::pointValueForKey(NGLObject* object, int32_t key) {
    return valueForKey<NGLNPointValue>(object, key);
}

NRef<NGLNPointValue> NGLRenderManager::pointValueUnderLock(NGLObject* object, int32_t key) {
    if (!object) return nullptr;
    NLockGuard guard(lock_);
    if (shutDown_) return nullptr;
    NRef<NObject> value = object->valueForKey(key);
    return NRef<NGLNPointValue>(ncast<NGLNPointValue>(value.get()));
}

NRef<NGLRectValue> NGLRenderManager::rectValueForKey(NGLObject* object, int32_t key) {
    return valueForKey<NGLRectValue>(object, key);
}

NRef<NObject> NGLRenderManager::committedValueForKey(NGLObject* object, int32_t key) {
    if (!object) return nullptr;
    NLockGuard guard(lock_);
    if (!transactionsEnabled_ || shutDown_ || !isValidKey(key, "committedValueForKey")) return nullptr;
    bool found = false;
    NObject* pending = pendingValue(object, key, false, &found);
    if (!found || ncast<NNull>(pending)) return nullptr;
    return NRef<NObject>(pending);
}

NRef<NMutableArray> NGLRenderManager::pendingArrayForKey(NGLObject* object, int32_t key) {
    return committedValueForKey<NMutableArray>(object, key);
}

template <class Visit>
void NGLRenderManager::forEachEntryOf(NGLObject* object, int32_t key, Visit&& visit) {
    Table* tables[3] = {&working_, &main_, &requested_};
    int count = transactionOpen_ ? 3 : 2;
    for (int t = 0; t < count; ++t) {
        auto& keyVector = tables[t]->keys[key];
        for (uint64_t i = 0; i < keyVector.count; ++i) {
            NGLStateTransactionEntry* entry = keyVector.items[i];
            if (entry && entry->target() == object) visit(*tables[t], entry);
        }
    }
}

bool NGLRenderManager::isAnimatingKey(NGLObject* object, int32_t key) {
    NLockGuard guard(lock_);
    if (!transactionsEnabled_ || shutDown_ || !object || key < 0 || key >= kKeyCount) return false;
    bool animating = false;
    forEachEntryOf(object, key, [&](Table&, NGLStateTransactionEntry* entry) {
        if (entry->isRunningAnimation()) animating = true;
    });
    return animating;
}

// ---- termination ----

void NGLRenderManager::terminateAnimations(NGLObject* object, int32_t key, int32_t mode) {
    NLockGuard guard(lock_);
    if (!transactionsEnabled_ || shutDown_ || !object || !isValidKey(key, "terminateAnimations")) return;
    if (mode < kNGLTerminateFinish || mode > kNGLTerminateDiscard) return;
    forEachEntryOf(object, key, [&](Table&, NGLStateTransactionEntry* entry) {
        if (entry->isRunningAnimation()) entry->setState(mode);
    });
}

void NGLRenderManager::terminateTransactions(NGLObject* object, int32_t key, int32_t mode) {
    NLockGuard guard(lock_);
    if (!transactionsEnabled_ || shutDown_ || !object || !isValidKey(key, "terminateTransactions")) return;
    if (mode < kNGLTerminateFinish || mode > kNGLTerminateDiscard) return;
    // Collected first: ending an entry applies values, and an apply may record more changes.
    NVectorOf<NGLStateTransactionEntry*> selected{};
    forEachEntryOf(object, key, [&](Table& table, NGLStateTransactionEntry* entry) {
        if (entry->isFinished()) return;  // already ended: applying it again would be wrong
        removeFromKeyVector(table, entry);
        entry->retain();
        selected.append(entry);
    });
    for (uint64_t i = 0; i < selected.count; ++i) {
        (void)selected.items[i]->terminate(mode);  // modes 1-4 always end the entry
        selected.items[i]->release();
    }
    selected.freeItems();
    if (!walking_) {
        compactKeyVectors(working_);
        compactKeyVectors(main_);
        compactKeyVectors(requested_);
    }
}

void NGLRenderManager::discardTransactions(NGLObject* object, int32_t key) {
    NLockGuard guard(lock_);
    if (!transactionsEnabled_ || shutDown_ || !object || !isValidKey(key, "discardTransactions")) return;
    forEachEntryOf(object, key, [&](Table& table, NGLStateTransactionEntry* entry) {
        removeFromKeyVector(table, entry);
        (void)entry->terminate(kNGLTerminateDiscard);
    });
    if (!walking_) {
        compactKeyVectors(working_);
        compactKeyVectors(main_);
        compactKeyVectors(requested_);
    }
}

// ---- explicit transactions ----

void NGLRenderManager::beginTransaction(bool suspendLayouts) {
    NLockGuard guard(lock_);
    if (!transactionsEnabled_ || shutDown_) return;
    if (transactionOpen_) commitTransaction(suspendLayouts);
    if (suspendLayouts) layoutsEnabled_ = false;
    transactionOpen_ = true;
}

void NGLRenderManager::commitTransaction(bool resumeLayouts) {
    NLockGuard guard(lock_);
    if (!transactionsEnabled_ || shutDown_ || !transactionOpen_) return;
    moveTable(requested_, main_);
    transactionOpen_ = false;
    if (layoutQueue_ && layoutQueue_->count() > 0) {
        for (uint64_t i = 0; i < layoutQueue_->count(); ++i)
            static_cast<NGLSceneObject*>(layoutQueue_->objectAtIndexNoRetain(i))->markNeedsLayout();
        layoutQueue_->removeAllObjects();
        layoutPending_ = true;
        setNeedsDisplay();
    }
    if (viewLayoutQueue_ && viewLayoutQueue_->count() > 0) {
        for (uint64_t i = 0; i < viewLayoutQueue_->count(); ++i)
            static_cast<NGLView*>(viewLayoutQueue_->objectAtIndexNoRetain(i))->markNeedsRedraw();
        viewLayoutQueue_->removeAllObjects();
        layoutPending_ = true;
        setNeedsDisplay();
    }
    if (resumeLayouts) layoutsEnabled_ = true;
    setNeedsDisplay();
}

void NGLRenderManager::setTransactionsEnabled(bool enabled) {
    PassScope pass(*this);
    if (!enabled && transactionsEnabled_ && !shutDown_) {
        commitMainTable();
        advanceTransactions();
    }
    transactionsEnabled_ = enabled;
}

// ---- passes ----

void NGLRenderManager::commitMainTable() {
    PassScope pass(*this);
    if (shutDown_) return;
    for (int32_t key = 0; key < kKeyCount; ++key) {
        if (main_.keys[key].count == 0) continue;
        animating_ = true;
        if (key != 0) propertyEntries_ = true;
    }
    if (main_.list.count > 0) animating_ = true;  // entries whose key vectors were emptied still leave
    moveTable(main_, working_);
}

void NGLRenderManager::advanceTransactions() {
    PassScope pass(*this);
    if (shutDown_ || walking_ || !animating_) return;
    double now = clock_->now();
    bool sawProperty = false, changed = false;
    walking_ = true;
    Table& table = working_;
    uint64_t write = 0;
    // Entries recorded into the working table during the walk are appended behind and reached in the
    // same walk (the count is read anew each time).
    for (uint64_t i = 0; i < table.list.count && !shutDown_; ++i) {
        // The entries and their objects lie scattered in the heap: ask for the ones a few steps
        // ahead while this one is stepped.
        if (i + kPrefetchEntries < table.list.count)
            __builtin_prefetch(table.list.items[i + kPrefetchEntries]);
        if (i + kPrefetchTargets < table.list.count) {
            const char* target =
                reinterpret_cast<const char*>(table.list.items[i + kPrefetchTargets]->target());
            if (target) {
                __builtin_prefetch(target);
                __builtin_prefetch(target + 64);
            }
        }
        NGLStateTransactionEntry* entry = table.list.items[i];
        if (entry->key() != 0) sawProperty = true;
        const bool finished = entry->step(now);
        // Only a step that may have changed a property draws: waiting for a delay, or a curve that
        // holds its value, does not.
        if (entry->key() != 0 && entry->changedInLastStep()) changed = true;
        if (finished) {
            removeFromKeyVector(table, entry);
            entry->release();
        } else {
            table.list.items[write++] = entry;
        }
    }
    if (shutDown_) {
        // Shut down by an apply during the walk: the walked part is already closed up.
        table.list.resize(write);
        walking_ = false;
        releaseTable(requested_);
        releaseTable(main_);
        releaseTable(working_);
        shutdownFrameMembers();
        return;
    }
    table.list.resize(write);
    walking_ = false;
    compactKeyVectors(working_);
    compactKeyVectors(main_);
    compactKeyVectors(requested_);
    if (table.list.count > 0) {
        animating_ = true;
        propertyEntries_ = sawProperty;
        changesPending_ = true;
    } else {
        animating_ = propertyEntries_ = changesPending_ = false;
    }
    if (changed) needsRedraw_ = true;
}

void NGLRenderManager::performDeferredUpdates() {
    PassScope pass(*this);
    if (!deferredPosted_ || shutDown_) return;
    bool layouts = layoutsEnabled_;
    deferredPosted_ = false;
    if (layouts && layoutPending_) {
        layoutPending_ = false;
        NRef<NArray> list = renderers();
        for (uint64_t i = 0; list && i < list->count(); ++i)
            if (NGLSceneObject* renderer = ncast<NGLSceneObject>(list->objectAtIndexNoRetain(i)))
                renderer->layoutIfNeeded();
        if (rootRenderer_) NRef<NGLNotifierRenderer>(rootRenderer_)->layoutIfNeeded();
    }
    commitMainTable();
}

void NGLRenderManager::setNeedsLayout(NGLSceneObject* object) {
    if (!object) return;
    NLockGuard guard(lock_);
    if (shutDown_) return;
    if (!transactionOpen_ || isMainThreadCaller()) {
        object->markNeedsLayout();
        layoutPending_ = true;
        setNeedsDisplay();
        return;
    }
    if (!layoutQueue_) layoutQueue_ = nnew<NMutableArray>().detach();
    layoutQueue_->addObject(object);
}

void NGLRenderManager::setNeedsViewLayout(NGLView* view) {
    if (!view) return;
    NLockGuard guard(lock_);
    if (shutDown_) return;
    if (!transactionOpen_ || isMainThreadCaller()) {
        view->markNeedsRedraw();
        layoutPending_ = true;
        setNeedsDisplay();
        return;
    }
    if (!viewLayoutQueue_) viewLayoutQueue_ = nnew<NMutableArray>().detach();
    viewLayoutQueue_->addObject(view);
}

// ---- diagnostics ----

NGLRenderManager::TableCounts NGLRenderManager::entryCounts() {
    NLockGuard guard(lock_);
    return TableCounts{requested_.list.count, main_.list.count, working_.list.count};
}

NGLRenderManager::TableCounts NGLRenderManager::entryCountsForKey(int32_t key) {
    NLockGuard guard(lock_);
    if (key < 0 || key >= kKeyCount) return TableCounts{0, 0, 0};
    auto live = [](const NVectorOf<NGLStateTransactionEntry*>& keyVector) {
        uint64_t n = 0;
        for (uint64_t i = 0; i < keyVector.count; ++i)
            if (keyVector.items[i]) ++n;
        return n;
    };
    return TableCounts{live(requested_.keys[key]), live(main_.keys[key]), live(working_.keys[key])};
}
