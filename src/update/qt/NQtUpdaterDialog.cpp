#include "update/qt/NQtUpdaterDialog.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "foundation/core/NLog.h"
#include "foundation/qt/NLocalizeQt.h"
#include "update/NUpdater.h"
#include "widgets/QDItemViews.h"

namespace {

constexpr char kNQtUpdaterDialogTag[] = "UpdaterDialog";
constexpr int kNQtUpdaterDialogButtonWidth = 128;
constexpr int kNQtUpdaterDialogMinimumWidth = 500;
constexpr int kNQtUpdaterDialogMaximumWidth = 700;
constexpr int kNQtUpdaterDialogPadding = 32;

}  // namespace

NQtUpdaterDialog::NQtUpdaterDialog(NUpdater* updater) : updater_(updater) {
    nlog(kNQtUpdaterDialogTag, this, kNLogLevelDebug, "ctor.");
    dialog_ = new QDialog(nullptr);
    dialog_->setWindowTitle(nlocalizeQString("Updater", "[qt] Updater - title"));
    dialog_->setMinimumSize(400, 0);
    dialog_->setMaximumSize(kNQtUpdaterDialogMaximumWidth, 768);
    dialog_->setModal(true);
    dialog_->setWindowFlags(dialog_->windowFlags() & ~Qt::WindowContextHelpButtonHint);
    layout_ = new QVBoxLayout(dialog_);
    layout_->setContentsMargins(10, 10, 10, 10);

    auto* titleRow = new QHBoxLayout();
    titleRow->setContentsMargins(0, 0, 0, 10);
    titleRow->setSpacing(7);
    title_ = new QLabel(dialog_);
    title_->setAlignment(Qt::AlignHCenter);
    QFont titleFont = title_->font();
    titleFont.setPointSize(11);
    title_->setFont(titleFont);
    titleRow->addWidget(title_);
    layout_->addLayout(titleRow);

    auto* buttonRow = new QHBoxLayout();
    buttonRow->setContentsMargins(0, 12, 0, 0);
    left_ = new QPushButton(dialog_);
    middle_ = new QPushButton(dialog_);
    right_ = new QPushButton(dialog_);
    for (QPushButton* button : {left_, middle_, right_})
        button->setMinimumWidth(kNQtUpdaterDialogButtonWidth);
    buttonRow->addWidget(left_);
    buttonRow->addStretch();
    buttonRow->addWidget(middle_);
    buttonRow->addWidget(right_);
    layout_->addLayout(buttonRow);
}

NQtUpdaterDialog::~NQtUpdaterDialog() {
    nlog(kNQtUpdaterDialogTag, this, kNLogLevelDebug, "dtor.");
    if (dialog_) {
        QObject::disconnect(dialog_, nullptr, this, nullptr);
        dialog_->deleteLater();
    }
}

NUpdater* NQtUpdaterDialog::updater() {
    if (updater_) return updater_;
    NRef<NUpdater> shared = NUpdater::sharedUpdater();
    // The singleton lives until the class factory is cleaned at exit.
    return shared.get();
}

bool NQtUpdaterDialog::openURL(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    // Only web pages: a release note must not open local files or start other programs.
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        parsed.host().isEmpty()) {
        nlog(kNQtUpdaterDialogTag, nullptr, kNLogLevelWarn,
             "refusing to open a link that is not a web page.");
        return false;
    }
    return QDesktopServices::openUrl(parsed);
}

// ---- pages ----

QLabel* NQtUpdaterDialog::centredLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void NQtUpdaterDialog::setButton(QPushButton* button, const QString& text, void (NQtUpdaterDialog::*slot)()) {
    button->disconnect();
    button->setText(text);
    button->setVisible(true);
    connect(button, &QPushButton::clicked, this, slot);
}

void NQtUpdaterDialog::hideButton(QPushButton* button) {
    button->disconnect();
    button->setVisible(false);
}

