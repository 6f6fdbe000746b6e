#include "ui/mainwindow/QDInfoPageQC.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/QDPlatformHelper.h"
#include "app/QDServerActions.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NStringQt.h"
#include "servers/QDServerList.h"
#include "ui/mainwindow/QDInfoPageScanner.h"
#include "ui/mainwindow/QDMainWindowTheme.h"

namespace {

constexpr char kQDInfoPageQCTag[] = "InfoPageQC";

QString infoPageQCText(const char* source, const char* comment) {
    return QCoreApplication::translate("nlocalize", source, comment);
}

}  // namespace

void* QDInfoPageQCCallbackListener::cast(const char* token) {
    N_CAST_AS(QDInfoPageQCCallbackListener)
    return NObject::cast(token);
}

void QDInfoPageQCCallbackListener::historyChanged(QDInfoPageQCCallbackListener* self, NRef<QDServerList>) {
    if (self && self->page_) self->page_->reloadHistory();
}

QDInfoPageQC::QDInfoPageQC(QWidget* parent, QDServerList* serverList)
    : QFrame(parent), serverList_(serverList ? NRef<QDServerList>(serverList) : QDServerList::shared()) {
    setObjectName(QStringLiteral("quickConnectPage"));
    listener_ = nnew<QDInfoPageQCCallbackListener>(this);
    if (serverList_)
        serverList_->quickConnectHistoryObservers().addFunction(
            listener_.get(), &QDInfoPageQCCallbackListener::historyChanged);

    // The backgrounds are painted: the fields and buttons keep the application's colours.
    background_ = qdMainWindowColor(kQDThemeColorInfoPageBackground);
    const int spacing = qdMainWindowMetric(kQDThemeMetricInfoPageSpacing);

    auto* outer = new QDMainWindowBackground(background_, this);
    auto* inner = new QWidget(outer);
    inner->setFixedWidth(kQDInfoPageColumnWidth);

    auto* title = new QLabel(infoPageQCText("Enter computer ID", "[qt] Main Window - label"), inner);
    qdMainWindowSetColour(title, title->foregroundRole(), qdMainWindowColor(kQDThemeColorInfoPageTitle));
    qdMainWindowSetPixelSize(title, qdMainWindowMetric(kQDThemeMetricInfoPageTitleFontSize));

    NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
    NRef<NString> agent = helper ? helper->agentName() : NRef<NString>();
    auto* description =
        new QLabel(infoPageQCText("Enter the computer ID as displayed in %1 on the target computer.",
                                  "[qt] Main Window - label; %1 - Quendal Agent")
                       .arg(NStringQt::toQString(agent.get())),
                   inner);
    description->setWordWrap(true);
    qdMainWindowSetColour(description, description->foregroundRole(),
                          qdMainWindowColor(kQDThemeColorInfoPageText));
    qdMainWindowSetPixelSize(description, qdMainWindowMetric(kQDThemeMetricInfoPageTextFontSize));

    idField_ = new QComboBox(inner);
    idField_->setObjectName(QStringLiteral("quickConnectIdField"));
    idField_->setEditable(true);
    idField_->setInsertPolicy(QComboBox::NoInsert);
    idField_->lineEdit()->setPlaceholderText(infoPageQCText("Computer ID", "[qt] Main Window - placeholder"));
    idField_->setStyleSheet(
        QStringLiteral("QLineEdit { height: 24px; padding-left: 5px; padding-right: 5px; "
                       "border: none; border: 1px solid #b1b1b1; }"));
    connect(idField_, &QComboBox::currentTextChanged, this, &QDInfoPageQC::textChanged);
    idField_->installEventFilter(this);
    idField_->lineEdit()->installEventFilter(this);

    remoteControl_ =
        new QRadioButton(infoPageQCText("Remote control", "[qt] Main Window - radio button"), inner);
    remoteControl_->setChecked(true);
    fileTransfer_ =
        new QRadioButton(infoPageQCText("File transfer", "[qt] Main Window - radio button"), inner);
    auto* radios = new QVBoxLayout;
    radios->setContentsMargins(0, 0, 0, 0);
    radios->setSpacing(spacing / 2);
    radios->addWidget(remoteControl_, 0, Qt::AlignLeft);
    radios->addWidget(fileTransfer_, 0, Qt::AlignLeft);

    connect_ = new QPushButton(inner);
    connect_->setObjectName(QStringLiteral("quickConnectIdButton"));
    connect_->setEnabled(false);
    connect_->setAutoDefault(false);
    connect(connect_, &QPushButton::clicked, this, &QDInfoPageQC::connectButtonClicked);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addLayout(radios);
    row->addStretch();
    row->addWidget(connect_, 0, Qt::AlignBottom);

    auto* innerLayout = new QVBoxLayout(inner);
    innerLayout->setContentsMargins(0, 0, 0, 0);
    innerLayout->setSpacing(spacing);
    innerLayout->addStretch();
    innerLayout->addWidget(title, 0, Qt::AlignHCenter);
    innerLayout->addWidget(description);
    innerLayout->addWidget(idField_);
    innerLayout->addLayout(row);
    innerLayout->addStretch();

    auto* outerLayout = new QHBoxLayout(outer);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    outerLayout->setSpacing(0);
    outerLayout->addStretch();
    outerLayout->addWidget(inner, 1, Qt::AlignCenter);
    outerLayout->addStretch();
    auto* pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    pageLayout->addWidget(outer);

    connect_->setText(infoPageQCText("Connect", "[qt] Main Window - button"));
    updateConnectButton();
    reloadHistory();
}

