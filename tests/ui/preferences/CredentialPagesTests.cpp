// The settings window's stored-list pages as a real window on the tests' Xvfb: the fields write into
// the item under edit at once (the SSH authentication type's storage rules, the RD gateway's shared
// credentials, the ports' digits), the private key comes through the SSH key dialog; and the SSH key
// dialog itself with its status line, its one-file drops and its file errors, against keys made by
// ssh-keygen.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <fstream>
#include <functional>

#include "PreferencesTestSupport.h"
#include "app/QDPlatformHelper.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NNumber.h"
#include "foundation/qt/NStringQt.h"
#include "settings/RDGServerSettings.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/SSHServerSettings.h"
#include "support/TestFiles.h"
#include "ui/preferences/QDAppSettingsDialog.h"
#include "ui/preferences/QDCredentialsModel.h"
#include "ui/preferences/QDSSHKeyDialog.h"

namespace {

using preferencestest::MessageBoxAnswerer;

int listsWindowCount() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QDAppSettingsDialog*>(widget)) ++count;
    return count;
}

template <typename Widget>
Widget* listField(QWidget* window, const char* name) {
    auto* widget = window->findChild<Widget*>(QString::fromUtf8(name));
    EXPECT_TRUE(widget) << name;
    return widget;
}

// The value the item holds under the key, as text ("<none>" when absent, "<data>..." for data).
template <typename Item>
std::string heldValue(Item* item, NString* key) {
    NRef<NObject> value = item->objectForKey(key);
    if (!value) return "<none>";
    if (NString* text = ncast<NString>(value.get())) return std::string("'") + text->UTF8String() + "'";
    if (NNumber* number = ncast<NNumber>(value.get())) return std::to_string(number->longLongValue());
    if (NData* data = ncast<NData>(value.get()))
        return "<data>" + std::string(reinterpret_cast<const char*>(data->bytes()), data->length());
    return "<other>";
}

void typeInto(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// Runs `act` once the SSH key dialog is the modal window, while `trigger` opens it.
void withKeyDialog(const std::function<void()>& trigger, const std::function<void(QDSSHKeyDialog*)>& act) {
    bool acted = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDSSHKeyDialog*>(QApplication::activeModalWidget());
        if (acted || !dialog || !dialog->isVisible()) return;
        acted = true;
        act(dialog);
    });
    timer.start(10);
    trigger();
    EXPECT_TRUE(acted);
}

class CredentialPages : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(preferencestest::sharedServerList());
        preferencestest::removeStoredItems();
    }
    void TearDown() override {
        if (QDAppSettingsDialog* window = QDAppSettingsDialog::sharedWindow())
            window->done(QDialog::Rejected);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(listsWindowCount(), 0);
        preferencestest::removeStoredItems();
    }
    QDAppSettingsDialog* openOn(void (*page)()) {
        page();
        QDAppSettingsDialog* window = QDAppSettingsDialog::sharedWindow();
        EXPECT_TRUE(window && QTest::qWaitForWindowExposed(window, kWindowWaitMilliseconds));
        return window;
    }
};

