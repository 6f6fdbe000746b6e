// The credential page of a VNC-type connection: the offered security types as radio buttons (or the
// only one as a label), the user-name and password rows the chosen type needs, prefilled from the
// computer's settings, and the switches "Show password", "Save password" and "Use on the other
// computers". Built from a request dictionary (QDInitDialogKeys.h) and read back through its
// accessors; it never talks to a connection.
//
// Picking another type rebuilds the credential rows in place and keeps the typed user name. The save
// switch exists only when the request asks for it and the policy allows saving credentials.
// GUI thread only; lives as the content of one window page. Log tag "PwdRequester".
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "foundation/core/NObject.h"

class NArray;
class NDictionary;
class QDCheckBoxWithTextCutting;
class QDRequesterPasswordField;
class QFormLayout;
class QLabel;
class QLineEdit;
class QRadioButton;
class RFBSettings;

class QDPasswordRequester : public QWidget {
    Q_OBJECT
public:
    QDPasswordRequester(NDictionary* request, QWidget* parent = nullptr);
    ~QDPasswordRequester() override;

    int selectedSecurityType() const;
    QString username() const;
    QString password() const;
    bool storeAuthState() const;
    bool useTheseCredentialsState() const;
    void setControlsEnabled();

    // The title of a security type ("Unknown" for a type without one).
    static QString titleForSecurityType(int32_t type);

    // ---- for tests ----
    const QList<QRadioButton*>& typeButtons() const { return typeButtons_; }
    QLineEdit* usernameField() const { return usernameField_; }
    QLineEdit* passwordField() const;
    QLabel* onlyTypeLabel() const { return onlyTypeLabel_; }
    QDCheckBoxWithTextCutting* showPasswordSwitch() const { return showPasswordSwitch_; }
    QDCheckBoxWithTextCutting* saveSwitch() const { return saveSwitch_; }
    QDCheckBoxWithTextCutting* useTheseSwitch() const { return useTheseSwitch_; }

signals:
    void controlsChanged(QWidget* widget);
    void validateControls(bool valid);

public slots:
    void authTypeChangedSlot(bool checked);
    void showPasswordStateChanged(int state);
    void usernameFieldEdited(const QString& text);

private:
    void rebuild();

    NRef<RFBSettings> settings_;
    NRef<NArray> types_;
    QFormLayout* form_ = nullptr;
    QList<QRadioButton*> typeButtons_;
    QLabel* onlyTypeLabel_ = nullptr;
    QLabel* usernameLabel_ = nullptr;
    QLineEdit* usernameField_ = nullptr;
    QLabel* passwordLabel_ = nullptr;
    QDRequesterPasswordField* passwordField_ = nullptr;
    QDCheckBoxWithTextCutting* saveSwitch_ = nullptr;
    QDCheckBoxWithTextCutting* showPasswordSwitch_ = nullptr;
    QDCheckBoxWithTextCutting* useTheseSwitch_ = nullptr;
    bool showUseTheseSwitch_ = false;
    bool useTheseSwitchState_ = false;
    bool showSaveSwitch_ = false;
    bool saveSwitchState_ = false;
    bool hasUsernameRow_ = false;
    bool built_ = false;
    QString rememberedUsername_;
};
