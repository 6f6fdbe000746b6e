// The root of every NGL object (scene objects, sprites, render trees, the render manager's renderers
// holder, gesture recognizers): an object whose visible state lives in numbered properties (keys
// 0-199, numbered per class chain; key 0 only marks a resource held for a deferred release).
//
// Nobody writes a property directly. A change is recorded with the object's render manager
// (NGLRenderManager::setValueForKey and the animate operations) and applied by the render pass
// through the object's apply operation (`setValueForKey`); readers ask the manager, which looks
// through the pending changes before it asks the object (`valueForKey`).
//
// Threading: the apply and own-value operations, the running-entry registry and the listeners are
// used under the render manager's lock (by the render pass and by the manager's operations). The
// registry readers without "Locked" in their contract (runningTransactionForKey,
// hasRunningAnimationForKey, hasRunningAnimations) are for the GUI thread and the render pass.
//
// Lifetime: an object retains its render manager, so the manager outlives its objects; the running
// entries are not retained (the manager's tables own them, and an entry leaves the registry before
// it is freed).
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NVector.h"
#include "foundation/thread/NSelectorList.h"

class NGLRenderManager;
class NGLStateTransactionEntry;

// The number of property keys: 0 to kNGLPropertyKeyCount - 1.
constexpr int32_t kNGLPropertyKeyCount = 200;

class NGLObject : public NObject {
    N_OBJECT(NGLObject)
public:
    // Told (object, key) when the animation of a key ends (its running entry leaves the registry).
    using AnimationEndListeners = NSelectorList<NRef<NGLObject>, int32_t>;

    NGLObject();
    void* cast(const char* token) override;

    // ---- the object's own state (virtual, in this order) ----
    // Applies a value to a key at once. The root accepts every key, stores nothing and answers true;
    // subclasses answer false for keys no class of their chain owns.
    virtual bool setValueForKey(NObject* value, int32_t key);
    // The value the object holds now for a key (retained), or null. The root answers null.
    virtual NRef<NObject> valueForKey(int32_t key);
    // Retains the new manager and releases the old one.
    virtual void setRenderManager(NGLRenderManager* manager);
    // The first call after construction: gives the object its manager.
    virtual void initWithRenderManager(NGLRenderManager* manager);

    NGLRenderManager* renderManager() const { return renderManager_; }  // borrowed

    // ---- the running-entry registry (at most one entry per key) ----
    // The entry that drives the key's animation, or null (borrowed).
    NGLStateTransactionEntry* runningTransactionForKey(int32_t key) const;
    // Replaces the registered entry of the entry's key, or appends it.
    void setRunningTransaction(NGLStateTransactionEntry* entry);
    // Removes the entry of that key (keeping the order of the rest) and then, unless the manager is
    // shut down (read under its lock), tells every animation-end listener outside the lock.
    void removeRunningTransactionForKey(int32_t key);
    // The same without the listeners: an entry that is freed while still registered leaves this way.
    void forgetRunningTransaction(NGLStateTransactionEntry* entry);
    uint64_t runningTransactionCount() const { return running_.count; }

    // A registered entry of the key is a running animation.
    bool hasRunningAnimationForKey(int32_t key) const;
    bool hasRunningAnimations() const;
    // Asks the manager whether an unfinished animated entry of this object and key waits or runs.
    bool isAnimatingKey(int32_t key);
    // isAnimatingKey for keys 0-199, true at the first.
    bool isAnimating();

    // ---- the termination family (see NGLRenderManager::terminateAnimations / terminateTransactions) ----
    void finishAllAnimations();
    void revertAllAnimations();
    void stopAllAnimations();
    void finishAllTransactions();
    void revertAllTransactions();
    void cancelAllTransactions();
    void finishAnimationForKey(int32_t key);
    void revertAnimationForKey(int32_t key);
    void stopAnimationForKey(int32_t key);
    void finishTransactionsForKey(int32_t key);
    void revertTransactionsForKey(int32_t key);
    void cancelTransactionsForKey(int32_t key);

    // Listeners of ended animations (no part of the scene graph adds one; owners may).
    AnimationEndListeners& animationEndListeners() { return listeners_; }

protected:
    // Releases the manager; the registry's entries belong to the manager's tables.
    ~NGLObject() override;

private:
    struct Running {
        int32_t key;
        NGLStateTransactionEntry* entry;  // not retained
    };
    void terminateAnimationsForAllKeys(int32_t mode);
    void terminateTransactionsForAllKeys(int32_t mode);

    NGLRenderManager* renderManager_ = nullptr;  // retained
    NVectorOf<Running> running_{};
    AnimationEndListeners listeners_;
};