TEST_F(CredentialPages, TheSSHAuthenticationTypeDecidesWhichSecretsAreKept) {
    QDAppSettingsDialog* window = openOn(&QDAppSettingsDialog::showSSHTunnelsPage);
    ASSERT_TRUE(window);
    QDCredentialsModel* model = window->sshTunnelsModel();
    auto* host = listField<QLineEdit>(window, "sshHost");
    auto* port = listField<QLineEdit>(window, "sshPort");
    auto* type = listField<QComboBox>(window, "sshAuthType");
    auto* user = listField<QLineEdit>(window, "sshUsername");
    auto* password = listField<QLineEdit>(window, "sshPassword");
    auto* passphrase = listField<QLineEdit>(window, "sshPassphrase");
    auto* status = listField<QLabel>(window, "sshKeyStatus");
    auto* import = listField<QPushButton>(window, "sshKeyImport");
    ASSERT_TRUE(host && port && type && user && password && passphrase && status && import);
    // Nothing under edit: cleared and disabled; the key status stays readable.
    EXPECT_FALSE(host->isEnabled());
    EXPECT_FALSE(type->isEnabled());
    EXPECT_TRUE(status->isEnabled());
    EXPECT_EQ(status->text(), QStringLiteral("Not set"));

    QTest::mouseClick(window->addButtonOf(model), Qt::LeftButton);
    NRef<SSHServerSettings> item = model->currentSSHServer();
    ASSERT_TRUE(item);
    EXPECT_TRUE(host->isEnabled());
    EXPECT_TRUE(window->removeButtonOf(model)->isEnabled());
    typeInto(host, QStringLiteral("ssh.example"));
    typeInto(user, QStringLiteral("tunnel"));
    typeInto(port, QStringLiteral("2a2"));  // the letter is refused
    EXPECT_EQ(port->text(), QStringLiteral("22"));
    EXPECT_EQ(heldValue(item.get(), kRFBKeySSHTunnelHost), "'ssh.example'");
    EXPECT_EQ(heldValue(item.get(), kRFBKeySSHTunnelPort), "22");
    port->clear();
    EXPECT_EQ(heldValue(item.get(), kRFBKeySSHTunnelPort), "<none>");
    EXPECT_TRUE(password->isVisible());
    EXPECT_FALSE(passphrase->isVisible());

    const struct {
        const char* type;
        bool passwordShown;
        const char* storedType;
        const char* password;
        const char* passphrase;
    } steps[] = {
        {"Public key", false, "'ssh.tunnelAuthType.publickey'", "<none>", "''"},
        {"Password", true, "'ssh.tunnelAuthType.passwordOrInteractive'", "''", "<none>"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.type);
        type->setCurrentIndex(type->findText(QString::fromUtf8(step.type)));
        EXPECT_EQ(password->isVisible(), step.passwordShown);
        EXPECT_EQ(passphrase->isVisible(), !step.passwordShown);
        EXPECT_EQ(import->isVisible(), !step.passwordShown);
        EXPECT_EQ(heldValue(item.get(), kRFBKeySSHTunnelAuthType), step.storedType);
        EXPECT_EQ(heldValue(item.get(), kRFBKeySSHTunnelPassword), step.password);
        EXPECT_EQ(heldValue(item.get(), kRFBKeySSHTunnelPublicKeyPassphrase), step.passphrase);
    }

    // The key comes through the key dialog: set, kept on cancel, removed by an empty text.
    type->setCurrentIndex(type->findText(QStringLiteral("Public key")));
    const QString key =
        QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n-----END OPENSSH PRIVATE KEY-----\n");
    const struct {
        const char* what;
        QString text;
        bool accept;
        std::string stored;
        const char* status;
    } imports[] = {
        {"accepted", key, true, "<data>" + key.toStdString(), "Set"},
        {"cancelled", QStringLiteral("other"), false, "<data>" + key.toStdString(), "Set"},
        {"emptied", QString(), true, "<none>", "Not set"},
    };
    for (const auto& step : imports) {
        SCOPED_TRACE(step.what);
        withKeyDialog([&] { QTest::mouseClick(import, Qt::LeftButton); },
                      [&](QDSSHKeyDialog* dialog) {
                          EXPECT_TRUE(dialog->editor()->toPlainText().isEmpty()) << "the dialog opens empty";
                          dialog->editor()->setPlainText(step.text);
                          QTest::mouseClick(step.accept ? dialog->okButton() : dialog->cancelButton(),
                                            Qt::LeftButton);
                      });
        EXPECT_EQ(heldValue(item.get(), kRFBKeySSHTunnelPrivateKeyPathContent), step.stored);
        EXPECT_EQ(status->text(), QString::fromUtf8(step.status));
    }
}

