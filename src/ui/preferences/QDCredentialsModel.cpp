#include "ui/preferences/QDCredentialsModel.h"

#include <QBrush>
#include <QItemSelectionModel>
#include <QMouseEvent>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/thread/NNotificationCenter.h"
#include "servers/QDServerList.h"
#include "servers/QDServerStorage.h"
#include "settings/QDCommonCredential.h"
#include "settings/QDSettingsModel.h"
#include "settings/QDSettingsModelBuilder.h"
#include "settings/RDGServerSettings.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/SSHServerSettings.h"
#include "ui/settings/QDSettingsTreeModel.h"

namespace {

constexpr char kQDCredentialsModelTag[] = "QDCredsModel";
constexpr char kQDCredentialsModelLabelComment[] = "[Qt] App Settings Dialog - label";

NRef<NString> credentialsModelUidOf(NObject* item) {
    if (QDGatewaySettings* gateway = ncast<QDGatewaySettings>(item)) return gateway->uid();
    if (QDCommonCredential* credential = ncast<QDCommonCredential>(item)) return credential->uid();
    return NRef<NString>();
}

bool credentialsModelBlank(NObject* value) {
    if (!value) return true;
    if (NString* text = ncast<NString>(value)) return text->length() == 0;
    return false;
}

bool credentialsModelFlag(NObject* value, bool absent) {
    NNumber* number = ncast<NNumber>(value);
    return number ? number->boolValue() : absent;
}

NRef<NMutableArray> credentialsModelErrors(NObject* item) {
    QDSettingsModel* model = ncast<QDSettingsModel>(item);
    return model ? model->validate() : NRef<NMutableArray>();
}

}  // namespace

QDCredentialsModel::QDCredentialsModel(QDServerList* serverList, int kind, QObject* parent)
    : QAbstractListModel(parent), serverList_(serverList), kind_(kind) {}

QDCredentialsModel::~QDCredentialsModel() = default;

// ---- rows ----

NRef<NArray> QDCredentialsModel::storedItems() const {
    NRef<QDServerStorage> storage = serverList_ ? serverList_->storage() : NRef<QDServerStorage>();
    if (!storage) return NRef<NArray>();
    switch (kind_) {
        case SSHTunnels:
            return NRef<NArray>(storage->sshServers().get());
        case RDGateways:
            return NRef<NArray>(storage->rdGateways().get());
        default:
            return NRef<NArray>(storage->commonCredentials().get());
    }
}

int QDCredentialsModel::storedCount() const {
    NRef<NArray> items = storedItems();
    return items ? static_cast<int>(items->count()) : 0;
}

NRef<NObject> QDCredentialsModel::storedItemWithUid(NString* uid, bool copy) const {
    NRef<QDServerStorage> storage = serverList_ ? serverList_->storage() : NRef<QDServerStorage>();
    if (!storage || !uid) return NRef<NObject>();
    switch (kind_) {
        case SSHTunnels:
            return NRef<NObject>(storage->sshServerWithUid(uid, copy).get());
        case RDGateways:
            return NRef<NObject>(storage->rdGatewayWithUid(uid, copy).get());
        default:
            return NRef<NObject>(storage->commonCredentialWithUid(uid, copy).get());
    }
}

int QDCredentialsModel::rowCount(const QModelIndex&) const {
    return storedCount() + (isNewItem() ? 1 : 0);
}

NRef<NObject> QDCredentialsModel::itemAtRow(int row) const {
    NRef<NArray> items = storedItems();
    const int count = items ? static_cast<int>(items->count()) : 0;
    if (row < 0) return NRef<NObject>();
    if (row >= count) return current_;
    NRef<NObject> stored = items->objectAtIndex(static_cast<uint64_t>(row));
    if (current_) {
        NRef<NString> uid = credentialsModelUidOf(stored.get());
        NRef<NString> currentUid = credentialsModelUidOf(current_.get());
        if (uid && currentUid && uid->isEqual(currentUid.get())) return current_;
    }
    return stored;
}

