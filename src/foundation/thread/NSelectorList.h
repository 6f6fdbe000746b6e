// Selector lists: the listeners an object calls back when an event of one kind happens (a state
// change, a finished transfer, new data). One type serves every such list of the system; it is also
// known as NCallbackList (with addCallback) and NHandlerList.
//
// A list is typed by its event's arguments: NSelectorList<NRef<QDFoo>, int32_t> holds selectors for
// (object, value). Records are kept in the order they were added; the same target may appear any
// number of times. The list keeps each record retained.
//
// Delivery. A list has two kinds of record:
// - direct records (addFunction, addSelector, addMethod) are called in order, on the calling thread,
//   each with its own retained copy of every object argument;
// - run-loop records (addFunctionOnMainThread, addFunctionOnRunLoop, addCallback) name a run loop, or
//   none for the main run loop: calling the list binds the arguments into a new selector and posts it
//   there (NRunLoop::performSelector with flag 0), so the function runs later on that loop's thread.
// After the calls, the arguments the list received are released: object counts come back to where
// they were before the call.
//
// A list takes no lock. Its owner changes and calls it on one thread, or guards it with its own
// lock; in that case the owner copies the list under its lock (a copy retains the records, which is
// cheap) and calls the copy after leaving the lock, never under it.
#pragma once

#include <cstdint>
#include <utility>

#include "foundation/core/NSelector.h"
#include "foundation/core/NVector.h"
#include "foundation/thread/NRunLoop.h"

namespace nselector_detail {

// A record that names a run loop (null: the main run loop) and posts each call there.
template <class... Args>
class RunLoopRecord final : public NSelectorOf<Args...> {
public:
    RunLoopRecord(NSelectorOf<Args...>* inner, NRunLoop* runLoop)
        : NSelectorOf<Args...>(inner->targetObject()), inner_(inner), runLoop_(runLoop) {}
    const char* className() override { return NSelectorWithTarget::kClass; }
    void* cast(const char* token) override { return castWithTarget(this, token); }
    void perform(Args... args) override {
        NRef<NVoidSelector> call = inner_->bindArguments(std::move(args)...);
        NRunLoop::performSelector(call.get(), runLoop_.get(), false);
    }
    bool hasTarget(MObject* object) override { return inner_->hasTarget(object); }
    void retainTarget() override { inner_->retainTarget(); }
    void releaseTarget() override { inner_->releaseTarget(); }
    NRunLoop* runLoop() const { return runLoop_.get(); }

private:
    NRef<NSelectorOf<Args...>> inner_;
    NRef<NRunLoop> runLoop_;
};

}  // namespace nselector_detail

template <class... Args>
class NSelectorList {
public:
    using Selector = NSelectorOf<Args...>;

    NSelectorList() {
        nzeroMemory(&records_, sizeof(records_));
        records_.flags = kNVectorGrowable;
    }
    ~NSelectorList() { removeAll(); }
    // A copy holds the same records (each retained once more).
    NSelectorList(const NSelectorList& other) : NSelectorList() { appendAll(other); }
    NSelectorList(NSelectorList&& other) noexcept : records_(other.records_) {
        nzeroMemory(&other.records_, sizeof(other.records_));
        other.records_.flags = kNVectorGrowable;
    }
    NSelectorList& operator=(NSelectorList&& other) noexcept {
        if (this != &other) {
            removeAll();
            records_ = other.records_;
            nzeroMemory(&other.records_, sizeof(other.records_));
            other.records_.flags = kNVectorGrowable;
        }
        return *this;
    }
    NSelectorList& operator=(const NSelectorList& other) {
        if (this != &other) {
            NSelectorList copy(other);
            removeAll();
            appendAll(copy);
        }
        return *this;
    }

    uint64_t count() const { return records_.count; }
    bool isEmpty() const { return records_.count == 0; }
    Selector* selectorAtIndex(uint64_t i) const { return records_.items[i]; }

    // ---- direct records ----
    // Appends a selector (retained by the list).
    void addSelector(Selector* selector) {
        if (!selector) return;
        selector->retain();
        records_.append(selector);
    }
    template <class T, class U>
    void addFunction(T* target, void (*function)(U*, Args...)) {
        addSelector(NSelectorBase::selectorWithFunction(target, function).get());
    }
    template <class T, class U>
    void addSelector(T* target, void (*function)(U*, Args...)) {
        addFunction(target, function);
    }
    template <class T, class U>
    void addSelectorWithMessage(T* target, void (*function)(U*, Args...)) {
        addFunction(target, function);
    }
    template <class T, class U>
    void addMethod(T* target, void (U::*method)(Args...)) {
        addSelector(NSelectorBase::selectorWithMethod(target, method).get());
    }