TEST_F(CredentialPages, TheRDGatewaysSharedCredentialsHideTheirSectionAndKeepItsValues) {
    QDAppSettingsDialog* window = openOn(&QDAppSettingsDialog::showRDGatewaysPage);
    ASSERT_TRUE(window);
    QDCredentialsModel* model = window->rdGatewaysModel();
    QTest::mouseClick(window->addButtonOf(model), Qt::LeftButton);
    NRef<RDGServerSettings> item = model->currentRDGateway();
    ASSERT_TRUE(item);
    auto* host = listField<QLineEdit>(window, "rdgHost");
    auto* port = listField<QLineEdit>(window, "rdgPort");
    auto* user = listField<QLineEdit>(window, "rdgUsername");
    auto* domain = listField<QLineEdit>(window, "rdgDomain");
    auto* same = listField<QCheckBox>(window, "rdgSameCredentials");
    auto* bypass = listField<QCheckBox>(window, "rdgBypassLocal");
    ASSERT_TRUE(host && port && user && domain && same && bypass);
    // A new gateway uses the connection's credentials and bypasses local addresses.
    EXPECT_TRUE(same->isChecked());
    EXPECT_TRUE(bypass->isChecked());
    EXPECT_FALSE(user->isVisible());
    EXPECT_FALSE(domain->isVisible());
    typeInto(host, QStringLiteral("gw.example"));
    typeInto(port, QStringLiteral("x70000"));  // the letter is refused
    EXPECT_EQ(heldValue(item.get(), kRDGKeyHost), "'gw.example'");
    EXPECT_EQ(heldValue(item.get(), kRDGKeyPort), "70000");
    // A port out of range is taken by the field but leaves the item incomplete.
    EXPECT_GT(item->validate()->count(), 0u);
    typeInto(port, QStringLiteral("8443"));

    const struct {
        QCheckBox* box;
        bool sectionShown;
        const char* same;
        const char* bypass;
    } clicks[] = {
        {same, true, "0", "1"},
        {bypass, true, "0", "0"},
        {same, false, "1", "0"},
        {same, true, "0", "0"},
    };
    bool typed = false;
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.box->text().toStdString());
        QTest::mouseClick(click.box, Qt::LeftButton, Qt::NoModifier, QPoint(8, click.box->height() / 2));
        EXPECT_EQ(user->isVisible(), click.sectionShown);
        EXPECT_EQ(domain->isVisible(), click.sectionShown);
        EXPECT_TRUE(host->isVisible());
        EXPECT_EQ(heldValue(item.get(), kRDGKeyUseSameCredentials), click.same);
        EXPECT_EQ(heldValue(item.get(), kRDGKeyBypassLocal), click.bypass);
        if (click.sectionShown && !typed) {
            typeInto(user, QStringLiteral("gate"));
            typed = true;
        }
        // Hiding the section keeps what it holds.
        EXPECT_EQ(heldValue(item.get(), kRDGKeyUsername), "'gate'");
        EXPECT_EQ(heldValue(item.get(), kRDGKeyDomain), "''");
    }
    EXPECT_EQ(user->text(), QStringLiteral("gate"));
}

TEST_F(CredentialPages, ACredentialsFieldsFillFromTheRowAndWriteBack) {
    preferencestest::storeCredential("Office", "office", "s3cret");
    QDAppSettingsDialog* window = openOn(&QDAppSettingsDialog::showCredentialsPage);
    ASSERT_TRUE(window);
    QDCredentialsModel* model = window->credentialsModel();
    auto* name = listField<QLineEdit>(window, "credentialName");
    auto* password = listField<QLineEdit>(window, "credentialPassword");
    auto* notes = listField<QPlainTextEdit>(window, "credentialNotes");
    ASSERT_TRUE(name && password && notes);
    EXPECT_FALSE(name->isEnabled());
    QDCredentialsListView* list = window->listViewOf(model);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualRect(model->index(0, 0)).center());
    ASSERT_EQ(model->currentRow(), 0);
    EXPECT_EQ(name->text(), QStringLiteral("Office"));
    EXPECT_EQ(password->text(), QStringLiteral("s3cret"));
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(window->removeButtonOf(model)->isEnabled());
    typeInto(name, QStringLiteral("Branch"));
    notes->setFocus();
    QTest::keyClicks(notes, QStringLiteral("second floor"));
    NRef<QDCommonCredential> item = model->currentCredential();
    EXPECT_EQ(heldValue(item.get(), kQDCredentialKeyName), "'Branch'");
    EXPECT_EQ(heldValue(item.get(), kQDCredentialKeyNotes), "'second floor'");
    // Leaving the tab finishes the edit: the changed credential is stored.
    window->tabWidget()->setCurrentIndex(0);
    ASSERT_TRUE(model->finishEditing());
    NRef<QDCommonCredential> stored =
        preferencestest::sharedStorage()->commonCredentialWithUid(item->uid().get(), false);
    ASSERT_TRUE(stored);
    EXPECT_EQ(NStringQt::toQString(stored->name().get()), QStringLiteral("Branch"));
}

