#include "app/QDMainWindowController.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/QDPlatformHelper.h"
#include "foundation/NClassFactory.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/qt/NStringQt.h"
#include "servers/QDServerList.h"
#include "servers/QDStorageImport.h"

namespace {
constexpr char kQDMainWindowControllerTag[] = "MainWnd";
}

QDArgumentQueue& QDArgumentQueue::shared() {
    static QDArgumentQueue queue;
    return queue;
}

void QDArgumentQueue::queueTypedArguments(const std::vector<std::string>& arguments) {
    queueArguments(arguments);
    if (!arguments.empty() && typedForwarder_) typedForwarder_(arguments);
}

void QDArgumentQueue::queueArguments(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return;
    requests_.push_back(arguments);
    nlog(kQDMainWindowControllerTag, nullptr, kNLogLevelInfo, "queued a request of [%d] arguments.",
         int(arguments.size()));
}

QDStandInMainWindow::QDStandInMainWindow() : address_(new QLineEdit(this)), connect_(new QPushButton(this)) {
    setObjectName(QStringLiteral("QDMainWindow"));
    setWindowTitle(QStringLiteral("Quendal"));
    address_->setObjectName(QStringLiteral("quickConnectField"));
    address_->setPlaceholderText(tr("Address or URL"));
    connect_->setObjectName(QStringLiteral("quickConnectButton"));
    connect_->setText(tr("Connect"));
    connect_->setDefault(true);
    auto* row = new QHBoxLayout;
    row->addWidget(address_, 1);
    row->addWidget(connect_);
    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel(tr("Quick connect"), this));
    column->addLayout(row);
    connect(connect_, &QPushButton::clicked, this, [this] { connectToAddress(); });
    connect(address_, &QLineEdit::returnPressed, this, [this] { connectToAddress(); });
    resize(480, 120);
}

void QDStandInMainWindow::connectToAddress() {
    QString text = address_->text().trimmed();
    if (text.isEmpty()) return;
    // The Dispatcher takes the text as it takes a command-line argument: a link of the program's
    // schemes opens its session, anything else is ignored.
    QDArgumentQueue::shared().queueTypedArguments({text.toStdString()});
    address_->clear();
}

void QDStandInMainWindow::closeEvent(QCloseEvent* event) {
    // Closing the main window quits, after asking when windows hold sessions.
    event->ignore();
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

void QDMainWindowController::activate() {
    if (!window_) window_ = new QDStandInMainWindow();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void QDMainWindowController::destroyWindow() {
    delete window_;
    window_ = nullptr;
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
