#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/NClassFactory.h"
#include "foundation/NStartup.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "support/Capture.h"
#include "support/StartupChecks.h"

namespace {

TEST(StartupTable, HoldsEveryRegistrationOfTheSystem) {
    uint64_t count = 0;
    const NStartupRegistration* rows = nstartupRegistrations(&count);
    // The system's 122, NThreadPosix for "NThread", NTextServicesQt, the audio session's stand-in
    // NDeviceAudioSessionPosix (the system itself registers no audio session), the system
    // clipboard's stand-in NSystemClipboardQt, the RFB client's MVS decoder RFBDecoderMVS (made
    // by name by the RFB decoder factory), the X11 keyboard hook NKeyboardHookX11, the
    // connect-progress window's controller QDInitDialogWindowController, the local HTTP API's service
    // WDispatcherImpl, the server connection
    // QDServerConnection, the session viewer QDQtViewer, the data-object clipboard's stand-in
    // NOleClipboardQt, the peer path's UDP parts QDHyperUDPMakerDefault, the file manager of
    // file-transfer sessions QDFXController, and the multi-viewer's window controller QDQtMultiViewer
    // and its launcher QDMultiViewerQtLauncher.
    ASSERT_EQ(count, 137u);
    int classOnly = 0;
    std::set<std::string> names, interfaces;
    for (uint64_t i = 0; i < count; ++i) {
        EXPECT_TRUE(names.insert(rows[i].className).second) << "twice: " << rows[i].className;
        if (rows[i].interfaceName)
            interfaces.insert(rows[i].interfaceName);
        else
            ++classOnly;
        int expected = std::string(rows[i].className) == "NNetScannerBonjourSRV" ? 2 : 1;
        EXPECT_EQ(rows[i].priority, expected) << rows[i].className;
    }
    EXPECT_EQ(classOnly, 35);
    EXPECT_EQ(interfaces.size(), 79u);
    EXPECT_STREQ(rows[0].className, "NNull");
    EXPECT_STREQ(rows[136].className, "QDPSettings");
}

// Classes standing in for those of other libraries, under their registered names.
template <int N>
class NStandIn : public NObject {
public:
    static const char* name;
    const char* className() override { return name; }
    static NObject* create() { return new NStandIn; }
};
#define STAND_IN(N, text) \
    template <>           \
    const char* NStandIn<N>::name = text;
STAND_IN(0, "IntelH264Decoder")
STAND_IN(1, "NVidiaH264Decoder")
STAND_IN(2, "NOpenH264Decoder")
STAND_IN(3, "NGLDirectX11ShadersCreator")
STAND_IN(4, "NGLDirectX9ShadersCreator")
STAND_IN(5, "QDGLDirectX11ShaderCreator")
STAND_IN(6, "QDGLDirectX9ShaderCreator")
STAND_IN(7, "NGLDirectX11StateManager")
STAND_IN(8, "NGLDirectX9StateManager")
STAND_IN(9, "QDServerList")
STAND_IN(10, "NNetScannerBonjourSRV")

// The tokens the stand-ins offer (their interfaces' tokens are texts of their own).
constexpr char kVideoDecoder[] = "NVideoDecoder";
constexpr char kShaderCreator[] = "NGLShaderCreator";
constexpr char kStateManager[] = "NGLStateManager";
constexpr char kScannerBonjour[] = "NNetScannerBonjour";

void offerStandIns(NStartupCatalog& catalog) {
    // Offered in an order of their own: the table decides the order of registration.
    catalog.offer(NStandIn<2>::name, &NStandIn<2>::create, kVideoDecoder);
    catalog.offer(NStandIn<1>::name, &NStandIn<1>::create, kVideoDecoder);
    catalog.offer(NStandIn<0>::name, &NStandIn<0>::create, kVideoDecoder);
    catalog.offer(NStandIn<6>::name, &NStandIn<6>::create, kShaderCreator);
    catalog.offer(NStandIn<5>::name, &NStandIn<5>::create, kShaderCreator);
    catalog.offer(NStandIn<4>::name, &NStandIn<4>::create, kShaderCreator);
    catalog.offer(NStandIn<3>::name, &NStandIn<3>::create, kShaderCreator);
    catalog.offer(NStandIn<8>::name, &NStandIn<8>::create, kStateManager);
    catalog.offer(NStandIn<7>::name, &NStandIn<7>::create, kStateManager);
    catalog.offer(NStandIn<9>::name, &NStandIn<9>::create);
    catalog.offer(NStandIn<10>::name, &NStandIn<10>::create, kScannerBonjour);
}

std::vector<std::string> startupChain(NClassFactory* factory, const char* token) {
    std::vector<std::string> names;
    for (int64_t p = 0; NRef<NObject> object = factory->createObject(token, p); ++p)
        names.push_back(object->className());
    return names;
}

TEST(Startup, RegistersOfferedClassesInTheTablesOrder) {
    DebugCapture debug;
    NRef<NClassFactory> factory = NClassFactory::create();
    NStartupCatalog catalog;
    catalog.include(&offerStandIns);
    catalog.include(&offerStandIns);  // a library is taken once
    EXPECT_EQ(nstartupRegisterClasses(factory.get(), catalog), 11u);

    EXPECT_EQ(factory->implementationCount(kVideoDecoder), 3);
    EXPECT_EQ(startupChain(factory.get(), kVideoDecoder),
              (std::vector<std::string>{"IntelH264Decoder", "NOpenH264Decoder", "NVidiaH264Decoder"}));
    EXPECT_EQ(factory->implementationCount(kShaderCreator), 4);
    EXPECT_EQ(startupChain(factory.get(), kShaderCreator),
              (std::vector<std::string>{"NGLDirectX11ShadersCreator", "QDGLDirectX9ShaderCreator",
                                        "QDGLDirectX11ShaderCreator", "NGLDirectX9ShadersCreator"}));
    EXPECT_STREQ(factory->createObject(kStateManager)->className(), "NGLDirectX11StateManager");
    EXPECT_STREQ(factory->createObject(kNClassFactoryName, "NOpenH264Decoder")->className(),
                 "NOpenH264Decoder");
    EXPECT_FALSE(factory->createObject(kNClassFactoryName, "NGLOpenGLStateManager"));
    EXPECT_EQ(factory->implementationCount(kNClassFactoryName, "QDServerList"), 1);
    EXPECT_EQ(factory->implementationCount(kScannerBonjour), 1);
    EXPECT_FALSE(debugContains(debug, "ALREADY REGISTERED"));
    EXPECT_FALSE(debugContains(debug, "ASSERTION FAILED"));
}

class NUnlisted : public NObject {
    N_OBJECT(NUnlisted)
};

void offerUnlisted(NStartupCatalog& catalog) {
    catalog.offer(NUnlisted::kClass, &nclassFactoryCreate<NUnlisted>);
    catalog.offer(NStandIn<9>::name, &NStandIn<9>::create, kStateManager);  // the wrong interface
}

TEST(Startup, OfferedClassesWithoutARowOrWithAnotherInterfaceAreReported) {
    DebugCapture debug;
    NRef<NClassFactory> factory = NClassFactory::create();
    NStartupCatalog catalog;
    catalog.include(&offerUnlisted);
    nstartupRegisterClasses(factory.get(), catalog);
    EXPECT_TRUE(debugContains(debug, "class NUnlisted is offered but has no start-up registration"));
    EXPECT_TRUE(debugContains(debug, "class QDServerList is offered for interface NGLStateManager"));
    EXPECT_EQ(factory->implementationCount(NUnlisted::kClass), 0);
}

std::vector<std::string> gSteps;

void offerSteps(NStartupCatalog& catalog) {
    catalog.offerStep("QDKeyboardMappingTable", [] { gSteps.push_back("keyboard"); });
    catalog.offerStep("NWinSock::startup", [] { gSteps.push_back("sockets"); });
    catalog.offerStep("QDStyleConstants", [] { gSteps.push_back("style"); });
    catalog.offerStep("SomethingElse", [] { gSteps.push_back("else"); });
}

TEST(Startup, StepsRunOnceInTheTablesOrder) {
    DebugCapture debug;
    gSteps.clear();
    NStartupCatalog catalog;
    catalog.include(&offerSteps);
    EXPECT_EQ(nstartupRunSteps(catalog), 3u);
    EXPECT_EQ(gSteps, (std::vector<std::string>{"sockets", "style", "keyboard"}));
    EXPECT_TRUE(debugContains(debug, "start-up step SomethingElse is offered but not in the table"));
    EXPECT_EQ(nstartupRunSteps(catalog), 0u);
}

TEST(Startup, TheSharedFactoryHoldsTheFoundationsClassesAndIsClosed) {
    NRef<NClassFactory> factory = NClassFactory::shared();
    EXPECT_TRUE(factory->registrationsClosed());
    NRef<NObject> null = factory->createObject(kNClassFactoryName, "NNull");
    ASSERT_TRUE(null);
    EXPECT_STREQ(null->className(), "NNull");
    // The run loop, its poller and the thread class, each the preferred one of its interface.
    const std::pair<const char*, const char*> implementations[] = {
        {"NRunLoop", "NIOLoop"}, {"NSocketPoll", "NSocketPollPosix"}, {"NThread", "NThreadPosix"}};
    for (const auto& [interface, implementation] : implementations) {
        NRef<NObject> object = factory->createObject(kNClassFactoryName, interface);
        ASSERT_TRUE(object) << interface;
        EXPECT_STREQ(object->className(), implementation);
    }
}

}  // namespace

namespace {

TEST(StartupRegistrations, TheFoundationsClassesFollowTheTable) {
    startupchecks::expectStartupRegistrations(&nstartupOfferFoundationQt);
    NRef<NClassFactory> factory = NClassFactory::shared();
    EXPECT_EQ(factory->implementationCount(kNClassFactoryName, "NSystemDirectories"), 1);
    EXPECT_EQ(factory->implementationCount(kNClassFactoryName, "NRCParser"), 1);
    std::map<std::string, std::vector<startupchecks::Member>> chains =
        startupchecks::registeredChains(factory.get());
    EXPECT_EQ(startupchecks::namesOf(chains["NSystemDirectories"]),
              std::vector<std::string>{"NSystemDirectoriesPosix"});
}

}  // namespace

#undef STAND_IN
