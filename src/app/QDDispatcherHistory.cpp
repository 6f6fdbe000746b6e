// The Dispatcher's Connect-menu history items and its multi-viewers.
#include <QCoreApplication>

#include "app/QDDispatcher.h"
#include "app/QDDispatcherRequests.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NStringQt.h"
#include "settings/QDConnectionTypes.h"

namespace {

constexpr char kQDDispatcherHistoryTag[] = "Dispatcher";

// " - VNC", " - RDP:3390", " - TARN" for the connection of a quick-connect text.
NRef<NString> dispatcherHistoryProtocolText(QDServerInfoConnection* connection) {
    NRef<NString> type = connection->connectionType();
    int64_t port = connection->port();
    if (type && type->isEqual(kQDConnectionTypeVNC))
        return port == 5900 ? NString::stringWithUTF8String("VNC")
                            : NString::stringWithFormat(NSTR("VNC:%lld"), static_cast<long long>(port));
    if (type && type->isEqual(kQDConnectionTypeRDP))
        return port == 3389 ? NString::stringWithUTF8String("RDP")
                            : NString::stringWithFormat(NSTR("RDP:%lld"), static_cast<long long>(port));
    if (type && type->isEqual(kQDConnectionTypeQDP)) return NString::stringWithUTF8String("TARN");
    return nullptr;
}

NRef<NMutableDictionary> dispatcherHistoryItem(NString* name, NString* uid, bool live) {
    NRef<NMutableDictionary> item = NMutableDictionary::dictionary();
    item->setObjectForKey(name, kQDHistoryItemName);
    if (uid) item->setObjectForKey(uid, kQDHistoryItemServerUID);
    item->setObjectForKey(NNumber::numberWithBool(live).get(), kQDHistoryItemIsLive);
    return item;
}

}  // namespace

NRef<NMutableArray> QDDispatcher::connectionHistoryMenu() {
    NRef<NMutableArray> live = NMutableArray::array();
    NRef<NMutableArray> other = NMutableArray::array();
    NRef<NArray> history = serverList_ ? serverList_->history() : NArray::array();
    for (uint64_t i = 0; i < history->count(); ++i) {
        NString* entry = ncast<NString>(history->objectAtIndexNoRetain(i));
        if (!entry) continue;
        QDQuickConnectText quick = qdParseQuickConnectString(entry);
        // A stored or discovered computer, else the cloud connection the entry names.
        NRef<RFBServerSettings> settings = serverList_->findServerWithUid(entry);
        if (!settings) settings = serverList_->cloudSettingsForServer(entry);
        NRef<NString> label;
        NRef<NString> uid;
        bool isLive = false;
        if (settings) {
            uid = settings->serverUid();
            isLive = isServerConnected(uid.get());
            NRef<NString> name = settings->name();
            label = name ? name : NString::stringWithUTF8String("");
            NRef<NString> address = settings->address();
            if (address && address->length() > 0) {
                NRef<NString> shown = settings->displayAddress();
                label = NString::stringWithFormat(NSTR("%N (%N)"), label.get(),
                                                  shown ? shown.get() : address.get());
            }
        } else {
            if (quick.status.failed()) continue;
            uid = NRef<NString>(entry);
            isLive = isServerConnected(entry);
            NRef<NString> relay = NStringQt::stringWithQString(QCoreApplication::translate(
                "QDDispatcher", "Ready Relay", "[Desktop] Connection history - quick connect label"));
            label = NString::stringWithFormat(NSTR("%N (%N)"), relay.get(), quick.address.get());
        }
        if (quick.connection) {
            NRef<NString> protocol = dispatcherHistoryProtocolText(quick.connection.get());
            if (protocol) label = NString::stringWithFormat(NSTR("%N - %N"), label.get(), protocol.get());
        }
        (isLive ? live : other)->addObject(dispatcherHistoryItem(label.get(), uid.get(), isLive).get());
    }
    NRef<NMutableArray> menu = NMutableArray::arrayWithArray(live.get());
    menu->addObject(dispatcherHistoryItem(kQDHistorySeparatorName, nullptr, false).get());
    menu->addObjectsFromArray(other.get());
    return menu;
}

void QDDispatcher::clearConnectionHistory() {
    nlog(kQDDispatcherHistoryTag, this, kNLogLevelInfo, "clearing connection history.");
    if (serverList_) serverList_->clearHistory();
}

void QDDispatcher::openMultiViewer(NArray* items) {
    NRef<NMutableArray> list = NMutableArray::array();
    for (uint64_t i = 0; items && i < items->count(); ++i) {
        NObject* item = items->objectAtIndexNoRetain(i);
        // A cloud computer stands for its own-protocol connection, else its VNC connection.
        if (QDCloudSettings* cloud = ncast<QDCloudSettings>(item)) {
            NRef<RFBServerSettings> connection = cloud->connectionSettings();
            if (connection) list->addObject(connection.get());
            continue;
        }
        RFBServerSettings* settings = ncast<RFBServerSettings>(item);
        if (!settings) continue;
        bool scanned = false;
        NRef<RFBServerSettings> match = storedMatchOfScanned(settings, &scanned);
        if (match) {
            nlog(kQDDispatcherHistoryTag, this, kNLogLevelInfo, "replacing with stored server.");
            list->addObject(match.get());
            continue;
        }
        // A scanned computer whose stored twin is a cloud computer takes that computer's connection.
        NRef<QDServerInfoConnection> found = scanned ? settings->scannedServerInfoConnection() : nullptr;
        NRef<QDServerList> programList = serverList_ ? serverList_->list() : nullptr;
        NRef<QDCommonSettings> twin =
            found && programList ? programList->serverWithUid(found->storedServerUid().get()) : nullptr;
        if (QDCloudSettings* cloud = ncast<QDCloudSettings>(twin.get())) {
            nlog(kQDDispatcherHistoryTag, this, kNLogLevelInfo,
                 "stored server is cloud, checking subsettings.");
            NRef<RFBServerSettings> connection = cloud->connectionSettings();
            if (connection) list->addObject(connection.get());
            continue;
        }
        list->addObject(settings);
    }
    startMultiViewerController(list.get());
}

void QDDispatcher::startMultiViewerController(NArray* list) {
    NRef<NClassFactory> factory = classFactory_ ? classFactory_ : NClassFactory::shared();
    NRef<QDMultiViewerLauncher> launcher =
        factory ? factory->createObjectAs<QDMultiViewerLauncher>(QDMultiViewerLauncher::kClass) : nullptr;
    if (!launcher) {
        nlog(kQDDispatcherHistoryTag, this, kNLogLevelWarn,
             "no multi-viewer class registered, nothing opened.");
        return;
    }
    if (launcher->startWithServers(list, this)) sessions_.addMultiViewer(launcher.get());
}

void QDDispatcher::removeMultiViewerController(QDMultiViewerLauncher* launcher) {
    if (isTerminating_ || !launcher) return;
    if (sessions_.removeMultiViewer(launcher))
        nlog(kQDDispatcherHistoryTag, this, kNLogLevelInfo, "removing multiviewer controller.");
}

NRef<NArray> QDDispatcher::multiViewerControllers() const {
    return sessions_.multiViewers();
}