QString QDCredentialsModel::titleOfItem(NObject* item, int kind) {
    NRef<NString> title;
    if (QDGatewaySettings* gateway = ncast<QDGatewaySettings>(item))
        title = gateway->displayTitle();
    else if (QDCommonCredential* credential = ncast<QDCommonCredential>(item))
        title = credential->name();
    if (title && title->length() > 0) return NStringQt::toQString(title.get());
    switch (kind) {
        case SSHTunnels:
            return nlocalizeQString("New SSH tunnel", kQDCredentialsModelLabelComment);
        case RDGateways:
            return nlocalizeQString("New RD gateway", kQDCredentialsModelLabelComment);
        default:
            return nlocalizeQString("New credentials", kQDCredentialsModelLabelComment);
    }
}

QVariant QDCredentialsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return QVariant();
    NRef<NObject> item = itemAtRow(index.row());
    if (!item) return QVariant();
    if (role == Qt::DisplayRole) return titleOfItem(item.get(), kind_);
    if (role == Qt::ForegroundRole) {
        NRef<NMutableArray> errors = credentialsModelErrors(item.get());
        if (errors && errors->count() > 0) return QBrush(Qt::gray);
    }
    return QVariant();
}

// ---- the current item ----

NRef<SSHServerSettings> QDCredentialsModel::currentSSHServer() const {
    return NRef<SSHServerSettings>(ncast<SSHServerSettings>(current_.get()));
}

NRef<RDGServerSettings> QDCredentialsModel::currentRDGateway() const {
    return NRef<RDGServerSettings>(ncast<RDGServerSettings>(current_.get()));
}

NRef<QDCommonCredential> QDCredentialsModel::currentCredential() const {
    return NRef<QDCommonCredential>(ncast<QDCommonCredential>(current_.get()));
}

NRef<NString> QDCredentialsModel::currentUid() const {
    return credentialsModelUidOf(current_.get());
}

QString QDCredentialsModel::currentTitle() const {
    return current_ ? titleOfItem(current_.get(), kind_) : QString();
}

bool QDCredentialsModel::isNewItem() const {
    if (!current_) return false;
    NRef<NString> uid = currentUid();
    return !storedItemWithUid(uid.get(), false);
}

int QDCredentialsModel::currentRow() const {
    if (!current_) return -1;
    NRef<NArray> items = storedItems();
    const int count = items ? static_cast<int>(items->count()) : 0;
    NRef<NString> uid = currentUid();
    for (int row = 0; row < count && uid; ++row) {
        NRef<NString> stored =
            credentialsModelUidOf(items->objectAtIndexNoRetain(static_cast<uint64_t>(row)));
        if (stored && stored->isEqual(uid.get())) return row;
    }
    return count;
}

QModelIndex QDCredentialsModel::currentIndex() const {
    const int row = currentRow();
    return row < 0 ? QModelIndex() : index(row, 0);
}

void QDCredentialsModel::itemEdited(NObject* item) {
    current_ = NRef<NObject>(item);
    const QModelIndex changed = currentIndex();
    emit dataChanged(changed, changed, QVector<int>());
}

void QDCredentialsModel::reload() {
    beginResetModel();
    endResetModel();
    emit modelReloaded(this);
}

// ---- the edit cycle ----

bool QDCredentialsModel::isEmptyNewItem() const {
    if (!isNewItem()) return false;
    if (SSHServerSettings* ssh = ncast<SSHServerSettings>(current_.get())) {
        NRef<NMutableDictionary> values = ssh->dictionary();
        if (values->objectForKey(kRFBKeySSHTunnelHost) || values->objectForKey(kRFBKeySSHTunnelPort) ||
            values->objectForKey(kRFBKeySSHTunnelUsername))
            return false;
        NRef<NString> type = ssh->sshTunnelAuthType();
        if (!type || !type->isEqual(kRFBSSHAuthTypePasswordOrInteractive)) return false;
        if (!credentialsModelBlank(values->objectForKey(kRFBKeySSHTunnelPassword).get()) ||
            !credentialsModelBlank(values->objectForKey(kRFBKeySSHTunnelPublicKeyPassphrase).get()))
            return false;
        NRef<NData> key = ssh->sshTunnelPrivateKeyPathContent();
        return !key || key->length() == 0;
    }
    if (RDGServerSettings* rdg = ncast<RDGServerSettings>(current_.get())) {
        NRef<NMutableDictionary> values = rdg->dictionary();
        if (values->objectForKey(kRDGKeyHost) || values->objectForKey(kRDGKeyPort)) return false;
        if (!credentialsModelFlag(values->objectForKey(kRDGKeyUseSameCredentials).get(), false)) return false;
        if (!credentialsModelBlank(values->objectForKey(kRDGKeyUsername).get()) ||
            !credentialsModelBlank(values->objectForKey(kRDGKeyPassword).get()) ||
            !credentialsModelBlank(values->objectForKey(kRDGKeyDomain).get()))
            return false;
        return credentialsModelFlag(values->objectForKey(kRDGKeyBypassLocal).get(), false);
    }
    if (QDCommonCredential* credential = ncast<QDCommonCredential>(current_.get())) {
        // An empty string counts as present: a field typed into and cleared makes the item non-empty.
        return !credential->objectForKey(kQDCredentialKeyName) &&
               !credential->objectForKey(kQDCredentialKeyUsername) &&
               !credential->objectForKey(kQDCredentialKeyPassword) &&
               !credential->objectForKey(kQDCredentialKeyNotes);
    }
    return false;
}

