// The user messages of result codes: every row of the table, the unknown-code text and the codes that
// use the failing side's detail text.
#include <gtest/gtest.h>

#include <set>

#include "SettingsTestSupport.h"
#include "settings/QDErrorDescriptions.h"

using namespace settingstest;

namespace {

std::string describe(int32_t code, const char* detail = nullptr) {
    NRef<NString> detailText = detail ? str(detail) : nullptr;
    NRef<NString> message = errorDescriptionForCode(code, detailText.get());
    EXPECT_NE(message, nullptr);
    return text(message);
}

}  // namespace

TEST(ErrorDescriptions, EveryRowGivesItsText) {
    uint64_t count = 0;
    const QDErrorDescription* rows = qdErrorDescriptions(&count);
    EXPECT_EQ(count, 144u);
    std::set<int32_t> codes;
    for (uint64_t i = 0; i < count; ++i) {
        const QDErrorDescription& row = rows[i];
        SCOPED_TRACE(row.code);
        EXPECT_LT(row.code, 0);
        EXPECT_TRUE(codes.insert(row.code).second) << "twice in the table";
        std::string message = describe(row.code);
        if (!row.message) {
            EXPECT_EQ(message, "Unknown error " + std::to_string(row.code));
            continue;
        }
        EXPECT_NE(row.comment, nullptr);
        // Without translations the source text comes back, with a help address after two of them.
        EXPECT_EQ(message.rfind(row.message, 0), 0u) << message;
        if (row.code == -10133 || row.code == -3201)
            EXPECT_EQ(message, std::string(row.message) + " " +
                                   (row.code == -10133 ? kQDHelpURLMacDisplayCapture
                                                       : kQDHelpURLRemoteDesktopControl));
        else
            EXPECT_EQ(message, row.message);
    }
}

TEST(ErrorDescriptions, SampleTexts) {
    struct Case {
        int32_t code;
        const char* detail;
        std::string message;
    };
    const Case cases[] = {
        {-2, nullptr, "Network timeout"},
        {-1, nullptr, "Unknown error"},
        {-1, "the server said no", "the server said no"},
        {0, nullptr, "Unknown error 0"},
        {7, nullptr, "Unknown error 7"},
        {-4242, nullptr, "Unknown error -4242"},
        {-4242, "ignored", "Unknown error -4242"},
        {-2003, nullptr, "Unknown error -2003"},
        {-2003, "Too many security failures", "Too many security failures"},
        {-2003, "", "Unknown error -2003"},
        {-2050, nullptr, "Authentication failed. Check the validity of the credentials."},
        {-2050, "bad password", "bad password"},
        {-2062, "nope", "nope"},
        {-3203, "component text", "component text"},
        {-3034, nullptr, "RD gateway RPC error."},
        {-3034, "0x800759DB", "RD gateway error: 0x800759DB"},
        {-2051, "ignored", "Too many connections"},
        {-10142, nullptr,
         "Currently, there are no available logon servers to check the user authentication.\nIf the computer "
         "is in a "
         "domain, check the availability of the domain controller."},
        {-10145, nullptr, "Cloud connections are disabled by group policy."},
        {-99993, nullptr, "Proxy connection error. Please make sure your proxy configuration is correct."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + (c.detail ? std::string(" / ") + c.detail : ""));
        EXPECT_EQ(describe(c.code, c.detail), c.message);
    }
}

TEST(ErrorDescriptions, SharedTexts) {
    const std::vector<std::vector<int32_t>> groups = {
        {-103, -108, -109}, {-1002, -130}, {-2063, -10109}, {-3012, -3210}, {-601, -10004}};
    for (const auto& group : groups) {
        SCOPED_TRACE(group.front());
        for (int32_t code : group) EXPECT_EQ(describe(code), describe(group.front()));
    }
}
