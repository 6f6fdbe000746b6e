// The rows of the chat window's dialog list: one QVariantMap per dialog, in the order given, with the
// name and subtitle already shortened to the room the cell leaves them (less the typing icon and the
// unread counter when those show), the online, typing, group and unread values, the interaction state
// of the cell ("_entireCell": 0 none, 1 under the mouse, 2 pressed) and "isSelected" on selected rows.
// It keeps the bookkeeping of the rows the view selected and announces a user's choice with
// `dialogSelected`; the dialog list panel (QDDialogListViewController.h) decides what happens then.
//
// While the user reads a dialog (its auto-read flag set), a growing unread count does not raise the
// number shown in its row; a falling one lowers it.
//
// Threads: the GUI thread only; the bridge calls `updateDialog` from queued calls. Log tag
// "DialogListModel", debug level.
#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <QList>
#include <QMap>
#include <QModelIndexList>
#include <QString>
#include <QVariantMap>

#include "chat/QDChatDialog.h"
#include "chat/QDChatSelectorBridge.h"
#include "foundation/containers/NArray.h"

class QDDialogListModel : public QAbstractTableModel, public MQDDialogListModelEvents {
    Q_OBJECT
public:
    QDDialogListModel(QDChatSelectorBridge* bridge, QObject* parent);
    ~QDDialogListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void setDialogs(NArray* dialogs);
    NRef<NArray> dialogs() { return dialogs_; }
    void reload();
    void update();
    void updateDialog(QDChatDialog* dialog) override;
    void setLayoutWidths(int leftWidth, int typingIconWidth, int counterWidth);
    void setCellWidth(int width);
    void setNameFont(const QFont& font) { nameFont_ = font; }
    void setSubtitleFont(const QFont& font) { subtitleFont_ = font; }
    void setSelectedDialog(QDChatDialog* dialog);
    int selectedDialogIndex() const { return selectedDialogIndex_; }
    NRef<QDChatDialog> dialogForUid(const QString& uid);
    QModelIndex indexForDialogUid(const QString& uid) const;
    bool isRowSelectable(const QModelIndex& index) const;
    void selectionChanged(const QModelIndexList& selected, const QModelIndexList& deselected);
    void saveSelection() { savedSelectedUids_ = selectedUids_; }
    QModelIndexList savedSelectionIndexes() const;
    QList<QString> selectedUids() const { return selectedUids_; }
    void setCellStates(int row, int column, const QVariantMap& states);
    void clearCellStates(int row, int column);
    void cellClicked(const QModelIndex& index);

    // The shortening rules: the text, or its longest prefix that fits with "..." after it; the
    // subtitle rule gives the empty text for a width of 0 or less.
    static QString shortenedName(const QString& text, int width, const QFont& font);
    static QString shortenedSubtitle(const QString& text, int width, const QFont& font);

signals:
    void dialogSelected(QString dialogUid);

private:
    QVariantMap rowMapForDialog(QDChatDialog* dialog, int position) const;
    void rebuildRows();
    void updateTextWidths();

    NRef<NArray> dialogs_;
    NRef<QDChatSelectorBridge> bridge_;
    int selectedDialogIndex_ = -1;
    int typingIconWidth_ = 0;
    int counterWidth_ = 0;
    int leftWidth_ = 0;
    int cellWidth_ = 0;
    int nameWidth_ = 0;
    int nameWidthWithCounter_ = 0;
    int nameWidthWithTyping_ = 0;
    int nameWidthWithBoth_ = 0;
    QFont subtitleFont_;
    QFont nameFont_;
    QList<QVariantMap> rows_;
    QMap<QString, int> rowByUid_;
    QList<QString> selectedUids_;
    QList<QString> savedSelectedUids_;
};