void NQtUpdaterDialog::setContent(QWidget* content) {
    connect(dialog_, &QDialog::rejected, this, &NQtUpdaterDialog::dialogRejectAction, Qt::UniqueConnection);
    if (content != progress_) progress_ = nullptr;
    if (content != pageHolder_) {
        pageHolder_ = nullptr;
        releaseNotes_ = nullptr;
    }
    if (content_ && content_ != content) {
        layout_->removeWidget(content_);
        delete content_;
    }
    content_ = content;
    layout_->insertWidget(1, content);
    left_->setDefault(true);
    right_->setDefault(false);
    right_->setAutoDefault(false);
    const int titleWidth = kNQtUpdaterDialogPadding + title_->sizeHint().width();
    const int contentWidth =
        content == progress_ ? titleWidth : kNQtUpdaterDialogPadding + content->sizeHint().width();
    const int width = std::min(kNQtUpdaterDialogMaximumWidth,
                               std::max({contentWidth, titleWidth, kNQtUpdaterDialogMinimumWidth}));
    dialog_->setMinimumWidth(width);
    QTimer::singleShot(0, this, &NQtUpdaterDialog::shrink);
}

void NQtUpdaterDialog::present(const QString& applicationName) {
    dialog_->setWindowTitle(nlocalizeQString("%1 Updater", "[qt] Updater - title").arg(applicationName));
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

void NQtUpdaterDialog::close() {
    QObject::disconnect(dialog_, nullptr, nullptr, nullptr);
    dialog_->close();
}

void NQtUpdaterDialog::showBusy(const QString& title, const QString& message) {
    hideButton(left_);
    hideButton(middle_);
    setButton(right_, nlocalizeQString("Cancel", ""), &NQtUpdaterDialog::cancelAction);
    title_->setText(title);
    title_->setVisible(true);
    setContent(centredLabel(message));
    nlog(kNQtUpdaterDialogTag, this, kNLogLevelDebug, "showing [%s]: [%s].", title.toUtf8().constData(),
         message.toUtf8().constData());
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

void NQtUpdaterDialog::showMessage(const QString& title, const QString& message, bool canUpdateManually) {
    hideButton(left_);
    if (canUpdateManually) {
        setButton(middle_, nlocalizeQString("Update manually", "[qt] Updater - button"),
                  &NQtUpdaterDialog::manualUpdateAction);
    } else {
        hideButton(middle_);
    }
    setButton(right_, nlocalizeQString("Close", ""), &NQtUpdaterDialog::closeAction);
    title_->setText(title);
    title_->setVisible(true);
    setContent(centredLabel(message));
    nlog(kNQtUpdaterDialogTag, this, kNLogLevelDebug, "showing [%s]: [%s].", title.toUtf8().constData(),
         message.toUtf8().constData());
}

void NQtUpdaterDialog::showDownloading(const QString& title) {
    hideButton(left_);
    hideButton(middle_);
    setButton(right_, nlocalizeQString("Cancel", ""), &NQtUpdaterDialog::cancelAction);
    title_->setText(title);
    title_->setVisible(true);
    auto* bar = new QProgressBar();
    bar->setRange(0, 100);
    bar->setValue(0);
    progress_ = bar;
    setContent(bar);
}

void NQtUpdaterDialog::setProgress(uint64_t received, uint64_t total) {
    if (!progress_ || total == 0) return;
    const double ratio = std::min(1.0, double(received) / double(total));
    progress_->setValue(int(std::floor(ratio * 100.0)));
}

void NQtUpdaterDialog::showReadyToInstall(bool quitOnly, const QString& applicationName) {
    hideButton(left_);
    const QString quit = nlocalizeQString("Quit %1 and update", "[qt] Updater - button").arg(applicationName);
    if (quitOnly) {
        hideButton(middle_);
        setButton(right_, quit, &NQtUpdaterDialog::quitAndApplyUpdateAction);
    } else {
        setButton(middle_, quit, &NQtUpdaterDialog::quitAndApplyUpdateAction);
        setButton(right_, nlocalizeQString("Cancel", ""), &NQtUpdaterDialog::cancelAction);
    }
    title_->setText(nlocalizeQString("Ready to update", "[qt] Init Dialog - label"));
    title_->setVisible(true);
    setContent(centredLabel(
        nlocalizeQString("The update is downloaded and ready to be installed. Close %1 before updating.",
                         "[qt] Updater - message")
            .arg(applicationName)));
}

void NQtUpdaterDialog::showUpdateAvailable(const QString& applicationName, const QString& newVersion,
                                           const QString& currentVersion, bool canDownload) {
    if (canDownload) {
        setButton(left_, nlocalizeQString("Update", "[qt] Updater - button"),
                  &NQtUpdaterDialog::downloadUpdateAction);
    } else {
        hideButton(left_);
    }
    setButton(middle_, nlocalizeQString("Skip this version", "[qt] Updater - button"),
              &NQtUpdaterDialog::skipThisVersionAction);
    setButton(right_, nlocalizeQString("Remind me later", "[qt] Updater - button"),
              &NQtUpdaterDialog::cancelAction);
    title_->setVisible(false);

    auto* holder = new QWidget();
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    QLabel* message =
        centredLabel(nlocalizeQString("A new version of %1 is available: %2. The current version is: %3.",
                                      "[qt] Updater - message")
                         .arg(applicationName, newVersion, currentVersion));
    QFont font = message->font();
    font.setPointSize(10);
    message->setFont(font);
    column->addWidget(message);
    auto* notes =
        new QDTextEditWithClickableURL(nlocalizeQString("Loading release notes...", "[qt] Updater - text"));
    notes->setMinimumHeight(128);
    notes->setReadOnly(true);
    notes->setAlignment(Qt::AlignCenter);
    connect(notes, &QDTextEditWithClickableURL::urlClicked, this, &NQtUpdaterDialog::urlClicked);
    column->addWidget(notes);
    pageHolder_ = holder;
    releaseNotes_ = notes;
    setContent(holder);
    nlog(kNQtUpdaterDialogTag, this, kNLogLevelDebug, "showing [%s].", message->text().toUtf8().constData());
}

void NQtUpdaterDialog::setReleaseNotes(const QString& text) {
    if (!releaseNotes_) return;
    releaseNotes_->setText(text);
    nlog(kNQtUpdaterDialogTag, this, kNLogLevelDebug, "release notes: [%s].",
         releaseNotes_->toPlainText().simplified().left(200).toUtf8().constData());
}

void NQtUpdaterDialog::setModal(bool modal) {
    dialog_->setModal(modal);
}

// ---- slots ----

void NQtUpdaterDialog::dialogRejectAction() {
    nlog(kNQtUpdaterDialogTag, this, kNLogLevelDebug, "action: dialog reject, proxying action.");
    right_->click();
}

void NQtUpdaterDialog::closeAction() {
    nlog(kNQtUpdaterDialogTag, this, kNLogLevelDebug, "action: close.");
    close();
    if (NUpdater* target = updater()) target->cancelAll();
}

void NQtUpdaterDialog::cancelAction() {
    nlog(kNQtUpdaterDialogTag, this, kNLogLevelDebug, "action: cancel.");
    close();
    if (NUpdater* target = updater()) target->cancelAll();
}

void NQtUpdaterDialog::quitAndApplyUpdateAction() {
    nlog(kNQtUpdaterDialogTag, this, kNLogLevelDebug, "action: quit and apply update.");
    close();
    if (NUpdater* target = updater()) target->proceedWithUpdateApply();
}

void NQtUpdaterDialog::downloadUpdateAction() {
    nlog(kNQtUpdaterDialogTag, this, kNLogLevelDebug, "action: download update.");
    if (NUpdater* target = updater()) target->proceedWithUpdateDownload();
}

void NQtUpdaterDialog::skipThisVersionAction() {
    nlog(kNQtUpdaterDialogTag, this, kNLogLevelDebug, "action: skip this version.");
    if (NUpdater* target = updater()) target->skipVersion();
    closeAction();
}

void NQtUpdaterDialog::manualUpdateAction() {
    nlog(kNQtUpdaterDialogTag, this, kNLogLevelDebug, "action: manual update.");
    if (NUpdater* target = updater()) target->updateManually(false);
}

void NQtUpdaterDialog::shrink() {
    nlog(kNQtUpdaterDialogTag, this, kNLogLevelDebug, "shrink");
    if (dialog_) dialog_->resize(0, 0);
}

void NQtUpdaterDialog::urlClicked(const QString& url) {
    (void)openURL(url);  // a refused link is logged there
}
