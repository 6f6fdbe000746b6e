// The settings editor view: the data-driven editor of one settings object (a computer's connection
// settings). The sections of the object's form (QDSettingsModelBuilder.h) are a tree on the left (a
// QDSettingsSectionListView over a QDSettingsTreeModel); the page of the selected section is built on
// the right, anew every time a section is selected or the form is reloaded, one or two form rows per
// item by its type.
//
// Every field widget carries dynamic properties by which the field actions and the validity marking
// find it: "QDModelKey" (the settings key) on check boxes, text edits, line edits, combo boxes, the
// "Select" and "Edit..." buttons and the mark labels of path fields; "QDType" ("QDLineEdit",
// "QDLabel", "QDTextEditWithPlaceholder") on line edits, mark labels and text edits; "QDCategories"
// (the group names) on the groups field's "Edit..." button.
//
// After every page build the root settings object is validated: the line edits and path marks of an
// invalid key show the error sign, and `validityChanged` tells the container whether it may save.
// When a stored SSH server, RD gateway or shared credential is saved or removed ("tunnelListChanged"),
// the root settings drop the choices that no longer exist and the form is reloaded, the same section
// selected again by its position in the form.
//
// The section list's Qt parent is the view's parent widget (the container places it); without a
// parent widget the view deletes the list with itself. Log tag "SettingsEditor" (debug).
//
// Field actions (QDSettingsEditorViewActions.cpp): every edit is written into the current section's
// settings object as its field type says; text fields re-validate, every other field rebuilds the page
// and gives the focus back to the edited field. Chosen groups are created and written only by
// `applyChosenGroups` (the sheet's Save).
//
// GUI thread only.
#pragma once

#include <QFormLayout>
#include <QIcon>
#include <QItemSelection>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>

#include "foundation/NOpenPanel.h"
#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"
#include "settings/QDSettingsModel.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QStackedWidget;
class QDSettingsEditorViewCallbackListener;
class QDSettingsSectionListView;
class QDSettingsTreeModel;

// The settings pages of the stored lists an edit entry of a stored-list choice opens.
enum class QDStoredListPage { SSHTunnels, RDGateways, Credentials };
using QDStoredListPageOpener = std::function<void(QDStoredListPage page)>;

class QDSettingsEditorView : public QWidget {
    Q_OBJECT
public:
    QDSettingsEditorView(QDSettingsModel* settings, bool isNew, QWidget* parent = nullptr);
    ~QDSettingsEditorView() override;

    // Rebuilds the tree and selects the remembered section again, which builds its page.
    void reload();
    // Builds the page of the tree model's current section and validates.
    void buildCurrentSection();
    // Validates the root settings object, marks the fields and emits validityChanged.
    void updateValidity();
    // Drops the root settings' choices of stored items that no longer exist and reloads.
    void storedListsChanged();
    // Forgets the combo box whose list entry was last highlighted.
    void forgetHighlightedComboBox() { highlightedComboBox_ = nullptr; }

    QDSettingsSectionListView* sectionTreeView() const { return sectionTreeView_; }
    QDSettingsTreeModel* treeModel() const { return treeModel_; }
    QStackedWidget* pageStack() const { return pageStack_; }
    NRef<QDSettingsModel> settings() const { return settings_; }
    bool isNew() const { return isNew_; }
    // Set while a field action rebuilds the page or re-validates: a page build keeps the earlier pages.
    bool isEditing() const { return editing_; }
    void setEditing(bool editing) { editing_ = editing; }
    QComboBox* highlightedComboBox() const { return highlightedComboBox_; }
    QComboBox* sshComboBox() const { return sshComboBox_; }
    QComboBox* rdGatewayComboBox() const { return rdGatewayComboBox_; }
    QComboBox* credentialsComboBox() const { return credentialsComboBox_; }
    // The group names chosen and not yet applied (null until chosen).
    NRef<NArray> chosenGroups() const { return chosenGroups_; }
    void setChosenGroups(NArray* groups) { chosenGroups_ = NRef<NArray>(groups); }
    // The widgets of the current page that can show an error mark.
    QList<QWidget*> validatedWidgets() const;

    // ---- field actions ----
    // Writes the value of a combo box's entry under its key (the stored item, group or choice of the
    // entry; the edit entries of the stored lists open their settings page and write nothing), then
    // rebuilds when asked. An index of -1 does nothing.
    void applySelection(QComboBox* comboBox, int index, bool rebuild);
    // {"type", "values"} of the key among the current section's items (the last match).
    NRef<NDictionary> itemInfoForKey(NString* key);
    // Focuses the current page's first field of the key, else its first field (a line edit's text
    // selected).
    void focusFieldForKey(NString* key);
    // The results of the file panels: the chosen paths (null or empty when cancelled).
    void pathPanelDidFinish(NArray* paths);
    void bookmarkPanelDidFinish(NArray* paths);
    // Creates the chosen groups that do not exist yet and writes the uids of every chosen group
    // under "categories" of the root settings. Nothing without chosen groups.
    void applyChosenGroups();
    // The keys whose field holds text that is no integer: the key keeps its value and the field
    // shows the error sign until it holds a number again.
    const QSet<QString>& unreadableIntegerKeys() const { return unreadableIntegerKeys_; }
    // The key a file panel writes to, and the open panel.
    NRef<NString> pickedKey() const { return pickedKey_; }
    NRef<NOpenPanel> openPanel() const { return openPanel_; }
    // The group names of the server list (the stored groups after "All computers").
    static QStringList storedGroupNames();