bool QDCredentialsModel::finishEditing() {
    if (!current_) return true;
    NRef<NMutableArray> errors = credentialsModelErrors(current_.get());
    if (isEmptyNewItem()) {
        nlog(kQDCredentialsModelTag, this, kNLogLevelDebug,
             "new settings, nothing was entered, just remove settings.");
        releaseCurrent();
        reload();
        return true;
    }
    if (errors && errors->count() > 0) {
        nlog(kQDCredentialsModelTag, this, kNLogLevelDebug, "invalid settings.");
        QString text = nlocalizeQString("Check fields:", "[Qt] App Settings - label");
        for (uint64_t i = 0; i < errors->count(); ++i) {
            QDSettingsModelValidateError* error =
                ncast<QDSettingsModelValidateError>(errors->objectAtIndexNoRetain(i));
            NRef<NString> key = error ? error->key() : NRef<NString>();
            NRef<NString> title = key ? QDSettingsTreeModel::titleForKey(key.get()) : NRef<NString>();
            text += QLatin1Char('\n');
            text += NStringQt::toQString(title ? title.get() : key.get());
        }
        emit showEditRequestWithText(text);
        if (!discardInvalid_) return false;
        releaseCurrent();
        reload();
        return true;
    }
    nlog(kQDCredentialsModelTag, this, kNLogLevelDebug, "valid settings.");
    NResult saved = saveCurrentItem();
    reload();
    return saved.isOK();
}

NResult QDCredentialsModel::saveCurrentItem() {
    if (!current_) return NResultOK;
    NRef<NString> uid = currentUid();
    NRef<NObject> stored = storedItemWithUid(uid.get(), true);
    if (stored && stored->isEqual(current_.get())) {
        nlog(kQDCredentialsModelTag, this, kNLogLevelDebug, "nothing was changed, not saving.");
        releaseCurrent();
        return NResultOK;
    }
    nlog(kQDCredentialsModelTag, this, kNLogLevelDebug, "saving settings.");
    NRef<QDServerStorage> storage = serverList_ ? serverList_->storage() : NRef<QDServerStorage>();
    NResult status = NResultNotReady;  // no storage
    if (storage) {
        if (SSHServerSettings* ssh = ncast<SSHServerSettings>(current_.get()))
            status = storage->saveSSHServer(ssh);
        else if (RDGServerSettings* rdg = ncast<RDGServerSettings>(current_.get()))
            status = storage->saveRDGateway(rdg);
        else if (QDCommonCredential* credential = ncast<QDCommonCredential>(current_.get()))
            status = storage->saveCommonCredential(credential);
    }
    if (!status.isOK()) {
        // The edit stays: the user may retry or discard it, and nothing claims it was stored.
        nlog(kQDCredentialsModelTag, this, kNLogLevelWarn, "settings not saved [%d].", status.code());
        emit showErrorWithText(
            nlocalizeQString("The settings could not be saved.", kQDCredentialsModelLabelComment));
        return status;
    }
    // A copy: an observer may change the list it is called from.
    NRef<QDServerList> list = serverList_;
    QDServerList::ListObservers observers(kind_ == SSHTunnels   ? list->sshServersObservers()
                                          : kind_ == RDGateways ? list->rdGatewaysObservers()
                                                                : list->commonCredentialsObservers());
    observers.performAll(list);
    postTunnelListChanged();
    releaseCurrent();
    return NResultOK;
}

