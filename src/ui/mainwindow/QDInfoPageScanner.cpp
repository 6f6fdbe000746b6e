#include "ui/mainwindow/QDInfoPageScanner.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPalette>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

#include "app/QDPlatformHelper.h"
#include "discovery/QDNetScanner.h"
#include "discovery/QDNetScannerView.h"
#include "foundation/qt/NStringQt.h"
#include "settings/QDGlobalPolicy.h"
#include "ui/mainwindow/QDInfoPageComment.h"
#include "ui/mainwindow/QDMainWindowTheme.h"

namespace {

QString infoPageText(const char* source, const char* comment) {
    return QCoreApplication::translate("nlocalize", source, comment);
}

QString infoPageLink(NRef<NString> address) {
    return NStringQt::toQString(address.get());
}

}  // namespace

QDInfoPageScanner::QDInfoPageScanner(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("scannerInfoPage"));
    // The background is painted: the button keeps the application's colours.
    background_ = qdMainWindowColor(kQDThemeColorInfoPageBackground);

    auto* column = new QWidget(this);
    column->setFixedWidth(kQDInfoPageColumnWidth);

    message_ = new QTextEdit(column);
    message_->setObjectName(QStringLiteral("scannerInfoMessage"));
    message_->setReadOnly(true);
    message_->setFixedWidth(kQDInfoPageColumnWidth);
    message_->setFrameShape(QFrame::NoFrame);
    message_->setTextInteractionFlags(Qt::NoTextInteraction);
    message_->viewport()->setCursor(Qt::ArrowCursor);
    message_->setLineWrapMode(QTextEdit::WidgetWidth);
    message_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    message_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    message_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    qdMainWindowSetColour(message_, QPalette::Base, Qt::transparent);
    qdMainWindowSetColour(message_, QPalette::Text, qdMainWindowColor(kQDThemeColorInfoPageTitle));
    qdMainWindowSetColour(message_, message_->foregroundRole(),
                          qdMainWindowColor(kQDThemeColorInfoPageTitle));
    qdMainWindowSetPixelSize(message_, qdMainWindowMetric(kQDThemeMetricInfoPageTitleFontSize));
    qdMainWindowKeepPartColours(message_);
    connect(message_, &QTextEdit::textChanged, this, &QDInfoPageScanner::updateHeaderHeight);

    comment_ = new QDInfoPageComment(kQDInfoPageColumnWidth, column);
    comment_->setObjectName(QStringLiteral("scannerInfoComment"));
    qdMainWindowSetColour(comment_, comment_->foregroundRole(),
                          qdMainWindowColor(kQDThemeColorInfoPageSubtitle));
    qdMainWindowSetPixelSize(comment_, qdMainWindowMetric(kQDThemeMetricInfoPageSubtitleFontSize));
    connect(comment_, &QDInfoPageComment::linkActivated, this, &QDInfoPageScanner::linkActivated);

    button_ = new QPushButton(column);
    button_->setObjectName(QStringLiteral("scannerInfoButton"));
    button_->hide();
    connect(button_, &QPushButton::clicked, this, &QDInfoPageScanner::buttonClicked);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addStretch();
    buttonRow->addWidget(button_);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(qdMainWindowMetric(kQDThemeMetricInfoPageSpacing));
    columnLayout->addStretch();
    columnLayout->addWidget(message_);
    columnLayout->addWidget(comment_);
    columnLayout->addLayout(buttonRow);
    columnLayout->addStretch();
    auto* pageLayout = new QHBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    pageLayout->addStretch();
    pageLayout->addWidget(column);
    pageLayout->addStretch();
    updateHeaderHeight();
}

void QDInfoPageScanner::paintEvent(QPaintEvent* event) {
    qdMainWindowPaintBackground(this, event->rect(), background_);
    QFrame::paintEvent(event);
}