    // Fill the stored-list choices: "None", a separator, the stored items, a separator when there are
    // any, the edit entry. The index of the item whose uid is `current`, 0 ("None") when none is.
    int fillSSHServers(QComboBox* comboBox, NString* current);
    int fillRDGateways(QComboBox* comboBox, NString* current);
    int fillCredentials(QComboBox* comboBox, NString* current);

    // Who opens the settings page of a stored list (the application settings window). Without one
    // the stored-list choices have no edit entry.
    static void setStoredListPageOpener(QDStoredListPageOpener opener);
    static const QDStoredListPageOpener& storedListPageOpener();

    // The large icon of a section icon id shown in a section's header (null for an unknown id).
    static QIcon sectionIcon(const QString& iconID);

signals:
    // At the end of every validity update, changed or not.
    void validityChanged(bool valid);
    // On every resize of the view.
    void sizeChanged();

protected slots:
    // The first selected section becomes the current one and its page is built.
    void selectedItemChangedSlot(const QItemSelection& selected, const QItemSelection& deselected);
    // The sending combo box becomes the highlighted one (its popup is hidden on resize, deactivation
    // and title-bar clicks).
    void selectorItemHighlightedSlot(int index);
    void checkBoxActionSlot(int state);
    void textEditedSlot(const QString& text);
    void textEditedMultilineSlot();
    void fileSelectorActionSlot();
    void folderSelectorActionSlot();
    void sandboxFolderSelectorActionSlot();
    void categoriesEditActionSlot();
    void multiSelectorRowsSwappedSlot(int srcRow, int dstRow, QModelIndex parent);
    void selectorActionSlot(int selectedIndex);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct StoredChoice;
    // The rows of one form element (an item dictionary or a settings key).
    void addItemRow(NObject* element, QDSettingsModel* sectionSettings, QWidget* formWidget,
                    QWidget* headerWidget);
    QWidget* makeSpacer() const;
    QLabel* makeTitleLabel(const QString& title) const;
    void addRow(QFormLayout* form, QWidget* title, QWidget* field);
    void addComboBoxRow(QFormLayout* form, QLabel* title, QComboBox* comboBox);
    // What one item's rows are made from (QDSettingsEditorView.cpp).
    struct ItemRow {
        QFormLayout* form;
        QWidget* headerWidget;
        QLabel* title;  // null for the types that carry their title themselves or have none
        QString titleText;
        QString key;
        NString* keyName;
        NString* type;
        NDictionary* item;
        QString placeholder;
        bool disabled;
        NObject* current;  // the section's value of the key
        NArray* values;
        NArray* friendlyValues;
        QDSettingsModel* sectionSettings;
    };
    using ItemRowBuilder = void (QDSettingsEditorView::*)(const ItemRow& row);
    // One item type's row: whether it has a title label, and its builder (null: shows nothing).
    struct ItemRowKind {
        NString* type;
        bool titled;
        ItemRowBuilder build;
    };
    static const ItemRowKind* itemRowKindOf(NString* type);
    void addCheckBoxRow(const ItemRow& row);
    void addMultilineRow(const ItemRow& row);
    void addLineEditRow(const ItemRow& row);
    void addSelectRow(const ItemRow& row);
    void addStoredChoiceRow(const ItemRow& row);
    void addGroupChoiceRow(const ItemRow& row);
    void addMultiselectRow(const ItemRow& row);
    void addPathRows(const ItemRow& row);
    void addGroupsRows(const ItemRow& row);
    void addHintRow(const ItemRow& row);
    void addSectionHint(const ItemRow& row);
    int fillStoredChoice(QComboBox* comboBox, NString* current, const StoredChoice& choice);
    int fillGroups(QComboBox* comboBox, NString* key, NObject* current, QDSettingsModel* sectionSettings);
    // Set the editing flag around a reload or a validity update.
    void rebuild();
    void revalidate();
    // Writes into the current section's settings object (null removes the key).
    void writeValue(MObject* value, NString* key);
    // A new panel for a folder of the sender's key, starting at the folder; null without a panel.
    NRef<NOpenPanel> makeFolderPanel(NString* directory);
    void runPanel(bool bookmark);

    NRef<QDSettingsModel> settings_;
    QDSettingsTreeModel* treeModel_ = nullptr;  // owned by the section list
    bool isNew_ = false;
    bool editing_ = false;
    QPointer<QDSettingsSectionListView> sectionTreeView_;
    QStackedWidget* pageStack_ = nullptr;  // child
    QPointer<QComboBox> highlightedComboBox_;
    QPointer<QComboBox> sshComboBox_;
    QPointer<QComboBox> rdGatewayComboBox_;
    QPointer<QComboBox> credentialsComboBox_;
    QList<QPointer<QWidget>> validatedWidgets_;
    QPixmap errorPixmap_;
    NRef<NArray> chosenGroups_;
    NRef<NString> lastItemType_;
    QPointer<QCheckBox> lastCheckBox_;
    NRef<QDSettingsEditorViewCallbackListener> listener_;
    NRef<NOpenPanel> openPanel_;
    NRef<NString> pickedKey_;
    QSet<QString> unreadableIntegerKeys_;
};
