// The text services that depend on the user's language: collation, case mapping and the translation
// of user-visible texts. Strings and the translation functions reach them through `shared`.
//
// This class is itself the behaviour of a program that links no user-interface layer: ordinal
// comparison of UTF-16 units, the C library's simple case mapping of single units, and no
// translation. A layer that knows the user's language (the Qt layer, foundation/qt/) registers a
// subclass with the class factory under "NTextServices" at start-up; the first use after the
// registrations are closed takes the preferred one and keeps it for the rest of the process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/core/NObject.h"

class NString;

// A text's key for sorting many texts: two keys made by the same text services with the same
// options compare as `NTextServices::compareBuffers` compares their whole texts, at a fraction of the
// cost (a sort compares each text about log n times, and a collation of two texts folds and weighs
// both every time).
class NCollationKey {
public:
    virtual ~NCollationKey() = default;
    // 0 equal, -1 when this key's text sorts first, 1 otherwise.
    virtual int32_t compare(const NCollationKey& other) const = 0;
};

class NTextServices : public NObject {
    N_OBJECT(NTextServices)
public:
    enum : uint32_t { kCompareIgnoreCase = 1 };

    void* cast(const char* token) override;

    // The services in use; never null, not retained (they live until the process ends). Before the
    // start-up registrations are closed it answers the built-in services without keeping them.
    static NTextServices* shared();

    // Compares two counted texts: 0 equal, -1 when the first sorts first, 1 otherwise. Option bit 0:
    // without regard to case. Built in: unit by unit, after folding each unit when case is ignored.
    virtual int32_t compareBuffers(const char16_t* first, int32_t firstCount, uint32_t options,
                                   const char16_t* second, int32_t secondCount);
    // The key of a counted text for the comparison above with the same options; never null.
    virtual std::unique_ptr<NCollationKey> collationKey(const char16_t* units, int32_t count,
                                                        uint32_t options);
    // Map the units in place, one unit at a time, so the length never changes. Answer 0.
    virtual int32_t uppercaseBuffer(char16_t* units, int32_t count);
    virtual int32_t lowercaseBuffer(char16_t* units, int32_t count);
    // The simple case folding of one code point (searches without regard to case).
    virtual uint32_t foldCase(uint32_t codePoint);
    // The translation of a UTF-8 source text, a new string; null for null. Built in: the text itself.
    virtual NRef<NString> translate(const char* text);

    NTextServices() = default;

protected:
    ~NTextServices() override = default;

    // A key that orders its units one by one as numbers, a shorter text before a longer one it begins.
    static std::unique_ptr<NCollationKey> unitCollationKey(const char16_t* units, int32_t count);

    // This OS's simple case mapping of one code point, locale-independent (posix/NTextServicesPosix.cpp).
    static uint32_t simpleUppercase(uint32_t codePoint);
    static uint32_t simpleLowercase(uint32_t codePoint);
};