QString QDInfoPageScanner::titleForForm(QDNetScannerForm* form) {
    if (!form) return QString();
    if (NRef<NString> message = form->message()) return NStringQt::toQString(message.get());
    NRef<NString> type = form->formType();
    if (!type || type->isEqual(kQDNetScannerFormStoredMainNoComputers) ||
        type->isEqual(kQDNetScannerFormStoredMainLoggedNoComputers))
        return QString();
    return NStringQt::toQString(type.get());
}

QString QDInfoPageScanner::textForForm(QDNetScannerForm* form) {
    NRef<NString> type = form ? form->formType() : NRef<NString>();
    if (!type) return QString();
    if (type->isEqual(kQDNetScannerFormStoredMainNoComputers)) {
        const QString second =
            infoPageText(
                "For more information about how to find nearby computers and connect via RDP and VNC, "
                "see <a href=\"%1\">Finding computers</a>.",
                "[qt] Splash - label, second line")
                .arg(infoPageLink(QDPlatformHelper::remoteComputersHelpURL()));
        const QString third = infoPageText(
            "If you want to add a connection manually, in the <b>File</b> menu, select <b>New "
            "connection</b>.",
            "[qt] Splash - label, third line");
        QString first;
        if (QDGlobalPolicy::isCloudAllowed()) {
            const QString site = infoPageLink(QDPlatformHelper::productPageURL());
            first = infoPageText(
                        "Do you want an easy access to all your computers from anywhere? Create an account "
                        "at <a href=\"%1\">%2</a> and sign in.",
                        "[qt] Splash - label, first line")
                        .arg(site, site);
            first = QStringLiteral("%1<br/><br/>").arg(first);
        }
        return QStringLiteral("%1%2<br/><br/>%3").arg(first, second, third);
    }
    if (type->isEqual(kQDNetScannerFormStoredMainLoggedNoComputers)) {
        const QString download = infoPageLink(QDPlatformHelper::downloadPageURL());
        NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
        const QString agent = helper ? infoPageLink(helper->agentName()) : QString();
        const QString first =
            infoPageText(
                "On the target computer, go to <a href=\"%1\">%2</a> and install %3. After you add your "
                "email to the Trusted Users list, your computer will appear here.",
                "[qt] Splash - label, first line")
                .arg(download, download, agent);
        const QString second = infoPageText(
            "If you want to add a connection manually, in the <b>File</b> menu, select <b>New "
            "connection</b>.",
            "[qt] Splash - label, second line");
        return QStringLiteral("%1<br/><br/>%2").arg(first, second);
    }
    return QString();
}

void QDInfoPageScanner::updateForScanner(QDNetScannerView* view) {
    NRef<QDNetScanner> scanner = view ? view->scanner() : NRef<QDNetScanner>();
    NRef<QDNetScannerForm> form;
    if (scanner) {
        NRef<NString> search = view->searchString();
        NRef<NMutableArray> items = view->items();
        form = scanner->emptyListForm(search.get(), items ? items->count() : 0);
    }
    setTexts(titleForForm(form.get()), textForForm(form.get()));
}

void QDInfoPageScanner::setTexts(const QString& message, const QString& comment) {
    message_->setPlainText(message);
    message_->setAlignment(Qt::AlignCenter);
    comment_->setText(comment);
}

void QDInfoPageScanner::setButton(bool show, const QString& title) {
    button_->setText(title);
    button_->setVisible(show && !title.isEmpty());
}

void QDInfoPageScanner::linkActivated(const QString& link) {
    QDesktopServices::openUrl(QUrl::fromUserInput(link));
}

void QDInfoPageScanner::updateHeaderHeight() {
    QTextDocument* document = message_->document();
    document->setTextWidth(message_->width());  // the view is as wide as the column and has no frame
    const int height = static_cast<int>(std::lround(document->size().height()));
    message_->setFixedHeight(height > 0 ? height : kQDInfoPageScannerEmptyHeaderHeight);
}
