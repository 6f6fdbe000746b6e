// The titles of the settings forms' identifiers.
#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "settings/QDKeyStrings.h"

using namespace settingstest;

TEST(KeyStrings, Titles) {
    struct Case {
        const char* key;
        const char* title;
    };
    const Case cases[] = {
        {"name", "Name"},
        {"promptQDPPort", "5850"},
        {"promptPort", "5900"},
        {"qdp.qualityLevel.smooth", "Smooth"},
        {"qdp.qualityLevel.balanced", "Balanced"},
        {"apple.qualityLevel.sharp", "Sharp"},
        {"errorServerPort", "Invalid port specified"},
        {"serverKeyboardLayout", "Keyboard Layout"},
        {"gr-EL", "Greek"},
        {"ko-KO", "Korean"},
        {"ssh.tunnelAuthType.passwordOrInteractive", "Password"},
        {"ssh.tunnelUID", "SSH tunnel"},
        {"rdpTsg.UID", "RD gateway"},
        {"promptTSGPort", "443"},
        {"apple.qualityLevelBlackAndWhite", "Black & white"},
        {"kNetScannerKeyPromptARDPort", "3283"},
        {"agent.useAgentKind", "Use Corvend Cloud"},
        {"connectionTypeQDP", "TARN"},
        // Unknown identifiers come back unchanged.
        {"some.newer.key", "some.newer.key"},
        {"errorRedirectFolder", "errorRedirectFolder"},
        {"el-GR", "el-GR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(text(QDKeyStrings::localizedStringForKey(str(c.key).get())), c.title);
    }
}

TEST(KeyStrings, SharedTableAndRefill) {
    NRef<QDKeyStrings> shared = QDKeyStrings::shared();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared.get(), QDKeyStrings::shared().get());
    EXPECT_EQ(shared->count(), 256u);

    NRef<QDKeyStrings> table = nnew<QDKeyStrings>();
    EXPECT_EQ(table->count(), 256u);
    table->fillTable();
    EXPECT_EQ(table->count(), 256u);
    EXPECT_EQ(text(table->lookup(NSTR("kiosk.keepWIFI"))), "Keep Wi-Fi alive");
    EXPECT_EQ(table->lookup(nullptr), nullptr);
}