// ---- the SSH key dialog ----

class SSHKeyDialogTest : public testing::Test {
protected:
    static std::string makeKey(const TempFolder& folder, const char* type) {
        const QString path = QString::fromStdString(folder.file(std::string("id_") + type));
        QProcess keygen;
        keygen.start(QStringLiteral("ssh-keygen"),
                     {QStringLiteral("-q"), QStringLiteral("-t"), QString::fromUtf8(type),
                      QStringLiteral("-N"), QString(), QStringLiteral("-f"), path});
        EXPECT_TRUE(keygen.waitForFinished(60000)) << "ssh-keygen (package openssh-client)";
        EXPECT_EQ(keygen.exitCode(), 0);
        return path.toStdString();
    }
    static std::string contents(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Sends a drag and a drop of the data to the editor; answers whether the drop was taken.
    static bool drop(QDSSHKeyDialog* dialog, QMimeData* data) {
        QWidget* target = dialog->editor()->viewport();
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        const bool entered = enter.isAccepted();
        QDropEvent dropped(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        EXPECT_EQ(entered, dropped.isAccepted());
        return dropped.isAccepted();
    }
};

TEST_F(SSHKeyDialogTest, TheStatusLineSaysWhetherTheTextLooksLikeAKey) {
    QDSSHKeyDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, kWindowWaitMilliseconds));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("SSH Private Key"));
    EXPECT_EQ(dialog.size(), QSize(500, 250));
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    const struct {
        const char* text;
        const char* status;
    } cases[] = {
        {"", "Paste, drop, or import the private key."},
        {"-----BEGIN OPENSSH PRIVATE KEY-----\ndamaged", "Valid key"},
        {"junk before\n-----begin rsa private key-----", "Valid key"},
        {"-----BEGIN ENCRYPTED PRIVATE KEY-----", "Valid key"},
        {"-----BEGIN PRIVATE KEY-----", "Valid key"},
        {"-----BEGIN PUBLIC KEY-----", "Invalid key"},
        {"ssh-ed25519 AAAAC3 user@host", "Invalid key"},
    };
    for (const auto& c : cases) {
        dialog.editor()->setPlainText(QString::fromUtf8(c.text));
        EXPECT_EQ(dialog.statusLabel()->text(), QString::fromUtf8(c.status)) << c.text;
        EXPECT_STREQ(dialog.keyText()->UTF8String(), c.text);
    }
    // The status never blocks OK; the text comes back untrimmed.
    dialog.editor()->setPlainText(QStringLiteral("  not a key \n"));
    EXPECT_TRUE(dialog.okButton()->isEnabled());
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_STREQ(dialog.keyText()->UTF8String(), "  not a key \n");
}

