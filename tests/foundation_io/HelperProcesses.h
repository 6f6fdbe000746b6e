// What the helper processes and the tests that start them share.
#pragma once

#include <cstdint>
#include <string>

namespace helpertest {

// The text the settings writer stores with the counter.
std::string settingsPayload(int32_t counter);

}  // namespace helpertest
