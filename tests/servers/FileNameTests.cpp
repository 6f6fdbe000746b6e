// Uids as file names: hostile uids never leave the items folder or hide a file, the escape goes back
// to exactly the uid, and the uids the program makes keep their names.
#include <gtest/gtest.h>

#include "ServersTestSupport.h"
#include "servers/QDServerFileNames.h"
#include "settings/QDConnectionTypes.h"
#include "settings/QDServerInfo.h"

using namespace serverstest;

namespace {

struct FileNameCase {
    std::u16string uid;
    std::string escaped;
};

NRef<NString> fileNameUnits(const std::u16string& units) {
    return NString::stringWithCharacters(units.data(), units.size());
}

TEST(ServerFileNames, EscapesWhatCouldLeaveTheFolderAndGoesBackExactly) {
    const FileNameCase cases[] = {
        {u"A1B2C3D4-0000-4000-8000-00000000000F", "A1B2C3D4-0000-4000-8000-00000000000F"},
        {u"machine VNC 5901", "machine VNC 5901"},
        {u"../../etc/passwd", "%002e.%002f..%002fetc%002fpasswd"},
        {u"..", "%002e."},
        {u".", "%002e"},
        {u"a\\b", "a%005cb"},
        {u"100%", "100%0025"},
        {std::u16string(u"nul\0end", 7), "nul%0000end"},
        {u"tab\there\x7f", "tab%0009here%007f"},
        {u"caf\u00e9:x", "caf\xc3\xa9:x"},
    };
    for (const FileNameCase& c : cases) {
        NRef<NString> uid = fileNameUnits(c.uid);
        NRef<NString> escaped = qdserverfiles::escapedUid(uid.get());
        ASSERT_TRUE(escaped);
        EXPECT_EQ(text(escaped), c.escaped);
        std::string name = text(escaped);
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_NE(name[0], '.');
        NRef<NString> back = qdserverfiles::uidFromEscapedName(escaped.get());
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->isEqual(uid.get())) << c.escaped;
        NRef<NString> file = qdserverfiles::fileNameForUid(uid.get(), kQDServerStorageServerExtension);
        EXPECT_TRUE(
            qdserverfiles::uidOfFileName(file.get(), kQDServerStorageServerExtension)->isEqual(uid.get()));
        EXPECT_FALSE(qdserverfiles::uidOfFileName(file.get(), kQDServerStorageSSHServerExtension));
    }
    EXPECT_FALSE(qdserverfiles::escapedUid(nullptr));
    EXPECT_FALSE(qdserverfiles::escapedUid(NSTR("")));
    for (const char* notEscaped : {"a/b", "%00", "%zzzz", "%12", ".hidden", "x\\y"})
        EXPECT_FALSE(qdserverfiles::uidFromEscapedName(str(notEscaped).get())) << notEscaped;
}

TEST(ServerFileNames, HostileUidsInFilesStayInsideTheFolder) {
    TempFolder root("servers-hostile");
    TempKeychain keychain;
    NRef<QDServerStorage> storage = openStorage(root.path(), keychain.get());
    NRef<NMutableArray> servers = NMutableArray::array();
    NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithConnectionType(
        kQDConnectionTypeVNC, NSTR("Hostile"), NSTR("10.0.0.9"), storage->keychain().get());
    settings->setServerUid(NSTR("../../escaped"));
    NResult status;
    ASSERT_TRUE(storage->saveServer(servers.get(), settings.get(), &status));
    ASSERT_EQ(status, NResultOK);
    EXPECT_EQ(visibleNames(root.file("servers")),
              std::vector<std::string>({"%002e.%002f..%002fescaped.qdserver"}));
    EXPECT_FALSE(exists(root.file("escaped.qdserver")));
    EXPECT_FALSE(exists(root.file("../escaped.qdserver")));
    // The account folder is one component too.
    NRef<QDServerStorageNames> names = QDServerStorageNames::defaultNames();
    names->setCloudUserID(NSTR("../other"));
    NRef<QDServerStorage> account = nnew<QDServerStorage>();
    account->initWithFolder(str(root.path()).get(), names.get(), keychain.get(), nullptr);
    EXPECT_TRUE(exists(root.file("%002e.%002fother/deviceSettings")));

    // Subsetting keys name their files the same way; ports matter only for VNC and RDP.
    auto key = [](const char* type, int64_t port) {
        NRef<QDServerInfoConnection> connection = QDServerInfoConnection::initWithType(str(type).get(), port);
        return text(QDServerStorage::subsettingKeyForConnection(NSTR("M1"), connection.get()));
    };
    EXPECT_EQ(key("connectionTypeVNC", 5900), "M1 VNC");
    EXPECT_EQ(key("connectionTypeVNC", 5901), "M1 VNC 5901");
    EXPECT_EQ(key("connectionTypeRDP", 3390), "M1 RDP 3390");
    EXPECT_EQ(key("connectionTypeSSH", 2222), key("connectionTypeSSH", 22));
    EXPECT_EQ(key("connectionTypeQDP", 0), "M1 TARN");
    EXPECT_EQ(key("connectionTypeOther", 1), "<null>");
}

}  // namespace
