// The object model: reference-counted objects that identify themselves by class-name tokens.
//
// - A class token is the address of one constant text holding the class name. Tokens are compared by
//   address only; two equal texts at different addresses are different classes. Every class and
//   interface declares its token with N_OBJECT / N_INTERFACE as a static constexpr member `kClass`.
// - `MObject` is the root interface, `NObject` the root class. Interfaces derive virtually from
//   `MObject`, so an object that implements several interfaces still has one `MObject` part, while each
//   interface keeps its own sub-object address (what `cast` answers for the interface token).
// - A new object has the count 0; its creator takes it to its first reference with `nnew<T>(...)` or,
//   for an object made by `new` elsewhere, `nadoptNew(object)`, so every creator hands its result out
//   with the count 1. The last release runs `destroy`. Debug builds check this: a first retain of an
//   object that was never adopted is reported and stops the program, since a plain pointer that
//   reached a count of 1 by accident is how a dangling object starts.
// - `cast` answers a plain (not retained) pointer to the part with the requested token, or null.
//   Use `ncast<T>(object)` to get a typed pointer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

class NObject;
class NString;
template <class T>
class NRef;

// Declares the class token and the class name of a class. Place it in the public part of the class.
#define N_OBJECT(Name)                      \
public:                                     \
    static constexpr char kClass[] = #Name; \
    const char* className() override {      \
        return kClass;                      \
    }

// One step of a class's `cast`: answers the token of T with the object's T part. A class's cast lists
// its own token and its ancestors' up to NObject, then asks NObject::cast (or its base class's cast),
// then lists its interfaces in declaration order:
//     void* NFoo::cast(const char* token) {
//         N_CAST_AS(NFoo)
//         if (void* p = NObject::cast(token)) return p;
//         N_CAST_AS(MCancellable)
//         return nullptr;
//     }
#define N_CAST_AS(T) \
    if (token == T::kClass) return static_cast<T*>(this);

// Declares the token of an interface (an abstract class deriving virtually from MObject).
#define N_INTERFACE(Name) \
public:                   \
    static constexpr char kClass[] = #Name;

// The root interface. Every interface of the system derives virtually from it and adds its own
// operations after these ten. Each operation answers for the whole object.
class MObject {
public:
    static constexpr char kClass[] = "MObject";

    virtual const char* className() = 0;
    // The start of the object (its NObject part), reachable from any interface sub-object.
    virtual NObject* self() = 0;
    virtual void* cast(const char* token) = 0;
    virtual void destroy() = 0;
    virtual bool isEqual(MObject* other) = 0;
    virtual uint64_t hash() = 0;
    virtual NRef<NString> description() = 0;
    virtual NRef<NObject> copy() = 0;
    virtual NRef<NObject> mutableCopy() = 0;

    // Counting through an interface pointer goes to the object's own count.
    inline void retain();
    inline void release();
    inline uint32_t retainCount();

protected:
    MObject() = default;
    virtual ~MObject() = default;
    MObject(const MObject&) = delete;
    MObject& operator=(const MObject&) = delete;
};

class NObject : public virtual MObject {
public:
    static constexpr char kClass[] = "NObject";

    NObject() = default;

    const char* className() override { return kClass; }
    NObject* self() override { return this; }
    void* cast(const char* token) override;
    // Destructs and frees the object. A class may replace it to recycle the object instead.
    void destroy() override;
    bool isEqual(MObject* other) override { return other && other->self() == this; }
    uint64_t hash() override { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)); }
    NRef<NString> description() override;
    NRef<NObject> copy() override;
    NRef<NObject> mutableCopy() override;

    void retain() {
#ifndef NDEBUG
        if (refCount_.fetch_add(1, std::memory_order_seq_cst) == 0 && !adopted_)
            reportRetainWithoutAdoption();
#else
        refCount_.fetch_add(1, std::memory_order_seq_cst);
#endif
    }
    void release() {
        if (refCount_.fetch_sub(1, std::memory_order_seq_cst) == 1) destroy();
    }
    // `count` releases in one step (for a holder letting go of many references at once).
    void releaseMany(uint32_t count) {
        if (count != 0 && refCount_.fetch_sub(static_cast<int32_t>(count), std::memory_order_seq_cst) ==
                              static_cast<int32_t>(count))
            destroy();
    }
    // The out-of-line release: answers the new count (0 when the object was destroyed).
    uint32_t releaseAndCount();
    uint32_t retainCount() {
        return static_cast<uint32_t>(refCount_.load(std::memory_order_seq_cst));
    }

    // Objects live on the foundation's heap.
    static void* operator new(size_t size);
    static void operator delete(void* block);

protected:
    ~NObject() override = default;

private:
    template <class T>
    friend class NRef;
    // Records that the new object was taken into ownership the sanctioned way (NRef::adoptNew).
    void markAdopted() {
#ifndef NDEBUG
        adopted_ = true;
#endif
    }

    std::atomic<int32_t> refCount_{0};
