// The credential page of an RDP connection or of its RD gateway: user name, password and domain,
// prefilled from the request, "Show password" and, when asked for and allowed by policy, "Save
// credentials". Valid when the user name is not empty.
//
// GUI thread only; lives as the content of one window page. Log tag "RDPPasswordRequester".
#pragma once

#include <QString>
#include <QWidget>

class NDictionary;
class QDCheckBoxWithTextCutting;
class QDRequesterPasswordField;
class QLineEdit;

class QDRDPPasswordRequester : public QWidget {
    Q_OBJECT
public:
    QDRDPPasswordRequester(NDictionary* request, QWidget* parent = nullptr);
    ~QDRDPPasswordRequester() override;

    QString username() const;
    QString password() const;
    QString domain() const;
    bool storeAuthState() const;
    bool isGateway() const { return isGateway_; }
    void setControlsEnabled();
    void validate();

    // ---- for tests ----
    QLineEdit* usernameField() const { return usernameField_; }
    QLineEdit* passwordField() const;
    QLineEdit* domainField() const { return domainField_; }
    QDCheckBoxWithTextCutting* showPasswordSwitch() const { return showPasswordSwitch_; }
    QDCheckBoxWithTextCutting* saveSwitch() const { return saveSwitch_; }

signals:
    void validated(bool valid);

public slots:
    void showPasswordStateChanged(int state);
    void usernameChanged(const QString& text);

private:
    bool isGateway_ = false;
    QLineEdit* usernameField_ = nullptr;
    QDRequesterPasswordField* passwordField_ = nullptr;
    QLineEdit* domainField_ = nullptr;
    QDCheckBoxWithTextCutting* showPasswordSwitch_ = nullptr;
    QDCheckBoxWithTextCutting* saveSwitch_ = nullptr;
};
