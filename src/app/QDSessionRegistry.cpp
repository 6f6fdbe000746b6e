#include "app/QDSessionRegistry.h"

#include "app/QDDispatcherServerList.h"

namespace {

bool sessionRegistrySameUid(NString* a, NString* b) {
    return a && b && a->isEqual(b);
}

}  // namespace

QDSessionRegistry::QDSessionRegistry()
    : records_(NMutableArray::array()), multiViewers_(NMutableArray::array()) {}

void QDSessionRegistry::add(QDConnection* record) {
    records_->addObject(record);
}

void QDSessionRegistry::remove(QDConnection* record) {
    if (active_ == record) active_ = nullptr;
    for (uint64_t i = records_->count(); i > 0; --i)
        if (records_->objectAtIndexNoRetain(i - 1) == record) records_->removeObjectAtIndex(i - 1);
}

NRef<NArray> QDSessionRegistry::records() const {
    return NArray::arrayWithArray(records_.get());
}

NRef<QDConnection> QDSessionRegistry::forServerConnection(QDServerConnection* serverConnection) const {
    for (uint64_t i = 0; serverConnection && i < count(); ++i) {
        QDConnection* record = at(i);
        if (record->serverConnection().get() == serverConnection) return NRef<QDConnection>(record);
    }
    return nullptr;
}

NRef<QDConnection> QDSessionRegistry::forRemoteConnection(NObject* remoteConnection) const {
    for (uint64_t i = 0; remoteConnection && i < count(); ++i) {
        QDConnection* record = at(i);
        if (record->serverConnection()->remoteConnection().get() == remoteConnection)
            return NRef<QDConnection>(record);
    }
    return nullptr;
}

NRef<QDConnection> QDSessionRegistry::forInitDialogController(QDInitDialogController* controller) const {
    for (uint64_t i = 0; controller && i < count(); ++i) {
        QDConnection* record = at(i);
        if (record->initDialogController().get() == controller) return NRef<QDConnection>(record);
    }
    return nullptr;
}

int32_t QDSessionRegistry::stateForServerUid(NString* serverUid, QDDispatcherServerList* list) const {
    for (uint64_t i = 0; serverUid && i < count(); ++i) {
        QDConnection* record = at(i);
        NRef<RFBServerSettings> settings = record->serverConnection()->settings();
        NRef<NString> uid = settings ? settings->serverUid() : nullptr;
        bool matches = sessionRegistrySameUid(uid.get(), serverUid);
        if (!matches && uid && list) {
            // A session of one of a cloud computer's connections counts for the cloud computer.
            NRef<QDCloudSettings> cloud = list->cloudServerWithUid(uid.get());
            matches = cloud && sessionRegistrySameUid(cloud->serverUid().get(), serverUid);
        }
        if (!matches) continue;
        int32_t state = record->serverConnection()->state();
        if (state != kQDServerConnectionStateNone) return state;
        return record->initDialogController() ? 1 : 0;
    }
    return 0;
}

void QDSessionRegistry::setActive(QDConnection* record) {
    if (active_) active_->deactivate();
    active_ = record;
    if (record) record->activate();
}

NRef<QDSessionViewer> QDSessionRegistry::activeViewer() const {
    return active_ ? active_->viewer() : NRef<QDSessionViewer>();
}

void QDSessionRegistry::addMultiViewer(QDMultiViewerLauncher* launcher) {
    multiViewers_->addObject(launcher);
}

bool QDSessionRegistry::removeMultiViewer(QDMultiViewerLauncher* launcher) {
    uint64_t index = multiViewers_->indexOfObject(launcher);
    if (index == NNotFound) return false;
    multiViewers_->removeObjectAtIndex(index);
    return true;
}

void QDSessionRegistry::removeAllMultiViewers() {
    multiViewers_->removeAllObjects();
}

NRef<NArray> QDSessionRegistry::multiViewers() const {
    return NArray::arrayWithArray(multiViewers_.get());
}
