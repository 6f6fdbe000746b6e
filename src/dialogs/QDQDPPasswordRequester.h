// The credential page of an own-protocol connection: the offered authentication types (the session
// token type 9 is never offered), the user-name and password rows the chosen type needs, and the
// switches "Show password", "Save credentials" and "Use on the other computers". Only the user name
// is prefilled (with the one entered before); a password is never prefilled.
//
// GUI thread only; lives as the content of one window page. Log tag "QDPPwdRequester".
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "foundation/core/NObject.h"

class NDictionary;
class NMutableArray;
class QDCheckBoxWithTextCutting;
class QDRequesterPasswordField;
class QFormLayout;
class QLabel;
class QLineEdit;
class QRadioButton;

class QDQDPPasswordRequester : public QWidget {
    Q_OBJECT
public:
    QDQDPPasswordRequester(NDictionary* request, QWidget* parent = nullptr);
    ~QDQDPPasswordRequester() override;

    int selectedAuthType() const;
    QString username() const;
    QString password() const;
    bool storeAuthState() const;
    bool useTheseCredentialsState() const;
    void setControlsEnabled();

    static QString titleForAuthType(int32_t type);

    // ---- for tests ----
    const QList<QRadioButton*>& typeButtons() const { return typeButtons_; }
    QLineEdit* usernameField() const { return usernameField_; }
    QLineEdit* passwordField() const;
    QDCheckBoxWithTextCutting* showPasswordSwitch() const { return showPasswordSwitch_; }
    QDCheckBoxWithTextCutting* saveSwitch() const { return saveSwitch_; }
    QDCheckBoxWithTextCutting* useTheseSwitch() const { return useTheseSwitch_; }
    uint64_t offeredTypeCount() const;

signals:
    void controlsChanged(QWidget* widget);
    void validateControls(bool valid);

public slots:
    void validate();
    void authTypeChangedSlot(bool checked);
    void showPasswordStateChanged(int state);

private:
    void rebuild();

    NRef<NMutableArray> types_;
    QFormLayout* form_ = nullptr;
    QList<QRadioButton*> typeButtons_;
    QLineEdit* usernameField_ = nullptr;
    QDRequesterPasswordField* passwordField_ = nullptr;
    QDCheckBoxWithTextCutting* showPasswordSwitch_ = nullptr;
    QDCheckBoxWithTextCutting* saveSwitch_ = nullptr;
    QDCheckBoxWithTextCutting* useTheseSwitch_ = nullptr;
    bool showUseTheseSwitch_ = false;
    bool useTheseSwitchState_ = false;
    bool showSaveSwitch_ = false;
    bool saveSwitchState_ = false;
    bool hasUsernameRow_ = false;
    bool built_ = false;
    QString rememberedUsername_;
};
