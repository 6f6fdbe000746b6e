// Import of ".rdp" files: the text form in UTF-16 and UTF-8 (with and without a byte-order mark), the
// property-list form, the address entries, the entry table, the desktop size mapping and bad files.
#include <gtest/gtest.h>

#include <string>

#include "ProtocolTestSupport.h"
#include "settings/RDPFileImport.h"
#include "support/LogCapture.h"

using namespace settingstest;

namespace {

enum class Encoding { kUTF8, kUTF8Mark, kUTF16LE, kUTF16LEMark, kUTF16BEMark };

// The file's bytes: the lines joined by CR LF, in the encoding (ASCII text only).
NRef<NData> rdpFile(const std::string& lines, Encoding encoding) {
    std::string bytes;
    auto add16 = [&](char16_t unit, bool big) {
        char low = static_cast<char>(unit & 0xFF);
        char high = static_cast<char>(unit >> 8);
        bytes += big ? std::string{high, low} : std::string{low, high};
    };
    bool big = encoding == Encoding::kUTF16BEMark;
    bool wide = encoding != Encoding::kUTF8 && encoding != Encoding::kUTF8Mark;
    if (encoding == Encoding::kUTF8Mark) bytes += "\xEF\xBB\xBF";
    if (encoding == Encoding::kUTF16LEMark || big) add16(0xFEFF, big);
    for (char c : lines) {
        if (c == '\n' && wide) add16(u'\r', big);
        if (c == '\n' && !wide) bytes += '\r';
        if (wide)
            add16(static_cast<unsigned char>(c), big);
        else
            bytes += c;
    }
    return NData::dataWithBytes(bytes.data(), bytes.size());
}

struct Imported {
    NResult status = NResultOK;
    NRef<RDPSettings> settings;
};

Imported importRDPFile(NData* data) {
    Imported out;
    out.status = RDPFileImport::importSettingsFromFile(NSTR("file.rdp"), data, nullptr, &out.settings);
    EXPECT_EQ(out.settings == nullptr, out.status != NResultOK);
    return out;
}

Imported importText(const std::string& lines, Encoding encoding = Encoding::kUTF8) {
    return importRDPFile(rdpFile(lines, encoding).get());
}

std::string importShown(RFBServerSettings* settings, NString* key) {
    NRef<NObject> value = settings->objectForKey(key);
    if (!value) return "<null>";
    if (NString* string = ncast<NString>(value.get())) return text(string);
    if (NNumber* number = ncast<NNumber>(value.get())) return std::to_string(number->longLongValue());
    return "<other>";
}

struct ImportKeyValue {
    NString* key;
    const char* expected;
};

}  // namespace

TEST(RDPFileImport, EveryEncodingGivesTheSameComputer) {
    const std::string lines = "full address:s:server7:3390\nusername:s:CORP\\alice\naudiomode:i:2\n";
    const Encoding encodings[] = {Encoding::kUTF8, Encoding::kUTF8Mark, Encoding::kUTF16LE,
                                  Encoding::kUTF16LEMark, Encoding::kUTF16BEMark};
    for (Encoding encoding : encodings) {
        SCOPED_TRACE(static_cast<int>(encoding));
        Imported out = importText(lines, encoding);
        ASSERT_EQ(out.status, NResultOK);
        EXPECT_EQ(text(out.settings->address()), "server7");
        EXPECT_EQ(text(out.settings->name()), "file.rdp");
        EXPECT_EQ(out.settings->port(), 3390);
        EXPECT_EQ(importShown(out.settings.get(), kRDPKeyUsername), "alice");
        EXPECT_EQ(importShown(out.settings.get(), kRDPKeyDomain), "CORP");
        EXPECT_EQ(importShown(out.settings.get(), kRDPKeyRedirectSound), "rdp.redirectSoundNone");
        EXPECT_EQ(importShown(out.settings.get(), kRFBKeyConnectionType), "connectionTypeRDP");
    }
}

