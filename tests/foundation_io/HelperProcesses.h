// What the helper processes and the tests that start them share.
#pragma once

#include <cstdint>
#include <string>

namespace helpertest {

// The text the settings and storage writers store with the counter.
std::string settingsPayload(int32_t counter);
// The key the storage writer stores its text under.
constexpr char kStorageKey[] = "computer";

}  // namespace helpertest
