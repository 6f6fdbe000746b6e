#include "app/QDAboutDialog.h"

#include <QFile>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QSysInfo>
#include <QTextEdit>
#include <QVBoxLayout>
#include <cmath>

#include "app/QDPlatformHelper.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/text/NString.h"
#include "widgets/QDImageHelpers.h"
#include "widgets/QDImageNames.h"

namespace {

constexpr char kQDAboutDialogTag[] = "AboutDialog";

QPointer<QDAboutDialog> gQDAboutDialogShared;

QHBoxLayout* aboutDialogCentredRow(QWidget* widget) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(widget);
    row->addStretch();
    return row;
}

}  // namespace

QDAboutDialog* QDAboutDialog::shared() {
    if (!gQDAboutDialogShared) gQDAboutDialogShared = new QDAboutDialog();
    return gQDAboutDialogShared.data();
}

void QDAboutDialog::destroyShared() {
    delete gQDAboutDialogShared.data();
}

QDAboutDialog::QDAboutDialog() : credits_(new QTextEdit(this)) {
    setObjectName(QStringLiteral("QDAboutDialog"));
    NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
    QString product = NStringQt::toQString(QDPlatformHelper::productName().get());
    setWindowTitle(tr("About %1", "[qt] About Dialog - title").arg(product));
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
    setModal(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 13, 0, 13);

    auto* logo = new QLabel(this);
    logo->setFixedSize(48, 48);
    qreal ratio = devicePixelRatioF();
    // The program's icon, 96 pixels on a high-density screen, else 48.
    QPixmap pixmap = qdPixmapNamed(QLatin1String(kQDAboutLogoName), QLatin1String(kQDAboutLogoFolder));
    if (!pixmap.isNull()) {
        if (ratio > 1.0) {
            int side = int(std::floor(48.0 * ratio + 0.5));
            pixmap = pixmap.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            pixmap.setDevicePixelRatio(ratio);
        }
        logo->setPixmap(pixmap);
    }
    column->addLayout(aboutDialogCentredRow(logo));

    auto* name = new QLabel(tr("%1 for Linux", "[qt] About Dialog - label").arg(product), this);
    name->setObjectName(QStringLiteral("aboutProductLabel"));
    QFont bold = name->font();
    bold.setWeight(QFont::Bold);
    bold.setPointSize(9);
    name->setFont(bold);
    column->addLayout(aboutDialogCentredRow(name));

    QString version = helper ? NStringQt::toQString(helper->versionString().get()) : QString();
    QString build = helper ? NStringQt::toQString(helper->buildNumberString().get()) : QString();
    auto* versionLabel =
        new QLabel(tr("Version %1 (%2) %3", "[qt] About Dialog; %1 - version, %2 - build number")
                       .arg(version, build, QSysInfo::currentCpuArchitecture()),
                   this);
    versionLabel->setObjectName(QStringLiteral("aboutVersionLabel"));
    column->addLayout(aboutDialogCentredRow(versionLabel));

    credits_->setReadOnly(true);
    credits_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    credits_->setMinimumSize(560, 260);
    QFile credits(QStringLiteral(":Credits.html"));
    if (credits.open(QIODevice::ReadOnly | QIODevice::Text))
        credits_->setHtml(QString::fromUtf8(credits.readAll()));
    nlog(kQDAboutDialogTag, this, kNLogLevelDebug, "about window: logo [%dx%d], credits [%d characters].",
         pixmap.width(), pixmap.height(), int(credits_->toPlainText().size()));
    auto* creditsRow = new QHBoxLayout;
    creditsRow->setContentsMargins(0, 0, 0, 0);
    creditsRow->addWidget(credits_);
    column->addLayout(creditsRow);

    QString notice = helper ? NStringQt::toQString(helper->legalNotice().get()) : QString();
    auto* legal = new QLabel(notice, this);
    legal->setObjectName(QStringLiteral("aboutLegalLabel"));
    column->addLayout(aboutDialogCentredRow(legal));
    setMinimumWidth(QFontMetrics(legal->font()).horizontalAdvance(notice) + 40);
}

void QDAboutDialog::showAbout() {
    show();
    raise();
    activateWindow();
}

void QDAboutDialog::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) accept();
    QDialog::keyReleaseEvent(event);
}
