// The text services through Qt Core: the system locale's collation, Qt's case mapping and folding,
// and the translations of the installed Qt translators (NLocalizeQt.h).
#pragma once

#include <cstdint>

#include "foundation/text/NTextServices.h"

class NTextServicesQt : public NTextServices {
    N_OBJECT(NTextServicesQt)
public:
    NTextServicesQt() = default;
    void* cast(const char* token) override;

    // Compares two counted texts in the system locale's collation: 0 equal, -1 when the first sorts
    // first, 1 otherwise. Option bit 0: without regard to case.
    int32_t compareBuffers(const char16_t* first, int32_t firstCount, uint32_t options,
                           const char16_t* second, int32_t secondCount) override;
    // The collator's key of the text (folded first when case is ignored).
    std::unique_ptr<NCollationKey> collationKey(const char16_t* units, int32_t count,
                                                uint32_t options) override;
    // Maps the units in place, one unit at a time, so the length never changes. Answer 0.
    int32_t uppercaseBuffer(char16_t* units, int32_t count) override;
    int32_t lowercaseBuffer(char16_t* units, int32_t count) override;
    uint32_t foldCase(uint32_t codePoint) override;
    NRef<NString> translate(const char* text) override;

protected:
    ~NTextServicesQt() override = default;
};
