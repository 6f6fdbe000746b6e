#include "ui/preferences/QDAppSettingsDialog.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/QDAboutDialog.h"
#include "app/QDAppSettingsController.h"
#include "app/QDPlatformHelper.h"
#include "cloud/NKeychainCloud.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NArray.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/thread/NNotificationCenter.h"
#include "keyboard/QDKeyMapper.h"
#include "servers/QDServerList.h"
#include "settings/QDGlobalPolicy.h"
#include "ui/preferences/QDCredentialsModel.h"
#include "widgets/QDImageHelpers.h"

namespace {

constexpr char kQDAppSettingsDialogTag[] = "AppSettingsWindow";
constexpr char kQDAppSettingsDialogLabelComment[] = "[qt] App Settings Dialog - label";
constexpr char kQDAppSettingsDialogButtonComment[] = "[Qt] App Settings Dialog - button";
constexpr char kQDAppSettingsDialogBoxTitleComment[] = "[Qt] App Settings Dialog - message box title";
constexpr char kQDAppSettingsDialogBoxButtonComment[] = "[Qt] App Settings Dialog - message box button";

QPointer<QDAppSettingsDialog>& appSettingsDialogShared() {
    static QPointer<QDAppSettingsDialog> window;
    return window;
}

QString appSettingsDialogProductName() {
    NRef<NString> name = QDPlatformHelper::productName();
    return name ? NStringQt::toQString(name.get()) : QString();
}

NRef<NString> appSettingsDialogString(const QString& text) {
    return NStringQt::stringWithQString(QString(text));
}

// Every item of the layout and of the layouts nested in it, then the layout itself.
void appSettingsDialogInvalidate(QLayout* layout) {
    if (!layout) return;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        item->invalidate();
        appSettingsDialogInvalidate(item->layout());
    }
    layout->invalidate();
    layout->activate();
}

void appSettingsDialogRelayout(QWidget* widget) {
    const QList<QWidget*> children = widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) appSettingsDialogRelayout(child);
    appSettingsDialogInvalidate(widget->layout());
}

}  // namespace

// ---- the listener ----

void* QDAppSettingsDialogCallbackListener::cast(const char* token) {
    N_CAST_AS(QDAppSettingsDialogCallbackListener)
    return NObject::cast(token);
}

void QDAppSettingsDialogCallbackListener::appSettingsChanged(NRef<NNotification>) {
    if (window_) window_->appSettingsChanged();
}

void QDAppSettingsDialogCallbackListener::cloudKeychainStateChanged(NRef<NNotification> notification) {
    if (!window_) return;
    NRef<NObject> keychain(notification ? notification->object() : nullptr);  // held for the call
    window_->cloudKeychainStateChanged(keychain.get());
}

void QDAppSettingsDialogCallbackListener::tunnelListChanged(NRef<NNotification>) {
    if (window_) window_->tunnelListChanged();
}

// ---- construction ----

