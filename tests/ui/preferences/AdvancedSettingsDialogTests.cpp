// The advanced settings dialog as a real window: one dialog at a time, display-only feed controls,
// OK storing the automatic-check switch and reconfiguring the updater, a close storing nothing.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/QDAppSettingsController.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/qt/NStringQt.h"
#include "support/QtTestSupport.h"
#include "ui/preferences/QDAdvancedSettingsDialog.h"
#include "update/NUpdater.h"

namespace {

#define kAdvancedDialogTestKey NSTR("adv.disableCheckForUpdates")

int advancedDialogCount() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QDAdvancedSettingsDialog*>(widget)) ++count;
    return count;
}

QDAdvancedSettingsDialog* openAdvancedDialog() {
    NRef<QDAppSettingsController> controller = QDAppSettingsController::shared();
    EXPECT_TRUE(controller);
    if (controller) controller->showAdvancedSettings();
    QDAdvancedSettingsDialog* dialog = QDAdvancedSettingsDialog::sharedDialog();
    EXPECT_TRUE(dialog);
    if (dialog) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog, kWindowWaitMilliseconds));
    }
    return dialog;
}

// Ends with the dialog gone and the switch absent; the updater is left without automatic checks.
class AdvancedSettingsDialog : public testing::Test {
protected:
    void SetUp() override {
        settings_ = NAppSettings::sharedSettings();
        settings_->removeObjectForKey(kAdvancedDialogTestKey);
    }
    void TearDown() override {
        if (QDAdvancedSettingsDialog* dialog = QDAdvancedSettingsDialog::sharedDialog()) dialog->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(advancedDialogCount(), 0);
        settings_->removeObjectForKey(kAdvancedDialogTestKey);
        if (NRef<NUpdater> updater = NUpdater::sharedUpdater()) updater->setAutoCheck(false);
    }
    NRef<NAppSettings> settings_;
};

TEST_F(AdvancedSettingsDialog, OneDialogShowsTheUpdatersFeedForReadingOnly) {
    NRef<NUpdater> updater = NUpdater::sharedUpdater();
    ASSERT_TRUE(updater);
    updater->setCheckInterval(1800);
    updater->setAppcastURL(NSTR("https://updates.example/appcast.xml"));
    QDAdvancedSettingsDialog* dialog = openAdvancedDialog();
    ASSERT_TRUE(dialog);
    QDAdvancedSettingsDialog::showShared();
    EXPECT_EQ(QDAdvancedSettingsDialog::sharedDialog(), dialog);
    EXPECT_EQ(advancedDialogCount(), 1);
    EXPECT_TRUE(dialog->isModal());
    EXPECT_TRUE(dialog->windowTitle().endsWith(QStringLiteral(" preferences")));
    EXPECT_GE(dialog->width(), 500);

    EXPECT_TRUE(dialog->checkForUpdatesBox()->isChecked()) << "absent switch: checks on";
    EXPECT_FALSE(dialog->appcastField()->isEnabled());
    EXPECT_FALSE(dialog->intervalField()->isEnabled());
    EXPECT_EQ(dialog->intervalField()->text(), QStringLiteral("1800"));
    EXPECT_EQ(dialog->appcastField()->text(), NStringQt::toQString(updater->appcastURL().get()));
    // The feed choices carry their numbers and can never be pressed.
    int choices = 0;
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        const QVariant number = button->property("__propertyaction__");
        if (!number.isValid()) continue;
        ++choices;
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
        EXPECT_EQ(button->text(),
                  number.toInt() == 0 ? QStringLiteral("Standard") : QStringLiteral("Custom"));
    }
    EXPECT_EQ(choices, 2);
    // Labels of one width: the wider text plus 10.
    const int wider = std::max(dialog->fontMetrics().horizontalAdvance(QStringLiteral("Appcast Url:")),
                               dialog->fontMetrics().horizontalAdvance(QStringLiteral("Check Interval:")));
    int labels = 0;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->text() != QStringLiteral("Appcast Url:") &&
            label->text() != QStringLiteral("Check Interval:"))
            continue;
        ++labels;
        EXPECT_EQ(label->width(), wider + 10);
    }
    EXPECT_EQ(labels, 2);
}

TEST_F(AdvancedSettingsDialog, OKStoresTheSwitchAndReconfiguresTheUpdater) {
    const struct {
        bool checked;
        bool stored;
    } cases[] = {{false, true}, {true, false}};
    NRef<NUpdater> updater = NUpdater::sharedUpdater();
    ASSERT_TRUE(updater);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.checked);
        QDAdvancedSettingsDialog* dialog = openAdvancedDialog();
        ASSERT_TRUE(dialog);
        dialog->checkForUpdatesBox()->setChecked(c.checked);
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        EXPECT_FALSE(QDAdvancedSettingsDialog::sharedDialog());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(advancedDialogCount(), 0);
        ASSERT_TRUE(settings_->objectForKey(kAdvancedDialogTestKey));
        EXPECT_EQ(settings_->boolForKey(kAdvancedDialogTestKey), c.stored);
        EXPECT_EQ(updater->autoCheck(), c.checked);
        updater->setAutoCheck(false);  // its first check would go out to the update server
        // The next dialog shows what was stored.
        dialog = openAdvancedDialog();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->checkForUpdatesBox()->isChecked(), c.checked);
        dialog->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(AdvancedSettingsDialog, ClosingTheDialogStoresNothing) {
    enum Close { kCloseButton, kCancel, kEscape };
    for (Close how : {kCloseButton, kCancel, kEscape}) {
        SCOPED_TRACE(how);
        QDAdvancedSettingsDialog* dialog = openAdvancedDialog();
        ASSERT_TRUE(dialog);
        dialog->checkForUpdatesBox()->setChecked(false);
        if (how == kCancel)
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cancelButton")),
                              Qt::LeftButton);
        else if (how == kEscape)
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            dialog->close();
        EXPECT_FALSE(QDAdvancedSettingsDialog::sharedDialog());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(advancedDialogCount(), 0);
        EXPECT_FALSE(settings_->objectForKey(kAdvancedDialogTestKey));
        dialog = openAdvancedDialog();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->checkForUpdatesBox()->isChecked());
        dialog->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

#undef kAdvancedDialogTestKey

}  // namespace