#ifndef NDEBUG
    // Written once, before the object is shared; only debug builds carry it.
    bool adopted_ = false;
    [[noreturn]] void reportRetainWithoutAdoption();
#endif
};

inline void MObject::retain() {
    self()->retain();
}
inline void MObject::release() {
    self()->release();
}
inline uint32_t MObject::retainCount() {
    return self()->retainCount();
}

// The typed form of `cast`: the part of `object` whose class or interface is T, or null.
template <class T>
inline T* ncast(MObject* object) {
    return object ? static_cast<T*>(object->cast(T::kClass)) : nullptr;
}

// True when both are null, false when exactly one is null, otherwise a's isEqual (b).
bool nisEqualObjectsOrBothNull(MObject* a, MObject* b);
inline bool nisEqualObjects(MObject* a, MObject* b) {
    return nisEqualObjectsOrBothNull(a, b);
}

// The retained reference: one pointer, null or holding one counted reference. Functions hand objects
// back through it; an NRef passed by value belongs to the called function.
template <class T>
class NRef {
public:
    NRef() = default;
    NRef(std::nullptr_t) {}
    // A new reference to an object someone else already holds (retains it). Explicit, so a plain
    // pointer never turns into a reference, nor a reference into a plain pointer, unseen. A new
    // object (count 0) goes through `adoptNew` instead.
    explicit NRef(T* object) : p_(object) {
        if (p_) p_->retain();
    }
    NRef(const NRef& other) : p_(other.p_) {
        if (p_) p_->retain();
    }
    NRef(NRef&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    NRef(const NRef<U>& other) : p_(other.get()) {
        if (p_) p_->retain();
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    NRef(NRef<U>&& other) noexcept : p_(other.detach()) {}
    ~NRef() {
        if (p_) p_->release();
    }

    // Retain the new object first, then release the old: assigning the held object keeps it alive.
    NRef& operator=(const NRef& other) {
        assign(other.p_);
        return *this;
    }
    NRef& operator=(NRef&& other) noexcept {
        if (this != &other) {
            T* old = p_;
            p_ = other.p_;
            other.p_ = nullptr;
            if (old) old->release();
        }
        return *this;
    }
    NRef& operator=(std::nullptr_t) {
        reset();
        return *this;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

    void reset() {
        T* old = p_;
        p_ = nullptr;
        if (old) old->release();
    }
    // Hands the counted reference to the caller, who must release it.
    [[nodiscard]] T* detach() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }
    // Takes over a reference that the caller already holds (no retain).
    static NRef adopt(T* object) {
        NRef r;
        r.p_ = object;
        return r;
    }
    // Takes a new object (count 0, made by `new`, e.g. by a class-factory function) to its first
    // reference. The one sanctioned way besides `nnew`.
    static NRef adoptNew(T* object) {
        if (object) static_cast<NObject*>(object->self())->markAdopted();
        return NRef(object);
    }

private:
    void assign(T* object) {
        if (object) object->retain();
        T* old = p_;
        p_ = object;
        if (old) old->release();
    }
    T* p_ = nullptr;
};

// Comparisons by address: with null, with another reference, with a plain pointer.
template <class T>
inline bool operator==(const NRef<T>& a, std::nullptr_t) {
    return !a;
}
template <class T>
inline bool operator==(std::nullptr_t, const NRef<T>& a) {
    return !a;
}
template <class T>
inline bool operator!=(const NRef<T>& a, std::nullptr_t) {
    return static_cast<bool>(a);
}
template <class T>
inline bool operator!=(std::nullptr_t, const NRef<T>& a) {
    return static_cast<bool>(a);
}
template <class T, class U>
inline bool operator==(const NRef<T>& a, const NRef<U>& b) {
    return a.get() == b.get();
}
template <class T, class U>
inline bool operator!=(const NRef<T>& a, const NRef<U>& b) {
    return a.get() != b.get();
}
template <class T, class U>
inline bool operator==(const NRef<T>& a, U* b) {
    return a.get() == b;
}
template <class T, class U>
inline bool operator==(U* a, const NRef<T>& b) {
    return a == b.get();
}
template <class T, class U>
inline bool operator!=(const NRef<T>& a, U* b) {
    return a.get() != b;
}
template <class T, class U>
inline bool operator!=(U* a, const NRef<T>& b) {
    return a != b.get();
}

// Takes a new object (count 0) made by `new` elsewhere to its first reference (see NRef::adoptNew).
template <class T>
inline NRef<T> nadoptNew(T* object) {
    return NRef<T>::adoptNew(object);
}

// Typed cast of a reference: a new retained reference to the part of `object` whose token is T's.
template <class T, class U>
inline NRef<T> ncast(const NRef<U>& object) {
    return NRef<T>(ncast<T>(object.get()));
}

// Makes a new object and hands it back retained (count 1).
template <class T, class... Args>
inline NRef<T> nnew(Args&&... args) {
    return NRef<T>::adoptNew(new T(std::forward<Args>(args)...));
}
