// The small COM-style base of the platform stand-ins: interfaces with reference counts and
// interface queries, result codes, GUIDs, creation of instances through a class registry, property
// keys and variants, task memory and automatic-reset events. The stand-ins (audio endpoints, the AAC
// decoder, the software Direct3D, the OLE clipboard) declare their interfaces over it; the code of
// the system calls them as it would call the platform's.
//
// Objects start with a count of 1 (their creator's reference), are deleted when it reaches 0, and
// hand out interface pointers through `queryInterface`, adding a reference. `NComPtr` holds one
// reference and gives it back when it goes. Instances made by `ncomCreateInstance` come from the
// class registry, which the stand-ins fill at start-up and tests may fill with fakes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

// ---- result codes: negative for failures, as the platform's ----
using NComResult = int32_t;
constexpr NComResult kNComOK = 0;
constexpr NComResult kNComFalse = 1;  // success, with a "no" or "not exactly" in it
constexpr NComResult kNComNotImplemented = static_cast<int32_t>(0x80004001u);
constexpr NComResult kNComNoInterface = static_cast<int32_t>(0x80004002u);
constexpr NComResult kNComPointer = static_cast<int32_t>(0x80004003u);
constexpr NComResult kNComFail = static_cast<int32_t>(0x80004005u);
constexpr NComResult kNComUnexpected = static_cast<int32_t>(0x8000FFFFu);
constexpr NComResult kNComOutOfMemory = static_cast<int32_t>(0x8007000Eu);
constexpr NComResult kNComInvalidArgument = static_cast<int32_t>(0x80070057u);
constexpr NComResult kNComNotFound = static_cast<int32_t>(0x80070490u);
constexpr NComResult kNComClassNotRegistered = static_cast<int32_t>(0x80040154u);

inline bool ncomSucceeded(NComResult result) {
    return result >= 0;
}
inline bool ncomFailed(NComResult result) {
    return result < 0;
}

// ---- GUIDs ----
struct NComGUID {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};

    bool operator==(const NComGUID& other) const;
    bool operator!=(const NComGUID& other) const { return !(*this == other); }
    bool operator<(const NComGUID& other) const;
    // Upper-case hexadecimal in the 8-4-4-4-12 form.
    std::string string() const;
};

// ---- interfaces ----
class MComUnknown {
public:
    static const NComGUID kIID;
    // The interface asked for, with a reference added, in *out; kNComNoInterface (and null) otherwise.
    virtual NComResult queryInterface(const NComGUID& iid, void** out) = 0;
    virtual uint32_t addRef() = 0;
    virtual uint32_t release() = 0;

protected:
    virtual ~MComUnknown() = default;
};

// The reference count of an implementation: starts at 1, deletes the object at 0. A class lists its
// interfaces and answers them in `interfaceFor` (the unknown interface is answered by the first).
template <class... Interfaces>
class NComObject : public Interfaces... {
public:
    NComResult queryInterface(const NComGUID& iid, void** out) override {
        if (!out) return kNComPointer;
        *out = interfaceFor(iid);
        if (!*out) return kNComNoInterface;
        addRef();
        return kNComOK;
    }
    uint32_t addRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t release() override {
        uint32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

protected:
    NComObject() = default;
    ~NComObject() override = default;
    // The interface pointer for the iid, or null.
    virtual void* interfaceFor(const NComGUID& iid) = 0;

private:
    std::atomic<uint32_t> count_{1};
};

// One reference to an interface.
template <class T>
class NComPtr {
public:
    NComPtr() = default;
    NComPtr(std::nullptr_t) {}
    // Takes over a reference the caller holds.
    static NComPtr adopt(T* pointer) {
        NComPtr held;
        held.pointer_ = pointer;
        return held;
    }
    // Adds a reference of its own.
    static NComPtr retain(T* pointer) {
        if (pointer) pointer->addRef();
        return adopt(pointer);
    }
    NComPtr(const NComPtr& other) : pointer_(other.pointer_) {
        if (pointer_) pointer_->addRef();
    }
    NComPtr(NComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    NComPtr& operator=(NComPtr other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~NComPtr() { reset(); }

    void reset() {
        if (T* old = std::exchange(pointer_, nullptr)) old->release();
    }
    T* get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // For an out-parameter: the held reference is let go first.
    T** put() {
        reset();
        return &pointer_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    T* detach() { return std::exchange(pointer_, nullptr); }

    // The object's interface U, or null.
    template <class U>
    NComPtr<U> query() const {
        NComPtr<U> other;
        if (pointer_) (void)pointer_->queryInterface(U::kIID, other.putVoid());  // null when absent
        return other;
    }

private:
    T* pointer_ = nullptr;
};

// ---- instance creation through the class registry ----
// Makes an instance and answers its interface iid in *out (with a reference), or a failure.
using NComCreateFunction = NComResult (*)(const NComGUID& iid, void** out);

// Registers (or replaces, or with null removes) the creation function of a class id.
void ncomRegisterClass(const NComGUID& classId, NComCreateFunction create);
bool ncomIsClassRegistered(const NComGUID& classId);
// kNComClassNotRegistered for an unknown class id.
NComResult ncomCreateInstance(const NComGUID& classId, const NComGUID& iid, void** out);

// ---- task memory: blocks handed to the caller, who frees them with ncomTaskMemFree ----
void* ncomTaskMemAlloc(size_t size);
void ncomTaskMemFree(void* block);
// A task-memory copy of the UTF-16 text, zero-terminated (null when memory runs out).
char16_t* ncomTaskStringCopy(const std::u16string& text);

// ---- property keys and variants ----
struct NComPropertyKey {
    NComGUID formatId;
    uint32_t propertyId = 0;
    bool operator==(const NComPropertyKey& other) const {
        return formatId == other.formatId && propertyId == other.propertyId;
    }
};

struct NComPropVariant {
    enum Type : uint16_t { kEmpty = 0, kUInt32 = 19, kString = 31, kBlob = 65 };
    Type type = kEmpty;
    uint32_t number = 0;
    std::u16string text;
    std::string blob;  // bytes
    void clear() { *this = NComPropVariant(); }
};

// ---- automatic-reset events ----
class NComEvent {
public:
    enum Wait { kSignalled = 0, kTimedOut = 258 };
    // Wakes one waiter, or the next one to wait when none waits now.
    void set();
    // Waits until set or the time passes; a set event is reset by the wait that sees it.
    Wait wait(uint32_t milliseconds);

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool signalled_ = false;
};
