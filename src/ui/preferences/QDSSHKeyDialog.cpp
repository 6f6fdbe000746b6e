#include "ui/preferences/QDSSHKeyDialog.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTextOption>
#include <QTextStream>
#include <QUrl>
#include <QVBoxLayout>

#include "app/QDPlatformHelper.h"
#include "connection/NSSHSession.h"
#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"

namespace {

constexpr qint64 kSSHKeyDialogFileLimit = 1 << 20;

// One URL, and only one, is what the editor takes.
bool sshKeyDialogTakes(const QMimeData* data) {
    return data && data->hasUrls() && data->urls().size() == 1;
}

}  // namespace

// ---- QDPlainTextEdit ----

QDPlainTextEdit::QDPlainTextEdit(QWidget* parent) : QPlainTextEdit(parent) {}

void QDPlainTextEdit::dragEnterEvent(QDragEnterEvent* event) {
    if (sshKeyDialogTakes(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void QDPlainTextEdit::dragMoveEvent(QDragMoveEvent* event) {
    if (sshKeyDialogTakes(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void QDPlainTextEdit::dropEvent(QDropEvent* event) {
    if (!sshKeyDialogTakes(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit fileDropped(event->mimeData()->urls().first().path(QUrl::FullyDecoded));
}

// ---- QDSSHKeyDialog ----

QDSSHKeyDialog::QDSSHKeyDialog(QWidget* parent) : QDialog(parent) {
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(nlocalizeQString("SSH Private Key", "[Qt] SSH Key Dialog - window title"));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    editor_ = new QDPlainTextEdit(this);
    editor_->setAcceptDrops(true);
    editor_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    editor_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->addWidget(editor_, 1);

    status_ = new QLabel(this);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont font = status_->font();
    font.setPointSize(8);
    status_->setFont(font);
    layout->addWidget(status_);

    const char* comment = "[Qt] SSH Key Dialog - button";
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    readFile_ = new QPushButton(nlocalizeQString("Read file", comment), this);
    ok_ = new QPushButton(nlocalizeQString("OK", comment), this);
    cancel_ = new QPushButton(nlocalizeQString("Cancel", comment), this);
    buttons->addWidget(readFile_);
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);

    connect(editor_, &QPlainTextEdit::textChanged, this, &QDSSHKeyDialog::textChangedSlot);
    connect(editor_, &QDPlainTextEdit::fileDropped, this, &QDSSHKeyDialog::fileDroppedSlot);
    connect(readFile_, &QPushButton::clicked, this, &QDSSHKeyDialog::readFileSlot);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    setFixedSize(500, 250);
    updateKeyStatus();
}

NRef<NString> QDSSHKeyDialog::keyText() const {
    return NStringQt::stringWithQString(editor_->toPlainText());
}

void QDSSHKeyDialog::updateKeyStatus() {
    const char* comment = "[Qt] SSH Key Dialog - label";
    const QString text = editor_->toPlainText();
    if (text.isEmpty()) {
        status_->setText(nlocalizeQString("Paste, drop, or import the private key.", comment));
        return;
    }
    NRef<NString> key = NStringQt::stringWithQString(QString(text));
    const bool valid = NSSHHelper::validatePrivateKeyText(key.get()) >= 0;
    status_->setText(nlocalizeQString(valid ? "Valid key" : "Invalid key", comment));
}

void QDSSHKeyDialog::textChangedSlot() {
    updateKeyStatus();
}

void QDSSHKeyDialog::readFileSlot() {
    const QString ssh = QDir(QDir::homePath()).filePath(QStringLiteral(".ssh"));
    const QString start = QFileInfo(ssh).isDir() ? ssh : QString();
    const QString path = QFileDialog::getOpenFileName(
        this, nlocalizeQString("Select a private key file", "[Qt] SSH Key Dialog - dialog title"), start);
    loadKeyFile(path);
}

void QDSSHKeyDialog::fileDroppedSlot(QString path) {
    loadKeyFile(path);
}

void QDSSHKeyDialog::loadKeyFile(const QString& path) {
    if (path.isEmpty()) return;
    // A key file is a small regular file: a device, a pipe or a huge file is no key and is not read.
    const QFileInfo info(path);
    if (info.exists() && (!info.isFile() || info.size() > kSSHKeyDialogFileLimit)) {
        showFileError(nlocalizeQString("The file is not a private key file.",
                                       "[Qt] SSH Key Dialog - message box text"));
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        showFileError(file.errorString());
        return;
    }
    QTextStream stream(&file);
    editor_->setPlainText(stream.readAll());
    file.close();
}

void QDSSHKeyDialog::showFileError(const QString& text) {
    NRef<NString> product = QDPlatformHelper::productName();
    QMessageBox box(QMessageBox::Critical, product ? NStringQt::toQString(product.get()) : QString(), text,
                    QMessageBox::Ok, this);
    box.exec();
}
