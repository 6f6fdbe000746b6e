// The controller's answers to the user's actions in the multi-viewer window: selection, double-click,
// removal and rescaling of grid items, hand-over of a computer to a full viewer, computers dropped on
// the grid, and changes of the multi-viewer settings.
#include "connection/QDRemoteConnection.h"
#include "foundation/containers/NNumber.h"
#include "foundation/containers/NSet.h"
#include "foundation/io/NAppSettings.h"
#include "multiviewer/QDMultiViewerController.h"
#include "multiviewer/QDMultiViewerControllerInternal.h"
#include "renderer/layers/QDGLLayer.h"
#include "renderer_api/MQDPRenderer.h"
#include "servers/QDCloudSettings.h"
#include "servers/QDServerList.h"
#include "settings/QDConnectionTypes.h"
#include "settings/QDPSettings.h"
#include "settings/RFBServerSettingsKeys.h"

namespace {

constexpr int32_t kQDMVPromptingAuthTypeA = 2;
constexpr int32_t kQDMVPromptingAuthTypeB = 3;

// QDP settings whose authentication type asks the remote user lose it, so that the full viewer asks
// anew; other settings stay as they are.
void qdmvClearPromptingQDPAuthType(RFBServerSettings* settings) {
    QDPSettings* qdp = ncast<QDPSettings>(settings);
    if (!qdp) return;
    NRef<NObject> value = qdp->objectForKey(kQDPKeyAuthType);
    NNumber* type = ncast<NNumber>(value.get());
    if (type && (type->intValue() == kQDMVPromptingAuthTypeA || type->intValue() == kQDMVPromptingAuthTypeB))
        (void)qdp->setObjectForKey(nullptr, kQDPKeyAuthType);  // removing a key cannot fail
}

}  // namespace

void QDMultiViewerController::handOver(int32_t index, bool observe, bool curtain) {
    NRef<QDMultiViewerConnection> connection = connectionAtIndex(index);
    if (!connection) return;
    NRef<QDRemoteConnection> session = connection->connection();
    NRef<RFBServerSettings> current = session ? session->serverSettings() : connection->settings();
    if (!current) return;
    // A copy: the observe session goes on with its own settings unchanged.
    NRef<NObject> copied = current->copy();
    NRef<RFBServerSettings> settings(ncast<RFBServerSettings>(copied.get()));
    if (!settings) settings = current;
    qdmvClearPromptingQDPAuthType(settings.get());
    if (services_.host) services_.host->connect(settings.get(), observe, curtain);
}

void QDMultiViewerController::itemObserve(int32_t index) {
    qdmvLog(this, "viewer: item observe: %d.", index);
    if (!dying_) handOver(index, true, false);
}

void QDMultiViewerController::itemControl(int32_t index) {
    qdmvLog(this, "viewer: item control: %d.", index);
    if (!dying_) handOver(index, false, false);
}

void QDMultiViewerController::itemCurtain(int32_t index) {
    qdmvLog(this, "viewer: item curtain: %d.", index);
    if (!dying_) handOver(index, false, true);
}

void QDMultiViewerController::itemRemove(int32_t index) {
    qdmvLog(this, "viewer: item remove: %d.", index);
    if (dying_) return;
    NRef<QDMultiViewerConnection> connection = connectionAtIndex(index);
    if (!connection) return;
    connection->drop();
    connections_->removeObjectAtIndex(uint64_t(index));
    // The removed item's requests leave the queue; the others follow their items to the new indices.
    purgeRequestsOfConnection(connection.get());
    updateEmptyMessage(false);
}

void QDMultiViewerController::itemScaleChanged(int32_t index, float scale) {
    qdmvLog(this, "viewer: item scale changed.");
    if (dying_ || !window_) return;
    NRef<QDMultiViewerConnection> connection = connectionAtIndex(index);
    NRef<MQDPRenderer> renderer = window_->rendererForItem(index);
    if (!connection || !renderer) return;
    NRef<NArray> layers = renderer->layers();
    for (uint64_t i = 0; layers && i < layers->count(); ++i) {
        QDPLayer* layer = ncast<QDPLayer>(layers->objectAtIndexNoRetain(i));
        if (!layer) continue;
        const int32_t display = layer->displayId();  // read under the layer's own lock
        connection->setServerScale(scale, display);
    }
}

void QDMultiViewerController::itemSelectionChanged(int32_t index) {
    qdmvLog(this, "viewer: item selection changed.");
    if (dying_ || !window_) return;
    if (index < 0) {
        window_->updateItemActions(false, false, false, -1);
        window_->setRemoveEnabled(false);
        return;
    }
    refreshItemActions(index);
    window_->setRemoveEnabled(true);
}

void QDMultiViewerController::itemDoubleClicked(int32_t index) {
    qdmvLog(this, "viewer: item double-clicked.");
    if (dying_ || !connectionAtIndex(index)) return;
    switch (itemAction(index)) {
        case kQDMVActionConnected:
            if (window_) window_->toggleItemZoom();
            break;
        case kQDMVActionFailed:
            reconnectItem(index, false);
            break;
        default:
            break;  // still connecting: nothing to do
    }
}

