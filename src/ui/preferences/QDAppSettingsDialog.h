// The application settings window: one modal, fixed-size dialog with a row of tabs (General, Security,
// Viewer, Keyboard, Sync when cloud use is allowed, Credentials, SSH tunnels, RD gateways, Network)
// above the About, OK and Cancel buttons. One window exists at a time (`showShared`); the page entry
// points open it on a stored-list page.
//
// Every control shows the stored value read when the window is built. A few act at once: the
// start-at-login switch writes the current user's Run value (on this system the desktop's autostart
// entry, foundation/io/NFileManagerRegistry.h) and turns back when that fails; the fields of the
// three stored-list pages write into the item under edit at once. The Sync page follows the stored
// storage choice and the cloud keychain's state for as long as the window is open.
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
#include <QStringList>

#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"

class NNotification;
class NString;
class QButtonGroup;
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QDPlainTextEdit;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QDAppSettingsDialog;
class QDCredentialsListView;
class QDCredentialsModel;
class QDServerList;
class QItemSelection;
class QLabel;
class QTableWidget;
class QTableWidgetItem;
class QPushButton;
class QTabWidget;
class QFormLayout;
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

    // ---- the General page's start at login ----
    // True when the current user's Run value is a string equal to this program's path (compared
    // exactly: file names differ by case here).
    bool isStartAtLoginEnabled();
    // Writes or removes the Run value; true on success or when nothing had to change. A failure is
    // shown (`showErrorMessage`) and leaves the value as it was.
    bool setStartAtLogin(bool enabled);
    static void showErrorMessage(const QString& text, const QString& title);
    // "HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run\<product name>".
    static NRef<NString> startAtLoginPath();

    // ---- the Sync page ----
    void updateSyncMethod();
    void updateCloudKeychainState();
    const QList<QRadioButton*>& syncButtons() const { return syncButtons_; }
    // What the keychain controls show for the stored storage method, the cloud keychain's state and
    // the cloud gateway's login state.
    struct CloudKeychainSituation {
        const char* status;  // untranslated
        bool radiosEnabled;
        bool enabledChecked;
        bool disabledChecked;
        bool changeEnabled;
        bool deleteEnabled;
    };
    static CloudKeychainSituation cloudKeychainSituation(const QString& syncMethod, int32_t state,
                                                         int32_t loginState);
    void applyCloudKeychainSituation(const CloudKeychainSituation& situation);
    // True while the window itself sets the Sync page's radio buttons: their toggles are no choices.
    bool isUpdatingSyncMethod() const { return updatingSyncMethod_; }
    bool isUpdatingKeychainState() const { return updatingKeychainState_; }

    // ---- the summaries (Network page; the HTTP API's on the General page) ----
    void updateProxySummary();
    void updateGatewaySummary();
    void updateAPISummary();
    // The address the HTTP API's link opens: "http://host:port", an IPv6 host in brackets, and the
    // any-address as the loopback address of its family.
    static QString apiAddressText(const QString& address, qint64 port);
    // True when the gateway address, in the gateway editor's form (scheme and host in lower case, the
    // scheme's default port left out), is the built-in default.
    static bool isDefaultGatewayAddress(NString* address);

    // ---- the stored-list pages ----
    QDCredentialsModel* currentCredentialsModel() const { return currentListModel(); }
    QDCredentialsListView* currentCredentialsListView() const;
    void refreshCurrentCredentialsPage();
    void reloadCredentialsModels() { tunnelListChanged(); }
    void selectSSHTunnelsTab() { showListPage(sshTunnelsModel_); }
    void selectRDGatewaysTab() { showListPage(rdGatewaysModel_); }
    void selectCredentialsTab() { showListPage(credentialsModel_); }
    void updateSSHTunnelFields();
    void updateRDGatewayFields();
    void updateCredentialFields();
    void storeSSHTunnelFields();
    void storeRDGatewayFields();
    void storeCredentialFields();
    void updateSSHTunnelRemoveButton();
    void updateRDGatewayRemoveButton();
    void updateCredentialRemoveButton();

    // ---- the Keyboard page ----
    // The profiles the page edits, in the order of its combo box.
    static const QStringList& keyboardProfiles();
    void selectKeyboardProfile(const QString& profile);
    QString currentKeyboardProfile() const { return currentProfile_; }
    void updateInputModeButtons();
    void updateInputModeDescription();
    void reloadKeyMappings();
    // Runs the key map editor for the row of the current profile's list (-1: a new mapping).
    void editKeyMapping(int row);
    // Hands the four working profiles to the key mapper and saves it once.
    void applyKeyboardSettings();
    void applyKeyboardProfile(const QString& profile);
    QComboBox* keyboardProfileCombo() const { return keyboardProfile_; }
    QRadioButton* smartKeyboardButton() const { return smartKeyboard_; }
    QRadioButton* rawKeysButton() const { return rawKeys_; }
    QLabel* inputModeDescription() const { return inputModeDescription_; }
    QTableWidget* keyMappingsTable() const { return keyMappings_; }
    QPushButton* addKeyMappingButton() const { return addKeyMapping_; }
    QPushButton* removeKeyMappingButton() const { return removeKeyMapping_; }

    // ---- actions that act at once ----
    // What the cloud keychain's "Enabled" asks for in a keychain state: 1 the password editor (the
    // cloud has no keychain yet), 2 the requester (other devices use it), 0 nothing.
    static int keychainDialogForState(int32_t state);

    // ---- notification handlers (through the listener) ----
    void appSettingsChanged();
    void cloudKeychainStateChanged(NObject* keychain);
    void tunnelListChanged();

    bool eventFilter(QObject* watched, QEvent* event) override;
    // Escape: the keyboard's Cancel, through the same guard.
    void reject() override;

