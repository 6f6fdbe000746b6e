#include "foundation/text/NTextServices.h"

#include <atomic>

#include "foundation/core/NClassRegistry.h"
#include "foundation/text/NString.h"

namespace {

// Kept for the process's life: the services hold no other object, and strings may be compared
// until the very end.
std::atomic<NTextServices*> gSharedTextServices{nullptr};

NTextServices* builtIn() {
    static NTextServices* const services = NRef<NTextServices>::adoptNew(new NTextServices()).detach();
    return services;
}

}  // namespace

void* NTextServices::cast(const char* token) {
    N_CAST_AS(NTextServices)
    return NObject::cast(token);
}

NTextServices* NTextServices::shared() {
    NTextServices* services = gSharedTextServices.load(std::memory_order_acquire);
    if (services) return services;
    NRef<NClassRegistry> factory = NClassRegistry::shared();
    // Until start-up has registered everything, a registered implementation may still come.
    if (!factory->registrationsClosed()) return builtIn();
    NRef<NTextServices> made = factory->createObjectAs<NTextServices>(NTextServices::kClass);
    NTextServices* chosen = made ? made.detach() : builtIn();
    NTextServices* expected = nullptr;
    if (gSharedTextServices.compare_exchange_strong(expected, chosen, std::memory_order_acq_rel))
        return chosen;
    // Another thread was first: its choice stays.
    if (chosen != builtIn()) chosen->release();
    return expected;
}

int32_t NTextServices::compareBuffers(const char16_t* first, int32_t firstCount, uint32_t options,
                                      const char16_t* second, int32_t secondCount) {
    if (!first || firstCount < 0) firstCount = 0;
    if (!second || secondCount < 0) secondCount = 0;
    const int32_t common = firstCount < secondCount ? firstCount : secondCount;
    for (int32_t i = 0; i < common; ++i) {
        uint32_t a = first[i], b = second[i];
        if (options & kCompareIgnoreCase) {
            a = foldCase(a);
            b = foldCase(b);
        }
        if (a != b) return a < b ? -1 : 1;
    }
    if (firstCount == secondCount) return 0;
    return firstCount < secondCount ? -1 : 1;
}

namespace {
class NUnitCollationKey final : public NCollationKey {
public:
    // The values compared: units, or what folding made of them (which may leave the 16-bit range).
    explicit NUnitCollationKey(std::u32string values) : values_(std::move(values)) {}
    int32_t compare(const NCollationKey& other) const override {
        // Keys of one text services are all of one kind.
        const std::u32string& theirs = static_cast<const NUnitCollationKey&>(other).values_;
        const int order = values_.compare(theirs);
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }

private:
    std::u32string values_;
};
}  // namespace

std::unique_ptr<NCollationKey> NTextServices::unitCollationKey(const char16_t* units, int32_t count) {
    std::u32string values;
    if (units && count > 0) values.assign(units, units + count);
    return std::make_unique<NUnitCollationKey>(std::move(values));
}

std::unique_ptr<NCollationKey> NTextServices::collationKey(const char16_t* units, int32_t count,
                                                           uint32_t options) {
    std::u32string values;
    if (units && count > 0) values.assign(units, units + count);
    if (options & kCompareIgnoreCase)
        for (char32_t& value : values) value = static_cast<char32_t>(foldCase(value));
    return std::make_unique<NUnitCollationKey>(std::move(values));
}

namespace {
// A unit whose mapping would leave the 16-bit range (or that is half of a pair) stays as it is.
template <class Map>
void mapUnits(char16_t* units, int32_t count, Map map) {
    for (int32_t i = 0; i < count; ++i) {
        if (units[i] >= 0xD800 && units[i] <= 0xDFFF) continue;
        uint32_t mapped = map(units[i]);
        if (mapped <= 0xFFFF && !(mapped >= 0xD800 && mapped <= 0xDFFF))
            units[i] = static_cast<char16_t>(mapped);
    }
}
}  // namespace

int32_t NTextServices::uppercaseBuffer(char16_t* units, int32_t count) {
    if (units) mapUnits(units, count, [](uint32_t u) { return simpleUppercase(u); });
    return 0;
}

int32_t NTextServices::lowercaseBuffer(char16_t* units, int32_t count) {
    if (units) mapUnits(units, count, [](uint32_t u) { return simpleLowercase(u); });
    return 0;
}

uint32_t NTextServices::foldCase(uint32_t codePoint) {
    // Through the capital, so that letters with several small forms (final sigma) fold together.
    return simpleLowercase(simpleUppercase(codePoint));
}

NRef<NString> NTextServices::translate(const char* text) {
    if (!text) return nullptr;
    return NString::stringWithUTF8String(text);
}
