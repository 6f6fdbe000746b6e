// RDP computers from link parameters and in the settings editor: the RDP URL parameters, the
// descriptors of the RDP keys and the checks before saving.
#include <gtest/gtest.h>

#include "ProtocolTestSupport.h"
#include "settings/RDPSettings.h"

using namespace settingstest;

namespace {

NRef<RDPSettings> editorRDP() {
    return newComputer<RDPSettings>(kQDConnectionTypeRDP);
}

std::string editorShown(NObject* value) {
    if (!value) return "<null>";
    if (NString* string = ncast<NString>(value)) return text(string);
    if (NNumber* number = ncast<NNumber>(value)) return std::to_string(number->longLongValue());
    return "<other>";
}

std::vector<std::string> listed(NDictionary* descriptor, NString* entry) {
    std::vector<std::string> out;
    NArray* list = descriptor ? ncast<NArray>(descriptor->objectForKeyNoRetain(entry)) : nullptr;
    for (uint64_t i = 0; list && i < list->count(); ++i)
        out.push_back(editorShown(list->objectAtIndexNoRetain(i)));
    return out;
}

struct EditorKeyValue {
    const char* key;
    const char* expected;  // "<null>": absent
};

}  // namespace

TEST(RDPSettingsURL, ParametersSetTheirKeys) {
    struct Case {
        const char* name;
        TextPairs parameters;
        std::vector<EditorKeyValue> expected;
    };
    const Case cases[] = {
        {"credentials",
         {{"rdpUsername", "alice"}, {"rdpPassword", "pw"}, {"rdpDomain", "CORP"}},
         {{"rdp.username", "alice"}, {"rdp.password", "pw"}, {"rdp.domain", "CORP"}}},
        {"password without user",
         {{"rdpPassword", "pw"}, {"rdpDomain", "CORP"}},
         {{"rdp.password", "<null>"}, {"rdp.domain", "<null>"}}},
        {"no gateway user", {}, {{"rdp.tsgUseSameCredentials", "1"}, {"rdp.tsgEnabled", "<null>"}}},
        {"gateway user",
         {{"rdgUsername", "gw"}, {"rdgPassword", "gp"}, {"rdgDomain", "GD"}},
         {{"rdp.tsgUseSameCredentials", "0"},
          {"rdp.tsgUsername", "gw"},
          {"rdp.tsgPassword", "gp"},
          {"rdp.tsgDomain", "GD"}}},
        {"gateway password alone", {{"rdgPassword", "gp"}}, {{"rdp.tsgPassword", "<null>"}}},
        {"port text", {{"port", "3390"}}, {{"rdp.port", "3390"}}},
        {"port not a number", {{"port", "abc"}}, {{"rdp.port", "0"}}},
        {"urlPort wins", {{"port", "3390"}, {"urlPort", "3391"}}, {{"rdp.port", "3391"}}},
        {"NLA", {{"enableNLA", "0"}}, {{"rdp.enableNLA", "0"}}},
        {"size",
         {{"rdpDesktopWidth", "1600"}, {"rdpDesktopHeight", "900"}},
         {{"rdp.desktopSizeProfile", "rdp.desktopSizeProfileCustom"},
          {"rdp.desktopWidth", "1600"},
          {"rdp.desktopHeight", "900"}}},
        {"width alone",
         {{"rdpDesktopWidth", "1600"}},
         {{"rdp.desktopSizeProfile", "rdp.desktopSizeProfileAutofit"}, {"rdp.desktopWidth", "1024"}}},
        {"height with unit",
         {{"rdpDesktopWidth", "1600"}, {"rdpDesktopHeight", "900px"}},
         {{"rdp.desktopWidth", "1024"}}},
        {"bpp 16", {{"bpp", "16"}}, {{"rdp.colorDepth", "16"}}},
        {"bpp 24", {{"bpp", "24"}}, {{"rdp.colorDepth", "32"}}},
        {"wallpaper off",
         {{"wallpaper", "0"}},
         {{"rdp.enableWallpaper", "0"}, {"rdp.performanceProfile", "rdp.performanceProfileCustom"}}},
        {"wallpaper true",
         {{"wallpaper", "true"}},
         {{"rdp.enableWallpaper", "0"}, {"rdp.performanceProfile", "rdp.performanceProfileCustom"}}},
        {"effects",
         {{"fontSmoothing", "0"},
          {"desktopComposition", "1"},
          {"fullWindowDrag", "0"},
          {"menuAnimations", "0"},
          {"theming", "0"},
          {"cursorShadow", "0"},
          {"cursorBlinking", "0"}},
         {{"rdp.enableFontSmoothing", "0"},
          {"rdp.enableDesktopComposition", "1"},
          {"rdp.enableFullWindowDrag", "0"},
          {"rdp.enableMenuAnimations", "0"},
          {"rdp.enableTheming", "0"},
          {"rdp.enableCursorShadow", "0"},
          {"rdp.enableCursorSettings", "0"}}},
        {"no effect",
         {{"scale", "150"}},
         {{"rdp.performanceProfile", "rdp.performanceProfileAuto"},
          {"rdp.desktopScaleProfile", "rdp.desktopScaleProfile150"}}},
        {"scale case", {{"scale", "Auto"}}, {{"rdp.desktopScaleProfile", "rdp.desktopScaleProfileAuto"}}},
        {"scale 200", {{"scale", "200"}}, {{"rdp.desktopScaleProfile", "rdp.desktopScaleProfile200"}}},
        {"ignoreCert", {{"ignoreCert", "1"}}, {{"rdp.ignoreCert", "1"}}},
        {"gateway host",
         {{"rdgHost", "gw7"}, {"rdgPort", "443"}},
         {{"rdp.tsgEnabled", "1"}, {"rdp.tsgHost", "gw7"}, {"rdp.tsgPort", "443"}}},
        {"gateway host alone", {{"rdgHost", "gw7"}}, {{"rdp.tsgEnabled", "1"}, {"rdp.tsgPort", "<null>"}}},
        {"gateway port alone",
         {{"rdgPort", "443"}},
         {{"rdp.tsgEnabled", "<null>"}, {"rdp.tsgPort", "<null>"}}},
        {"sound", {{"sound", "remote"}}, {{"rdp.redirectSound", "rdp.redirectSoundPlayOnComputer"}}},
        {"sound unknown", {{"sound", "High"}}, {{"rdp.redirectSound", "rdp.redirectSoundQualityDynamic"}}},
        {"codecs",
         {{"printers", "1"}, {"nscodec", "1"}, {"remotefx", "1"}, {"rfxmode", "image"}, {"egfx", "1"}},
         {{"rdp.redirectPrinters", "1"},
          {"rdp.enableNSCodec", "1"},
          {"rdp.enableRemoteFX", "1"},
          {"rdp.RemoteFXMode", "rdp.RemoteFXMode.image"},
          {"rdp.enableEGFX", "1"}}},
        {"h264 on", {{"h264", "1"}}, {{"rdp.disableEGFXH264", "<null>"}}},
        {"h264 off", {{"h264", "0"}}, {{"rdp.disableEGFXH264", "1"}}},
        {"retina", {{"retina", "1"}}, {{"rdp.optimizeForRetina", "1"}}},
        {"remote app",
         {{"remoteAppMode", "1"},
          {"remoteAppProgram", "||calc"},
          {"remoteAppCmdLine", "-x"},
          {"remoteAppWorkDir", "c:\\"}},
         {{"rdp.remoteAppMode", "1"},
          {"rdp.remoteAppProgram", "||calc"},
          {"rdp.remoteAppCmdLine", "-x"},
          {"rdp.remoteAppWorkDir", "c:\\"}}},
        {"shell",
         {{"altShell", "notepad"}, {"shellWorkDir", "c:\\w"}},
         {{"rdp.alternateShell", "notepad"}, {"rdp.shellWorkingDirectory", "c:\\w"}}},
        {"files", {{"redirectFiles", "home"}}, {{"rdp.redirectFilesMode", "rdp.redirectDisksMode.home"}}},
        {"files unknown",
         {{"redirectFiles", "custom"}},
         {{"rdp.redirectFilesMode", "rdp.redirectDisksMode.none"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<RDPSettings> settings = editorRDP();
        settings->applyURLParameters(dict(c.parameters).get());
        for (const EditorKeyValue& kv : c.expected)
            EXPECT_EQ(editorShown(settings->objectForKey(str(kv.key).get()).get()), kv.expected) << kv.key;
    }
}

TEST(RDPSettingsURL, PortAsANumberAndTheBaseParameters) {
    NRef<RDPSettings> settings = editorRDP();
    NRef<NMutableDictionary> parameters = dict({{"sshTunnelUsername", "tunnel"}});
    parameters->setObjectForKey(num(3395).get(), NSTR("urlPort"));
    settings->applyURLParameters(parameters.get());
    EXPECT_EQ(settings->port(), 3395);
    // The shared parameters are applied after the RDP ones.
    EXPECT_TRUE(settings->boolForKey(kRFBKeySSHUseTunnel));
    // A switch of another kind than text counts as absent.
    NRef<NMutableDictionary> odd = NMutableDictionary::dictionary();
    odd->setObjectForKey(num(0).get(), NSTR("wallpaper"));
    EXPECT_FALSE(settings->setBoolFromURLParameter(odd.get(), NSTR("wallpaper"), kRDPKeyEnableWallpaper));
    EXPECT_TRUE(settings->boolForKey(kRDPKeyEnableWallpaper));
}

TEST(RDPSettingsEditor, Descriptors) {
    NRef<RDPSettings> settings = editorRDP();
    struct Case {
        const char* key;
        const char* type;
        const char* prompt;  // "<null>": none
    };
    const Case cases[] = {
        {"rdp.port", "int", "promptPortRDP"},
        {"rdp.tsgPort", "int", "promptTSGPort"},
        {"rdp.tsgHost", "string", "promptAddress"},
        {"rdp.domain", "string", "promptRDPDomain"},
        {"rdp.tsgDomain", "string", "promptRDPDomain"},
        {"rdp.username", "string", "promptRDPUsername"},
        {"rdp.tsgUsername", "string", "promptRDPUsername"},
        {"rdp.password", "password", "promptRDPPassword"},
        {"rdp.tsgPassword", "password", "promptRDPPassword"},
        {"rdp.desktopWidth", "int", "promptRDPDesktopWidth"},
        {"rdp.desktopHeight", "int", "promptRDPDesktopHeight"},
        {"rdp.alternateShell", "string", "For example, c:\\windows\\notepad.exe"},
        {"rdp.shellWorkingDirectory", "string", "For example, c:\\windows"},
        {"rdp.enableWallpaper", "bool", "<null>"},
        {"rdp.disableRAILMultiwindow", "bool", "<null>"},
        {"rdp.tsgBypassLocal", "bool", "<null>"},
        {"rdp.redirectDisksCustomFolderBookmark", "sandboxFolderBookmark", "<null>"},
        {"rdp.redirectDisksCustomFolder", "folderpath", "<null>"},
        {"rdp.remoteAppProgram", "string", "<null>"},
        {"rdp.keyboardMode", "select", "<null>"},
    };
    for (const Case& c : cases) {
        NRef<NDictionary> descriptor = settings->propertyDescriptorForKey(str(c.key).get());
        ASSERT_NE(descriptor, nullptr) << c.key;
        EXPECT_EQ(editorShown(descriptor->objectForKeyNoRetain(kQDSettingsItemType)), c.type) << c.key;
        EXPECT_EQ(editorShown(descriptor->objectForKeyNoRetain(kQDSettingsItemPromptValue)), c.prompt)
            << c.key;
    }
    NRef<NDictionary> cmdLine = settings->propertyDescriptorForKey(kRDPKeyRemoteAppCmdLine);
    EXPECT_EQ(editorShown(cmdLine->objectForKeyNoRetain(NSTR("maxLength"))), "16000");
    NRef<NDictionary> keyboard = settings->propertyDescriptorForKey(kRDPKeyKeyboardMode);
    EXPECT_EQ(listed(keyboard.get(), kQDSettingsItemValues),
              (std::vector<std::string>{"vnc.keyboardModeUnicode", "vnc.keyboardModeKeysyms"}));
    EXPECT_EQ(keyboard->objectForKeyNoRetain(kQDSettingsItemFriendlyValues), nullptr);
    NRef<NDictionary> depth = settings->propertyDescriptorForKey(kRDPKeyColorDepth);
    EXPECT_NE(
        ncast<NNumber>(
            ncast<NArray>(depth->objectForKeyNoRetain(kQDSettingsItemValues))->objectAtIndexNoRetain(0)),
        nullptr);
    EXPECT_EQ(listed(depth.get(), kQDSettingsItemFriendlyValues),
              (std::vector<std::string>{"16 bits", "32 bits"}));
    // A generic key falls to the base.
    EXPECT_NE(settings->propertyDescriptorForKey(kRFBKeyAddress), nullptr);
}

TEST(RDPSettingsEditor, ChoiceLists) {
    NRef<RDPSettings> settings = editorRDP();
    struct Case {
        NString* key;
        uint64_t count;
        const char* firstTitle;
        const char* lastValue;
    };
    const Case cases[] = {
        {kRDPKeyDesktopSizeProfile, 14, "Autofit", "rdp.desktopSizeProfileCustom"},
        {kRDPKeyDesktopScaleProfile, 6, "Auto", "rdp.desktopScaleProfile200"},
        {kRDPKeyPerformanceProfile, 5, "Auto", "rdp.performanceProfileCustom"},
        {kRDPKeyRedirectSound, 5, "None", "rdp.redirectSoundQualityHigh"},
        {kRDPKeyRedirectFilesMode, 2, "None", "rdp.redirectDisksMode.allDisks"},
        {kRDPKeyRemoteFXMode, 2, "Video", "rdp.RemoteFXMode.image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.key));
        NRef<NDictionary> descriptor = settings->propertyDescriptorForKey(c.key);
        std::vector<std::string> values = listed(descriptor.get(), kQDSettingsItemValues);
        std::vector<std::string> titles = listed(descriptor.get(), kQDSettingsItemFriendlyValues);
        ASSERT_EQ(values.size(), c.count);
        ASSERT_EQ(titles.size(), c.count);
        EXPECT_EQ(titles.front(), c.firstTitle);
        EXPECT_EQ(values.back(), c.lastValue);
    }
    NRef<NDictionary> sizes = settings->propertyDescriptorForKey(kRDPKeyDesktopSizeProfile);
    EXPECT_EQ(listed(sizes.get(), kQDSettingsItemFriendlyValues)[5], "1334 x 750");
}

TEST(RDPSettingsEditor, Validation) {
    struct Case {
        const char* name;
        std::vector<EditorKeyValue> values;  // numbers as "#n"
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"new", {}, {}},
        {"port 0", {{"rdp.port", "#0"}}, {"rdp.port=errorServerPort"}},
        {"port 65536", {{"rdp.port", "#65536"}}, {"rdp.port=errorServerPort"}},
        {"negative port", {{"rdp.port", "#-1"}}, {"rdp.port=errorServerPort"}},
        {"port beyond 32 bits", {{"rdp.port", "#4294970685"}}, {"rdp.port=errorServerPort"}},
        {"custom folder empty",
         {{"rdp.redirectFilesMode", "rdp.redirectDisksMode.customFolder"}},
         {"rdp.redirectDisksCustomFolder=errorRedirectFolder"}},
        {"custom folder",
         {{"rdp.redirectFilesMode", "rdp.redirectDisksMode.customFolder"},
          {"rdp.redirectDisksCustomFolder", "/srv/share"}},
         {}},
        {"gateway incomplete",
         {{"rdp.tsgEnabled", "#1"}, {"rdp.tsgPort", "#0"}},
         {"rdp.tsgHost=Enter RD gateway host.", "rdp.tsgPort=Invalid port specified"}},
        {"gateway without port", {{"rdp.tsgEnabled", "#1"}, {"rdp.tsgHost", "gw"}}, {}},
        {"gateway complete", {{"rdp.tsgEnabled", "#1"}, {"rdp.tsgHost", "gw"}, {"rdp.tsgPort", "#443"}}, {}},
        {"gateway off", {{"rdp.tsgPort", "#0"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<RDPSettings> settings = editorRDP();
        for (const EditorKeyValue& kv : c.values) {
            std::string value = kv.expected;
            if (value[0] == '#')
                (void)settings->setObjectForKey(num(std::stoll(value.substr(1))).get(), str(kv.key).get());
            else
                (void)settings->setObjectForKey(str(value).get(), str(kv.key).get());
        }
        EXPECT_EQ(errorTexts(settings->validate().get()), c.errors);
    }
}