TEST_F(SSHKeyDialogTest, OneDroppedFileReplacesTheTextAndNothingElseIsTaken) {
    TempFolder folder("ui-preferences-keys");
    const std::string rsa = makeKey(folder, "rsa");
    const std::string ed25519 = makeKey(folder, "ed25519");
    QDSSHKeyDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, kWindowWaitMilliseconds));
    dialog.editor()->setPlainText(QStringLiteral("before"));

    QMimeData two;
    two.setUrls({QUrl::fromLocalFile(QString::fromStdString(rsa)),
                 QUrl::fromLocalFile(QString::fromStdString(ed25519))});
    EXPECT_FALSE(drop(&dialog, &two));
    QMimeData plain;
    plain.setText(QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----"));
    EXPECT_FALSE(drop(&dialog, &plain));
    EXPECT_EQ(dialog.editor()->toPlainText(), QStringLiteral("before"));

    for (const std::string& key : {rsa, ed25519}) {
        QMimeData one;
        one.setUrls({QUrl::fromLocalFile(QString::fromStdString(key))});
        EXPECT_TRUE(drop(&dialog, &one)) << key;
        EXPECT_EQ(dialog.editor()->toPlainText().toStdString(), contents(key));
        EXPECT_EQ(dialog.statusLabel()->text(), QStringLiteral("Valid key"));
    }
    // A public key file is read too, and called what it is.
    QMimeData pub;
    pub.setUrls({QUrl::fromLocalFile(QString::fromStdString(rsa + ".pub"))});
    EXPECT_TRUE(drop(&dialog, &pub));
    EXPECT_EQ(dialog.statusLabel()->text(), QStringLiteral("Invalid key"));
}

TEST_F(SSHKeyDialogTest, AFileThatCannotBeReadIsReportedAndTheTextStays) {
    TempFolder folder("ui-preferences-keyerrors");
    QDSSHKeyDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, kWindowWaitMilliseconds));
    dialog.editor()->setPlainText(QStringLiteral("kept"));
    const QString product = NStringQt::toQString(QDPlatformHelper::productName().get());
    const struct {
        std::string path;
        QString message;
    } cases[] = {
        {folder.file("missing"), QStringLiteral("No such file or directory")},
        {"/dev/zero", QStringLiteral("The file is not a private key file.")},
        {folder.path(), QStringLiteral("The file is not a private key file.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        MessageBoxAnswerer answers({QStringLiteral("OK")});
        dialog.loadKeyFile(QString::fromStdString(c.path));
        ASSERT_TRUE(pumpUntil([&] { return answers.allAnswered(); }));
        EXPECT_EQ(answers.asked().front(), product + QLatin1Char('|') + c.message);
        EXPECT_EQ(dialog.editor()->toPlainText(), QStringLiteral("kept"));
    }
    dialog.loadKeyFile(QString());  // a cancelled file dialog
    EXPECT_EQ(dialog.editor()->toPlainText(), QStringLiteral("kept"));
}

TEST_F(SSHKeyDialogTest, ReadFileStartsInTheUsersSSHFolderAndReadsTheChosenFile) {
    TempFolder home("ui-preferences-home");
    const std::string key = makeKey(home, "ed25519");
    const QByteArray oldHome = qgetenv("HOME");
    const struct {
        bool hasSSHFolder;
        bool choose;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hasSSHFolder);
        if (c.hasSSHFolder) QDir(QString::fromStdString(home.path())).mkdir(QStringLiteral(".ssh"));
        qputenv("HOME", QByteArray::fromStdString(home.path()));
        QDSSHKeyDialog dialog;
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, kWindowWaitMilliseconds));
        QString shownFolder;
        QString title;
        bool answered = false;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (answered || !files || !files->isVisible()) return;
            answered = true;
            shownFolder = files->directory().absolutePath();
            title = files->windowTitle();
            if (c.choose) {
                files->selectFile(QString::fromStdString(key));
                static_cast<QDialog*>(files)->accept();  // as the dialog's Open button does
            } else {
                files->reject();
            }
        });
        timer.start(10);
        QTest::mouseClick(dialog.readFileButton(), Qt::LeftButton);
        ASSERT_TRUE(answered);
        EXPECT_EQ(title, QStringLiteral("Select a private key file"));
        EXPECT_EQ(shownFolder == QString::fromStdString(home.path() + "/.ssh"), c.hasSSHFolder)
            << shownFolder.toStdString();
        if (c.choose) {
            EXPECT_EQ(dialog.editor()->toPlainText().toStdString(), contents(key));
        } else {
            EXPECT_TRUE(dialog.editor()->toPlainText().isEmpty());
        }
        QDir(QString::fromStdString(home.path() + "/.ssh")).removeRecursively();
    }
    qputenv("HOME", oldHome);
}

}  // namespace
