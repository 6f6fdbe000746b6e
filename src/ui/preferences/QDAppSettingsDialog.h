// The application settings window: one modal, fixed-size dialog with a row of tabs (General, Security,
// Viewer, Keyboard, Sync when cloud use is allowed, Credentials, SSH tunnels, RD gateways, Network)
// above the About, OK and Cancel buttons. One window exists at a time (`showShared`); the page entry
// points open it on a stored-list page.
//
// The window frame owns what all pages share: the row-label column (every form row's label has the
// width of the widest row-label text plus 10 pixels, so the fields of all pages line up), the page
// list, the keyboard working copies the keyboard page edits, and the guard of the three stored-list
// pages: a tab change or a close is refused while the page's model cannot finish the item under edit
// (the model asks the user, "Incomplete settings").
//
// Notifications reach the window through its QDAppSettingsDialogCallbackListener, which holds a plain
// pointer to the window; the destructor clears the pointer before it ends the observations, so a
// late delivery does nothing. GUI thread only. Log tag "AppSettingsWindow".
#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"

class NNotification;
class QCloseEvent;
class QDAppSettingsDialog;
class QDCredentialsListView;
class QDCredentialsModel;
class QDServerList;
class QLabel;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

class QDAppSettingsDialogCallbackListener : public NObject {
    N_OBJECT(QDAppSettingsDialogCallbackListener)
public:
    explicit QDAppSettingsDialogCallbackListener(QDAppSettingsDialog* window) : window_(window) {}
    void* cast(const char* token) override;
    void setWindow(QDAppSettingsDialog* window) { window_ = window; }

    void appSettingsChanged(NRef<NNotification> notification);
    void cloudKeychainStateChanged(NRef<NNotification> notification);
    void tunnelListChanged(NRef<NNotification> notification);

private:
    QDAppSettingsDialog* window_;  // not retained; cleared by the window's destructor
};

class QDAppSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit QDAppSettingsDialog(QWidget* parent = nullptr);
    ~QDAppSettingsDialog() override;

    // Opens the single window, or brings it to the front.
    static void showShared();
    static void showSSHTunnelsPage();
    static void showRDGatewaysPage();
    static void showCredentialsPage();
    // The single window, or null.
    static QDAppSettingsDialog* sharedWindow();

    // Appends a tab; answers the page's content widget (a form layout for a form page, else a
    // vertical one).
    QWidget* addPage(const QString& title, bool form);
    QLabel* createRowLabel(const QString& text, QWidget* parent, bool fixWidth,
                           Qt::Alignment alignment = Qt::AlignRight | Qt::AlignVCenter);
    // The text of a row label id ("P.Proxy", ...), or an empty text.
    QString rowLabelText(const char* identifier) const;
    int labelColumnWidth() const { return labelColumnWidth_; }

    QTabWidget* tabWidget() const { return tabWidget_; }
    const QList<QWidget*>& pages() const { return pages_; }
    QDCredentialsModel* credentialsModel() const { return credentialsModel_; }
    QDCredentialsModel* sshTunnelsModel() const { return sshTunnelsModel_; }
    QDCredentialsModel* rdGatewaysModel() const { return rdGatewaysModel_; }
    QDCredentialsListView* listViewOf(QDCredentialsModel* model) const;
    QPushButton* addButtonOf(QDCredentialsModel* model) const;
    QPushButton* removeButtonOf(QDCredentialsModel* model) const;
    NRef<NDictionary> profileParams() const { return profileParams_; }
    NRef<NDictionary> profileModifiers() const { return profileModifiers_; }
    NRef<NDictionary> profileShortcuts() const { return profileShortcuts_; }

    // ---- notification handlers (through the listener) ----
    void appSettingsChanged();
    void cloudKeychainStateChanged(NObject* keychain);
    void tunnelListChanged();

    bool eventFilter(QObject* watched, QEvent* event) override;
    // Escape: the keyboard's Cancel, through the same guard.
    void reject() override;

protected slots:
    void aboutAction();
    void okAction();
    void cancelAction();
    void finishedSlot(int result);
    void addCredentialsSlot();
    void removeTunnelSlot();
    void selectedCredentialsChangedSlot(int row);
    void showEditRequestWithTextSlot(QString text);
    void showErrorWithTextSlot(QString text);
    void credentialsModelReloadedSlot(QDCredentialsModel* model);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct ListPage {
        QDCredentialsModel* model = nullptr;
        QWidget* page = nullptr;
        QWidget* column = nullptr;
        QDCredentialsListView* list = nullptr;
        QPushButton* add = nullptr;
        QPushButton* remove = nullptr;
        int margins = 0;
    };

    void buildRowLabels();
    void buildKeyboardCopies();
    QDCredentialsModel* buildListPage(const QString& title, int kind);
    void relayout();
    void equalizeCredentialsListHeights();
    // The model of the current tab when it is a stored-list page, else null.
    QDCredentialsModel* currentListModel() const;
    ListPage* listPageOf(QDCredentialsModel* model);
    const ListPage* listPageOf(QDCredentialsModel* model) const;
    void refreshListPage(ListPage& page);
    void showListPage(QDCredentialsModel* model);

    NRef<QDServerList> serverList_;
    NRef<QDAppSettingsDialogCallbackListener> listener_;
    NRef<NMutableDictionary> rowLabels_;
    int labelColumnWidth_ = 0;
    QList<QWidget*> pages_;
    QTabWidget* tabWidget_ = nullptr;  // child
    NRef<NDictionary> profileParams_;
    NRef<NDictionary> profileModifiers_;
    NRef<NDictionary> profileShortcuts_;
    QList<ListPage> listPages_;
    QDCredentialsModel* credentialsModel_ = nullptr;  // children of their list views
    QDCredentialsModel* sshTunnelsModel_ = nullptr;
    QDCredentialsModel* rdGatewaysModel_ = nullptr;
};
