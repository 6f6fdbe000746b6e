// The small Qt classes the settings editor view (QDSettingsEditorView.h) is put together from:
//
// - QDSettingsSectionListView, QDSettingsSectionListStyle and QDSettingsSectionDelegate: the section
//   list on the left, a sidebar of selectable sections under grey group rows (sections that only hold
//   subsections). Group rows are never selected, and the arrow keys step over them; a move with only
//   group rows in its direction leaves the current section where it is.
// - QDComboBoxDelegate: the item delegate of the stored-list combo boxes, which draws the entries whose
//   accessible description is "separator" as a separator line.
// - QDSettingsMultiSelectorModel: the table model of an ordered multiple-choice field, reading and
//   writing the settings object's list of [name, on] pairs under one key; its rows are reordered by
//   dragging one onto another (MIME type "application/com.vostrel.quendal", the source row as a
//   big-endian 32-bit integer).
// - QDSettingsEditorViewCallbackListener: the foundation object through which the "tunnelListChanged"
//   notification reaches the view; it holds the view unretained, and the view clears that pointer when
//   it goes, so a late notification does nothing.
//
// GUI thread only.
#pragma once

#include <QAbstractTableModel>
#include <QComboBox>
#include <QIcon>
#include <QItemDelegate>
#include <QMap>
#include <QProxyStyle>
#include <QTreeView>

#include "foundation/containers/NArray.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NNotificationCenter.h"
#include "settings/QDSettingsModel.h"

class QDSettingsEditorView;

// The MIME type of a dragged row of an ordered multiple-choice list.
constexpr const char* kQDSettingsMultiSelectorMimeType = "application/com.vostrel.quendal";

class QDSettingsSectionListView : public QTreeView {
public:
    explicit QDSettingsSectionListView(QWidget* parent = nullptr) : QTreeView(parent) {}

    // No update for a row without items (a group row), else the base answer.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
    // Where the cursor goes, stepping over group rows; the current index when only group rows lie in
    // that direction.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
};

class QDSettingsSectionListStyle : public QProxyStyle {
public:
    QDSettingsSectionListStyle() = default;
    // Moving the current row with the keyboard also selects it.
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

class QDSettingsSectionDelegate : public QItemDelegate {
public:
    explicit QDSettingsSectionDelegate(QObject* parent = nullptr);

    // Loads the normal and white ("_white") icon of the base name for the section icon id.
    void addSectionIcon(const QString& iconID, const QString& baseName);
    QIcon sectionIcon(const QString& iconID, bool white) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Whether the node's "__items__" is an array with at least one element.
    static bool nodeHasItems(NDictionary* node);

private:
    void paintSection(QPainter* painter, const QStyleOptionViewItem& option, NDictionary* node) const;
    void paintGroup(QPainter* painter, const QStyleOptionViewItem& option, NDictionary* node) const;

    QMap<QString, QIcon> icons_;
    QMap<QString, QIcon> whiteIcons_;
};

class QDComboBoxDelegate : public QItemDelegate {
    Q_OBJECT
public:
    explicit QDComboBoxDelegate(QComboBox* comboBox);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QComboBox* comboBox_;  // the parent
};

class QDSettingsMultiSelectorModel : public QAbstractTableModel {
    Q_OBJECT
public:
    QDSettingsMultiSelectorModel(QDSettingsModel* settings, NString* key, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // The entry's name (display role) and its on state (check-state role).
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Flips the entry's flag, whatever the value and role; false for an invalid index.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Copy (Qt's default) and move: the view's table drags in internal-move mode, whose drops Qt hands
    // to dropMimeData only when the model supports moving.
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    // Moves the dragged row to the row it was dropped on; true whenever the MIME type is present.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

signals:
    void rowsSwapped(int srcRow, int dstRow, QModelIndex parent);

private:
    NRef<NArray> entries() const;
    NRef<QDSettingsModel> settings_;
    NRef<NString> key_;
};

class QDSettingsEditorViewCallbackListener : public NObject {
    N_OBJECT(QDSettingsEditorViewCallbackListener)
public:
    explicit QDSettingsEditorViewCallbackListener(QDSettingsEditorView* view) : view_(view) {}
    void* cast(const char* token) override;

    void setView(QDSettingsEditorView* view) { view_ = view; }
    QDSettingsEditorView* view() const { return view_; }
    // The handler of "tunnelListChanged".
    void tunnelListChanged(NRef<NNotification> notification);
    // The completions of an asynchronous file panel: the chosen paths (null when cancelled).
    void pathSelected(NRef<NArray> paths);
    void sandboxFolderSelected(NRef<NArray> paths);

protected:
    ~QDSettingsEditorViewCallbackListener() override = default;

private:
    QDSettingsEditorView* view_;  // not retained; cleared by the view's destructor
};
