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
// GUI thread only.
#pragma once

#include <QFormLayout>
#include <QIcon>
#include <QItemSelection>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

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

    // Fill the stored-list choices: "None", a separator, the stored items, a separator when there are
    // any, the edit entry. The index of the item whose uid is `current`, 0 ("None") when none is.
    int fillSSHServers(QComboBox* comboBox, NString* current);
    int fillRDGateways(QComboBox* comboBox, NString* current);
    int fillCredentials(QComboBox* comboBox, NString* current);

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
    void addLineEditRow(QFormLayout* form, QLabel* title, const QString& key, NString* type,
                        const QString& placeholder, bool disabled, NObject* current);
    void addComboBoxRow(QFormLayout* form, QLabel* title, QComboBox* comboBox);
    void addPathRows(QFormLayout* form, QLabel* title, const QString& key, NString* type, NObject* current);
    void addGroupsRows(QFormLayout* form, QLabel* title, const QString& key, NObject* current);
    void addHintRow(QFormLayout* form, const QString& text);
    void addSectionHint(QWidget* headerWidget, NDictionary* item);
    int fillStoredChoice(QComboBox* comboBox, NString* current, const StoredChoice& choice);
    int fillGroups(QComboBox* comboBox, NString* key, NObject* current, QDSettingsModel* sectionSettings);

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
};
