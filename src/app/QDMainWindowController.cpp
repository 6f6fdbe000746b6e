#include "app/QDMainWindowController.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/QDPlatformHelper.h"
#include "foundation/NClassFactory.h"
#include "foundation/core/NLog.h"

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
