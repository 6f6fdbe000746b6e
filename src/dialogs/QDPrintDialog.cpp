#include "dialogs/QDPrintDialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "foundation/core/NLog.h"

namespace {

constexpr char kQDPrintDialogTag[] = "PrintDialog";
constexpr int kPrintDialogMinimumWidth = 300;

QString printText(const char* source, const char* comment) {
    return QCoreApplication::translate("QDPrintDialog", source, comment);
}

}  // namespace

QDPrintDialog::QDPrintDialog(const QString& documentName, QWidget* parent) : QDialog(parent) {
    nlog(kQDPrintDialogTag, nullptr, kNLogLevelDebug, "ctor {%p}.", static_cast<void*>(this));
    setMinimumWidth(kPrintDialogMinimumWidth);
    setWindowTitle(printText("Print document", "[qt] Print Dialog - title"));
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 10, 20, 10);
    // Plain text: the name comes from the remote computer.
    documentLabel_ =
        new QLabel(printText("Document: %1", "[qt] Print Dialog - label").arg(documentName), this);
    documentLabel_->setTextFormat(Qt::PlainText);
    layout->addWidget(documentLabel_, 0, Qt::AlignLeft);
    layout->addSpacing(5);

    auto* printerRow = new QHBoxLayout();
    printerRow->setContentsMargins(0, 0, 0, 0);
    printToButton_ = new QRadioButton(printText("Print to", "[qt] Print Dialog - radio button"), this);
    printToButton_->setEnabled(false);
    printerBox_ = new QComboBox(this);
    printerBox_->setEnabled(false);
    printerRow->addWidget(printToButton_);
    printerRow->addWidget(printerBox_);
    printerRow->addStretch();
    layout->addLayout(printerRow);

    openPrintDialogButton_ =
        new QRadioButton(printText("Open print dialog", "Print Dialog - radio button"), this);
    openPrintDialogButton_->setEnabled(false);
    layout->addWidget(openPrintDialogButton_, 0, Qt::AlignLeft);
    openDocumentButton_ =
        new QRadioButton(printText("Open document", "[qt] Print Dialog - radio button"), this);
    openDocumentButton_->setChecked(true);
    layout->addWidget(openDocumentButton_, 0, Qt::AlignLeft);
    layout->addSpacing(10);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch();
    okButton_ = new QPushButton(printText("OK", ""), this);
    cancelButton_ = new QPushButton(printText("Cancel", ""), this);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    layout->addLayout(buttons);
    connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    adjustSize();
}

QDPrintDialog::~QDPrintDialog() {
    nlog(kQDPrintDialogTag, nullptr, kNLogLevelDebug, "dtor {%p}.", static_cast<void*>(this));
}

int QDPrintDialog::selectedAction() const {
    return openDocumentButton_->isChecked() ? kQDPrintActionOpenDocument : kQDPrintActionNone;
}
