#include "app/QDMainWindowController.h"

#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/QDPlatformHelper.h"
#include "app/QDTrayMenu.h"
#include "foundation/NClassFactory.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/qt/NStringQt.h"
#include "servers/QDServerList.h"
#include "servers/QDStorageImport.h"
#include "settings/QDCommonSettings.h"
#include "settings/RFBServerSettings.h"

namespace {
constexpr char kQDMainWindowControllerTag[] = "MainWnd";
// The colour of the quick-connect message: an error's red.
constexpr QRgb kQDMainWindowMessageColour = 0xB00020;

QDServerEditorRunner& mainWindowEditorRunner() {
    static QDServerEditorRunner runner;
    return runner;
}
}  // namespace

QDStandInMainWindow::QDStandInMainWindow()
    : address_(new QLineEdit(this)),
      connect_(new QPushButton(this)),
      message_(new QLabel(this)),
      computersRow_(new QWidget(this)),
      computers_(new QComboBox(computersRow_)),
      editComputer_(new QPushButton(computersRow_)) {
    setObjectName(QStringLiteral("QDMainWindow"));
    setWindowTitle(QStringLiteral("Quendal"));
    address_->setObjectName(QStringLiteral("quickConnectField"));
    address_->setPlaceholderText(tr("Address or URL"));
    connect_->setObjectName(QStringLiteral("quickConnectButton"));
    connect_->setText(tr("Connect"));
    connect_->setDefault(true);
    message_->setObjectName(QStringLiteral("quickConnectMessage"));
    message_->setWordWrap(true);
    message_->setTextFormat(Qt::PlainText);  // the message quotes what was typed
    QPalette palette = message_->palette();
    palette.setColor(QPalette::WindowText, QColor(kQDMainWindowMessageColour));
    message_->setPalette(palette);
    message_->hide();
    auto* row = new QHBoxLayout;
    row->addWidget(address_, 1);
    row->addWidget(connect_);
    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel(tr("Quick connect"), this));
    column->addLayout(row);
    column->addWidget(message_);
    computers_->setObjectName(QStringLiteral("storedComputers"));
    editComputer_->setObjectName(QStringLiteral("editComputerButton"));
    editComputer_->setText(tr("&Edit..."));
    editComputer_->setAutoDefault(false);
    auto* computersLayout = new QHBoxLayout(computersRow_);
    computersLayout->setContentsMargins(0, 0, 0, 0);
    computersLayout->addWidget(new QLabel(tr("Computer"), computersRow_));
    computersLayout->addWidget(computers_, 1);
    computersLayout->addWidget(editComputer_);
    column->addWidget(computersRow_);
    computersRow_->hide();
    column->addStretch(1);
    connect(editComputer_, &QPushButton::clicked, this, [this] {
        const QString uid = computers_->currentData().toString();
        if (!uid.isEmpty() && editor_) editor_(uid);
    });
    connect(connect_, &QPushButton::clicked, this, [this] { connectToAddress(); });
    connect(address_, &QLineEdit::returnPressed, this, [this] { connectToAddress(); });
    connect(address_, &QLineEdit::textEdited, this, [this] { showMessage(QString()); });
    resize(480, 120);
}

void QDStandInMainWindow::connectToAddress() {
    const QString text = address_->text().trimmed();
    if (text.isEmpty() || !opener_) return;
    const QString problem = opener_(text);
    showMessage(problem);
    if (problem.isEmpty()) {
        address_->clear();
    } else {
        address_->selectAll();
        address_->setFocus(Qt::OtherFocusReason);
    }
}

void QDStandInMainWindow::showMessage(const QString& text) {
    message_->setText(text);
    message_->setVisible(!text.isEmpty());
    // The text quotes what was typed with its secrets already replaced (the opener's).
    if (!text.isEmpty())
        nlog(kQDMainWindowControllerTag, nullptr, kNLogLevelInfo, "showing the quick-connect message [%s].",
             text.toUtf8().constData());
}

void QDStandInMainWindow::reloadComputers(QDServerList* list, bool canEdit) {
    const QString chosen = computers_->currentData().toString();
    computers_->clear();
    NRef<NMutableArray> servers = list ? list->servers() : NRef<NMutableArray>();
    for (uint64_t i = 0, n = servers ? servers->count() : 0; i < n; ++i) {
        auto* server = ncast<RFBServerSettings>(servers->objectAtIndexNoRetain(i));
        if (!server) continue;
        NRef<NString> uid = server->serverUid();
        NRef<NString> name = server->name();
        if (!uid) continue;
        computers_->addItem(NStringQt::toQString(name ? name.get() : uid.get()),
                            NStringQt::toQString(uid.get()));
    }
    const int index = computers_->findData(chosen);
    if (index >= 0) computers_->setCurrentIndex(index);
    computersRow_->setVisible(canEdit && computers_->count() > 0);
}

void QDStandInMainWindow::closeEvent(QCloseEvent* event) {
    // Closing the main window quits, after asking when windows hold sessions; while the tray icon is
    // shown the program stays in the tray and the window only hides.
    event->ignore();
    if (QDTrayMenuController::keepsProgramInTray()) {
        nlog(kQDMainWindowControllerTag, nullptr, kNLogLevelInfo, "main window hidden, staying in the tray.");
        hide();
        return;
    }
    NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
    if (helper) helper->quitApplication(true);
}

void* QDMainWindowController::cast(const char* token) {
    N_CAST_AS(QDMainWindowController)
    return NObject::cast(token);
}

