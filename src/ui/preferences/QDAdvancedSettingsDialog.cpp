#include "ui/preferences/QDAdvancedSettingsDialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/QDPlatformHelper.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"
#include "update/NUpdater.h"

namespace {

constexpr char kQDAdvancedSettingsDialogTag[] = "AdvancedSettingsDialog";
#define kQDAdvancedSettingsDisableChecksKey NSTR("adv.disableCheckForUpdates")

QPointer<QDAdvancedSettingsDialog>& advancedSettingsDialogShared() {
    static QPointer<QDAdvancedSettingsDialog> dialog;
    return dialog;
}

// The row labels, looked up by their identifier.
QString advancedSettingsRowLabel(const char* identifier) {
    if (qstrcmp(identifier, "__appcasturl__") == 0) return QStringLiteral("Appcast Url:");
    if (qstrcmp(identifier, "__checkinterval__") == 0) return QStringLiteral("Check Interval:");
    return QString();
}

}  // namespace

QDAdvancedSettingsDialog* QDAdvancedSettingsDialog::sharedDialog() {
    return advancedSettingsDialogShared().data();
}

void QDAdvancedSettingsDialog::showShared() {
    nlog(kQDAdvancedSettingsDialogTag, nullptr, kNLogLevelDebug, "show.");
    QPointer<QDAdvancedSettingsDialog>& shared = advancedSettingsDialogShared();
    if (shared) {
        shared->activateWindow();
        shared->raise();
        return;
    }
    auto* dialog = new QDAdvancedSettingsDialog();
    shared = dialog;
    dialog->show();
    dialog->activateWindow();
    connect(dialog, &QDialog::finished, dialog, &QDAdvancedSettingsDialog::finishedAction);
}

QDAdvancedSettingsDialog::QDAdvancedSettingsDialog() : QDialog(nullptr) {
    nlog(kQDAdvancedSettingsDialogTag, this, kNLogLevelDebug, "ctor.");
    setModal(true);
    QString title = nlocalizeQString("%N preferences", "[Qt] App Advanced Settings - dialog title");
    NRef<NString> product = QDPlatformHelper::productName();
    setWindowTitle(
        title.replace(QStringLiteral("%N"), product ? NStringQt::toQString(product.get()) : QString()));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setMinimumSize(500, 0);

    auto* layout = new QVBoxLayout(this);
    checkForUpdates_ = new QCheckBox(QStringLiteral("Check for updates"), this);
    layout->addWidget(checkForUpdates_);

    auto* form = new QFormLayout();
    const QString appcastText = advancedSettingsRowLabel("__appcasturl__");
    const QString intervalText = advancedSettingsRowLabel("__checkinterval__");
    const int labelWidth = std::max(fontMetrics().horizontalAdvance(appcastText),
                                    fontMetrics().horizontalAdvance(intervalText)) +
                           10;
    auto makeLabel = [this, labelWidth](const QString& text) {
        auto* label = new QLabel(text, this);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setFixedWidth(labelWidth);
        return label;
    };
    appcast_ = new QLineEdit(this);
    appcast_->setEnabled(false);
    form->addRow(makeLabel(appcastText), appcast_);
    interval_ = new QLineEdit(this);
    interval_->setEnabled(false);
    auto* intervalRow = new QHBoxLayout();
    intervalRow->addWidget(interval_);
    intervalRow->addWidget(new QLabel(QStringLiteral("seconds (0 - default interval)"), this));
    form->addRow(makeLabel(intervalText), intervalRow);
    // The feed choices are shown, never pressed: the feed follows the update channel.
    static const struct {
        int number;
        const char* text;
    } kFeedChoices[] = {{0, "Standard"}, {2, "Custom"}};
    auto* feeds = new QHBoxLayout();
    feeds->addStretch();
    for (const auto& choice : kFeedChoices) {
        auto* button = new QPushButton(QString::fromUtf8(choice.text), this);
        button->setEnabled(false);
        button->setProperty("__propertyaction__", choice.number);
        feeds->addWidget(button);
    }
    form->addRow(feeds);
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    ok_ = new QPushButton(nlocalizeQString("OK", ""), this);
    ok_->setMinimumWidth(128);
    auto* cancel = new QPushButton(nlocalizeQString("Cancel", ""), this);
    cancel->setMinimumWidth(128);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, &QDAdvancedSettingsDialog::okButtonAction);
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);

    NRef<NAppSettings> settings = NAppSettings::sharedSettings();
    checkForUpdates_->setChecked(!(settings && settings->boolForKey(kQDAdvancedSettingsDisableChecksKey)));
    if (NRef<NUpdater> updater = NUpdater::sharedUpdater()) {
        NRef<NString> url = updater->appcastURL();
        appcast_->setText(url ? NStringQt::toQString(url.get()) : QString());
        interval_->setText(QString::number(updater->checkInterval(), 'g'));
    }
}

QDAdvancedSettingsDialog::~QDAdvancedSettingsDialog() {
    nlog(kQDAdvancedSettingsDialogTag, this, kNLogLevelDebug, "dtor.");
}

void QDAdvancedSettingsDialog::okButtonAction() {
    nlogAction(kQDAdvancedSettingsDialogTag, this, "ok.");
    if (NRef<NAppSettings> settings = NAppSettings::sharedSettings()) {
        settings->setBoolForKey(!checkForUpdates_->isChecked(), kQDAdvancedSettingsDisableChecksKey);
        NResult written = settings->synchronize();
        if (!written.isOK())
            nlog(kQDAdvancedSettingsDialogTag, this, kNLogLevelWarn, "settings not written [%d].",
                 written.code());
    }
    if (NRef<QDPlatformHelper> helper = QDPlatformHelper::shared())
        (void)helper->updaterSettings();  // answers the feed applied; nothing to do with it here
    close();
}

void QDAdvancedSettingsDialog::finishedAction(int) {
    if (advancedSettingsDialogShared() == this) advancedSettingsDialogShared() = nullptr;
    // Escape finishes the dialog without a close event: it goes all the same.
    deleteLater();
}

void QDAdvancedSettingsDialog::closeEvent(QCloseEvent* event) {
    QDialog::closeEvent(event);
    deleteLater();
}

#undef kQDAdvancedSettingsDisableChecksKey
