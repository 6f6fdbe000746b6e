// The section tree of a settings form (QDSettingsModelBuilder.h) as a Qt item model for the settings
// editor view (QDSettingsEditorView.h).
//
// The rows are the form's section headers: top-level headers ("sectionLevel" 0) and, under them,
// subsection headers (level 1). The ordinary items (fields, labels, hints, buttons) are no rows: each
// joins the item list of the header it follows, and the view builds the selected section's page from
// that list. Every node is a mutable copy of the form element with these entries added by the rebuild:
//
//   "__items__"       the items that follow the header (empty for every other node)
//   "__uniqueId__"    the node's position among the accepted elements of the form, from 0
//   "__subheaders__"  the subsection headers of a top-level header (headers only)
//   "__submodel__"    the settings object the section's items edit (headers only)
//   "__parent__"      the top-level header of a subsection, the header of an item
//   "__rowIndex__"    the node's position in its parent's list (or in the rows)
//
// A QModelIndex carries the node dictionary as internal pointer, not retained: the tree keeps it
// alive. A rebuild resets the model, forgets the current index inside the reset (it pointed into the
// tree being replaced), breaks the parent links of the old tree so that it is released, and builds the
// new one; the view finds its section again by the unique id remembered before.
//
// The form's faults are logged (tag "SettingsModel", debug) and never shown: a key without a property
// descriptor is skipped; a header level other than 0 or 1, a subsection header before any top-level
// header and an item before any header end the rebuild, keeping the sections built so far.
//
// GUI thread only.
#pragma once

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QModelIndex>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/text/NString.h"
#include "settings/QDSettingsModel.h"

// The internal entries of a node.
#define kQDSettingsNodeItems NSTR("__items__")
#define kQDSettingsNodeUniqueId NSTR("__uniqueId__")
#define kQDSettingsNodeSubheaders NSTR("__subheaders__")
#define kQDSettingsNodeSubmodel NSTR("__submodel__")
#define kQDSettingsNodeParent NSTR("__parent__")
#define kQDSettingsNodeRowIndex NSTR("__rowIndex__")

class QDSettingsTreeModel : public QAbstractItemModel {
public:
    explicit QDSettingsTreeModel(QObject* parent = nullptr);
    ~QDSettingsTreeModel() override;

    // ---- QAbstractItemModel ----
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // The section title (the node's "value") for the display role; nothing for any other role.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Selectable only when the node holds items: a section of subsections alone is a group row.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // ---- for the editor view ----
    // Keeps the settings object and rebuilds the tree.
    void setSettings(QDSettingsModel* settings);
    NRef<QDSettingsModel> settings() const { return settings_; }
    // The metrics the next rebuild measures the field titles with.
    void setTitleFontMetrics(const QFontMetrics& metrics);
    // The view's current section (the first selected index, or an invalid index).
    void setCurrentIndex(const QModelIndex& index);
    QModelIndex currentIndex() const { return currentIndex_; }
    // The items of the current section (a new empty array when there is none).
    NRef<NArray> currentItems() const;
    // The settings object the current section edits, or null.
    NRef<QDSettingsModel> currentSubmodel() const;
    // The widest measured field title plus a margin of 10, or -1 when nothing was measured.
    int titleColumnWidth() const { return titleWidth_; }
    // The translated title of a settings key (QDKeyStrings.h).
    static NRef<NString> titleForKey(NString* key);

    // Rebuilds the tree from the settings object's desktop form.
    void rebuild();
    // Remembers the current section's unique id (-1 without a current section) ...
    void rememberCurrentUniqueId();
    int rememberedUniqueId() const { return rememberedUniqueId_; }
    // ... and finds the node with it after a rebuild (a remembered -1 finds the form's first element);
    // an invalid index when no node has it.
    QModelIndex indexForRememberedUniqueId() const;
    // Every index of the tree: each top-level row, then its subsections depth first.
    QList<QModelIndex> collectIndexes() const;

    // The node of an index (null for an invalid one).
    static NMutableDictionary* nodeForIndex(const QModelIndex& index);

private:
    void collectIndexes(const QModelIndex& parent, QList<QModelIndex>* indexes) const;
    // Builds the rows; false when a fault of the form stopped the walk.
    bool buildRows();
    // Breaks the parent links of the tree so that its nodes are released with the rows.
    void releaseRows();
    void measureTitle(NMutableDictionary* node);

    NRef<QDSettingsModel> settings_;
    NRef<NMutableArray> rows_;
    QModelIndex currentIndex_;
    QFontMetrics titleMetrics_;
    int titleWidth_ = -1;
    int rememberedUniqueId_ = -1;
};
