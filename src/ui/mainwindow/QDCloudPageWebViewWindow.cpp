#include "ui/mainwindow/QDCloudPageWebViewWindow.h"

#include <QCloseEvent>

#include "foundation/core/NLog.h"
#include "foundation/qt/NStringQt.h"
#include "ui/mainwindow/QDInfoPageCloud.h"

namespace {
constexpr char kQDCloudPageWebViewWindowTag[] = "WebViewWindow";
constexpr int kQDCloudPageWebViewWindowMinimumWidth = 600;
constexpr int kQDCloudPageWebViewWindowMinimumHeight = 400;
}  // namespace

QDCloudPageWebViewWindow::QDCloudPageWebViewWindow(QWidget* parent,
                                                   std::shared_ptr<QDInfoPageCloudSource> source)
    : QMainWindow(parent) {
    nlog(kQDCloudPageWebViewWindowTag, this, kNLogLevelDebug, "ctor.");
    setObjectName(QStringLiteral("cloudPageWindow"));
    setStyleSheet(QStringLiteral("QMainWindow { background-color: white; }"));
    page_ = new QDInfoPageCloud(this, std::move(source));
    page_->setShowsLoginPage(false);
    connect(page_, &QDInfoPageCloud::iconChanged, this, &QDCloudPageWebViewWindow::iconChanged);
    connect(page_, &QDInfoPageCloud::escapeRequested, this, [this] { close(); });
    connect(page_, &QDInfoPageCloud::urlReloadRequested, this, &QDCloudPageWebViewWindow::urlReloadRequested);
    setCentralWidget(page_);
    setMinimumSize(kQDCloudPageWebViewWindowMinimumWidth, kQDCloudPageWebViewWindowMinimumHeight);
}

QDCloudPageWebViewWindow::~QDCloudPageWebViewWindow() {
    nlog(kQDCloudPageWebViewWindowTag, this, kNLogLevelDebug, "dtor.");
}

void QDCloudPageWebViewWindow::loadURL(NString* url) {
    nlog(kQDCloudPageWebViewWindowTag, this, kNLogLevelDebug, "loading url [%s].",
         QDInfoPageCloud::redactedURL(NStringQt::toQString(url)).toUtf8().constData());
    page_->setURL(url);
}

void QDCloudPageWebViewWindow::setParameters(NObject* parameters) {
    page_->setParameters(parameters);
}

void QDCloudPageWebViewWindow::setWindowModal(bool modal) {
    setWindowModality(modal ? Qt::WindowModal : Qt::NonModal);
}

void QDCloudPageWebViewWindow::iconChanged(QIcon icon) {
    setWindowIcon(icon);
}

void QDCloudPageWebViewWindow::bringToFront() {
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

void QDCloudPageWebViewWindow::windowTitle(QString* title, int) const {
    if (title) *title = QMainWindow::windowTitle();
}

void QDCloudPageWebViewWindow::closeEvent(QCloseEvent* event) {
    emit closeSignal();
    event->accept();
}
