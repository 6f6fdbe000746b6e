// Helpers of the update tests: the program's one feed fake (started on first use) and string helpers.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/text/NString.h"
#include "peers/UpdateFeedPeer.h"

namespace updatetest {

inline NRef<NString> ns(const std::string& text) {
    return NString::stringWithBytes(text.data(), text.size(), NStringEncodingUTF8);
}

inline std::string sv(NString* text) {
    return text ? text->stdString(NStringEncodingUTF8) : std::string("(null)");
}

inline peers::UpdateFeedPeer& feed() {
    static peers::UpdateFeedPeer peer;
    static bool started = peer.start();
    EXPECT_TRUE(started) << peer.log();
    return peer;
}

}  // namespace updatetest