void QDMultiViewerController::itemActionPerformed(int32_t index) {
    qdmvLog(this, "viewer: item action performed: %d.", index);
    if (dying_ || index < 0 || !connectionAtIndex(index)) return;
    if (itemAction(index) == kQDMVActionFailed) reconnectItem(index, false);
}

void QDMultiViewerController::droppedServers(NArray* uids) {
    qdmvLog(this, "viewer: dropped servers.");
    if (dying_) return;
    NRef<NMutableArray> known = NMutableArray::array();
    for (uint64_t i = 0; i < connections_->count(); ++i) {
        QDMultiViewerConnection* connection =
            ncast<QDMultiViewerConnection>(connections_->objectAtIndexNoRetain(i));
        NRef<RFBServerSettings> settings = connection ? connection->settings() : nullptr;
        NRef<NString> uid = settings ? settings->serverUid() : nullptr;
        if (uid) known->addObject(uid.get());
    }
    const int32_t quality = viewerSettings_ ? viewerSettings_->intForKey(kQDMVSettingImageQuality) : 1;
    NRef<QDServerList> list = serverList();
    for (uint64_t i = 0; uids && i < uids->count(); ++i) {
        NString* uid = ncast<NString>(uids->objectAtIndexNoRetain(i));
        if (!uid || known->containsObject(uid)) continue;
        NRef<QDCommonSettings> found = list ? list->findServerWithUid(uid) : nullptr;
        if (!found) {
            nlog(kQDMultiViewerControllerTag, this, kNLogLevelWarn, "common settings not found: %N!", uid);
            continue;
        }
        NRef<RFBServerSettings> settings(ncast<RFBServerSettings>(found.get()));
        if (!settings) {
            if (QDCloudSettings* cloud = ncast<QDCloudSettings>(found.get()))
                settings = cloud->connectionSettings();
        }
        if (!settings) {
            nlog(kQDMultiViewerControllerTag, this, kNLogLevelWarn, "settings not found: %N!", uid);
            continue;
        }
        NRef<NObject> typeValue = settings->objectForKey(kRFBKeyConnectionType);
        NString* type = ncast<NString>(typeValue.get());
        if (!type || !(type->isEqual(kQDConnectionTypeVNC) || type->isEqual(kQDConnectionTypeQDP))) {
            qdmvLog(this, "bad conn type: %N.", type);
            continue;
        }
        // A uid given twice in one drop makes one item.
        known->addObject(uid);
        NRef<QDMultiViewerConnection> connection = makeConnection(settings.get(), quality);
        connections_->addObject(connection.get());
        const int32_t count = int32_t(connections_->count());
        if (window_) {
            window_->setItemsCount(count, true);
            window_->setItemTitle(count - 1, itemTitle(settings.get()).get());
        }
        showItemStatus(count - 1, qdmvTranslated("Connecting...").get(), true, false);
        if (window_) connection->setRenderer(window_->rendererForItem(count - 1).get());
        connection->establish();
    }
    updateEmptyMessage(false);
}

void QDMultiViewerController::settingChanged(NString* key, NNumber* value) {
    if (dying_ || !key || !value) return;
    viewerSettings_->setObjectForKey(value, key);
    NRef<NAppSettings> app = appSettings();
    if (app) {
        if (key->isEqual(kQDMVSettingGridItemWidth) || key->isEqual(kQDMVSettingSlideshowPeriod)) {
            app->setDoubleForKey(value->doubleValue(), key);
        } else if (key->isEqual(kQDMVSettingShowServerInfo) || key->isEqual(kQDMVSettingShowUserIcon) ||
                   key->isEqual(kQDMVSettingMoveMouseOnConnect)) {
            app->setBoolForKey(value->boolValue(), key);
        } else if (key->isEqual(kQDMVSettingServerTitleType) || key->isEqual(kQDMVSettingImageQuality)) {
            app->setIntForKey(value->intValue(), key);
        }
    }
    if (key->isEqual(kQDMVSettingServerTitleType) && window_) {
        for (uint64_t i = 0; i < connections_->count(); ++i) {
            QDMultiViewerConnection* connection =
                ncast<QDMultiViewerConnection>(connections_->objectAtIndexNoRetain(i));
            NRef<QDRemoteConnection> session = connection ? connection->connection() : nullptr;
            NRef<RFBServerSettings> settings = session ? session->serverSettings() : nullptr;
            if (settings) window_->setItemTitle(int32_t(i), itemTitle(settings.get()).get());
        }
    }
    if (key->isEqual(kQDMVSettingImageQuality)) {
        for (uint64_t i = 0; i < connections_->count(); ++i)
            if (auto* connection = ncast<QDMultiViewerConnection>(connections_->objectAtIndexNoRetain(i)))
                connection->setQualityLevel(value->intValue());
    }
    if (app) {
        NResult written = app->synchronize();
        if (written.failed())
            nlog(kQDMultiViewerControllerTag, this, kNLogLevelWarn, "settings not written: %s.",
                 nresultName(written));
    }
}
