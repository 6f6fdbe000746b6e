// The proxy editor "Proxy settings": the system's proxy settings, or a custom SOCKS5 or HTTPS
// (CONNECT) proxy by address, port (1 to 65535) and optional user name and password. A custom
// proxy can be tested ("Check proxy", or Return in a field) by a connection through it; the
// outcome is shown in words. The typed values survive a switch to the system proxy and back. OK
// stores the choice (the password in the keychain, never in the settings file), makes it the
// process-wide proxy of new connections and has the server list reconnect its gateway session.
//
// The opener runs it with `exec` and deletes it later. GUI thread. Log tag "ProxyEditor".
#pragma once

#include <QDialog>
#include <QString>

#include "foundation/containers/NDictionary.h"
#include "net/QDProxyChecker.h"

class NProxyInfo;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class QDProxyEditor : public QDialog, public QDProxyCheckerDelegate {
    Q_OBJECT
public:
    explicit QDProxyEditor(QWidget* parent = nullptr);
    ~QDProxyEditor() override;

    // Where a check connects through the proxy instead of the maker's web host (an empty host: the
    // maker's). For networks whose proxies reach only their own hosts, and for tests.
    static void setCheckTarget(const QString& host, int port);
    // Whether the text is a port a proxy can listen on: digits only, 1 to 65535.
    static bool isValidPort(const QString& text);

    void proxyCheckDidStart() override;
    void proxyCheckDidFinish(int32_t result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QRadioButton* systemButton() const { return system_; }
    QRadioButton* socksButton() const { return socks_; }
    QRadioButton* httpsButton() const { return https_; }
    QLineEdit* addressField() const { return address_; }
    QLineEdit* portField() const { return port_; }
    QLineEdit* usernameField() const { return username_; }
    QLineEdit* passwordField() const { return password_; }
    QPushButton* checkButton() const { return check_; }
    QLabel* resultLabel() const { return result_; }
    QPushButton* okButton() const { return ok_; }
    bool isChecking() const { return checking_; }

private slots:
    void proxyTypeChanged(bool checked);
    void proxySettingTextChanged(const QString& text);
    void proxyParamAction();
    void checkProxyAction();
    void okAction();

private:
    QLineEdit* addRow(class QFormLayout* form, const char* id);
    void fill();
    void showType(int type);
    void updateButtons();
    void dropChecker();
    NRef<NProxyInfo> proxyInfo();

    NRef<NMutableDictionary> labels_;
    int labelWidth_ = 0;
    NRef<QDProxyChecker> checker_;
    bool checking_ = false;
    bool changed_ = false;
    QString rememberedAddress_;
    QString rememberedPort_;
    QString rememberedUsername_;
    QString rememberedPassword_;
    QRadioButton* system_ = nullptr;
    QRadioButton* socks_ = nullptr;
    QRadioButton* https_ = nullptr;
    QLineEdit* address_ = nullptr;
    QLineEdit* port_ = nullptr;
    QLineEdit* username_ = nullptr;
    QLineEdit* password_ = nullptr;
    QPushButton* check_ = nullptr;
    QLabel* result_ = nullptr;
    QPushButton* ok_ = nullptr;
};
