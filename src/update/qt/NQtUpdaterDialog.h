// The updater's window: one QDialog (created once, reused for every page) showing a title, one page of
// content and up to three buttons; its buttons call back into the updater. Pages: checking, message (up
// to date, failure), downloading, ready to install, update available with release notes.
//
// GUI thread only. Owned by NQtUpdaterDialogController (one per process); the QDialog is deleted later
// when this object goes. Links (release notes, manual update) open in the desktop's handler only for
// "http" and "https". Log tag "UpdaterDialog".
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>

class NUpdater;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;
class QDTextEditWithClickableURL;

class NQtUpdaterDialog : public QObject {
    Q_OBJECT
public:
    // `updater`: whom the buttons call (null: the shared updater). Not retained.
    explicit NQtUpdaterDialog(NUpdater* updater = nullptr);
    ~NQtUpdaterDialog() override;

    void present(const QString& applicationName);
    void close();
    void showBusy(const QString& title, const QString& message);
    void showMessage(const QString& title, const QString& message, bool canUpdateManually);
    void showDownloading(const QString& title);
    void setProgress(uint64_t received, uint64_t total);
    void showReadyToInstall(bool quitOnly, const QString& applicationName);
    void showUpdateAvailable(const QString& applicationName, const QString& newVersion,
                             const QString& currentVersion, bool canDownload);
    void setReleaseNotes(const QString& text);
    void setModal(bool modal);

    // Opens the URL with the desktop's handler when its scheme is "http" or "https": true then.
    static bool openURL(const QString& url);

    // ---- for tests and screenshots ----
    QDialog* dialog() const { return dialog_; }
    QLabel* titleLabel() const { return title_; }
    QWidget* content() const { return content_; }
    QProgressBar* progressBar() const { return progress_; }
    QDTextEditWithClickableURL* releaseNotesView() const { return releaseNotes_; }
    QPushButton* leftButton() const { return left_; }
    QPushButton* middleButton() const { return middle_; }
    QPushButton* rightButton() const { return right_; }

public slots:
    void dialogRejectAction();
    void closeAction();
    void cancelAction();
    void quitAndApplyUpdateAction();
    void downloadUpdateAction();
    void skipThisVersionAction();
    void manualUpdateAction();
    void shrink();
    void urlClicked(const QString& url);

private:
    NUpdater* updater();
    void setContent(QWidget* content);
    QLabel* centredLabel(const QString& text);
    void setButton(QPushButton* button, const QString& text, void (NQtUpdaterDialog::*slot)());
    void hideButton(QPushButton* button);

    NUpdater* updater_;
    QPointer<QDialog> dialog_;
    QVBoxLayout* layout_ = nullptr;
    QLabel* title_ = nullptr;
    QWidget* pageHolder_ = nullptr;
    QDTextEditWithClickableURL* releaseNotes_ = nullptr;
    QWidget* content_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* left_ = nullptr;
    QPushButton* middle_ = nullptr;
    QPushButton* right_ = nullptr;
};
