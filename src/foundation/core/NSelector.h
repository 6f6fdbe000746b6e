// Selectors: the foundation's callable objects. A selector is a target object together with the
// function to call on it, optionally with some leading arguments already bound. Run loops, timers,
// notifications and the main-thread bridge queue selectors and call them later; selector lists
// (NSelectorList.h) hold the listeners an object calls back.
//
// - A selector serves one argument list: NSelectorOf<Args...> has `perform(Args...)`. Run loops queue
//   NVoidSelector (no argument).
// - Object arguments travel as NRef<T> by value: the called function owns the reference it receives.
//   A perform hands the function its own retained copy of each object, and the references the
//   perform itself received are released when it returns, so counts come back to where they started.
// - The target is a plain pointer: a selector does not keep its target alive. Whoever queues a
//   selector for later calls `retainTarget` while it is queued and `releaseTarget` after it ran.
// - Selectors are immutable after creation and may be passed between threads.
//
// Creators:
//   NSelectorBase::selectorWithFunction (target, void (*)(T*, Args...))    typed plain function
//   NSelectorBase::selectorWithMethod (target, void (T::*)(Args...))       member function
//   NSelectorWithTarget::selectorWithTarget / selectorWithMethod            the same, class name
//                                                                          "NSelectorWithTarget"
//   NSelectorWithTarget::initWithFunctionAndArguments (target, function, arguments...)   closure
//   selector->bindArguments (leading arguments...)                         bound selector
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "foundation/core/NObject.h"

template <class... T>
struct NTypeList {};

template <class... Args>
class NSelectorOf;

namespace nselector_detail {
template <class Front, class Rest>
struct BindHelper;

// Splits an argument list after its first N types.
template <size_t N, class Front, class Rest, bool Done = (N == 0)>
struct SplitAt;
template <size_t N, class... F, class... R>
struct SplitAt<N, NTypeList<F...>, NTypeList<R...>, true> {
    using front = NTypeList<F...>;
    using rest = NTypeList<R...>;
};
template <size_t N, class... F, class H, class... R>
struct SplitAt<N, NTypeList<F...>, NTypeList<H, R...>, false>
    : SplitAt<N - 1, NTypeList<F..., H>, NTypeList<R...>> {};
}  // namespace nselector_detail

// The root of all selectors.
class NSelectorBase : public NObject {
    N_OBJECT(NSelectorBase)
public:
    void* cast(const char* token) override;

    // True when the selector's target is that object (compared by the object's start address).
    virtual bool hasTarget(MObject* object);
    virtual void retainTarget();
    virtual void releaseTarget();
    // The target's object header, or null (borrowed).
    NObject* targetObject() const { return target_; }

    template <class T, class U, class... Args>
    static NRef<NSelectorOf<Args...>> selectorWithFunction(T* target, void (*function)(U*, Args...));
    template <class T, class U, class... Args>
    static NRef<NSelectorOf<Args...>> selectorWithMethod(T* target, void (U::*method)(Args...));

protected:
    explicit NSelectorBase(NObject* target) : target_(target) {}
    ~NSelectorBase() override = default;

    NObject* target_;  // not retained
};

// The token of the middle selector class.
struct NSelector {
    static constexpr char kClass[] = "NSelector";
};

// Creators whose selectors answer "NSelectorWithTarget", "NSelector" and "NSelectorBase".
struct NSelectorWithTarget {
    static constexpr char kClass[] = "NSelectorWithTarget";

    template <class T, class U, class... Args>
    static NRef<NSelectorOf<Args...>> selectorWithTarget(T* target, void (*function)(U*, Args...));
    template <class T, class U, class... Args>
    static NRef<NSelectorOf<Args...>> selectorWithMethod(T* target, void (U::*method)(Args...));
    // A closure: the function is later called with the target and copies of the stored arguments
    // (objects are retained by the selector until it is destroyed).
    template <class T, class U, class... Params, class... Given>
    static NRef<NSelectorOf<>> initWithFunctionAndArguments(T* target, void (*function)(U*, Params...),
                                                            Given&&... arguments);
    template <class T, class U, class... Params, class... Given>
    static NRef<NSelectorOf<>> initWithThreeArguments(T* target, void (*function)(U*, Params...),
                                                      Given&&... arguments) {
        return initWithFunctionAndArguments(target, function, std::forward<Given>(arguments)...);
    }
};

// The object header of a target given through any of its parts; null stays null.
template <class T>
inline NObject* nselectorTargetHeader(T* target) {
    static_assert(std::is_base_of_v<MObject, T>, "a selector's target is a foundation object");
    return target ? static_cast<MObject*>(target)->self() : nullptr;
}

// A selector for the argument list Args.
template <class... Args>
class NSelectorOf : public NSelectorBase {
public:
    // Calls the function with the target and the arguments.
    virtual void perform(Args... args) = 0;

    // A new selector with the same target and callable and the given leading arguments stored (objects
    // retained by it); its perform takes the remaining arguments and passes the stored ones first.
    template <class... Lead>
    auto bindArguments(Lead&&... lead) {
        using Split = nselector_detail::SplitAt<sizeof...(Lead), NTypeList<>, NTypeList<Args...>>;
        return nselector_detail::BindHelper<typename Split::front, typename Split::rest>::bind(
            this, std::forward<Lead>(lead)...);
    }

protected:
    explicit NSelectorOf(NObject* target) : NSelectorBase(target) {}
};

