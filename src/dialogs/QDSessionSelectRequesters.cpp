#include "dialogs/QDSessionSelectRequesters.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QVariant>

#include "dialogs/QDInitDialogKeys.h"
#include "dialogs/QDRequesterSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"

namespace {

constexpr char kQDSessionSelectIDProperty[] = "__sessionID__";
constexpr char kQDSessionSelectSectionProperty[] = "__sessionSection__";
constexpr int kQDSessionSelectButtonWidth = 148;
constexpr int kQDSessionSelectButtonHeight = 114;

}  // namespace

// ---- QDQDPSessionSelectRequester ----

QDQDPSessionSelectRequester::QDQDPSessionSelectRequester(NArray* sessions, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("QDQDPSessionSelectRequester"));
    NRef<NDictionary> newSession;
    NRef<NDictionary> consoleSession;
    QList<NRef<NDictionary>> others;
    const uint64_t count = sessions ? sessions->count() : 0;
    for (uint64_t i = 0; i < count; ++i) {
        NDictionary* entry = ncast<NDictionary>(sessions->objectAtIndexNoRetain(i));
        if (!entry) continue;
        if (entry->boolForKey(kQDSessionEntryIsNew))
            newSession = NRef<NDictionary>(entry);
        else if (entry->boolForKey(kQDSessionEntryIsConsole))
            consoleSession = NRef<NDictionary>(entry);
        else
            others.append(NRef<NDictionary>(entry));
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto addButton = [&](NDictionary* entry, bool titledAsSession) {
        QString title = qdRequesterString(entry, kQDSessionEntryName);
        if (titledAsSession && entry->boolForKey(kQDSessionEntryIsRoot))
            title = nlocalizeQString("Logon screen", "[qt] Session Select - label");
        // A session name is the remote side's text: "&" is shown as itself, never as a shortcut mark.
        auto* button = new QPushButton(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")), this);
        button->setEnabled(true);
        NRef<NString> sessionID = entry->stringForKey(kQDSessionEntrySessionID);
        if (sessionID) button->setProperty(kQDSessionSelectIDProperty, NStringQt::toQString(sessionID.get()));
        layout->addWidget(button);
        buttons_.append(button);
        connect(button, &QPushButton::clicked, this, &QDQDPSessionSelectRequester::sessionButtonClicked);
    };
    auto addSection = [&](const char* text) {
        layout->addSpacing(4);
        QLabel* label = qdRequesterPlainLabel(nlocalizeQString(text, "[qt] Init Dialog - label"), this);
        label->setProperty(kQDSessionSelectSectionProperty, true);
        layout->addWidget(label);
    };
    if (newSession) addButton(newSession.get(), false);
    if (consoleSession) {
        addSection("Session on display:");
        addButton(consoleSession.get(), true);
    }
    if (!others.isEmpty()) {
        addSection("Other sessions:");
        for (const NRef<NDictionary>& entry : others) addButton(entry.get(), true);
    }
    // The keyboard starts on the first session: Return or Space takes it, Tab goes on to the next.
    if (!buttons_.isEmpty()) buttons_.first()->setFocus(Qt::OtherFocusReason);
}

QDQDPSessionSelectRequester::~QDQDPSessionSelectRequester() = default;

QList<QLabel*> QDQDPSessionSelectRequester::sectionLabels() const {
    QList<QLabel*> labels;
    for (QLabel* label : findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        if (label->property(kQDSessionSelectSectionProperty).toBool()) labels.append(label);
    return labels;
}

void QDQDPSessionSelectRequester::setControlsEnabled() {
    for (QPushButton* button : buttons_) button->setEnabled(false);
}

void QDQDPSessionSelectRequester::sessionButtonClicked() {
    QVariant value = sender() ? sender()->property(kQDSessionSelectIDProperty) : QVariant();
    if (value.isValid() && !value.toString().isNull()) emit sessionSelected(value.toString());
}

// ---- QDSessionSelectRequester ----

QString QDSessionSelectRequester::buttonStyleSheet(const QString& imageSet, bool highDensity) {
    const QString blanks(71, QLatin1Char(' '));
    QString sheet =
        QStringLiteral(
            "QPushButton { border: none; border-image: url(:images/new_design/init_dialogs/%1.png) 0 0 0 0 "
            "stretch stretch; }") +
        blanks +
        QStringLiteral(
            "QPushButton:hover { border-image: url(:images/new_design/init_dialogs/%1_hover.png) 0 0 0 0 "
            "stretch stretch; }") +
        blanks +
        QStringLiteral(
            "QPushButton:checked, QPushButton:pressed { border-image: "
            "url(:images/new_design/init_dialogs/%1_pressed.png) 0 0 0 0 stretch stretch; }") +
        QStringLiteral("\\") +
        QStringLiteral(
            "QPushButton:disabled{ border-image: url(:images/new_design/init_dialogs/%1_disabled.png) 0 0 0 "
            "0 stretch stretch; }");
    sheet.replace(QStringLiteral("%1"), imageSet);
    if (highDensity) sheet.replace(QStringLiteral(".png"), QStringLiteral("_2x.png"));
    return sheet;
}

QDSessionSelectRequester::QDSessionSelectRequester(NDictionary* request, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("QDSessionSelectRequester"));
    const QString userOnConsole = qdRequesterString(request, kSessionRequesterUserOnConsole);
    const QString userLoggingIn = qdRequesterString(request, kSessionRequesterUserLoggingIn);
    const QString computerName = qdRequesterString(request, kSessionRequesterComputerName);
    const bool wouldAsk = qdRequesterBool(request, kSessionRequesterWouldAsk);
    const bool wouldLogin = qdRequesterBool(request, kQDMVControllerRequestWouldLogin);
    const QString remoteUser = !userOnConsole.isNull()
                                   ? QStringLiteral("\"") + userOnConsole + QStringLiteral("\"")
                                   : nlocalizeQString("Remote user", "[qt] Session Selector - user name");

    heading_ = qdRequesterPlainLabel(
        nlocalizeQString("%1 is currently using the display on \"%2\"",
                         "[qt] Session Selector - label; %1 - username, %2 - computer name")
            .arg(remoteUser, computerName),
        this);
    guestHint_ = qdRequesterPlainLabel(
        wouldAsk ? nlocalizeQString(
                       "%1 will be asked to grant permission and will be able to see all your actions on "
                       "the workload.",
                       "[Qt] Session Selector - hint; %1 - remote user")
                       .arg(remoteUser)
                 : nlocalizeQString("Share the display with %1 and see all actions.",
                                    "[qt] Session Selector - hint; %1 - remote user")
                       .arg(remoteUser),
        this);
    virtualHint_ = qdRequesterPlainLabel(
        wouldLogin ? nlocalizeQString("Log in without interrupting %1.",
                                      "[qt] Session Selector - hint; %1 - remote user")
                         .arg(remoteUser)
                   : nlocalizeQString("Log in as \"%1\" without interrupting \"%2\" and view your desktop.",
                                      "[qt] Session Selector - hint; %1 - user logging in, %2 - remote user")
                         .arg(userLoggingIn, remoteUser),
        this);
    const QString virtualSet = wouldLogin ? QStringLiteral("session_select_virtual_login")
                                          : QStringLiteral("session_select_virtual");

    const bool highDensity = qApp->devicePixelRatio() > 1.0;
    guestButton_ = new QPushButton(this);
    virtualButton_ = new QPushButton(this);
    guestButton_->setStyleSheet(buttonStyleSheet(QStringLiteral("session_select_guest"), highDensity));
    virtualButton_->setStyleSheet(buttonStyleSheet(virtualSet, highDensity));
    for (QPushButton* button : {guestButton_, virtualButton_}) {
        button->setIconSize(QSize(kQDSessionSelectButtonWidth, kQDSessionSelectButtonHeight));
        button->setFixedSize(kQDSessionSelectButtonWidth, kQDSessionSelectButtonHeight);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* headingRow = new QHBoxLayout();
    headingRow->setContentsMargins(0, 0, 0, 0);
    headingRow->addStretch();
    heading_->setFixedSize(heading_->sizeHint());
    headingRow->addWidget(heading_);
    headingRow->addStretch();
    layout->addLayout(headingRow, 132);
    layout->addItem(new QSpacerItem(1, 10, QSizePolicy::Minimum, QSizePolicy::Minimum));

    auto* columns = new QHBoxLayout();
    columns->setContentsMargins(0, 0, 0, 0);
    auto column = [&](QPushButton* button, QLabel* hint) {
        auto* box = new QVBoxLayout();
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(button);
        box->addItem(new QSpacerItem(1, 5, QSizePolicy::Minimum, QSizePolicy::Minimum));
        hint->setWordWrap(true);
        hint->setAlignment(Qt::AlignCenter);
        hint->setMaximumWidth(button->width());
        box->addWidget(hint);
        return box;
    };
    columns->addLayout(column(guestButton_, guestHint_));
    columns->addItem(new QSpacerItem(1, 40, QSizePolicy::Minimum, QSizePolicy::Minimum));
    columns->addLayout(column(virtualButton_, virtualHint_));
    layout->addLayout(columns);
    layout->addSpacing(5);
    if (qdRequesterBool(request, kSessionRequesterShowApplyToAll)) {
        applyToAll_ = new QCheckBox(
            nlocalizeQString("Apply to all select session requests", "[qt] Session Selector - checkbox"),
            this);
        applyToAll_->setChecked(false);
        layout->addWidget(applyToAll_, 0, Qt::AlignHCenter);
    }
}

QDSessionSelectRequester::~QDSessionSelectRequester() = default;

bool QDSessionSelectRequester::applyToAllState() const {
    return applyToAll_ && applyToAll_->isChecked();
}

void QDSessionSelectRequester::setControlsEnabled() {
    guestButton_->setEnabled(false);
    virtualButton_->setEnabled(false);
    if (applyToAll_) applyToAll_->setEnabled(false);
}
