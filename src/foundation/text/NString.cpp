#include "foundation/text/NString.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "foundation/core/NVector.h"
#include "foundation/text/NCharacterClass.h"
#include "foundation/text/NUTF8.h"

namespace {

// Guards every string's cached byte string (the cache flags and the pointer). Never destroyed, so
// strings released during process exit still find it.
std::recursive_mutex& stringLock() {
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

const char16_t kEmptyUnits[1] = {0};

}  // namespace

uint64_t nroundCapacity(uint64_t n) {
    uint64_t capacity = 8;
    while (capacity < n) capacity <<= 1;
    return capacity;
}

// ---------------------------------------------------------------------------------------------
// Storage

NString::NString(bool mutableFlag) : flags_(mutableFlag ? uint32_t{kMutable} : 0u) {}

NString::~NString() {
    if (!(flags_ & kInlineUnits)) nfree(units_);
    nfree(cString_);
}

NMutableStringPosix::NMutableStringPosix(bool mutableFlag) : NMutableString(mutableFlag) {
    units_ = static_cast<char16_t*>(nmalloc(16 * sizeof(char16_t)));
    units_[0] = 0;
    capacity_ = 16;
}

NMutableStringPosix::NMutableStringPosix(bool mutableFlag, const char16_t* units, uint64_t count)
    : NMutableString(mutableFlag) {
    capacity_ = mutableFlag ? nroundCapacity(count + 1) : count + 1;
    units_ = static_cast<char16_t*>(nmalloc(capacity_ * sizeof(char16_t)));
    if (count > 0) std::memcpy(units_, units, count * sizeof(char16_t));
    units_[count] = 0;
    length_ = count;
}

NMutableStringPosix::NMutableStringPosix(char16_t* inlineUnits, uint64_t capacity) : NMutableString(false) {
    units_ = inlineUnits;
    units_[0] = 0;
    capacity_ = capacity;
    flags_ |= kInlineUnits;
}

NMutableStringPosix* NMutableStringPosix::newImmutableWithRoom(uint64_t capacity) {
    static_assert(sizeof(NMutableStringPosix) % alignof(char16_t) == 0, "the units follow the object");
    char* block = static_cast<char*>(nmalloc(sizeof(NMutableStringPosix) + capacity * sizeof(char16_t)));
    // The block goes back through NObject's operator delete (nfree) like any object's.
    return ::new (block)
        NMutableStringPosix(reinterpret_cast<char16_t*>(block + sizeof(NMutableStringPosix)), capacity);
}

NMutableStringPosix* NMutableStringPosix::immutableWithUnits(const char16_t* units, uint64_t count) {
    return immutableWithUnits(units, count, count + 1);
}

NMutableStringPosix* NMutableStringPosix::immutableWithUnits(const char16_t* units, uint64_t count,
                                                             uint64_t capacity) {
    NMutableStringPosix* s = newImmutableWithRoom(std::max(capacity, count + 1));
    if (count > 0) std::memcpy(s->units_, units, count * sizeof(char16_t));
    s->units_[count] = 0;
    s->length_ = count;
    return s;
}

void NMutableString::resize(uint64_t n) {
    if (units_ && capacity_ - 1 >= n) {
        length_ = n;
        return;
    }
    uint64_t capacity = (flags_ & kMutable) ? nroundCapacity(n + 1) : n + 1;
    if (flags_ & kInlineUnits) {
        // Units inside the object's block cannot grow there: move them to a block of their own.
        char16_t* moved = static_cast<char16_t*>(nmalloc(capacity * sizeof(char16_t)));
        std::memcpy(moved, units_, std::min(length_, n) * sizeof(char16_t));
        units_ = moved;
        flags_ &= ~kInlineUnits;
        capacity_ = capacity;
        length_ = n;
        return;
    }
    units_ = static_cast<char16_t*>(units_ ? nrealloc(units_, capacity * sizeof(char16_t))
                                           : nmalloc(capacity * sizeof(char16_t)));
    capacity_ = capacity;
    length_ = n;
}

void NMutableString::invalidateCString() {
    forgetHash();
    // Reading the flags unlocked is safe: a string is never edited while another thread reads it.
    if (!(flags_ & (kCacheValid | kCacheASCII)) && !cString_) return;
    std::lock_guard<std::recursive_mutex> guard(stringLock());
    flags_ &= ~(kCacheValid | kCacheASCII);
}

void NMutableString::replaceUnits(NRange range, const char16_t* units, uint64_t n) {
    range = NClampRange(range, length_);
    invalidateCString();
    // The new units may come from this very string; the buffer can move or be overwritten below.
    char16_t* copy = nullptr;
    if (n > 0 && units >= units_ && units < units_ + capacity_) {
        copy = static_cast<char16_t*>(nmalloc(n * sizeof(char16_t)));
        std::memcpy(copy, units, n * sizeof(char16_t));
        units = copy;
    }
    uint64_t tail = length_ - range.location - range.length;
    if (n < range.length) {
        if (n > 0) std::memcpy(units_ + range.location, units, n * sizeof(char16_t));
        std::memmove(units_ + range.location + n, units_ + range.location + range.length,
                     tail * sizeof(char16_t));
        resize(length_ - (range.length - n));
    } else if (n > range.length) {
        resize(length_ + (n - range.length));
        std::memmove(units_ + range.location + n, units_ + range.location + range.length,
                     tail * sizeof(char16_t));
        std::memcpy(units_ + range.location, units, n * sizeof(char16_t));
    } else if (n > 0) {
        std::memcpy(units_ + range.location, units, n * sizeof(char16_t));
    }
    units_[length_] = 0;
    nfree(copy);
}

void NMutableString::appendCharactersUnchecked(const char16_t* units, uint64_t count) {
    if (count == 0 || !units) return;
    uint64_t old = length_;
    // Appending (part of) this string to itself: find the source again after the buffer moved.
    bool inside = units >= units_ && units < units_ + capacity_;
    uint64_t offset = inside ? static_cast<uint64_t>(units - units_) : 0;
    resize(old + count);
    std::memmove(units_ + old, inside ? units_ + offset : units, count * sizeof(char16_t));
    units_[length_] = 0;
    invalidateCString();
}

bool NMutableString::appendUTF8BytesUnchecked(const char* bytes, uint64_t count) {
    if (count == 0 || !bytes) return true;
    int64_t units = nutf8CharacterCount(bytes, count);
    if (units < 0) return false;  // the former text stays as it was
    uint64_t old = length_;
    resize(old + static_cast<uint64_t>(units));
    uint64_t written = 0;
    bool ok = nutf8ToUTF16(bytes, count, units_ + old, &written);
    if (!ok) length_ = old;
    units_[length_] = 0;
    invalidateCString();
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Builders and creators

namespace {

// The units set aside for decoding count bytes of the encoding (before the text is known), or -1 for
// an encoding the strings do not read.
int64_t decodingRoom(uint64_t count, NStringEncoding encoding) {
    switch (encoding) {
        case NStringEncodingUTF8:
        case NStringEncodingASCII:
            return static_cast<int64_t>(count * 2);
        case NStringEncodingUTF16:
        case NStringEncodingUTF16LE:
        case NStringEncodingUTF16BE:
            return static_cast<int64_t>(count / 2);
        case NStringEncodingUTF32LE:
            return static_cast<int64_t>(count / 4);
        default:
            return -1;
    }
}

}  // namespace

NMutableStringPosix* NMutableStringPosix::withBytes(bool mutableFlag, const void* bytes, uint64_t count,
                                                    NStringEncoding encoding) {
    int64_t room = count > 0 ? decodingRoom(count, encoding) : 0;
    if (room < 0) return nullptr;
    // An immutable string gets the capacity it would reach by growing from an empty one (16 units, or
    // exactly the room set aside plus the terminator) in one block with the object.
    NMutableStringPosix* s =
        mutableFlag ? new NMutableStringPosix(true)
                    : newImmutableWithRoom(std::max<uint64_t>(16, static_cast<uint64_t>(room) + 1));
    if (count == 0) return s;
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    switch (encoding) {
        case NStringEncodingUTF8:
        case NStringEncodingASCII: {
            s->resize(count * 2);
            uint64_t written = 0;
            if (!nutf8ToUTF16(static_cast<const char*>(bytes), count, s->units_, &written)) {
                delete s;
                return nullptr;
            }
            s->resize(written);
            break;
        }
        case NStringEncodingUTF16:
        case NStringEncodingUTF16LE: {
            uint64_t n = count / 2;
            s->resize(n);
            for (uint64_t i = 0; i < n; ++i)
                s->units_[i] = static_cast<char16_t>(b[2 * i] | (b[2 * i + 1] << 8));
            break;
        }
        case NStringEncodingUTF16BE: {
            uint64_t n = count / 2;
            s->resize(n);
            for (uint64_t i = 0; i < n; ++i)
                s->units_[i] = static_cast<char16_t>((b[2 * i] << 8) | b[2 * i + 1]);
            break;
        }
        case NStringEncodingUTF32LE: {
            // Only the low 16 bits of each 32-bit unit are kept; no surrogate pairs are made.
            uint64_t n = count / 4;
            s->resize(n);
            for (uint64_t i = 0; i < n; ++i)
                s->units_[i] = static_cast<char16_t>(b[4 * i] | (b[4 * i + 1] << 8));
            break;
        }
        default:
            delete s;
            return nullptr;
    }
    s->units_[s->length_] = 0;
    return s;
}

NRef<NString> NString::string() {
    return NRef<NString>::adoptNew(new NMutableStringPosix(false));
}

NRef<NString> NString::stringWithBytes(const void* bytes, uint64_t count, NStringEncoding encoding) {
    return NRef<NString>::adoptNew(NMutableStringPosix::withBytes(false, bytes, count, encoding));
}

NRef<NString> NString::stringWithCString(const char* text, NStringEncoding encoding) {
    if (!text) return nullptr;
    return stringWithBytes(text, std::strlen(text), encoding);
}

NRef<NString> NString::stringWithUTF8String(const char* text) {
    return stringWithCString(text, NStringEncodingUTF8);
}

NRef<NString> NString::stringWithWideString(const char16_t* text) {
    if (!text) return nullptr;
    return stringWithBytes(text, nunitLength(text) * 2, NStringEncodingUTF16LE);
}

NRef<NString> NString::stringWithCharacters(const char16_t* units, uint64_t count) {
    return NRef<NString>::adoptNew(NMutableStringPosix::immutableWithUnits(units, count));
}

NRef<NString> NString::stringByAdoptingUnits(char16_t* units, uint64_t count, uint64_t capacity) {
    if (!units) return string();
    NMutableStringPosix* s = new NMutableStringPosix(false);
    nfree(s->units_);
    // Only a larger block is trimmed: some allocators copy on any realloc, which for a block of the
    // right size would hold the text twice for a moment.
    s->units_ = capacity > count + 1 ? static_cast<char16_t*>(nrealloc(units, (count + 1) * sizeof(char16_t)))
                                     : units;
    s->units_[count] = 0;
    s->capacity_ = count + 1;
    s->length_ = count;
    return NRef<NString>::adoptNew(s);
}

NRef<NString> NString::stringByAdoptingUnitsWithRoom(char16_t* units, uint64_t count, uint64_t capacity) {
    if (!units) return string();
    NMutableStringPosix* s = new NMutableStringPosix(false);
    nfree(s->units_);
    s->units_ = units;
    s->units_[count] = 0;
    s->capacity_ = capacity;
    s->length_ = count;
    return NRef<NString>::adoptNew(s);
}

NRef<NString> NString::stringWithStdString(const std::string& text, NStringEncoding encoding) {
    return stringWithCString(text.c_str(), encoding);
}

NRef<NMutableString> NMutableString::string() {
    return NRef<NMutableString>::adoptNew(new NMutableStringPosix(true));
}

NRef<NMutableString> NMutableString::stringWithString(NString* s) {
    NRef<NMutableString> result = string();
    result->appendString(s);
    return result;
}

NRef<NMutableString> NMutableString::stringWithBytes(const void* bytes, uint64_t count,
                                                     NStringEncoding encoding) {
    return NRef<NMutableString>::adoptNew(NMutableStringPosix::withBytes(true, bytes, count, encoding));
}

NRef<NMutableString> NMutableString::stringWithCString(const char* text, NStringEncoding encoding) {
    if (!text) return nullptr;
    return stringWithBytes(text, std::strlen(text), encoding);
}

// ---------------------------------------------------------------------------------------------
// Object operations

const char* NString::className() {
    return NMutableStringPosix::kClass;
}

void* NString::cast(const char* token) {
    // Every string is an NMutableStringPosix (the only concrete string class).
    if (token == NMutableStringPosix::kClass) return static_cast<NMutableStringPosix*>(this);
    if (token == NMutableString::kClass) return static_cast<NMutableString*>(this);
    if (token == NString::kClass) return this;
    return NObject::cast(token);
}

bool NString::isEqual(MObject* other) {
    if (!other) return false;
    void* part = other->cast(NMutableStringPosix::kClass);
    if (!part) return false;
    NString* s = static_cast<NMutableStringPosix*>(part);
    if (s == this) return true;
    if (s->length_ != length_) return false;
    // Two known hashes that differ settle it without reading the text.
    uint64_t mine = hash_.load(std::memory_order_relaxed);
    uint64_t theirs = s->hash_.load(std::memory_order_relaxed);
    if (mine != 0 && theirs != 0 && mine != theirs) return false;
    return hasSameUnits(s);
}

uint64_t NString::computeHash() const {
    // Four units per step: h * 33^4 + a * 33^3 + b * 33^2 + c * 33 + d is four single steps
    // (arithmetic modulo 2^64), with a shorter chain of dependent multiplications.
    constexpr uint64_t k33p2 = 33 * 33, k33p3 = k33p2 * 33, k33p4 = k33p3 * 33;
    uint64_t h = 5381;
    uint64_t i = 0;
    for (; i + 4 <= length_; i += 4)
        h = h * k33p4 + units_[i] * k33p3 + units_[i + 1] * k33p2 + units_[i + 2] * uint64_t{33} +
            units_[i + 3];
    for (; i < length_; ++i) h = h * 33 + units_[i];
    return h;
}

uint64_t NString::hash() {
    uint64_t h = hash_.load(std::memory_order_relaxed);
    if (h == 0) {
        h = computeHash();
        hash_.store(h, std::memory_order_relaxed);
    }
    return h;
}

NRef<NString> NString::description() {
    return NRef<NString>(this);
}

NRef<NObject> NString::copy() {
    return copyString();
}

NRef<NObject> NString::mutableCopy() {
    return mutableCopyString();
}

NRef<NString> NString::copyString() {
    return NRef<NString>::adoptNew(NMutableStringPosix::immutableWithUnits(units_, length_));
}

NRef<NMutableString> NString::mutableCopyString() {
    return NRef<NMutableString>::adoptNew(new NMutableStringPosix(true, units_, length_));
}

// ---------------------------------------------------------------------------------------------
// Reading

const char16_t* NString::characters() const {
    return units_ ? units_ : kEmptyUnits;
}

const char* NString::cStringUsingEncoding(NStringEncoding encoding) {
    if (!units_) return "";
    if (encoding == NStringEncodingUTF16LE) return reinterpret_cast<const char*>(units_);
    // Every encoding but UTF-8 gives the ASCII form.
    bool utf8 = encoding == NStringEncodingUTF8;
    std::lock_guard<std::recursive_mutex> guard(stringLock());
    if (cString_ && (flags_ & kCacheValid)) {
        // The cache remembers whether it is pure ASCII: UTF-8 bytes of non-ASCII text never answer
        // an ASCII request (the text cannot be expressed in ASCII).
        if (utf8 || (flags_ & kCacheASCII)) return cString_;
        return nullptr;
    }
    if (cString_) {
        nfree(cString_);
        cString_ = nullptr;
    }
    char* block = static_cast<char*>(nmalloc(length_ * 6 + 6));
    uint64_t consumed = 0, written = 0;
    if (!nutf16ToUTF8(units_, length_, utf8, block, &consumed, &written)) {
        nfree(block);
        flags_ &= ~(kCacheValid | kCacheASCII);
        return nullptr;
    }
    block[written] = 0;
    cString_ = block;
    flags_ |= kCacheValid;
    // Every non-ASCII unit takes at least two bytes (a surrogate pair four), so equal counts mean ASCII.
    if (written == length_) flags_ |= kCacheASCII;
    return cString_;
}

std::string NString::stdString(NStringEncoding encoding) {
    const char* bytes = cStringUsingEncoding(encoding);
    return bytes ? std::string(bytes) : std::string();
}

bool NString::encodedBytes(NStringEncoding encoding, std::string* out) {
    out->clear();
    switch (encoding) {
        case NStringEncodingUTF8:
        case NStringEncodingASCII: {
            // ASCII text (paths, keys, addresses: nearly every string asked) is its own encoding in both,
            // copied four units a step; any other text (or a zero unit) is encoded unit by unit.
            out->resize(length_);
            if (length_ == 0 || nutf16NarrowASCII(units_, length_, &(*out)[0]) == length_) return true;
            out->resize(length_ * 6);
            uint64_t consumed = 0, written = 0;
            if (!nutf16ToUTF8(units_, length_, encoding == NStringEncodingUTF8, &(*out)[0], &consumed,
                              &written)) {
                out->clear();
                return false;
            }
            out->resize(written);
            return true;
        }
        case NStringEncodingUTF16LE:
            out->resize(length_ * 2);
            for (uint64_t i = 0; i < length_; ++i) {
                (*out)[2 * i] = static_cast<char>(units_[i] & 0xFF);
                (*out)[2 * i + 1] = static_cast<char>(units_[i] >> 8);
            }
            return true;
        case NStringEncodingUTF16BE:
            out->resize(length_ * 2);
            for (uint64_t i = 0; i < length_; ++i) {
                (*out)[2 * i] = static_cast<char>(units_[i] >> 8);
                (*out)[2 * i + 1] = static_cast<char>(units_[i] & 0xFF);
            }
            return true;
        default:
            return false;
    }
}

NRef<NString> NString::substringWithRange(NRange range) {
    range = NClampRange(range, length_);
    return NRef<NString>::adoptNew(
        NMutableStringPosix::immutableWithUnits(units_ + range.location, range.length));
}

NRef<NMutableString> NString::stringByAppendingString(NString* s) {
    NRef<NMutableString> result = mutableCopyString();
    result->appendString(s);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Editing: a string created immutable refuses every edit.

void NMutableString::appendCString(const char* text, NStringEncoding encoding) {
    if (!editable() || !text) return;
    if (encoding == NStringEncodingUTF16) {
        const char16_t* units = reinterpret_cast<const char16_t*>(text);
        appendCharactersUnchecked(units, nunitLength(units));
    } else {
        appendUTF8BytesUnchecked(text, std::strlen(text));
    }
}

void NMutableString::appendString(NString* s) {
    if (!editable() || !s) return;
    appendCharactersUnchecked(s->units_, s->length_);
}

void NMutableString::appendDescriptionOf(NObject* object) {
    NRef<NString> text = object ? object->description() : nullptr;
    if (text)
        appendString(text.get());
    else
        appendUTF8String("(null)");
}

void NMutableString::appendUTF8Bytes(const char* bytes, uint64_t count) {
    if (!editable()) return;
    appendUTF8BytesUnchecked(bytes, count);
}

void NMutableString::appendCharacters(const char16_t* units, uint64_t count) {
    if (!editable()) return;
    appendCharactersUnchecked(units, count);
}

void NMutableString::appendSubstring(NString* s, NRange range) {
    if (!editable() || !s) return;
    range = NClampRange(range, s->length_);
    appendCharactersUnchecked(s->units_ + range.location, range.length);
}

void NMutableString::appendCharacterRepeated(int32_t count, char16_t unit) {
    if (!editable() || count <= 0) return;
    uint64_t old = length_;
    resize(old + static_cast<uint64_t>(count));
    std::fill(units_ + old, units_ + length_, unit);
    units_[length_] = 0;
    invalidateCString();
}

void NMutableString::replaceCharactersInRange(NRange range, NString* s) {
    if (!editable()) return;
    if (s)
        replaceUnits(range, s->units_, s->length_);
    else
        replaceUnits(range, nullptr, 0);
}

void NMutableString::deleteCharactersInRange(NRange range) {
    if (!editable()) return;
    replaceUnits(range, nullptr, 0);
}

// ---------------------------------------------------------------------------------------------
// Interned literals

// One string per literal address, for the life of the process. The addresses are kept sorted, so a
// lookup is a binary search; the strings sit at the same indices.
class NStringConstantTable {
public:
    static NStringConstantTable* shared() {
        // Created once (thread-safe static initialisation) and never destroyed.
        static NStringConstantTable* table = new NStringConstantTable;
        return table;
    }

    NString* stringForLiteral(const char* literal) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            bool found = false;
            uint64_t index = search(literal, &found);
            if (found) return static_cast<NString*>(strings_.items[index]);
        }
        // Decode outside the lock: a fault in the literal prints through the debug printer, which
        // may itself ask for interned strings.
        NString* made =
            NMutableStringPosix::withBytes(false, literal, std::strlen(literal), NStringEncodingUTF8);
        if (!made) made = new NMutableStringPosix(false);  // not UTF-8: an empty string keeps the slot
        made = nadoptNew(made).detach();  // the table's reference, held for the life of the process
        std::lock_guard<std::mutex> guard(lock_);
        bool found = false;
        uint64_t index = search(literal, &found);
        if (found) {  // another thread was first
            made->release();
            return static_cast<NString*>(strings_.items[index]);
        }
        const void* address = literal;
        void* item = const_cast<void*>(address);
        addresses_.replaceItems(NRange{index, 0}, &item, 1);
        void* stringItem = made;
        strings_.replaceItems(NRange{index, 0}, &stringItem, 1);
        return made;
    }

private:
    NStringConstantTable() {
        nzeroMemory(&addresses_, sizeof addresses_);
        nzeroMemory(&strings_, sizeof strings_);
        addresses_.flags = kNVectorGrowable | kNVectorKeepCapacity;
        strings_.flags = kNVectorGrowable | kNVectorKeepCapacity;
    }

    // The index of the literal, or the index where it belongs.
    uint64_t search(const char* literal, bool* found) {
        int64_t lo = 0, hi = static_cast<int64_t>(addresses_.count) - 1;
        const void* key = literal;
        while (lo <= hi) {
            int64_t mid = (lo + hi) / 2;
            const void* entry = addresses_.items[mid];
            int order = ncomparePointers(entry, key);
            if (order == 0) {
                *found = true;
                return static_cast<uint64_t>(mid);
            }
            if (order < 0)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
        *found = false;
        return static_cast<uint64_t>(hi + 1);
    }

    std::mutex lock_;
    NPointerVector addresses_;
    NPointerVector strings_;  // NString, each retained once
};

NString* NString::constantStringNoRetain(const char* literal) {
    if (!literal) return nullptr;
    // Each thread remembers the literals it asked for last in a small table of its own, so the settings
    // keys asked for over and over take neither the table's lock nor its search. The strings live as
    // long as the process, so a remembered pointer stays good.
    struct Remembered {
        const char* literal;
        NString* string;
    };
    constexpr uintptr_t kRememberedCount = 256;
    thread_local Remembered remembered[kRememberedCount] = {};
    const uintptr_t address = reinterpret_cast<uintptr_t>(literal);
    Remembered& slot = remembered[((address >> 3) ^ (address >> 11)) & (kRememberedCount - 1)];
    if (slot.literal == literal) return slot.string;
    NString* string = NStringConstantTable::shared()->stringForLiteral(literal);
    slot.literal = literal;
    slot.string = string;
    return string;
}

NRef<NString> NString::constantString(const char* literal) {
    return NRef<NString>(constantStringNoRetain(literal));
}

// The default description of every object is its class name; it is defined with the strings, which
// the object model does not depend on.
NRef<NString> NObject::description() {
    return NString::stringWithCString(className(), NStringEncodingUTF8);
}
