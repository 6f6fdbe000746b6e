// The key of a derived effect: an effect type and an options dictionary (the preprocessor
// definitions of the variant). Keys are equal when their types are equal and their options are equal,
// where missing options and an empty dictionary count as the same; they hash alike then.
//
// Immutable; shared freely between threads.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

class NDictionary;

class NGLEffectKey : public NObject {
    N_OBJECT(NGLEffectKey)
public:
    NGLEffectKey(int32_t type, NDictionary* options);
    static NRef<NGLEffectKey> keyWithType(int32_t type, NDictionary* options);
    void* cast(const char* token) override;
    // False unless the other object is an effect key of the same type; then equal when both options
    // are missing, when the two dictionaries are equal, or when one side has none and the other an
    // empty dictionary.
    bool isEqual(MObject* other) override;
    // The type when the options are missing or empty; else options hash + 31 × type + 22103 (64-bit).
    uint64_t hash() override;

    int32_t type() const { return type_; }
    NDictionary* options() const { return options_.get(); }  // borrowed, may be null
    // The options are present and hold at least one entry.
    bool hasOptions() const;

protected:
    ~NGLEffectKey() override;

private:
    const int32_t type_;
    const NRef<NDictionary> options_;
};