NObject* QDMainWindowController::create() {
    return new QDMainWindowController();
}

NRef<QDMainWindowController> QDMainWindowController::shared() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    return factory->singletonAs<QDMainWindowController>(QDMainWindowController::kClass);
}

QDMainWindowController::~QDMainWindowController() {
    delete window_;
}

void QDMainWindowController::setAddressOpener(QDAddressOpener opener) {
    opener_ = std::move(opener);
    if (window_) window_->setAddressOpener(opener_);
}

void QDMainWindowController::activate() {
    if (!window_) {
        window_ = new QDStandInMainWindow();
        window_->setAddressOpener(opener_);
        window_->setComputerEditor(
            [this](const QString& uid) { editServer(NStringQt::stringWithQString(QString(uid)).get()); });
    }
    window_->reloadComputers(serverList_ ? serverList_.get() : QDServerList::shared().get(),
                             static_cast<bool>(mainWindowEditorRunner()));
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void QDMainWindowController::destroyWindow() {
    delete window_;
    window_ = nullptr;
}

void QDMainWindowController::setServerEditorRunner(QDServerEditorRunner runner) {
    mainWindowEditorRunner() = std::move(runner);
}

bool QDMainWindowController::editServer(NString* serverUid) {
    NRef<QDServerList> list = serverList_ ? serverList_ : QDServerList::shared();
    const QDServerEditorRunner& runner = mainWindowEditorRunner();
    if (!list || !runner || !serverUid) return false;
    NRef<QDCommonSettings> server = list->serverWithUid(serverUid);
    if (!server) {
        nlog(kQDMainWindowControllerTag, this, kNLogLevelDebug, "no computer [%N] to edit.", serverUid);
        return false;
    }
    NRef<QDCommonSettings> edited;
    const int code = runner(server.get(), false, window_, &edited);
    settingsEditorFinished(edited.get(), code == 1);
    return true;
}

void QDMainWindowController::settingsEditorFinished(QDCommonSettings* edited, bool accepted) {
    nlog("MainWndCtrl", this, kNLogLevelDebug, "settings editor returns with code %d.", accepted ? 1 : 0);
    if (!accepted || !edited) {
        nlog("MainWndCtrl", this, kNLogLevelDebug, "cancel.");
        return;
    }
    nlog("MainWndCtrl", this, kNLogLevelDebug, "saving settings:");
    NRef<QDServerList> list = serverList_ ? serverList_ : QDServerList::shared();
    if (list && !edited->boolForKey(NSTR("settings.doNotSaveSettings"))) {
        NResult status = NResultOK;
        (void)list->saveServer(edited, &status);
        if (status.code() < 0)
            nlog("MainWndCtrl", this, kNLogLevelInfo, "saving the computer failed (%d).", status.code());
    }
    if (window_) window_->reloadComputers(list.get(), static_cast<bool>(mainWindowEditorRunner()));
}

void QDMainWindowController::setServerList(QDServerList* list) {
    serverList_ = NRef<QDServerList>(list);
}

void QDMainWindowController::legacyImportFinished() {
    NRef<QDServerList> list = serverList_ ? serverList_ : QDServerList::shared();
    NResult status = NResultFail;
    NRef<QDStorageImportStats> stats;
    if (list) list->importLocalStorage(&status, &stats);
    reportLegacyImport(status, stats.get());
}

void QDMainWindowController::reportLegacyImport(NResult status, QDStorageImportStats* stats) {
    QString text;
    if (status.failed()) {
        text = QCoreApplication::translate("QDMainWindowController", "Import failed with error: %1.")
                   .arg(status.code());
    } else {
        if (NRef<NAppSettings> settings = NAppSettings::sharedSettings()) {
            settings->setBoolForKey(true, NSTR("doNotShowStorageImportDialog"));
            NResult written = settings->synchronize();
            if (written.failed())
                nlog(kQDMainWindowControllerTag, this, kNLogLevelWarn, "cannot write the settings: %s.",
                     nresultName(written));
        }
        const int64_t servers = stats ? stats->serverCount : 0;
        const int64_t ssh = stats ? stats->sshServerCount : 0;
        const int64_t gateways = stats ? stats->rdGatewayCount : 0;
        const int64_t credentials = stats ? stats->commonCredentialCount : 0;
        const int64_t groups = stats ? stats->groupCount : 0;
        const int64_t subsettings = stats ? stats->subsettingCount : 0;
        nlog(kQDMainWindowControllerTag, this, kNLogLevelInfo,
             "Imported %d computers, %d SSH gateways, %d RD gateways, %d common credentials, %d groups, %d "
             "cloud computer settings.",
             int32_t(servers), int32_t(ssh), int32_t(gateways), int32_t(credentials), int32_t(groups),
             int32_t(subsettings));
        const bool nothing = servers + ssh + gateways + credentials + groups + subsettings == 0;
        text = nothing ? QCoreApplication::translate("QDMainWindowController", "No new data was found.",
                                                     "Legacy import stats message")
                       : QCoreApplication::translate("QDMainWindowController",
                                                     "Your data was successfully imported!",
                                                     "Legacy import stats message");
    }
    NRef<NString> product = QDPlatformHelper::productName();
    QString title = NStringQt::toQString(product.get());
    if (presenter_) {
        presenter_(title, text);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::NoButton, window_);
    box->addButton(QCoreApplication::translate("QDMainWindowController", "OK"), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
