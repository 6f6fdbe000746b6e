// The two session-choice pages of the connect-progress window.
//
// `QDQDPSessionSelectRequester` lists the sessions an own-protocol server offers as buttons: the new
// session first, then the session on the display, then the others in the order given. A click emits
// the button's session id.
//
// `QDSessionSelectRequester` offers the two choices of a VNC or Apple server whose display is in use:
// join the user's display (guest access) or log in to a virtual display, as two picture buttons with
// their hints, and optionally "Apply to all select session requests".
//
// Names and titles come from the remote side and are shown as plain text. GUI thread only; each lives
// as the content of one window page.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class NArray;
class NDictionary;
class QCheckBox;
class QLabel;
class QPushButton;

class QDQDPSessionSelectRequester : public QWidget {
    Q_OBJECT
public:
    // `sessions`: session dictionaries ("name", "sessionID", "isNew", "isConsole", "isRoot"); other
    // elements are skipped.
    QDQDPSessionSelectRequester(NArray* sessions, QWidget* parent = nullptr);
    ~QDQDPSessionSelectRequester() override;

    void setControlsEnabled();

    // ---- for tests ----
    const QList<QPushButton*>& sessionButtons() const { return buttons_; }
    // The labels "Session on display:" and "Other sessions:" that the page shows, in order.
    QList<QLabel*> sectionLabels() const;

signals:
    void sessionSelected(const QString& sessionID);

private slots:
    void sessionButtonClicked();

private:
    QList<QPushButton*> buttons_;
};

class QDSessionSelectRequester : public QWidget {
    Q_OBJECT
public:
    QDSessionSelectRequester(NDictionary* request, QWidget* parent = nullptr);
    ~QDSessionSelectRequester() override;

    QPushButton* guestButton() const { return guestButton_; }
    QPushButton* virtualDisplayButton() const { return virtualButton_; }
    bool applyToAllState() const;
    void setControlsEnabled();

    // The style sheet of a picture button of the image set ("session_select_guest", ...), in its
    // high-density form when `highDensity`.
    static QString buttonStyleSheet(const QString& imageSet, bool highDensity);

    // ---- for tests ----
    QLabel* headingLabel() const { return heading_; }
    QLabel* guestHintLabel() const { return guestHint_; }
    QLabel* virtualHintLabel() const { return virtualHint_; }
    QCheckBox* applyToAllSwitch() const { return applyToAll_; }

private:
    QPushButton* guestButton_ = nullptr;
    QPushButton* virtualButton_ = nullptr;
    QCheckBox* applyToAll_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* guestHint_ = nullptr;
    QLabel* virtualHint_ = nullptr;
};