NResult QDCredentialsModel::removeCurrentItem() {
    if (!current_ || !serverList_) return NResultOK;
    NRef<NString> uid = currentUid();
    const bool wasNew = isNewItem();
    NResult status = NResultOK;
    switch (kind_) {
        case SSHTunnels:
            status = serverList_->removeSSHServer(uid.get(), true);
            break;
        case RDGateways:
            status = serverList_->removeRDGateway(uid.get(), true);
            break;
        default:
            status = serverList_->removeCommonCredential(uid.get(), true);
            break;
    }
    // An item never saved is not found; that is its removal. A stored item the storage still holds was
    // not removed: it stays under edit.
    const bool failed = !status.isOK() && !(wasNew && status.code() == NResultNotFound);
    if (failed && storedItemWithUid(uid.get(), false)) {
        nlog(kQDCredentialsModelTag, this, kNLogLevelWarn, "settings not removed [%d].", status.code());
        emit showErrorWithText(
            nlocalizeQString("The settings could not be removed.", kQDCredentialsModelLabelComment));
        return status;
    }
    postTunnelListChanged();
    releaseCurrent();
    reload();
    if (failed) {
        // The item went, but a computer that used it could not be saved without it.
        nlog(kQDCredentialsModelTag, this, kNLogLevelWarn, "computers not updated [%d].", status.code());
        emit showErrorWithText(nlocalizeQString("Some computers that used it could not be saved.",
                                                kQDCredentialsModelLabelComment));
    }
    return status;
}

bool QDCredentialsModel::addNewItem() {
    if (!finishEditing()) return false;
    NRef<QDServerStorage> storage = serverList_ ? serverList_->storage() : NRef<QDServerStorage>();
    NKeychain* keychain = storage ? storage->keychain().get() : nullptr;
    switch (kind_) {
        case SSHTunnels:
            current_ = NRef<NObject>(SSHServerSettings::itemWithKeychain(keychain).get());
            break;
        case RDGateways:
            current_ = NRef<NObject>(RDGServerSettings::itemWithKeychain(keychain).get());
            break;
        default:
            current_ = NRef<NObject>(QDCommonCredential::credentialWithKeychain(keychain).get());
            break;
    }
    reload();
    return true;
}

bool QDCredentialsModel::selectRow(int row) {
    if (row == currentRow()) return true;
    if (!finishEditing()) return false;
    releaseCurrent();
    NRef<NArray> items = storedItems();
    if (row >= 0 && items && static_cast<uint64_t>(row) < items->count()) {
        NRef<NObject> copied = items->objectAtIndexNoRetain(static_cast<uint64_t>(row))->copy();
        current_ = copied;
    }
    return true;
}

void QDCredentialsModel::postTunnelListChanged() {
    NNotificationCenter::defaultCenter()->postNotificationName(NSTR("tunnelListChanged"), NNull::null().get(),
                                                               nullptr);
}

// ---- the list view ----

QDCredentialsListView::QDCredentialsListView(QWidget* parent) : QListView(parent) {}

void QDCredentialsListView::selectionChanged(const QItemSelection& selected,
                                             const QItemSelection& deselected) {
    const QModelIndexList indexes = selected.indexes();
    const int newRow = !indexes.isEmpty() && indexes.first().isValid() ? indexes.first().row() : -1;
    if (inNotification_) {
        QListView::selectionChanged(selected, deselected);
        return;
    }
    inNotification_ = true;
    emit selectedRowChanged(newRow);
    if (acceptSelectionChange_)
        QListView::selectionChanged(selected, deselected);
    else
        selectionModel()->select(deselected, QItemSelectionModel::Clear | QItemSelectionModel::Select |
                                                 QItemSelectionModel::Current);
    acceptSelectionChange_ = true;
    inNotification_ = false;
}

void QDCredentialsListView::mousePressEvent(QMouseEvent* event) {
    if (!indexAt(event->pos()).isValid() && selectionModel()) selectionModel()->clearSelection();
    QListView::mousePressEvent(event);
}

void syncCredentialsListSelection(QDCredentialsListView* view) {
    QDCredentialsModel* model = qobject_cast<QDCredentialsModel*>(view->model());
    if (!model || !view->selectionModel()) return;
    const QModelIndex index = model->currentIndex();
    if (!index.isValid())
        view->selectionModel()->clear();
    else
        view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}