// The zero-argument selector that run loops queue.
using NVoidSelector = NSelectorOf<>;

namespace nselector_detail {

// The class name and cast of the "NSelectorWithTarget" kinds.
void* castWithTarget(NObject* self, const char* token);

// The typed plain-function and member-function kinds. WithTarget chooses the class name.
template <bool WithTarget, class T, class... Args>
class FunctionSelector final : public NSelectorOf<Args...> {
public:
    using Function = void (*)(T*, Args...);
    FunctionSelector(T* target, Function function)
        : NSelectorOf<Args...>(nselectorTargetHeader(target)), object_(target), function_(function) {}
    const char* className() override {
        return WithTarget ? NSelectorWithTarget::kClass : NSelectorBase::kClass;
    }
    void* cast(const char* token) override {
        return WithTarget ? castWithTarget(this, token) : NSelectorBase::cast(token);
    }
    void perform(Args... args) override { function_(object_, std::move(args)...); }

private:
    T* object_;
    Function function_;
};

template <bool WithTarget, class T, class... Args>
class MethodSelector final : public NSelectorOf<Args...> {
public:
    using Method = void (T::*)(Args...);
    MethodSelector(T* target, Method method)
        : NSelectorOf<Args...>(nselectorTargetHeader(target)), object_(target), method_(method) {}
    const char* className() override {
        return WithTarget ? NSelectorWithTarget::kClass : NSelectorBase::kClass;
    }
    void* cast(const char* token) override {
        return WithTarget ? castWithTarget(this, token) : NSelectorBase::cast(token);
    }
    void perform(Args... args) override { (object_->*method_)(std::move(args)...); }

private:
    T* object_;
    Method method_;
};

// A bound selector: the inner selector (retained) and the stored leading arguments.
template <class Lead, class Rest>
class BoundSelector;

template <class... Lead, class... Rest>
class BoundSelector<NTypeList<Lead...>, NTypeList<Rest...>> final : public NSelectorOf<Rest...> {
public:
    template <class... Given>
    explicit BoundSelector(NSelectorOf<Lead..., Rest...>* inner, Given&&... lead)
        : NSelectorOf<Rest...>(inner->targetObject()), inner_(inner), stored_(std::forward<Given>(lead)...) {}
    const char* className() override { return NSelectorWithTarget::kClass; }
    void* cast(const char* token) override { return castWithTarget(this, token); }
    void perform(Rest... rest) override {
        // Each stored argument goes out as a copy (objects retained once more for the call).
        std::apply([&](const Lead&... lead) { inner_->perform(lead..., std::move(rest)...); }, stored_);
    }
    // The target is the inner selector's; delegating keeps selectors that wrap other kinds right.
    bool hasTarget(MObject* object) override { return inner_->hasTarget(object); }
    void retainTarget() override { inner_->retainTarget(); }
    void releaseTarget() override { inner_->releaseTarget(); }

private:
    NRef<NSelectorOf<Lead..., Rest...>> inner_;
    std::tuple<Lead...> stored_;
};

template <class... F, class... R>
struct BindHelper<NTypeList<F...>, NTypeList<R...>> {
    template <class... Given>
    static NRef<NSelectorOf<R...>> bind(NSelectorOf<F..., R...>* inner, Given&&... given) {
        static_assert(sizeof...(Given) == sizeof...(F), "too many arguments to bind");
        return NRef<NSelectorOf<R...>>::adoptNew(
            new BoundSelector<NTypeList<F...>, NTypeList<R...>>(inner, F(std::forward<Given>(given))...));
    }
};

}  // namespace nselector_detail

template <class T, class U, class... Args>
NRef<NSelectorOf<Args...>> NSelectorBase::selectorWithFunction(T* target, void (*function)(U*, Args...)) {
    return NRef<NSelectorOf<Args...>>::adoptNew(
        new nselector_detail::FunctionSelector<false, U, Args...>(static_cast<U*>(target), function));
}

template <class T, class U, class... Args>
NRef<NSelectorOf<Args...>> NSelectorBase::selectorWithMethod(T* target, void (U::*method)(Args...)) {
    return NRef<NSelectorOf<Args...>>::adoptNew(
        new nselector_detail::MethodSelector<false, U, Args...>(static_cast<U*>(target), method));
}

template <class T, class U, class... Args>
NRef<NSelectorOf<Args...>> NSelectorWithTarget::selectorWithTarget(T* target, void (*function)(U*, Args...)) {
    return NRef<NSelectorOf<Args...>>::adoptNew(
        new nselector_detail::FunctionSelector<true, U, Args...>(static_cast<U*>(target), function));
}

template <class T, class U, class... Args>
NRef<NSelectorOf<Args...>> NSelectorWithTarget::selectorWithMethod(T* target, void (U::*method)(Args...)) {
    return NRef<NSelectorOf<Args...>>::adoptNew(
        new nselector_detail::MethodSelector<true, U, Args...>(static_cast<U*>(target), method));
}

template <class T, class U, class... Params, class... Given>
NRef<NSelectorOf<>> NSelectorWithTarget::initWithFunctionAndArguments(T* target,
                                                                      void (*function)(U*, Params...),
                                                                      Given&&... arguments) {
    NRef<NSelectorOf<Params...>> inner = selectorWithTarget(target, function);
    return inner->bindArguments(std::forward<Given>(arguments)...);
}
