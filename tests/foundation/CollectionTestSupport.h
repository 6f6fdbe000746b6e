// Helpers of the collection tests: strings from literals, and a key object whose hash the test picks.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/containers/NNumber.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

namespace testsupport {

inline NRef<NString> str(const char* text) {
    return NString::stringWithUTF8String(text);
}

inline std::string text(MObject* object) {
    if (!object) return "(null object)";
    NRef<NString> d = object->description();
    if (!d) return "(null description)";
    const char* utf8 = d->UTF8String();
    return utf8 ? utf8 : "(no utf8)";
}

inline NRef<NNumber> num(int64_t value) {
    return NNumber::numberWithLongLong(value);
}

// Equal by id, hashed by a chosen value (so tests can put keys into one bucket), described by its id.
// Counts its destructions when given a counter.
class NProbeKey : public NObject {
    N_OBJECT(NProbeKey)
public:
    NProbeKey(int id, uint64_t hash, int* destroyed = nullptr)
        : id_(id), hash_(hash), destroyed_(destroyed) {}
    void* cast(const char* token) override {
        N_CAST_AS(NProbeKey)
        return NObject::cast(token);
    }
    bool isEqual(MObject* other) override {
        NProbeKey* o = ncast<NProbeKey>(other);
        return o && o->id_ == id_;
    }
    uint64_t hash() override { return hash_; }
    NRef<NString> description() override { return str(("k" + std::to_string(id_)).c_str()); }
    int id() const { return id_; }

protected:
    ~NProbeKey() override {
        if (destroyed_) ++*destroyed_;
    }

private:
    int id_;
    uint64_t hash_;
    int* destroyed_;
};

// A comparator in the shape of a selector: perform takes its objects as retained references.
class NNumberOrder : public NObject {
    N_OBJECT(NNumberOrder)
public:
    void* cast(const char* token) override {
        N_CAST_AS(NNumberOrder)
        return NObject::cast(token);
    }
    int64_t perform(NObject* a, NObject* b) {
        ++calls;
        return ncast<NNumber>(a)->compare(ncast<NNumber>(b));
    }
    bool perform(NObject* a) { return ncast<NNumber>(a)->longLongValue() % 2 == 0; }
    int calls = 0;
};

}  // namespace testsupport
