// The right-hand pane of the chat window: a header with the dialog's title and subtitle, the history
// table (QDHistoryListTableView.h over QDHistoryListModel.h) and a footer with a message edit that
// grows to five lines and a send button. Enter sends (trimmed; an all-blank text is not sent),
// Shift+Enter breaks the line, Escape in an empty edit asks the window to leave the dialog, and typing
// sends at most one typing notice a second. While no dialog is selected, or the user is not signed
// in, only a centred hint shows (QDInvitationWidget).
//
// Remote names (title, subtitle) are shown as plain text, never as markup.
// GUI thread only. The window controller owns the root widget; the controller owns nothing else.
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <utility>

#include "chat/QDChatDialog.h"
#include "chat/QDChatSelectorBridge.h"
#include "foundation/time/NDate.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QDHistoryListModel;
class QDHistoryListTableView;

// The pane's root widget: paints a 1 px left border and, behind hidden children, the hint text.
class QDInvitationWidget : public QWidget {
    Q_OBJECT
public:
    explicit QDInvitationWidget(QWidget* parent = nullptr);
    void setHintText(const QString& text);
    void setBorderColor(const QColor& color);
    QString hintText() const { return hintText_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString hintText_;
    QColor borderColor_;
};

class QDHistoryListViewController : public QObject {
    Q_OBJECT
public:
    QDHistoryListViewController(QDChatSelectorBridge* bridge, QObject* parent);
    ~QDHistoryListViewController() override;

    QWidget* widget() const;
    void setDialog(QDChatDialog* dialog);
    void setChatOffline(bool offline);
    void setControlsVisible(bool visible);
    void sendMessage();

    // ---- what tests look at ----
    QDHistoryListTableView* tableView() const { return tableView_; }
    QDHistoryListModel* model() const { return model_; }
    QPlainTextEdit* messageEdit() const { return messageEdit_; }
    QPushButton* sendButton() const { return sendButton_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* subtitleLabel() const { return subtitleLabel_; }
    QWidget* footerWidget() const { return footerWidget_; }
    QWidget* headerWidget() const { return headerWidget_; }
    int editLineHeight() const { return editLineHeight_; }
    // The clock of the typing notices (seconds; NDate's reference time unless changed).
    void setClock(std::function<double()> clock) { clock_ = std::move(clock); }

signals:
    void escapePressedSignal();

public slots:
    void updateLayoutSlot();
    void scrollToBottomSlot();
    void scrollToPositionSlot(int position);
    void dialogChangedTitleSubtitleSlot(QString title, QString subtitle);
    void messageTextChangedSlot();
    void sendMessageButtonClickedSlot(bool checked);
    void focusChangedSlot(QWidget* old, QWidget* now);
    void contextMenuRequestedSlot(QPoint position);
    void textDroppedSlot(qulonglong units);
    void copySelectionSlot();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QDHistoryListTableView* tableView_ = nullptr;
    QDHistoryListModel* model_ = nullptr;
    QDInvitationWidget* rootWidget_ = nullptr;
    QWidget* headerWidget_ = nullptr;
    QWidget* footerWidget_ = nullptr;
    QPlainTextEdit* messageEdit_ = nullptr;
    QPushButton* sendButton_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QLabel* subtitleLabel_ = nullptr;
    int editLineHeight_ = 0;
    double lastTypingSent_ = 0;
    bool hasLastTypingSent_ = false;
    bool skipNextScrollToBottom_ = false;
    bool suppressNextTyping_ = false;
    std::function<double()> clock_;
};
