// Import of ".vncloc" files: the XML property-list form (fixtures made with python3's plistlib and
// kept here as text), a binary one refused, entries of the wrong kind and URLs without a host.
#include <gtest/gtest.h>

#include <cstring>

#include "ProtocolTestSupport.h"
#include "settings/VNCLocationImport.h"

using namespace settingstest;

namespace {

// kWithPort
const char kWithPort[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "\t<key>Name</key>\n"
    "\t<string>ignored</string>\n"
    "\t<key>URL</key>\n"
    "\t<string>vnc://192.168.1.20:5901</string>\n"
    "</dict>\n"
    "</plist>\n";
// kWithoutPort
const char kWithoutPort[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "\t<key>URL</key>\n"
    "\t<string>vnc://office.example</string>\n"
    "</dict>\n"
    "</plist>\n";
// kRootArray
const char kRootArray[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<array>\n"
    "\t<string>vnc://192.168.1.20:5901</string>\n"
    "</array>\n"
    "</plist>\n";
// kNoURL
const char kNoURL[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "\t<key>Address</key>\n"
    "\t<string>vnc://192.168.1.20</string>\n"
    "</dict>\n"
    "</plist>\n";
// kNumberURL
const char kNumberURL[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "\t<key>URL</key>\n"
    "\t<integer>5901</integer>\n"
    "</dict>\n"
    "</plist>\n";
// kNoHost
const char kNoHost[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "\t<key>URL</key>\n"
    "\t<string>vnc:</string>\n"
    "</dict>\n"
    "</plist>\n";
// kBadURL
const char kBadURL[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "\t<key>URL</key>\n"
    "\t<string>vnc://[::1</string>\n"
    "</dict>\n"
    "</plist>\n";
const char kBinary[] =
    "\x62\x70\x6c\x69\x73\x74\x30\x30\xd1\x01\x02\x53\x55\x52\x4c\x5f\x10\x17\x76\x6e\x63\x3a\x2f\x2f\x31\x39"
    "\x32\x2e\x31\x36\x38\x2e\x31\x2e\x32\x30\x3a\x35\x39\x30\x31\x08\x0b\x0f\x00\x00\x00\x00\x00\x00\x01\x01"
    "\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x29";
constexpr size_t kBinaryLength = 76;

struct ImportedLocation {
    NResult status = NResultOK;
    NRef<RFBSettings> settings;
};

ImportedLocation importLocation(const char* bytes, size_t length, NKeychain* keychain = nullptr) {
    ImportedLocation out;
    NRef<NData> data = NData::dataWithBytes(bytes, length);
    out.status = importVNCLocation(NSTR("Studio Mac"), data.get(), keychain, &out.settings);
    EXPECT_EQ(out.settings == nullptr, out.status != NResultOK);
    return out;
}

ImportedLocation importLocation(const char* text) {
    return importLocation(text, strlen(text));
}

}  // namespace

TEST(VNCLocationImport, XMLLocationMakesAVNCComputer) {
    TempKeychain keychain;
    ImportedLocation out = importLocation(kWithPort, strlen(kWithPort), keychain.get());
    ASSERT_EQ(out.status, NResultOK);
    EXPECT_EQ(text(out.settings->stringForKey(kRFBKeyConnectionType)), "connectionTypeVNC");
    EXPECT_EQ(text(out.settings->address()), "192.168.1.20");
    // The name is the caller's, not the file's.
    EXPECT_EQ(text(out.settings->name()), "Studio Mac");
    EXPECT_EQ(out.settings->port(), 5901);
    EXPECT_EQ(out.settings->keychain().get(), keychain.get());

    ImportedLocation noPort = importLocation(kWithoutPort);
    ASSERT_EQ(noPort.status, NResultOK);
    EXPECT_EQ(text(noPort.settings->address()), "office.example");
    EXPECT_EQ(noPort.settings->dictionary()->objectForKey(kRFBKeyPort), nullptr);
    EXPECT_EQ(noPort.settings->port(), 5900);
}

TEST(VNCLocationImport, BadFilesAreRefused) {
    struct Case {
        const char* name;
        const char* bytes;
        size_t length;
    };
    const Case cases[] = {
        {"binary property list", kBinary, kBinaryLength},
        {"root array", kRootArray, strlen(kRootArray)},
        {"no URL", kNoURL, strlen(kNoURL)},
        {"URL a number", kNumberURL, strlen(kNumberURL)},
        {"URL without host", kNoHost, strlen(kNoHost)},
        {"URL that does not parse", kBadURL, strlen(kBadURL)},
        {"empty", "", 0},
        {"text", "URL=vnc://host", 14},
        {"cut short", kWithPort, strlen(kWithPort) / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(importLocation(c.bytes, c.length).status, NResultFail);
    }
    NRef<RFBSettings> settings;
    EXPECT_EQ(importVNCLocation(NSTR("x"), nullptr, nullptr, &settings), NResultFail);
    EXPECT_EQ(settings, nullptr);
}
