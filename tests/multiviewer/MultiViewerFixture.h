// The controller over scripted sessions: a window fake, a host fake, application settings of the
// test's own and a class factory whose only session class is ScriptedSession.
#pragma once

#include <vector>

#include "MultiViewerTestSupport.h"

namespace mvtest {

class ControllerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ScriptedSession::made().clear();
        ScriptedSession::denyControl = false;
        ScriptedSession::canLock = true;
        app = nnew<NAppSettingsGeneric>();
        app->setDoubleForKey(0.3, kQDMVSettingGridItemWidth);
        app->setDoubleForKey(2.0, kQDMVSettingSlideshowPeriod);
        app->setBoolForKey(true, kQDMVSettingShowServerInfo);
        app->setIntForKey(0, kQDMVSettingServerTitleType);
        app->setBoolForKey(true, kQDMVSettingShowUserIcon);
        app->setIntForKey(1, kQDMVSettingImageQuality);
        app->setBoolForKey(false, kQDMVSettingMoveMouseOnConnect);
    }
    void TearDown() override {
        host->held = nullptr;
        controller = nullptr;
        ScriptedSession::made().clear();
    }
    void make(const std::vector<NRef<RFBServerSettings>>& computers) {
        NRef<NMutableArray> list = NMutableArray::array();
        for (const NRef<RFBServerSettings>& c : computers) list->addObject(c.get());
        QDMultiViewerController::Services services;
        services.host = host;
        services.appSettings = app;
        services.classFactory = factory;
        services.makeWindow = [this](QDMultiViewerController* c) {
            window->setController(c);
            return NRef<MQDMultiViewerWindow>(window.get());
        };
        controller = nnew<QDMultiViewerController>(list.get(), services);
        host->held = controller;
    }
    // Starts the controller and waits until every connection's session has started.
    void startAll() {
        ASSERT_TRUE(controller->start());
        const size_t expected = size_t(controller->connections()->count());
        ASSERT_TRUE(pumpUntil([&] { return ScriptedSession::made().size() == expected; }));
    }
    // Makes `count` VNC computers "c0", "c1", ... and starts them.
    void startComputers(int count) {
        std::vector<NRef<RFBServerSettings>> computers;
        for (int i = 0; i < count; ++i)
            computers.push_back(computer(kQDConnectionTypeVNC, "c" + std::to_string(i)));
        make(computers);
        startAll();
    }
    NRef<QDMultiViewerConnection> connection(int index) { return controller->connectionAtIndex(index); }
    ScriptedSession* session(int index) {
        NRef<QDMultiViewerConnection> c = connection(index);
        return c ? ncast<ScriptedSession>(c->connection().get()) : nullptr;
    }
    int action(int index) { return controller->itemAction(index); }
    ShownItem& item(int index) { return window->items[index]; }
    // Lets the posted events run.
    void settle() { pumpFor(0.05); }
    bool pumpTill(const std::function<bool()>& condition) { return pumpUntil(condition); }

    NRef<NAppSettingsGeneric> app;
    NRef<NClassFactory> factory = scriptedFactory();
    NRef<FakeWindow> window = nnew<FakeWindow>();
    NRef<FakeHost> host = nnew<FakeHost>();
    NRef<QDMultiViewerController> controller;
};

inline NRef<NArray> types(std::initializer_list<int32_t> values) {
    NRef<NMutableArray> list = NMutableArray::array();
    for (int32_t v : values) list->addObject(NNumber::numberWithInt(v).get());
    return list;
}

}  // namespace mvtest
