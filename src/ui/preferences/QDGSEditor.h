// The gateway editor: chooses the cloud gateway the program talks to, the built-in default or a
// custom https address. A custom address must pass a test connection ("Validate gateway") before OK
// takes it; OK switches the server list's gateway session to the address at once and stores it under
// "gsURL". Addresses are kept in one form: scheme and host in lower case, the scheme's default port
// left out, the path as typed.
//
// The test reports through QDGSEditorCallbackListener, which holds a plain pointer back to the
// dialog; the destructor clears it first. The opener runs the dialog with `exec` and deletes it
// later. GUI thread.
#pragma once

#include <QDialog>
#include <QString>

#include "foundation/core/NObject.h"

class QDGSConnectivityCheck;
class QDGSEditor;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class QDGSEditorCallbackListener : public NObject {
    N_OBJECT(QDGSEditorCallbackListener)
public:
    explicit QDGSEditorCallbackListener(QDGSEditor* editor) : editor_(editor) {}
    void* cast(const char* token) override;
    void setEditor(QDGSEditor* editor) { editor_ = editor; }
    static void checkDidFinish(QDGSEditorCallbackListener* self, int32_t state);

private:
    QDGSEditor* editor_;  // not retained
};

class QDGSEditor : public QDialog {
    Q_OBJECT
public:
    explicit QDGSEditor(QWidget* parent = nullptr);
    ~QDGSEditor() override;

    // The address in the stored form, or an empty text when it is no https address with a host
    // (http only to this machine, for test gateways).
    static QString normalizedGatewayAddress(const QString& text);
    // The result text of a test's state (%1 the product's name).
    static QString resultTextForState(int32_t state);

    // The test's outcome (state number of the gateway session).
    void checkDidFinish(int32_t state);

    QRadioButton* defaultButton() const { return default_; }
    QRadioButton* customButton() const { return custom_; }
    QLineEdit* urlField() const { return url_; }
    QPushButton* validateButton() const { return validate_; }
    QLabel* resultLabel() const { return result_; }
    QPushButton* okButton() const { return ok_; }
    bool isChecking() const { return checking_; }

private slots:
    void customGSAction(bool checked);
    void customGSUrlChanged(const QString& text);
    void checkAction();
    void okAction();

private:
    void fill();
    void updateControls();
    void dropCheck();

    bool loading_ = false;
    bool changed_ = false;
    bool validated_ = false;
    bool checking_ = false;
    NRef<QDGSConnectivityCheck> check_;
    NRef<QDGSEditorCallbackListener> listener_;
    QRadioButton* default_ = nullptr;
    QRadioButton* custom_ = nullptr;
    QLineEdit* url_ = nullptr;
    QPushButton* validate_ = nullptr;
    QLabel* result_ = nullptr;
    QPushButton* ok_ = nullptr;
};