    // ---- run-loop records ----
    // Calls go to the run loop (null: the main run loop) and run there later.
    void addSelectorOnRunLoop(Selector* selector, NRunLoop* runLoop) {
        if (!selector) return;
        addSelector(
            NRef<Selector>::adoptNew(new nselector_detail::RunLoopRecord<Args...>(selector, runLoop)).get());
    }
    template <class T, class U>
    void addFunctionOnRunLoop(T* target, void (*function)(U*, Args...), NRunLoop* runLoop) {
        addSelectorOnRunLoop(NSelectorBase::selectorWithFunction(target, function).get(), runLoop);
    }
    template <class T, class U>
    void addFunctionOnMainThread(T* target, void (*function)(U*, Args...)) {
        addFunctionOnRunLoop(target, function, nullptr);
    }
    template <class T, class U>
    void addMethodOnRunLoop(T* target, void (U::*method)(Args...), NRunLoop* runLoop) {
        addSelectorOnRunLoop(NSelectorBase::selectorWithMethod(target, method).get(), runLoop);
    }
    template <class T, class U>
    void addMethodOnMainThread(T* target, void (U::*method)(Args...)) {
        addMethodOnRunLoop(target, method, nullptr);
    }
    // A callback record {target, function, run loop}: always posted, to the main run loop when the
    // record names none.
    template <class T, class U>
    void addCallback(T* target, void (*function)(U*, Args...), NRunLoop* runLoop = nullptr) {
        addFunctionOnRunLoop(target, function, runLoop);
    }

    // ---- removal ----
    // Removes every record whose target is the object, keeping the order of the others.
    void removeSelectorsForTarget(MObject* object) {
        uint64_t i = 0;
        while (i < records_.count) {
            Selector* selector = records_.items[i];
            if (selector->hasTarget(object)) {
                records_.replaceItems(NRange{i, 1}, nullptr, 0);
                // A pass under way goes on with the record that followed (it moved up into the gap).
                for (Pass* pass = passes_; pass; pass = pass->outer)
                    if (i < pass->next) --pass->next;
                selector->release();
            } else {
                ++i;
            }
        }
    }
    void removeAll() {
        NVectorOf<Selector*> old = records_;
        nzeroMemory(&records_, sizeof(records_));
        records_.flags = kNVectorGrowable;
        for (Pass* pass = passes_; pass; pass = pass->outer) pass->next = 0;
        for (uint64_t i = 0; i < old.count; ++i) old.items[i]->release();
        old.freeItems();
    }

    // ---- calling ----
    // Calls every record in order with the arguments; a record added during the pass is called in
    // the same pass. Each record is kept alive for its own call, so a listener may remove records
    // (its own among them) while it is being called: a removed record that was not called yet is not
    // called, and every other one is called once (the pass's place moves with the removals).
    void perform(Args... args) {
        Pass pass{0, passes_};
        passes_ = &pass;
        while (pass.next < records_.count) {
            NRef<Selector> selector(records_.items[pass.next]);
            ++pass.next;
            selector->perform(args...);
        }
        passes_ = pass.outer;
    }
    // The names the system's callers use; each is `perform` with the list's own arguments.
    template <class... A>
    void performWithInt(A&&... a) {
        perform(std::forward<A>(a)...);
    }
    template <class... A>
    void performAll(A&&... a) {
        perform(std::forward<A>(a)...);
    }
    template <class... A>
    void performWithObjectArgument(A&&... a) {
        perform(std::forward<A>(a)...);
    }
    template <class... A>
    void performWithObjects(A&&... a) {
        perform(std::forward<A>(a)...);
    }
    template <class... A>
    void performWithThreeObjects(A&&... a) {
        perform(std::forward<A>(a)...);
    }
    template <class... A>
    void performWithObjectAndInt(A&&... a) {
        perform(std::forward<A>(a)...);
    }
    template <class... A>
    void performWithObjectsAndInt(A&&... a) {
        perform(std::forward<A>(a)...);
    }
    template <class... A>
    void performWithObjectAndBool(A&&... a) {
        perform(std::forward<A>(a)...);
    }
    template <class... A>
    void performWithObjectAndStatus(A&&... a) {
        perform(std::forward<A>(a)...);
    }
    template <class... A>
    void performWithObject(A&&... a) {
        perform(std::forward<A>(a)...);
    }
    template <class... A>
    void performWithObjectAndValue(A&&... a) {
        perform(std::forward<A>(a)...);
    }

private:
    // One call of `perform` under way (a listener may call the list again: passes nest), with the
    // index of the next record it calls.
    struct Pass {
        uint64_t next;
        Pass* outer;
    };

    void appendAll(const NSelectorList& other) {
        for (uint64_t i = 0; i < other.records_.count; ++i) addSelector(other.records_.items[i]);
    }

    NVectorOf<Selector*> records_;  // each retained
    Pass* passes_ = nullptr;        // the innermost pass under way, on the stack of its `perform`
};

template <class... Args>
using NCallbackList = NSelectorList<Args...>;
template <class... Args>
using NHandlerList = NSelectorList<Args...>;
