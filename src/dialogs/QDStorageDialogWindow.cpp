#include "dialogs/QDStorageDialogWindow.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "foundation/core/NLog.h"

namespace {

constexpr char kWindowTag[] = "StorageDlgWnd";
constexpr int kButtonWidth = 120;

// The open window; cleared when it finishes, and by its deletion.
QPointer<QDStorageDialogWindow>& openWindow() {
    static QPointer<QDStorageDialogWindow> window;
    return window;
}

QString translated(const char* source, const char* comment) {
    return QCoreApplication::translate("QDStorageDialogWindow", source, comment);
}

}  // namespace

void QDStorageDialogWindow::showWindow(const QString& message, QDStorageDialogActions actions) {
    QPointer<QDStorageDialogWindow>& window = openWindow();
    if (window) {
        nlog(kWindowTag, nullptr, kNLogLevelDebug, "showing nag dialog.");
        window->activateWindow();
        window->raise();
        return;
    }
    nlog(kWindowTag, nullptr, kNLogLevelDebug, "showing new nag dialog.");
    QDStorageDialogWindow* made = new QDStorageDialogWindow(message, std::move(actions));
    made->setModal(true);
    made->show();
    made->activateWindow();
    window = made;
    QObject::connect(made, &QDialog::finished, made, [made] {
        nlog(kWindowTag, nullptr, kNLogLevelDebug, "finished.");
        if (openWindow() == made) openWindow() = nullptr;
    });
}

QDStorageDialogWindow* QDStorageDialogWindow::current() {
    return openWindow().data();
}

QDStorageDialogWindow::QDStorageDialogWindow(const QString& message, QDStorageDialogActions actions)
    : QDialog(nullptr), actions_(std::move(actions)) {
    nlog(kWindowTag, this, kNLogLevelDebug, "ctor.");
    setModal(true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(0);
    message_ = new QLabel(message, this);
    message_->setAlignment(Qt::AlignLeft);
    message_->setWordWrap(true);
    message_->setContentsMargins(0, 0, 0, 12);
    layout->addWidget(message_, 1);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    doNotShow_ = new QPushButton(translated("Don't show again", "[qt] Storage Dialog - checkbox"), this);
    import_ = new QPushButton(translated("Import", "[qt] Storage Dialog - button"), this);
    cancel_ = new QPushButton(translated("Cancel", ""), this);
    for (QPushButton* button : {doNotShow_, import_, cancel_}) button->setFixedWidth(kButtonWidth);
    buttons->addWidget(doNotShow_);
    buttons->addStretch();
    buttons->addSpacing(40);
    buttons->addWidget(import_);
    buttons->addSpacing(8);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);

    connect(import_, &QPushButton::clicked, this, [this] { importClicked(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { cancelClicked(); });
    connect(doNotShow_, &QPushButton::clicked, this, [this] { doNotShowClicked(); });
}

QDStorageDialogWindow::~QDStorageDialogWindow() {
    nlog(kWindowTag, this, kNLogLevelDebug, "dtor.");
}

void QDStorageDialogWindow::closeAndDelete() {
    close();
    deleteLater();
}

void QDStorageDialogWindow::importClicked() {
    nlog(kWindowTag, this, kNLogLevelDebug, "import.");
    // The import reports its outcome in a window of its own: this one goes first.
    std::function<void()> import = actions_.importLegacyStorage;
    closeAndDelete();
    if (import) import();
}

void QDStorageDialogWindow::cancelClicked() {
    nlog(kWindowTag, this, kNLogLevelDebug, "cancel.");
    closeAndDelete();
}

void QDStorageDialogWindow::doNotShowClicked() {
    nlog(kWindowTag, this, kNLogLevelDebug, "don't show again.");
    if (actions_.doNotShowAgain) actions_.doNotShowAgain();
    closeAndDelete();
}
