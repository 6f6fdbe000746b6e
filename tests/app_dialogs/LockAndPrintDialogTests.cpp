// The lock-message requester and the print dialog: what each shows when it opens, what OK and Cancel
// give, and the user name's fallback to the product's name.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "dialogs/QDLockMessageRequester.h"
#include "dialogs/QDPrintDialog.h"

namespace {

TEST(LockMessageRequester, OpensWithTheUsersNameOrTheProductsName) {
    struct Case {
        const char* name;
        QString user;
        const char* expected;
    } cases[] = {
        {"the account name", QStringLiteral("ann"), "Screen locked by ann"},
        {"no account name", QString(), "Screen locked by Quendal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString user = c.user;
        QDLockMessageRequester requester(nullptr, QStringLiteral("Quendal"), [user] { return user; });
        EXPECT_EQ(requester.message().toStdString(), c.expected);
        EXPECT_EQ(requester.windowTitle(), QStringLiteral("Lock Message"));
        EXPECT_TRUE(requester.isModal());
        EXPECT_TRUE(requester.okButton()->isDefault());
        EXPECT_FALSE(requester.windowFlags() & Qt::WindowContextHelpButtonHint);
    }
    // The process's own account has a name here.
    EXPECT_FALSE(QDLockMessageRequester::currentUserName().isEmpty());
}

TEST(LockMessageRequester, OKGivesTheMessageAndCancelGivesZero) {
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        QDLockMessageRequester requester(nullptr, QStringLiteral("Quendal"),
                                         [] { return QStringLiteral("ann"); });
        QTimer::singleShot(0, &requester, [&] {
            requester.messageEdit()->setText(QStringLiteral("Gone for lunch"));
            (ok ? requester.okButton() : requester.cancelButton())->click();
        });
        EXPECT_EQ(requester.exec(), ok ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(requester.message(), QStringLiteral("Gone for lunch"));
    }
}

TEST(PrintDialog, OnlyOpeningTheDocumentCanBeChosen) {
    QDPrintDialog named(QStringLiteral("Quarterly <b>report</b>.pdf"), nullptr);
    // The name comes from the remote computer and is shown as it is.
    EXPECT_EQ(named.documentLabel()->text(), QStringLiteral("Document: Quarterly <b>report</b>.pdf"));
    EXPECT_EQ(named.documentLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(named.windowTitle(), QStringLiteral("Print document"));
    EXPECT_FALSE(named.printToButton()->isEnabled());
    EXPECT_FALSE(named.printerBox()->isEnabled());
    EXPECT_EQ(named.printerBox()->count(), 0);
    EXPECT_FALSE(named.openPrintDialogButton()->isEnabled());
    EXPECT_TRUE(named.openDocumentButton()->isEnabled());
    EXPECT_TRUE(named.openDocumentButton()->isChecked());
    EXPECT_EQ(named.selectedAction(), kQDPrintActionOpenDocument);

    QDPrintDialog unnamed(QString(), nullptr);
    EXPECT_EQ(unnamed.documentLabel()->text(), QStringLiteral("Document: "));
}

TEST(PrintDialog, OKAcceptsAndCancelRejects) {
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        QDPrintDialog dialog(QStringLiteral("a.pdf"), nullptr);
        QTimer::singleShot(0, &dialog, [&] { (ok ? dialog.okButton() : dialog.cancelButton())->click(); });
        EXPECT_EQ(dialog.exec(), ok ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(dialog.selectedAction(), kQDPrintActionOpenDocument);
    }
}

}  // namespace