TEST(RDPFileImport, AddressAndPort) {
    struct Case {
        const char* lines;
        const char* address;  // "": no computer
        int64_t port;
    };
    const Case cases[] = {
        {"full address:s:server7:3390", "server7", 3390},
        {"full address:s:server7\nserver port:i:3391", "server7", 3391},
        {"full address:s:server7", "server7", 3389},
        {"Full Address:s:server7", "server7", 3389},
        {"  full address : s :  server7  ", "server7", 3389},
        {"full address:s:[fe80::1]:3392", "fe80::1", 3392},
        {"full address:s:fe80::2", "fe80::2", 3389},
        {"full address:s:", "", 0},
        {"full address:s::3390", "", 0},
        {"connectionstring:s:host9", "", 0},  // the mixed-case name counts only in property lists
        {"server port:i:3391", "", 0},
        {"", "", 0},
        {"x:b:00\nscreen mode id:i:2", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        Imported out = importText(c.lines);
        if (!*c.address) {
            EXPECT_EQ(out.status, NResultFail);
            continue;
        }
        ASSERT_EQ(out.status, NResultOK);
        EXPECT_EQ(text(out.settings->address()), c.address);
        EXPECT_EQ(out.settings->port(), c.port);
    }
    NRef<RDPSettings> none;
    EXPECT_EQ(RDPFileImport::importSettingsFromFile(NSTR("x"), nullptr, nullptr, &none),
              NResultInvalidArguments);
}

// A file that names something that cannot be makes no computer, and says which it is: nothing of it
// may be connected (a refused port would leave the default one, another server).
TEST(RDPFileImport, FilesNamingWhatCannotBeMakeNoComputer) {
    struct Case {
        const char* name;
        std::string lines;
        int32_t status;
    };
    const Case cases[] = {
        {"port 99999", "full address:s:127.0.0.1:99999", kRDPFileImportBadPort},
        {"port 0", "full address:s:server7:0", kRDPFileImportBadPort},
        {"server port 70000", "full address:s:server7\nserver port:i:70000", kRDPFileImportBadPort},
        {"negative server port", "full address:s:server7\nserver port:i:-3389", kRDPFileImportBadPort},
        {"a host name of 1 MB", "full address:s:" + std::string(1 << 20, 'h'), kRDPFileImportBadHost},
        {"a host name of 256 characters", "full address:s:" + std::string(256, 'h'), kRDPFileImportBadHost},
        {"a host name with a blank", "full address:s:two words", kRDPFileImportBadHost},
        {"a desktop of 100000 x 100000",
         "full address:s:server7\ndesktopwidth:i:100000\ndesktopheight:i:100000",
         kRDPFileImportBadDesktopSize},
        {"a desktop of 100 x 100", "full address:s:server7\ndesktopwidth:i:100\ndesktopheight:i:100",
         kRDPFileImportBadDesktopSize},
        {"no address", "username:s:alice\ndesktopwidth:i:1024", NResultFail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Imported out = importText(c.lines);
        EXPECT_EQ(out.status.code(), c.status);
    }
    // Names and sizes at their limits are still computers.
    Imported longest = importText("full address:s:" + std::string(255, 'h') +
                                  ":65535\ndesktopwidth:i:8192\n"
                                  "desktopheight:i:200");
    ASSERT_EQ(longest.status, NResultOK);
    EXPECT_EQ(longest.settings->port(), 65535);
    // Random bytes name nothing.
    std::string noise(4096, '\0');
    uint32_t state = 12345;
    for (char& byte : noise) {
        state = state * 1103515245u + 12345u;
        byte = char(state >> 24);
    }
    NRef<NData> random = NData::dataWithBytes(noise.data(), noise.size());
    EXPECT_EQ(importRDPFile(random.get()).status, NResultFail);
}

TEST(RDPFileImport, UserAndDomain) {
    struct Case {
        const char* lines;
        const char* user;
        const char* domain;
    };
    const Case cases[] = {
        {"username:s:CORP\\alice", "alice", "CORP"},
        {"username:s:alice@corp.example", "alice", "corp.example"},
        {"username:s:CORP\\alice\ndomain:s:OTHER", "CORP\\alice", "OTHER"},
        {"username:s:alice", "alice", "<null>"},
        {"domain:s:CORP", "<null>", "CORP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        Imported out = importText(std::string("full address:s:h\n") + c.lines);
        ASSERT_EQ(out.status, NResultOK);
        EXPECT_EQ(importShown(out.settings.get(), kRDPKeyUsername), c.user);
        EXPECT_EQ(importShown(out.settings.get(), kRDPKeyDomain), c.domain);
    }
}

TEST(RDPFileImport, EntryTable) {
    struct Case {
        const char* lines;
        std::vector<ImportKeyValue> expected;
    };
    const Case cases[] = {
        {"desktopwidth:i:1920\ndesktopheight:i:1080",
         {{kRDPKeyDesktopSizeProfile, "rdp.desktopSizeProfile1920x1080"},
          {kRDPKeyDesktopWidth, "1920"},
          {kRDPKeyDesktopHeight, "1080"}}},
        {"desktopwidth:i:1334\ndesktopheight:i:750",
         {{kRDPKeyDesktopSizeProfile, "rdp.desktopSizeProfileCustom"}, {kRDPKeyDesktopWidth, "1334"}}},
        {"desktopwidth:i:0\ndesktopheight:i:1080",
         {{kRDPKeyDesktopSizeProfile, "rdp.desktopSizeProfileAutofit"}}},
        {"desktopwidth:i:1920", {{kRDPKeyDesktopSizeProfile, "rdp.desktopSizeProfileAutofit"}}},
        {"audiomode:i:1", {{kRDPKeyRedirectSound, "rdp.redirectSoundPlayOnComputer"}}},
        {"audiomode:i:3", {{kRDPKeyRedirectSound, "rdp.redirectSoundQualityDynamic"}}},
        {"disable wallpaper:i:1",
         {{kRDPKeyEnableWallpaper, "0"}, {kRDPKeyPerformanceProfile, "rdp.performanceProfileAuto"}}},
        {"disable full window drag:i:1\ndisable menu anims:i:1\ndisable themes:i:0\ndisable cursor "
         "setting:i:1",
         {{kRDPKeyEnableFullWindowDrag, "0"},
          {kRDPKeyEnableMenuAnimations, "0"},
          {kRDPKeyEnableTheming, "1"},
          {kRDPKeyEnableCursorSettings, "0"}}},
        {"allow font smoothing:i:0\nallow desktop composition:i:1",
         {{kRDPKeyEnableFontSmoothing, "0"}, {kRDPKeyEnableDesktopComposition, "1"}}},
        {"compression:i:5", {{kRDPKeyCompression, "1"}}},
        {"session bpp:i:24", {{kRDPKeyColorDepth, "24"}}},
        {"redirectprinters:i:1\naudiocapturemode:i:1\nconnect to console:i:1",
         {{kRDPKeyRedirectPrinters, "1"},
          {kRDPKeyRedirectSoundRecording, "1"},
          {kRDPKeyConsoleSession, "1"}}},
        {"redirectprinters:s:1", {{kRDPKeyRedirectPrinters, "0"}}},
        {"alternate shell:s:notepad.exe\nshell working directory:s:c:\\work",
         {{kRDPKeyAlternateShell, "notepad.exe"}, {kRDPKeyShellWorkingDirectory, "c:\\work"}}},
        {"remoteapplicationmode:i:1\nremoteapplicationprogram:s:||word\nremoteapplicationcmdline:s:/x",
         {{kRDPKeyRemoteAppMode, "1"}, {kRDPKeyRemoteAppProgram, "||word"}, {kRDPKeyRemoteAppCmdLine, "/x"}}},
        {"gatewayhostname:s:gw7:8443",
         {{kRDPKeyTsgEnabled, "1"}, {kRDPKeyTsgHost, "gw7"}, {kRDPKeyTsgPort, "8443"}}},
        {"gatewayhostname:s:gw7",
         {{kRDPKeyTsgEnabled, "1"}, {kRDPKeyTsgHost, "gw7"}, {kRDPKeyTsgPort, "<null>"}}},
        {"session bpp:i:abc\nsession bpp:i:99999999999", {{kRDPKeyColorDepth, "32"}}},
        {"redirectdrives:i:1\naudioqualitymode:i:2",
         {{kRDPKeyRedirectFilesMode, "rdp.redirectDisksMode.none"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        Imported out = importText(std::string("full address:s:h\n") + c.lines);
        ASSERT_EQ(out.status, NResultOK);
        for (const ImportKeyValue& kv : c.expected)
            EXPECT_EQ(importShown(out.settings.get(), kv.key), kv.expected) << text(kv.key);
    }
}

TEST(RDPFileImport, ParsedLines) {
    NRef<NMutableDictionary> entries =
        RDPFileImport::parseRDPFile(NSTR("\xEF\xBB\xBF"
                                         "Full Address:s:a:b:c\r\nx:b:00\nno colon\nn::v\n:s:v\nk:s:\ni1:i: "
                                         "42 \ni2:i:4x\nk2:s:one\nk2:s:two"));
    EXPECT_EQ(sortedKeys(entries.get()), (std::vector<std::string>{"full address", "i1", "k2"}));
    EXPECT_EQ(text(entries->stringForKey(NSTR("full address"))), "a:b:c");
    EXPECT_EQ(entries->objectOfClassForKey<NNumber>(NSTR("i1"))->longLongValue(), 42);
    EXPECT_EQ(text(entries->stringForKey(NSTR("k2"))), "two");
    EXPECT_EQ(RDPFileImport::parseRDPFile(nullptr)->count(), 0u);
}

TEST(RDPFileImport, PropertyListForm) {
    const char* plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\"><dict>"
        "<key>ConnectionString</key><string>host9:3395</string>"
        "<key>UserName</key><string>bob@corp.example</string>"
        "<key>DesktopSize</key><dict><key>DesktopWidth</key><integer>1440</integer>"
        "<key>DesktopHeight</key><integer>900</integer></dict>"
        "<key>ColorDepth</key><integer>1</integer>"
        "<key>Wallpaper</key><true/>"
        "<key>DriveRedirectionMode</key><integer>2</integer>"
        "<key>AudioRedirectionMode</key><integer>1</integer>"
        "<key>ApplicationPath</key><string>||calc</string>"
        "<key>Password</key><string>hunter2</string>"
        "</dict></plist>\n";
    LogCapture log;
    Imported out = importRDPFile(NData::dataWithBytes(plist, strlen(plist)).get());
    ASSERT_EQ(out.status, NResultOK);
    const ImportKeyValue expected[] = {
        {kRFBKeyAddress, "host9"},
        {kRDPKeyPort, "3395"},
        {kRDPKeyUsername, "bob"},
        {kRDPKeyDomain, "corp.example"},
        {kRDPKeyDesktopSizeProfile, "rdp.desktopSizeProfile1440x900"},
        {kRDPKeyColorDepth, "16"},
        {kRDPKeyEnableWallpaper, "1"},
        {kRDPKeyRedirectFilesMode, "rdp.redirectDisksMode.home"},
        {kRDPKeyRedirectSound, "rdp.redirectSoundPlayOnComputer"},
        {kRDPKeyRemoteAppProgram, "||calc"},
        {kRDPKeyPerformanceProfile, "rdp.performanceProfileCustom"},
    };
    for (const ImportKeyValue& kv : expected)
        EXPECT_EQ(importShown(out.settings.get(), kv.key), kv.expected) << text(kv.key);
    // An unknown entry is logged by name, never with a password's value.
    EXPECT_TRUE(log.mentions("unknown parameter Password with value <REDACTED>"));
    EXPECT_FALSE(log.mentions("hunter2"));
}

TEST(RDPFileImport, ConnectionStringForms) {
    struct Case {
        const char* value;
        const char* address;  // "": no computer
        const char* port;
        int32_t status = NResultFail;  // without a computer
    };
    const Case cases[] = {
        {"host9", "host9", "<null>"},
        {"host9:3395", "host9", "3395"},
        {"host9:abc", "", "", kRDPFileImportBadPort},  // not a port: never the default one instead
        {"host9:", "", ""},
        {":3395", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        NRef<NMutableDictionary> entries = NMutableDictionary::dictionary();
        entries->setObjectForKey(str(c.value).get(), NSTR("ConnectionString"));
        NRef<RDPSettings> settings;
        NResult status = RDPFileImport::applyRDPEntries(NSTR("n"), entries.get(), true, nullptr, &settings);
        if (!*c.address) {
            EXPECT_EQ(status.code(), c.status);
            EXPECT_EQ(settings, nullptr);
            continue;
        }
        ASSERT_EQ(status, NResultOK);
        EXPECT_EQ(text(settings->address()), c.address);
        EXPECT_EQ(importShown(settings.get(), kRDPKeyPort), c.port);
    }
}

TEST(RDPFileImport, DesktopSizeMapping) {
    struct Case {
        int32_t width;
        int32_t height;
        const char* profile;
    };
    const Case cases[] = {
        {2048, 1536, "rdp.desktopSizeProfile2048x1536"}, {1280, 800, "rdp.desktopSizeProfile1280x800"},
        {800, 600, "rdp.desktopSizeProfile800x600"},     {1334, 750, "rdp.desktopSizeProfileCustom"},
        {2208, 1242, "rdp.desktopSizeProfileCustom"},    {2732, 2048, "rdp.desktopSizeProfileCustom"},
        {600, 800, "rdp.desktopSizeProfileCustom"},
    };
    for (const Case& c : cases) {
        NRef<RDPSettings> settings = newComputer<RDPSettings>(kQDConnectionTypeRDP);
        RDPFileImport::desktopSizeProfileForSize(c.width, c.height, settings.get());
        EXPECT_EQ(importShown(settings.get(), kRDPKeyDesktopSizeProfile), c.profile);
        EXPECT_EQ(settings->intForKey(kRDPKeyDesktopWidth), c.width);
        EXPECT_EQ(settings->intForKey(kRDPKeyDesktopHeight), c.height);
    }
}