QDAppSettingsDialog::QDAppSettingsDialog(QWidget* parent) : QDialog(parent) {
    serverList_ = NClassFactory::shared()->singletonAs<QDServerList>(QDServerList::kClass);
    listener_ = nnew<QDAppSettingsDialogCallbackListener>(this);
    nlog(kQDAppSettingsDialogTag, this, kNLogLevelDebug, "ctor.");

    QString title = nlocalizeQString("%N preferences", kQDAppSettingsDialogLabelComment);
    setWindowTitle(title.replace(QStringLiteral("%N"), appSettingsDialogProductName()));
    setModal(true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* mainLayout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout();
    QPushButton* about =
        qdPushButtonWithTitle(nlocalizeQString("About", kQDAppSettingsDialogButtonComment), this);
    about->setMinimumWidth(100);
    QPushButton* ok = qdPushButtonWithTitle(nlocalizeQString("OK", kQDAppSettingsDialogButtonComment), this);
    ok->setMinimumWidth(128);
    QPushButton* cancel =
        qdPushButtonWithTitle(nlocalizeQString("Cancel", kQDAppSettingsDialogButtonComment), this);
    cancel->setMinimumWidth(128);
    about->setObjectName(QStringLiteral("aboutButton"));
    ok->setObjectName(QStringLiteral("okButton"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(about);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    mainLayout->addLayout(buttons);
    connect(about, &QPushButton::clicked, this, &QDAppSettingsDialog::aboutAction);
    connect(ok, &QPushButton::clicked, this, &QDAppSettingsDialog::okAction);
    connect(cancel, &QPushButton::clicked, this, &QDAppSettingsDialog::cancelAction);
    setMinimumSize(550, 445);

    buildRowLabels();
    buildKeyboardCopies();

    const bool cloudAllowed = QDGlobalPolicy::isCloudAllowed();
    tabWidget_ = new QTabWidget(this);
    buildGeneralPage();
    buildSecurityPage();
    buildViewerPage();
    buildKeyboardPage();
    if (cloudAllowed) buildSyncPage();
    buildCredentialsPage();
    buildSSHTunnelsPage();
    buildRDGatewaysPage();
    buildNetworkPage();
    connectPageActions();
    // Every tab in full view: the window is at least as wide as the whole row of tabs, which is
    // never scrolled or cut.
    tabWidget_->tabBar()->setUsesScrollButtons(false);
    tabWidget_->tabBar()->setElideMode(Qt::ElideNone);
    tabWidget_->tabBar()->setExpanding(false);
    mainLayout->insertWidget(0, tabWidget_);

    NRef<NNotificationCenter> center = NNotificationCenter::defaultCenter();
    NRef<NString> changed = NString::stringWithUTF8String(kQDAppSettingsChangedNotificationName);
    center->addObserver(listener_.get(), &QDAppSettingsDialogCallbackListener::appSettingsChanged,
                        changed.get(), nullptr);
    center->addObserver(listener_.get(), &QDAppSettingsDialogCallbackListener::tunnelListChanged,
                        NSTR("tunnelListChanged"), nullptr);
    if (cloudAllowed)
        center->addObserver(listener_.get(), &QDAppSettingsDialogCallbackListener::cloudKeychainStateChanged,
                            kNCloudKeychainStateChangedNotification, nullptr);

    relayout();
    equalizeCredentialsListHeights();
    tabWidget_->tabBar()->installEventFilter(this);
}

QDAppSettingsDialog::~QDAppSettingsDialog() {
    nlog(kQDAppSettingsDialogTag, this, kNLogLevelDebug, "dtor.");
    listener_->setWindow(nullptr);
    NNotificationCenter::defaultCenter()->removeObserver(listener_.get(), nullptr, nullptr);
    if (tabWidget_) tabWidget_->tabBar()->removeEventFilter(this);
}

void QDAppSettingsDialog::buildRowLabels() {
    static const struct {
        const char* identifier;
        const char* text;
        bool translated;
    } kRows[] = {
        {"P.P2P", "Cloud connections:", true},
        {"P.Proxy", "Proxy:", true},
        {"P.InputMode", "Input mode:", true},
        {"P.Connections", "Connections:", true},
        {"P.Synchronization", "Store computers:", true},
        {"P.Autoclose", "Close when idle:", true},
        {"P.Background", "Viewer background color:", true},
        {"P.H264", "H.264:", false},
        {"P.Autoreconnect", "Reconnect automatically:", true},
        {"P.Keyboard", "Send keyboard events:", true},
        {"P.Clipboard", "Clipboard:", true},
        {"P.Indicators", "Indicators:", true},
        {"P.Maximize.Mode", "When maximized:", true},
        {"P.Minimize.Mode", "When minimized:", true},
        {"P.Control.Mode", "When controlling:", true},
        {"P.Connection.Mode", "When connected use:", true},
        {"P.Stored.Passwords", "Stored passwords:", true},
        {"P.Master.Password", "Master password:", true},
        {"P.Logging", "Logging:", true},
        {"P.Updates", "Updates:", true},
        {"P.Server.List", "Computer list:", true},
        {"P.System", "System:", true},
        {"P.Chat", "Chat:", true},
        {"P.Keychain", "%N keychain:", true},
        {"P.Gateway", "Gateway:", true},
        {"P.API", "HTTP API:", true},
    };
    rowLabels_ = NMutableDictionary::dictionary();
    NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
    NRef<NString> cloud = helper ? helper->cloudServiceName() : NRef<NString>();
    const QFontMetrics metrics = fontMetrics();
    int widest = 0;
    for (const auto& row : kRows) {
        QString text = row.translated ? nlocalizeQString(row.text, kQDAppSettingsDialogLabelComment)
                                      : QString::fromUtf8(row.text);
        text.replace(QStringLiteral("%N"), cloud ? NStringQt::toQString(cloud.get()) : QString());
        NRef<NString> identifier = NString::stringWithUTF8String(row.identifier);
        rowLabels_->setObjectForKey(appSettingsDialogString(text).get(), identifier.get());
        widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    labelColumnWidth_ = widest + 10;
}

QString QDAppSettingsDialog::rowLabelText(const char* identifier) const {
    NRef<NString> key = NString::stringWithUTF8String(identifier);
    NRef<NString> text = rowLabels_->stringForKey(key.get());
    return text ? NStringQt::toQString(text.get()) : QString();
}

void QDAppSettingsDialog::buildKeyboardCopies() {
    NRef<NMutableDictionary> params = NMutableDictionary::dictionary();
    NRef<NMutableDictionary> modifiers = NMutableDictionary::dictionary();
    NRef<NMutableDictionary> shortcuts = NMutableDictionary::dictionary();
    NRef<QDKeyMapper> mapper = QDKeyMapper::shared();
    for (NString* profile : {NSTR("macTARN"), NSTR("macSS"), NSTR("winTARN"), NSTR("other")}) {
        if (!mapper) break;
        NRef<NMutableDictionary> profileParams = mapper->paramsForProfile(profile);
        NRef<NMutableDictionary> profileModifiers = mapper->modifiersForProfile(profile);
        NRef<NMutableArray> profileShortcuts = mapper->shortcutsForProfile(profile);
        NRef<NObject> paramsCopy = profileParams ? profileParams->mutableCopy() : NRef<NObject>();
        NRef<NObject> modifiersCopy = profileModifiers ? profileModifiers->mutableCopy() : NRef<NObject>();
        NRef<NMutableArray> list = NMutableArray::array();
        // Copies of the records: ticks, like every other edit, reach the key mapper only through OK.
        for (uint64_t i = 0; profileShortcuts && i < profileShortcuts->count(); ++i) {
            NObject* mapping = profileShortcuts->objectAtIndexNoRetain(i);
            NRef<NObject> copy = mapping ? mapping->copy() : NRef<NObject>();
            if (copy) list->addObject(copy.get());
        }
        if (paramsCopy) params->setObjectForKey(paramsCopy.get(), profile);
        if (modifiersCopy) modifiers->setObjectForKey(modifiersCopy.get(), profile);
        shortcuts->setObjectForKey(list.get(), profile);
    }
    profileParams_ = NRef<NDictionary>(params.get());
    profileModifiers_ = NRef<NDictionary>(modifiers.get());
    profileShortcuts_ = NRef<NDictionary>(shortcuts.get());
}

QWidget* QDAppSettingsDialog::addPage(const QString& title, bool form) {
    auto* page = new QWidget();
    auto* content = new QWidget(page);
    if (form) {
        auto* layout = new QFormLayout(content);
        layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        layout->setFormAlignment(Qt::AlignTop | Qt::AlignHCenter);
    } else {
        new QVBoxLayout(content);
    }
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    pageLayout->addWidget(content, 0, Qt::AlignTop);
    tabWidget_->addTab(page, title);
    pages_.append(content);
    return content;
}

QLabel* QDAppSettingsDialog::createRowLabel(const QString& text, QWidget* parent, bool fixWidth,
                                            Qt::Alignment alignment) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(alignment);
    if (fixWidth) label->setFixedWidth(labelColumnWidth_);
    return label;
}

QVBoxLayout* QDAppSettingsDialog::buildListPage(const QString& title, int kind, QDCredentialsModel** model) {
    QWidget* content = addPage(title, false);
    ListPage page;
    page.page = tabWidget_->widget(tabWidget_->count() - 1);
    auto* split = new QHBoxLayout();
    page.column = new QWidget(content);
    auto* column = new QVBoxLayout(page.column);
    column->setContentsMargins(0, 0, 0, 0);
    page.list = new QDCredentialsListView(page.column);
    page.model = new QDCredentialsModel(serverList_.get(), kind, page.list);
    page.list->setModel(page.model);
    column->addWidget(page.list);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    page.add = qdPushButtonWithTitle(nlocalizeQString("Add", kQDAppSettingsDialogButtonComment), page.column);
    page.remove =
        qdPushButtonWithTitle(nlocalizeQString("Remove", kQDAppSettingsDialogButtonComment), page.column);
    page.remove->setEnabled(false);
    buttons->addWidget(page.add);
    buttons->addWidget(page.remove);
    buttons->addStretch();
    column->addLayout(buttons);
    split->addWidget(page.column, 3);
    auto* fields = new QVBoxLayout();  // the fields column of the item under edit
    split->addLayout(fields, 5);
    static_cast<QVBoxLayout*>(content->layout())->addLayout(split);
    const QMargins margins = content->layout()->contentsMargins();
    page.margins = margins.top() + margins.bottom();

    connect(page.add, &QPushButton::clicked, this, &QDAppSettingsDialog::addCredentialsSlot);
    connect(page.remove, &QPushButton::clicked, this, &QDAppSettingsDialog::removeTunnelSlot);
    connect(page.list, &QDCredentialsListView::selectedRowChanged, this,
            &QDAppSettingsDialog::selectedCredentialsChangedSlot);
    connect(page.model, &QDCredentialsModel::showEditRequestWithText, this,
            &QDAppSettingsDialog::showEditRequestWithTextSlot);
    connect(page.model, &QDCredentialsModel::showErrorWithText, this,
            &QDAppSettingsDialog::showErrorWithTextSlot);
    connect(page.model, &QDCredentialsModel::modelReloaded, this,
            &QDAppSettingsDialog::credentialsModelReloadedSlot);
    listPages_.append(page);
    *model = page.model;
    return fields;
}

void QDAppSettingsDialog::relayout() {
    appSettingsDialogRelayout(this);
}

void QDAppSettingsDialog::equalizeCredentialsListHeights() {
    int height = 0;
    for (QWidget* page : pages_) height = std::max(height, page->height());
    for (const ListPage& page : listPages_) page.column->setFixedHeight(std::max(0, height - page.margins));
}

// ---- the stored-list pages ----

QDAppSettingsDialog::ListPage* QDAppSettingsDialog::listPageOf(QDCredentialsModel* model) {
    for (ListPage& page : listPages_)
        if (page.model == model) return &page;
    return nullptr;
}

const QDAppSettingsDialog::ListPage* QDAppSettingsDialog::listPageOf(QDCredentialsModel* model) const {
    for (const ListPage& page : listPages_)
        if (page.model == model) return &page;
    return nullptr;
}

QDCredentialsListView* QDAppSettingsDialog::listViewOf(QDCredentialsModel* model) const {
    const ListPage* page = listPageOf(model);
    return page ? page->list : nullptr;
}

QPushButton* QDAppSettingsDialog::addButtonOf(QDCredentialsModel* model) const {
    const ListPage* page = listPageOf(model);
    return page ? page->add : nullptr;
}

QPushButton* QDAppSettingsDialog::removeButtonOf(QDCredentialsModel* model) const {
    const ListPage* page = listPageOf(model);
    return page ? page->remove : nullptr;
}

QDCredentialsModel* QDAppSettingsDialog::currentListModel() const {
    QWidget* current = tabWidget_ ? tabWidget_->currentWidget() : nullptr;
    for (const ListPage& page : listPages_)
        if (page.page == current) return page.model;
    return nullptr;
}

void QDAppSettingsDialog::refreshListPage(ListPage& page) {
    switch (page.model->kind()) {
        case QDCredentialsModel::SSHTunnels:
            updateSSHTunnelFields();
            updateSSHTunnelRemoveButton();
            break;
        case QDCredentialsModel::RDGateways:
            updateRDGatewayFields();
            updateRDGatewayRemoveButton();
            break;
        default:
            updateCredentialFields();
            updateCredentialRemoveButton();
            break;
    }
    syncCredentialsListSelection(page.list);
}

QDCredentialsListView* QDAppSettingsDialog::currentCredentialsListView() const {
    return listViewOf(currentListModel());
}

void QDAppSettingsDialog::refreshCurrentCredentialsPage() {
    if (ListPage* page = listPageOf(currentListModel())) refreshListPage(*page);
}

void QDAppSettingsDialog::updateSSHTunnelRemoveButton() {
    if (ListPage* page = listPageOf(sshTunnelsModel_))
        page->remove->setEnabled(bool(sshTunnelsModel_->currentItem()));
}

void QDAppSettingsDialog::updateRDGatewayRemoveButton() {
    if (ListPage* page = listPageOf(rdGatewaysModel_))
        page->remove->setEnabled(bool(rdGatewaysModel_->currentItem()));
}

void QDAppSettingsDialog::updateCredentialRemoveButton() {
    if (ListPage* page = listPageOf(credentialsModel_))
        page->remove->setEnabled(bool(credentialsModel_->currentItem()));
}

void QDAppSettingsDialog::showListPage(QDCredentialsModel* model) {
    ListPage* page = listPageOf(model);
    if (page) tabWidget_->setCurrentWidget(page->page);
}

void QDAppSettingsDialog::addCredentialsSlot() {
    QDCredentialsModel* model = currentListModel();
    nlogAction(kQDAppSettingsDialogTag, this, "add.");
    if (!model || !model->addNewItem()) return;
    if (ListPage* page = listPageOf(model)) refreshListPage(*page);
}

void QDAppSettingsDialog::removeTunnelSlot() {
    QDCredentialsModel* model = currentListModel();
    if (!model || !model->currentItem()) return;
    nlogAction(kQDAppSettingsDialogTag, this, "remove.");
    NRef<NString> uid = model->currentUid();
    NRef<NMutableArray> users;
    QString title;
    if (serverList_) {
        switch (model->kind()) {
            case QDCredentialsModel::SSHTunnels:
                users = serverList_->serversUsingSSHServer(uid.get());
                title = nlocalizeQString("Remove SSH tunnel", kQDAppSettingsDialogBoxTitleComment);
                break;
            case QDCredentialsModel::RDGateways:
                users = serverList_->serversUsingRDGateway(uid.get());
                title = nlocalizeQString("Remove RD gateway", kQDAppSettingsDialogBoxTitleComment);
                break;
            default:
                users = serverList_->serversUsingCommonCredential(uid.get());
                title = nlocalizeQString("Remove credentials", kQDAppSettingsDialogBoxTitleComment);
                break;
        }
    }
    NRef<NString> itemTitle = appSettingsDialogString(model->currentTitle());
    NRef<NString> message = QDAppSettingsController::removeDialogMessage(itemTitle.get(), users.get());
    QMessageBox box(QMessageBox::Warning, title, NStringQt::toQString(message.get()),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.button(QMessageBox::Ok)->setText(nlocalizeQString("Remove", kQDAppSettingsDialogBoxButtonComment));
    box.button(QMessageBox::Cancel)
        ->setText(nlocalizeQString("Cancel", kQDAppSettingsDialogBoxButtonComment));
    if (box.exec() != QMessageBox::Ok) return;
    (void)model->removeCurrentItem();  // a refusal is shown by the model and keeps the item
    if (ListPage* page = listPageOf(model)) refreshListPage(*page);
}

void QDAppSettingsDialog::selectedCredentialsChangedSlot(int row) {
    auto* list = qobject_cast<QDCredentialsListView*>(sender());
    QDCredentialsModel* model = list ? qobject_cast<QDCredentialsModel*>(list->model()) : nullptr;
    if (!model) return;
    if (!model->selectRow(row)) {
        list->setAcceptSelectionChange(false);
        return;
    }
    list->setAcceptSelectionChange(true);
    // A discarded item reloaded the model, which cleared the selection: show the new current row.
    if (ListPage* page = listPageOf(model)) refreshListPage(*page);
}

void QDAppSettingsDialog::showEditRequestWithTextSlot(QString text) {
    auto* model = qobject_cast<QDCredentialsModel*>(sender());
    QMessageBox box(QMessageBox::Warning,
                    nlocalizeQString("Incomplete settings", kQDAppSettingsDialogBoxTitleComment), text,
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.button(QMessageBox::Ok)
        ->setText(nlocalizeQString("Continue editing", kQDAppSettingsDialogBoxButtonComment));
    box.button(QMessageBox::Cancel)
        ->setText(nlocalizeQString("Discard changes", kQDAppSettingsDialogBoxButtonComment));
    const bool keepEditing = box.exec() == QMessageBox::Ok;
    if (model) model->setDiscardInvalid(!keepEditing);
}

void QDAppSettingsDialog::showErrorWithTextSlot(QString text) {
    QMessageBox box(QMessageBox::Warning,
                    nlocalizeQString("Settings not stored", kQDAppSettingsDialogBoxTitleComment), text,
                    QMessageBox::Ok, this);
    box.exec();
}

void QDAppSettingsDialog::credentialsModelReloadedSlot(QDCredentialsModel* model) {
    if (ListPage* page = listPageOf(model)) refreshListPage(*page);
}

// ---- notifications ----

void QDAppSettingsDialog::appSettingsChanged() {
    nlog(kQDAppSettingsDialogTag, this, kNLogLevelDebug, "notification: app settings changed.");
    if (QDGlobalPolicy::isCloudAllowed() && !syncButtons_.isEmpty()) updateSyncMethod();
}

void QDAppSettingsDialog::cloudKeychainStateChanged(NObject* object) {
    NKeychainCloud* keychain = ncast<NKeychainCloud>(object);
    nlog(kQDAppSettingsDialogTag, this, kNLogLevelDebug, "cloud keychain changed state to [%d].",
         keychain ? keychain->state() : -1);
    if (!syncButtons_.isEmpty()) updateCloudKeychainState();
}

void QDAppSettingsDialog::tunnelListChanged() {
    for (ListPage& page : listPages_) page.model->reload();
    if (QDCredentialsModel* model = currentListModel())
        if (ListPage* page = listPageOf(model)) refreshListPage(*page);
}

// ---- the single window ----

QDAppSettingsDialog* QDAppSettingsDialog::sharedWindow() {
    return appSettingsDialogShared().data();
}

void QDAppSettingsDialog::showShared() {
    nlog(kQDAppSettingsDialogTag, nullptr, kNLogLevelDebug, "show.");
    QPointer<QDAppSettingsDialog>& shared = appSettingsDialogShared();
    if (shared) {
        shared->activateWindow();
        shared->raise();
        return;
    }
    auto* window = new QDAppSettingsDialog();
    shared = window;
    window->show();
    window->setFixedSize(window->size());
    QTabBar* bar = window->tabWidget_->tabBar();
    int whole = 0;
    for (int i = 0; i < bar->count(); ++i) whole += bar->rect().contains(bar->tabRect(i));
    nlog(kQDAppSettingsDialogTag, window, kNLogLevelDebug, "shown at [%dx%d], %d of %d tabs in full view.",
         window->width(), window->height(), whole, bar->count());
    window->activateWindow();
    connect(window, &QDialog::finished, window, &QDAppSettingsDialog::finishedSlot);
}

void QDAppSettingsDialog::showSSHTunnelsPage() {
    showShared();
    if (QDAppSettingsDialog* window = sharedWindow()) window->showListPage(window->sshTunnelsModel_);
}

void QDAppSettingsDialog::showRDGatewaysPage() {
    showShared();
    if (QDAppSettingsDialog* window = sharedWindow()) window->showListPage(window->rdGatewaysModel_);
}

void QDAppSettingsDialog::showCredentialsPage() {
    showShared();
    if (QDAppSettingsDialog* window = sharedWindow()) window->showListPage(window->credentialsModel_);
}

// ---- buttons, the guard and the end ----

void QDAppSettingsDialog::finishedSlot(int) {
    nlogAction(kQDAppSettingsDialogTag, this, "app settings finished.");
    // The next opening builds a new window.
    if (appSettingsDialogShared() == this) appSettingsDialogShared() = nullptr;
    deleteLater();
}

bool QDAppSettingsDialog::eventFilter(QObject* watched, QEvent* event) {
    if (tabWidget_ && watched == tabWidget_->tabBar() && event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton) {
            const int pressed = tabWidget_->tabBar()->tabAt(press->pos());
            QDCredentialsModel* model = currentListModel();
            if (model && pressed != tabWidget_->currentIndex() && !model->finishEditing()) return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void QDAppSettingsDialog::reject() {
    QDCredentialsModel* model = currentListModel();
    if (model && !model->finishEditing()) return;
    QDialog::reject();
}

void QDAppSettingsDialog::closeEvent(QCloseEvent* event) {
    nlog(kQDAppSettingsDialogTag, this, kNLogLevelDebug, "close event.");
    QDCredentialsModel* model = currentListModel();
    if (model && !model->finishEditing()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
