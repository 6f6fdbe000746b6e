// The advanced settings dialog: whether the updater checks for updates by itself
// ("adv.disableCheckForUpdates", shown inverted as "Check for updates"), and, for display only, the
// feed address and the check interval the updater uses now. OK stores the setting, writes the
// settings file and has the platform helper configure the updater again.
//
// One dialog at a time (`showShared`); it deletes itself when closed. GUI thread only.
// Log tag "AdvancedSettingsDialog".
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

class QDAdvancedSettingsDialog : public QDialog {
    Q_OBJECT
public:
    // Opens the single dialog, or brings it to the front.
    static void showShared();
    // The open dialog, or null.
    static QDAdvancedSettingsDialog* sharedDialog();

    QCheckBox* checkForUpdatesBox() const { return checkForUpdates_; }
    QLineEdit* appcastField() const { return appcast_; }
    QLineEdit* intervalField() const { return interval_; }
    QPushButton* okButton() const { return ok_; }

protected slots:
    void okButtonAction();
    void finishedAction(int result);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QDAdvancedSettingsDialog();
    ~QDAdvancedSettingsDialog() override;

    QCheckBox* checkForUpdates_;  // children
    QLineEdit* appcast_;
    QLineEdit* interval_;
    QPushButton* ok_;
};
