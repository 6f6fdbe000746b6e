#include "MultiViewerQtSupport.h"

#include <QCoreApplication>
#include <cstdlib>
#include <memory>

#include "foundation/NStartup.h"
#include "foundation/containers/NNumber.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "foundation/qt/QtEventFilter.h"
#include "foundation/text/NString.h"
#include "media/codecs/CodecsStartup.h"
#include "media/imaging/qt/MediaQtStartup.h"
#include "multiviewer/qt/MultiViewerQtStartup.h"
#include "multiviewer/qt/QDMVRendererView.h"
#include "ngl/d3d9/NGLDirectX9Startup.h"
#include "platform/direct3d/qt/ND3D11System.h"
#include "rfb/RFBStartup.h"
#include "servers/ServersStartup.h"
#include "support/SoftwareGLDisplay.h"
#include "support/SoftwareGLWidgetsEnvironment.h"
#include "support/TestFiles.h"
#include "widgets/WidgetsStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationQt);
    catalog.include(nstartupOfferMultiViewerQt);
    catalog.include(nstartupOfferNGLDirectX9);
    catalog.include(nstartupOfferMediaQt);
    catalog.include(nstartupOfferWidgets);  // the resources: the multi-viewer's images
    catalog.include(nstartupOfferRFB);
    catalog.include(nstartupOfferMediaCodecs);
    catalog.include(nstartupOfferServers);
}

namespace mvqt {

namespace {

// The display, llvmpipe and a QApplication with the run loop's bridge, for the whole program.
auto* const gEnvironment =
    static_cast<testgl::SoftwareGLWidgetsEnvironment*>(testing::AddGlobalTestEnvironment(
        new testgl::SoftwareGLWidgetsEnvironment("multiviewer_qt", kScreenWidth, kScreenHeight)));

}  // namespace

peers::XvfbDisplay* display() {
    return gEnvironment->display();
}

void pumpPosted() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

CountingSettings::CountingSettings() {
    NAppSettingsGeneric::setObjectForKey(NNumber::numberWithDouble(0.3).get(),
                                         NSTR("multiViewerGridItemWidth"));
    NAppSettingsGeneric::setObjectForKey(NNumber::numberWithDouble(2.0).get(),
                                         NSTR("multiViewerSlideshowPeriod"));
    NAppSettingsGeneric::setObjectForKey(NNumber::numberWithBool(true).get(),
                                         NSTR("multiViewerShowServerInfo"));
    NAppSettingsGeneric::setObjectForKey(NNumber::numberWithInt(0).get(), NSTR("multiViewerServerTitleType"));
    NAppSettingsGeneric::setObjectForKey(NNumber::numberWithBool(true).get(),
                                         NSTR("multiViewerShowUserIcon"));
    NAppSettingsGeneric::setObjectForKey(NNumber::numberWithInt(1).get(), NSTR("multiViewerImageQuality"));
    NAppSettingsGeneric::setObjectForKey(NNumber::numberWithBool(false).get(),
                                         NSTR("multiViewerMoveMouseOnConnect"));
}

void CountingSettings::setObjectForKey(MObject* value, NString* key) {
    written.push_back(key ? key->UTF8String() : "");
    NAppSettingsGeneric::setObjectForKey(value, key);
}

int CountingSettings::writes(const char* key) const {
    int n = 0;
    for (const std::string& k : written)
        if (k == key) ++n;
    return n;
}

bool MultiViewerWindowTest::open(const std::vector<NRef<RFBServerSettings>>& computers) {
    NRef<NMutableArray> list = NMutableArray::array();
    for (const NRef<RFBServerSettings>& c : computers) list->addObject(c.get());
    QDMultiViewerController::Services services;
    services.host = host;
    services.appSettings = app;
    services.serverList = serverList;
    services.makeWindow = [this](QDMultiViewerController* c) {
        windowController_ = nnew<QDQtMultiViewer>(c);
        return NRef<MQDMultiViewerWindow>(windowController_.get());
    };
    controller = nnew<QDMultiViewerController>(list.get(), services);
    host->held = controller;
    return controller->start();
}

void MultiViewerWindowTest::TearDown() {
    if (windowController_) windowController_->close();
    pumpPosted();
    host->held = nullptr;
    controller = nullptr;
    windowController_ = nullptr;
    if (serverList) serverList->stop();
    serverList = nullptr;
    QDMVRendererView::setContextMaker(nullptr);
    QDMVRendererView::setClock(nullptr);
    QDMVRendererView::setImageSource(nullptr);
    nd3d11InjectCreationFailure(0);
    pumpPosted();
}

QDialog* MultiViewerWindowTest::activeModalDialog() {
    return qobject_cast<QDialog*>(QApplication::activeModalWidget());
}

}  // namespace mvqt
