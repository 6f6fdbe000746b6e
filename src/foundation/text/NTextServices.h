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

#include "foundation/core/NObject.h"

class NString;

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

    // This OS's simple case mapping of one code point, locale-independent (posix/NTextServicesPosix.cpp).
    static uint32_t simpleUppercase(uint32_t codePoint);
    static uint32_t simpleLowercase(uint32_t codePoint);
};