QDInfoPageQC::~QDInfoPageQC() {
    listener_->clearPage();
    if (serverList_) serverList_->quickConnectHistoryObservers().removeSelectorsForTarget(listener_.get());
}

void QDInfoPageQC::paintEvent(QPaintEvent* event) {
    qdMainWindowPaintBackground(this, event->rect(), background_);
    QFrame::paintEvent(event);
}

void QDInfoPageQC::reloadHistory() {
    if (busy_) return;
    busy_ = true;
    const QString typed = idField_->currentText();
    idField_->clear();
    NRef<NMutableArray> history = serverList_ ? serverList_->quickConnectHistory() : NRef<NMutableArray>();
    for (uint64_t i = 0, n = history ? history->count() : 0; i < n; ++i)
        if (auto* entry = ncast<NString>(history->objectAtIndexNoRetain(i)))
            idField_->addItem(NStringQt::toQString(entry));
    idField_->setCurrentIndex(-1);
    idField_->setEditText(typed);
    busy_ = false;
}

bool QDInfoPageQC::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == idField_ || watched == idField_->lineEdit()) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
            if (connect_->isEnabled()) {
                connect_->click();
                return true;
            }
            return false;
        }
        if (key->key() == Qt::Key_Escape && modifiers == Qt::NoModifier) {
            idField_->clear();
            idField_->clearEditText();
            return false;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void QDInfoPageQC::textChanged(const QString&) {
    if (busy_) return;
    busy_ = true;
    updateConnectButton();
    busy_ = false;
}

void QDInfoPageQC::updateConnectButton() {
    connect_->setEnabled(!idField_->currentText().trimmed().isEmpty());
}

void QDInfoPageQC::connectButtonClicked() {
    if (busy_) return;
    busy_ = true;
    NRef<NString> machineUid = NStringQt::stringWithQString(idField_->currentText().trimmed());
    if (machineUid && machineUid->length() > 0) {
        NRef<NString> mode = fileTransfer_->isChecked() ? NRef<NString>(kQDServerActionFileTransfer)
                                                        : NRef<NString>(kQDServerActionControl);
        nlog(kQDInfoPageQCTag, this, kNLogLevelDebug, "quick connect [%N].", mode.get());
        NRef<NDictionary> info =
            NDictionary::dictionaryWithObjectForKey(machineUid.get(), kQDServerActionInfoMachineUID);
        NRef<QDServerAction> action = nnew<QDServerAction>(mode.get(), info.get());
        QDServerActions::performAction(action.get());
    }
    busy_ = false;
    reloadHistory();
    idField_->setFocus(Qt::OtherFocusReason);
}
