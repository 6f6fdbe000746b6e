// The page asking for an SSH password or key passphrase: one password field, "Show password", "Save
// password" whenever the policy allows saving, and "Use on the other computers" when asked for. Valid
// when the field is not empty.
//
// GUI thread only; lives as the content of one window page. Log tag "SSHPasswordRequester".
#pragma once

#include <QString>
#include <QWidget>

class NDictionary;
class QDCheckBoxWithTextCutting;
class QDRequesterPasswordField;
class QLabel;
class QLineEdit;

class QDSSHPasswordRequester : public QWidget {
    Q_OBJECT
public:
    QDSSHPasswordRequester(NDictionary* request, QWidget* parent = nullptr);
    ~QDSSHPasswordRequester() override;

    QString secret() const;
    bool storeAuthState() const;
    bool useTheseCredentialsState() const;
    void setControlsEnabled();
    void validate();

    // ---- for tests ----
    QLabel* fieldLabel() const { return label_; }
    QLineEdit* secretField() const;
    QDCheckBoxWithTextCutting* showPasswordSwitch() const { return showPasswordSwitch_; }
    QDCheckBoxWithTextCutting* saveSwitch() const { return saveSwitch_; }
    QDCheckBoxWithTextCutting* useTheseSwitch() const { return useTheseSwitch_; }

signals:
    void validated(bool valid);

public slots:
    void showPasswordStateChanged(int state);
    void passwordFieldEdited(const QString& text);

private:
    QLabel* label_ = nullptr;
    QDRequesterPasswordField* field_ = nullptr;
    QDCheckBoxWithTextCutting* showPasswordSwitch_ = nullptr;
    QDCheckBoxWithTextCutting* saveSwitch_ = nullptr;
    QDCheckBoxWithTextCutting* useTheseSwitch_ = nullptr;
};