protected slots:
    void aboutAction();
    void checkBoxToggled(bool checked);
    void startupCheckboxToggled(bool checked);
    void apiLinkActivated(QString link);
    void credentialsTextChangedSlot();
    void sshPrivateKeyButtonClickedSlot();
    void sshAuthTypeChangedSlot(int index);
    void rdgCheckboxToggled(bool toggled);
    void okAction();
    void cancelAction();
    void finishedSlot(int result);
    void addCredentialsSlot();
    void removeTunnelSlot();
    void selectedCredentialsChangedSlot(int row);
    void showEditRequestWithTextSlot(QString text);
    void showErrorWithTextSlot(QString text);
    void credentialsModelReloadedSlot(QDCredentialsModel* model);
    void openLogsFolderAction();
    void changeMasterPasswordAction();
    void resetPasswordsAction();
    void syncMethodToggled(bool checked);
    void cloudKeychainStateToggled(bool checked);
    void changeKeychainPasswordAction();
    void deleteKeychainPasswordAction();
    void editProxyAction();
    void changeGSAction();
    void changeAPIAction();
    void keyboardProfileChanged(int index);
    void keyboardInputModeToggled(bool checked);
    void resetToDefaultsButtonClicked();
    void modifierMappingsButtonClicked();
    void addKeyMappingButtonClicked();
    void removeKeyMappingButtonClicked();
    void mappingItemDoubleClicked(QTableWidgetItem* item);
    void mappingItemClicked(QTableWidgetItem* item);
    void mappingsWidgetSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);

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

    // The fields of one stored-list page; the widgets are children of the page.
    struct SSHFields {
        QLineEdit* host = nullptr;
        QLineEdit* port = nullptr;
        QComboBox* authType = nullptr;
        QLineEdit* username = nullptr;
        QLabel* passwordLabel = nullptr;
        QLineEdit* password = nullptr;
        QLabel* keyLabel = nullptr;
        QLabel* keyStatus = nullptr;
        QPushButton* keyImport = nullptr;
        QLabel* passphraseLabel = nullptr;
        QLineEdit* passphrase = nullptr;
        bool filling = false;
    };
    struct RDGFields {
        QLineEdit* host = nullptr;
        QLineEdit* port = nullptr;
        QCheckBox* bypassLocal = nullptr;
        QCheckBox* sameCredentials = nullptr;
        QList<QWidget*> credentialsSection;  // header, line, labels and fields
        QLineEdit* username = nullptr;
        QLineEdit* password = nullptr;
        QLineEdit* domain = nullptr;
        bool filling = false;
    };
    struct CredentialFields {
        QLineEdit* name = nullptr;
        QLineEdit* username = nullptr;
        QLineEdit* password = nullptr;
        QPlainTextEdit* notes = nullptr;
        bool filling = false;
    };

    void buildGeneralPage();
    void buildViewerPage();
    void buildSecurityPage();
    void buildSyncPage();
    void buildNetworkPage();
    void buildCredentialsPage();
    void buildSSHTunnelsPage();
    void buildRDGatewaysPage();
    void buildKeyboardPage();
    // Connects the form pages' buttons and switches to the actions that act at once.
    void connectPageActions();
    NRef<NMutableDictionary> workingParams() const;
    // A section of a fields column: its header (label and separator line) and its form.
    QFormLayout* addFieldsSection(QVBoxLayout* column, const QString& title, QList<QWidget*>* header);
    QLineEdit* addFieldRow(QFormLayout* form, const QString& label, const QString& placeholder,
                           const char* name, QLabel** rowLabel = nullptr);
    void buildRowLabels();
    void buildKeyboardCopies();
    // The list page's frame; answers the fields column for the builder to fill.
    QVBoxLayout* buildListPage(const QString& title, int kind, QDCredentialsModel** model);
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
    SSHFields ssh_;
    RDGFields rdg_;
    CredentialFields credential_;

    // Controls of the form pages (children of their pages).
    QCheckBox* trayIcon_ = nullptr;
    QCheckBox* startAtLogin_ = nullptr;
    QCheckBox* serverListAtStart_ = nullptr;
    QLabel* apiSummary_ = nullptr;
    QLabel* proxySummary_ = nullptr;
    QLabel* gatewaySummary_ = nullptr;
    QPushButton* masterPasswordButton_ = nullptr;
    QLabel* masterPasswordStatus_ = nullptr;
    QList<QRadioButton*> syncButtons_;
    QButtonGroup* keychainGroup_ = nullptr;
    QRadioButton* keychainEnabled_ = nullptr;
    QRadioButton* keychainDisabled_ = nullptr;
    QLabel* keychainStatus_ = nullptr;
    QPushButton* keychainChangePassword_ = nullptr;
    QPushButton* keychainDelete_ = nullptr;
    bool updatingSyncMethod_ = false;
    bool updatingKeychainState_ = false;

    // The Keyboard page (children of its page).
    QString currentProfile_;
    bool keyboardUpdating_ = false;
    QComboBox* keyboardProfile_ = nullptr;
    QRadioButton* smartKeyboard_ = nullptr;
    QRadioButton* rawKeys_ = nullptr;
    QLabel* inputModeDescription_ = nullptr;
    QTableWidget* keyMappings_ = nullptr;
    QPushButton* addKeyMapping_ = nullptr;
    QPushButton* removeKeyMapping_ = nullptr;
};
