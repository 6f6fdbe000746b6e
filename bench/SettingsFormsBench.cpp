// Building the editor form of a sample computer of every protocol (VNC, RDP, QDP, SSH and a cloud
// computer with three connections), through the settings object's form request as the settings
// editor makes it, for the desktop editor and for the other clients' kinds. The editor rebuilds the
// form after every choice the user makes, so one build must stay well under a frame: the aim is below
// 2 ms each. No other program builds these forms, so the figures are absolute times. The server list
// holds 50 shared credentials in a storage folder of the benchmark's own, and the samples name one of
// them, so the credential look-up is the one the editor pays. Translations go through the Qt layer's
// look-up (no translation loaded). Figures: docs/performance.md.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/NStartup.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "security/NKeychainGeneric.h"
#include "servers/QDCloudSettings.h"
#include "servers/QDServerList.h"
#include "settings/QDCommonCredential.h"
#include "settings/QDCommonModel.h"
#include "settings/QDServerInfo.h"
#include "settings/RFBServerSettings.h"
#include "ui/settings/UISettingsStartup.h"

namespace {

constexpr int kSettingsFormsBenchCredentials = 50;

std::string& settingsFormsBenchFolder() {
    static std::string folder;
    return folder;
}

NRef<NString> settingsFormsBenchText(const std::string& text) {
    return NString::stringWithUTF8String(text.c_str());
}

void settingsFormsBenchSet(RFBServerSettings* settings, const char* key, NObject* value) {
    (void)settings->setObjectForKey(value, settingsFormsBenchText(key).get());  // always 0
}

// The shared server list over a new storage folder with the shared credentials; false when it cannot
// be made.
bool settingsFormsBenchPrepareList() {
    char pattern[] = "/tmp/quendal-settings-forms-bench-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    settingsFormsBenchFolder() = pattern;
    const std::string folder = pattern;
    NRef<QDServerList> list = QDServerList::shared();
    if (!list) return false;
    NRef<NKeychainGeneric> keychain = nnew<NKeychainGeneric>();
    keychain->setDefaultKeyPath(settingsFormsBenchText(folder + "/default.key").get());
    NRef<NData> legacyKey = NData::dataWithBytes("0123456789abcdef", 16);
    if (keychain
            ->setKeychainFilePath(settingsFormsBenchText(folder + "/keychain.plist").get(), legacyKey.get(),
                                  settingsFormsBenchText(folder + "/keychain.key").get())
            .failed())
        return false;
    QDServerList::Services services;
    services.keychain = keychain;
    services.deviceUID = NRef<NString>(NSTR("bench-device"));
    services.deviceUIDSoftware = NRef<NString>(NSTR("bench-device"));
    NRef<QDServerStorageNames> names = QDServerStorageNames::defaultNames();
    list->setDefersCloudStart(true);
    list->configureCloudWithServices(settingsFormsBenchText(folder + "/storage").get(), names.get(), nullptr,
                                     nullptr, NSTR("com.quendal.client"), NSTR("QD"), NSTR("1.0"), services);
    list->start();
    NRef<QDServerStorage> storage = list->storage();
    if (!storage) return false;
    for (int i = 0; i < kSettingsFormsBenchCredentials; ++i) {
        NRef<QDCommonCredential> credential = QDCommonCredential::credentialWithKeychain(keychain.get());
        credential->setUid(settingsFormsBenchText("CRED-" + std::to_string(i)).get());
        (void)credential->setObjectForKey(settingsFormsBenchText("Login " + std::to_string(i)).get(),
                                          kQDCredentialKeyName);  // always 0
        (void)credential->setObjectForKey(NSTR("secret"), kQDCredentialKeyPassword);
        if (storage->saveCommonCredential(credential.get()).failed()) return false;
    }
    return true;
}

NRef<NMutableArray> settingsFormsBenchDisplays(int count) {
    NRef<NMutableArray> list = NMutableArray::array();
    list->addObject(NMutableDictionary::dictionary().get());
    for (int display = 0; display < count; ++display) {
        NRef<NMutableArray> modes = NMutableArray::array();
        const int sizes[][2] = {{1280, 720},  {1920, 1080}, {2560, 1440},
                                {3840, 2160}, {1024, 768},  {1600, 900}};
        int id = display * 10;
        for (const auto& size : sizes) {
            NRef<NMutableDictionary> mode = NMutableDictionary::dictionary();
            mode->setObjectForKey(NNumber::numberWithInt(++id).get(), NSTR("modeId"));
            mode->setObjectForKey(NNumber::numberWithInt(size[0]).get(), NSTR("physicalWidth"));
            mode->setObjectForKey(NNumber::numberWithInt(size[1]).get(), NSTR("physicalHeight"));
            mode->setObjectForKey(NNumber::numberWithInt(size[0]).get(), NSTR("logicalWidth"));
            mode->setObjectForKey(NNumber::numberWithInt(size[1]).get(), NSTR("logicalHeight"));
            mode->setObjectForKey(NNumber::numberWithDouble(1.0).get(), NSTR("scale"));
            mode->setObjectForKey(NNumber::numberWithInt(60).get(), NSTR("refreshRate"));
            modes->addObject(mode.get());
        }
        list->addObject(NMutableDictionary::dictionaryWithObjectForKey(modes.get(), NSTR("modes")).get());
    }
    return list;
}

// The sample computer of a protocol: what a user typically has set for it.
NRef<QDSettingsModel> settingsFormsBenchSample(const std::string& protocol) {
    if (protocol == "Cloud") {
        NRef<QDServerInfo> info =
            QDServerInfo::initWithName(NSTR("Studio"), NSTR("M-BENCH.machines.quendal-cloud.net"));
        (void)info->addConnection(NSTR("connectionTypeQDP"), 5850);
        (void)info->addConnection(NSTR("connectionTypeVNC"), 5900);
        (void)info->addConnection(NSTR("connectionTypeRDP"), 3389);
        NRef<QDServerList> list = QDServerList::shared();
        NRef<QDCloudSettings> cloud = QDCloudSettings::cloudSettingsWithInfo(info.get(), list.get());
        return NRef<QDSettingsModel>(cloud.get());
    }
    NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithConnectionType(
        settingsFormsBenchText("connectionType" + protocol).get(), NSTR("Studio"), NSTR("studio.lan"),
        nullptr);
    if (!settings) return nullptr;
    RFBServerSettings* s = settings.get();
    if (protocol == "VNC") {
        settingsFormsBenchSet(s, "securityType", NNumber::numberWithInt(2).get());
        settingsFormsBenchSet(s, "commonCredentialUID", NSTR("CRED-NOT-STORED"));
    } else if (protocol == "RDP") {
        settingsFormsBenchSet(s, "commonCredentialUID", NSTR("CRED-49"));
        settingsFormsBenchSet(s, "rdp.desktopSizeProfile", NSTR("rdp.desktopSizeProfileCustom"));
        settingsFormsBenchSet(s, "rdp.performanceProfile", NSTR("rdp.performanceProfileCustom"));
        settingsFormsBenchSet(s, "rdpTsg.UID", NSTR("G-1"));
    } else if (protocol == "QDP") {
        settingsFormsBenchSet(s, "qdp.authType", NNumber::numberWithInt(6).get());
        s->setDisplayList(settingsFormsBenchDisplays(3).get());
    }
    return NRef<QDSettingsModel>(settings.get());
}

void BM_SettingsForm(benchmark::State& state, std::string protocol, std::string kind) {
    NRef<QDSettingsModel> settings = settingsFormsBenchSample(protocol);
    if (!settings) {
        state.SkipWithError("no sample computer");
        return;
    }
    NRef<NString> kindText = settingsFormsBenchText(kind);
    uint64_t items = 0;
    for (auto _ : state) {
        NRef<NMutableArray> form = settings->formModel(kindText.get(), nullptr);
        if (!form) {
            state.SkipWithError("no form");
            return;
        }
        items = form->count();
        benchmark::DoNotOptimize(form.get());
    }
    state.counters["items"] = static_cast<double>(items);
}

void settingsFormsBenchOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferUISettings);
    catalog.include(nstartupOfferFoundationQt);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    nstartup(&settingsFormsBenchOffer);
    if (!settingsFormsBenchPrepareList()) {
        fprintf(stderr, "the server list's storage could not be prepared\n");
        return 1;
    }
    const char* protocols[] = {"VNC", "RDP", "QDP", "SSH", "Cloud"};
    const char* kinds[] = {"Desktop", "Live", "iOS", "iOSLive", "tvOS", "WinRDPKiosk"};
    for (const char* kind : kinds) {
        for (const char* protocol : protocols) {
            std::string name = std::string("Form/") + kind + "/" + protocol;
            benchmark::RegisterBenchmark(name.c_str(), BM_SettingsForm, std::string(protocol),
                                         std::string("settingsModelKind.") + kind)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    nshutdown();
    std::error_code ignored;
    std::filesystem::remove_all(settingsFormsBenchFolder(), ignored);
    return 0;
}
