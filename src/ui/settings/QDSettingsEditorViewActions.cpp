// The field actions of the settings editor view: every edit of a field widget is written into the
// settings object of the current section and the page is re-validated (text fields) or rebuilt
// (everything else). See QDSettingsEditorView.h and docs/settings-editor.md.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTextEdit>

#include "discovery/QDNetScannerStored.h"
#include "foundation/NOpenPanel.h"
#include "foundation/NSystemDirectories.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NFileManager.h"
#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"
#include "servers/QDServerList.h"
#include "servers/QDServerStorage.h"
#include "settings/QDCommonCredential.h"
#include "settings/QDSettingsModelBuilder.h"
#include "settings/RDGServerSettings.h"
#include "settings/SSHServerSettings.h"
#include "ui/settings/QDCategoriesEditor.h"
#include "ui/settings/QDSettingsEditorDelegates.h"
#include "ui/settings/QDSettingsEditorView.h"
#include "ui/settings/QDSettingsTreeModel.h"
#include "widgets/QDLineEdits.h"

namespace {

constexpr char kQDEditorActionsTag[] = "SettingsEditor";
constexpr const char* kQDEditorActionsFileComment = "[Qt] Server Settings - file path selector";
#define kQDEditorActionsCategoriesKey NSTR("categories")

NRef<NString> editorActionsString(const QString& text) {
    return NStringQt::stringWithQString(QString(text));
}

NRef<NString> editorActionsKeyOf(QObject* sender) {
    if (!sender) return NRef<NString>();
    const QVariant key = sender->property("QDModelKey");
    return key.isValid() ? editorActionsString(key.toString()) : NRef<NString>();
}

// Leading and trailing spaces, tabs, carriage returns and line feeds go.
QString editorActionsTrimmed(const QString& text) {
    auto blank = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') ||
               c == QLatin1Char('\n');
    };
    int begin = 0;
    int end = text.size();
    while (begin < end && blank(text.at(begin))) ++begin;
    while (end > begin && blank(text.at(end - 1))) --end;
    return text.mid(begin, end - begin);
}

// The uid of element `index` of a stored list, or null.
NRef<NString> editorActionsStoredUID(NArray* list, int index) {
    if (!list || index < 0 || static_cast<uint64_t>(index) >= list->count()) return NRef<NString>();
    NObject* item = list->objectAtIndexNoRetain(static_cast<uint64_t>(index));
    if (QDGatewaySettings* gateway = ncast<QDGatewaySettings>(item)) return gateway->uid();
    if (QDCommonCredential* credential = ncast<QDCommonCredential>(item)) return credential->uid();
    return NRef<NString>();
}

NRef<NString> editorActionsHome() {
    NRef<NSystemDirectories> directories = NSystemDirectories::create();
    NRef<NString> home = directories ? directories->homeDirectory() : NRef<NString>();
    return home ? home : editorActionsString(QDir::homePath());
}

QDStoredListPageOpener& editorActionsPageOpener() {
    static QDStoredListPageOpener opener;
    return opener;
}

}  // namespace

void QDSettingsEditorView::setStoredListPageOpener(QDStoredListPageOpener opener) {
    editorActionsPageOpener() = std::move(opener);
}

const QDStoredListPageOpener& QDSettingsEditorView::storedListPageOpener() {
    return editorActionsPageOpener();
}

// ---- the rebuild step ----

void QDSettingsEditorView::rebuild() {
    editing_ = true;
    reload();
    editing_ = false;
}

void QDSettingsEditorView::revalidate() {
    editing_ = true;
    updateValidity();
    editing_ = false;
}

void QDSettingsEditorView::writeValue(MObject* value, NString* key) {
    NRef<QDSettingsModel> section = treeModel_->currentSubmodel();
    if (!section || !key) return;
    (void)section->setObjectForKey(value, key);  // the settings keep their own status
}

// ---- item info and focus ----

NRef<NDictionary> QDSettingsEditorView::itemInfoForKey(NString* key) {
    NRef<NMutableDictionary> info = NMutableDictionary::dictionary();
    NRef<NArray> items = treeModel_->currentItems();
    NRef<QDSettingsModel> section = treeModel_->currentSubmodel();
    for (uint64_t i = 0, n = items ? items->count() : 0; i < n; ++i) {
        NObject* element = items->objectAtIndexNoRetain(i);
        if (NString* plainKey = ncast<NString>(element)) {
            if (!key || !plainKey->isEqual(key)) continue;
            NRef<NDictionary> descriptor =
                section ? section->propertyDescriptorForKey(plainKey) : NRef<NDictionary>();
            if (!descriptor) continue;
            info->setObjectForKeyOrRemove(descriptor->objectForKeyNoRetain(kQDSettingsItemType),
                                          kQDSettingsItemType);
            info->setObjectForKeyOrRemove(
                ncast<NArray>(descriptor->objectForKeyNoRetain(kQDSettingsItemValues)),
                kQDSettingsItemValues);
        } else if (NDictionary* item = ncast<NDictionary>(element)) {
            NObject* itemID = item->objectForKeyNoRetain(kQDSettingsItemID);
            if (!key || !itemID || !key->isEqual(itemID)) continue;
            info->setObjectForKeyOrRemove(item->objectForKeyNoRetain(kQDSettingsItemType),
                                          kQDSettingsItemType);
            info->setObjectForKeyOrRemove(ncast<NArray>(item->objectForKeyNoRetain(kQDSettingsItemValues)),
                                          kQDSettingsItemValues);
        } else {
            nlog(kQDEditorActionsTag, this, kNLogLevelDebug, "unsupported item class: %N",
                 element ? element->description().get() : nullptr);
        }
    }
    return NRef<NDictionary>(info.get());
}

void QDSettingsEditorView::focusFieldForKey(NString* key) {
    QWidget* page = pageStack_->currentWidget();
    if (!page) return;
    const QString wanted = key ? NStringQt::toQString(key) : QString();
    QWidget* first = nullptr;
    // findChildren walks depth first in creation order.
    for (QWidget* widget : page->findChildren<QWidget*>()) {
        const QVariant tag = widget->property("QDModelKey");
        if (!tag.isValid()) continue;
        if (!first) first = widget;
        if (!wanted.isNull() && tag.toString() == wanted) {
            widget->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    if (!first) return;
    first->setFocus(Qt::OtherFocusReason);
    if (first->property("QDType").toString() == QLatin1String("QDLineEdit")) {
        if (auto* edit = qobject_cast<QLineEdit*>(first)) edit->selectAll();
    }
}

// ---- check boxes and text ----

void QDSettingsEditorView::checkBoxActionSlot(int) {
    auto* checkBox = qobject_cast<QCheckBox*>(sender());
    if (!checkBox) return;
    nlogAction(kQDEditorActionsTag, this, "check box.");
    const bool checked = checkBox->isChecked();
    NRef<NString> key = editorActionsKeyOf(checkBox);
    nlog(kQDEditorActionsTag, this, kNLogLevelDebug, "setting %N to %d.", key.get(), checked ? 1 : 0);
    writeValue(NNumber::numberWithBool(checked).get(), key.get());
    rebuild();
    focusFieldForKey(key.get());
}

void QDSettingsEditorView::textEditedSlot(const QString& text) {
    NRef<NString> key = editorActionsKeyOf(sender());
    if (!key) return;
    NRef<NDictionary> info = itemInfoForKey(key.get());
    NString* type = ncast<NString>(info->objectForKeyNoRetain(kQDSettingsItemType));
    const QString keyText = NStringQt::toQString(key.get());
    if (type && type->isEqual(kQDSettingsItemInt)) {
        unreadableIntegerKeys_.remove(keyText);
        if (text.isEmpty()) {
            writeValue(nullptr, key.get());
        } else {
            bool ok = false;
            const int value = editorActionsTrimmed(text).toInt(&ok, 10);
            if (ok) {
                writeValue(NNumber::numberWithInt(value).get(), key.get());
            } else {
                // Text that is no number leaves the stored value alone and marks the field.
                unreadableIntegerKeys_.insert(keyText);
            }
        }
    } else if (type && type->isEqual(kQDSettingsItemPassword)) {
        // A password is written as typed: blanks at its ends may belong to it.
        writeValue(editorActionsString(text).get(), key.get());
    } else {
        writeValue(editorActionsString(editorActionsTrimmed(text)).get(), key.get());
    }
    revalidate();
}

void QDSettingsEditorView::textEditedMultilineSlot() {
    auto* edit = qobject_cast<QTextEdit*>(sender());
    if (!edit) return;
    NRef<NString> key = editorActionsKeyOf(edit);
    writeValue(editorActionsString(edit->toPlainText()).get(), key.get());
    revalidate();
}

// ---- combo boxes ----

void QDSettingsEditorView::selectorActionSlot(int selectedIndex) {
    nlogAction(kQDEditorActionsTag, this, "selector.");
    applySelection(qobject_cast<QComboBox*>(sender()), selectedIndex, true);
}

void QDSettingsEditorView::applySelection(QComboBox* comboBox, int index, bool rebuildAfter) {
    if (!comboBox || index == -1) return;
    NRef<NString> key = editorActionsKeyOf(comboBox);
    NRef<NDictionary> info = itemInfoForKey(key.get());
    NString* type = ncast<NString>(info->objectForKeyNoRetain(kQDSettingsItemType));
    NArray* values = ncast<NArray>(info->objectForKeyNoRetain(kQDSettingsItemValues));
    NRef<NObject> value;
    struct StoredKind {
        NString* type;
        NRef<NMutableArray> (QDServerStorage::*list)() const;
        bool credential;  // logged as an item, not a server
        QDStoredListPage page;
    };
    const StoredKind kinds[] = {
        {kQDSettingsItemSSHServer, &QDServerStorage::sshServers, false, QDStoredListPage::SSHTunnels},
        {kQDSettingsItemRDGatewayUID, &QDServerStorage::rdGateways, false, QDStoredListPage::RDGateways},
        {kQDSettingsItemCommonCredentialUID, &QDServerStorage::commonCredentials, true,
         QDStoredListPage::Credentials},
    };
    const StoredKind* stored = nullptr;
    for (const StoredKind& kind : kinds) {
        if (type && type->isEqual(kind.type)) stored = &kind;
    }
    if (type && type->isEqual(kQDSettingsItemSelect)) {
        if (values && index >= 0 && static_cast<uint64_t>(index) < values->count())
            value = NRef<NObject>(values->objectAtIndexNoRetain(static_cast<uint64_t>(index)));
    } else if (stored) {
        if (index == 0) {
            nlog(kQDEditorActionsTag, this, kNLogLevelDebug, "selection: None.");
        } else if (storedListPageOpener() && index == comboBox->count() - 1) {
            nlog(kQDEditorActionsTag, this, kNLogLevelDebug, "selection: Edit.");
            storedListPageOpener()(stored->page);
            rebuild();
            return;
        } else {
            if (stored->credential) {
                nlog(kQDEditorActionsTag, this, kNLogLevelDebug, "selection: item #%d.", index - 2);
            } else {
                nlog(kQDEditorActionsTag, this, kNLogLevelDebug, "selection: server #%d.", index - 2);
            }
            NRef<QDServerList> list = QDServerList::shared();
            NRef<QDServerStorage> storage = list ? list->storage() : NRef<QDServerStorage>();
            NRef<NMutableArray> items = storage ? ((*storage).*(stored->list))() : NRef<NMutableArray>();
            value = NRef<NObject>(editorActionsStoredUID(items.get(), index - 2).get());
        }
    } else {
        NRef<QDServerList> list = QDServerList::shared();
        NRef<NMutableArray> scanners = list ? list->scanners() : NRef<NMutableArray>();
        if (scanners && index >= 0 && static_cast<uint64_t>(index) < scanners->count()) {
            QDNetScannerStored* group =
                ncast<QDNetScannerStored>(scanners->objectAtIndexNoRetain(static_cast<uint64_t>(index)));
            if (group) value = NRef<NObject>(group->uid().get());
        }
    }
    nlog(kQDEditorActionsTag, this, kNLogLevelDebug, "setting %N to %N (selectedIndex %d).", key.get(),
         value.get(), index);
    writeValue(value.get(), key.get());
    if (rebuildAfter) {
        rebuild();
        focusFieldForKey(key.get());
    }
}

void QDSettingsEditorView::multiSelectorRowsSwappedSlot(int, int, QModelIndex) {
    QObject* model = sender();
    if (auto* table = qobject_cast<QTableView*>(model ? model->parent() : nullptr)) table->clearSelection();
}

// ---- file panels ----

void QDSettingsEditorView::runPanel(bool bookmark) {
    if (!openPanel_) return;
    if (openPanel_->isAsynchronous()) {
        // This desktop's panels run modally; an asynchronous one would report through the listener.
        nlog(kQDEditorActionsTag, this, kNLogLevelDebug, "asynchronous panel, running it modally.");
    }
    NRef<NArray> paths = openPanel_->runModal();
    if (bookmark) {
        bookmarkPanelDidFinish(paths.get());
    } else {
        pathPanelDidFinish(paths.get());
    }
}

void QDSettingsEditorView::fileSelectorActionSlot() {
    nlogAction(kQDEditorActionsTag, this, "file selector.");
    NRef<NString> key = editorActionsKeyOf(sender());
    NRef<QDSettingsModel> section = treeModel_->currentSubmodel();
    NRef<NObject> currentValue = (section && key) ? section->objectForKey(key.get()) : NRef<NObject>();
    NString* current = ncast<NString>(currentValue.get());
    QString defaultPath;
    if (current && current->length() > 0) {
        defaultPath = NStringQt::toQString(current);
    } else {
        const QString home = QDir::homePath();
        const QFileInfo keyFile(home + QStringLiteral("/.ssh/id_rsa"));
        const QFileInfo sshFolder(home + QStringLiteral("/.ssh"));
        if (keyFile.exists() && keyFile.isFile()) {
            defaultPath = keyFile.filePath();
        } else if (sshFolder.exists() && sshFolder.isDir()) {
            defaultPath = sshFolder.filePath();
        } else {
            defaultPath = home;
        }
    }
    nlog(kQDEditorActionsTag, this, kNLogLevelDebug, "default path %s.", defaultPath.toUtf8().constData());
    openPanel_ = NOpenPanel::openPanel();
    if (!openPanel_) {
        nlog(kQDEditorActionsTag, this, kNLogLevelDebug, "no open panel.");
        return;
    }
    openPanel_->setTitle(
        editorActionsString(nlocalizeQString("Select a key file", kQDEditorActionsFileComment)).get());
    openPanel_->setCanChooseDirectories(false);
    openPanel_->setFileName(NSTR("id_rsa"), nullptr);
    openPanel_->setFileTypes(
        NArray::arrayWithObject(
            editorActionsString(nlocalizeQString("Key files (*.*)", "Win32 ssh key file")).get())
            .get(),
        NArray::arrayWithObject(NSTR("*")).get());
    openPanel_->setDirectory(editorActionsString(defaultPath).get());
    openPanel_->setOptions(
        NDictionary::dictionaryWithObjectForKey(NNumber::falseNumber().get(), NSTR("showAsSheet")).get());
    openPanel_->setParentWindow(static_cast<uint64_t>(window() ? window()->winId() : 0));
    pickedKey_ = key;
    runPanel(false);
}

NRef<NOpenPanel> QDSettingsEditorView::makeFolderPanel(NString* directory) {
    openPanel_ = NOpenPanel::openPanel();
    if (!openPanel_) {
        nlog(kQDEditorActionsTag, this, kNLogLevelDebug, "no open panel.");
        return NRef<NOpenPanel>();
    }
    openPanel_->setTitle(
        editorActionsString(nlocalizeQString("Select redirected folder", kQDEditorActionsFileComment)).get());
    openPanel_->setCanChooseDirectories(true);
    openPanel_->setDirectory(directory);
    openPanel_->setOptions(
        NDictionary::dictionaryWithObjectForKey(NNumber::falseNumber().get(), NSTR("showAsSheet")).get());
    return openPanel_;
}

void QDSettingsEditorView::folderSelectorActionSlot() {
    nlogAction(kQDEditorActionsTag, this, "folder selector.");
    NRef<NString> key = editorActionsKeyOf(sender());
    NRef<QDSettingsModel> section = treeModel_->currentSubmodel();
    NRef<NObject> currentValue = (section && key) ? section->objectForKey(key.get()) : NRef<NObject>();
    NRef<NString> directory(ncast<NString>(currentValue.get()));
    if (!directory) directory = editorActionsHome();
    if (!makeFolderPanel(directory.get())) return;
    pickedKey_ = key;
    runPanel(false);
}

void QDSettingsEditorView::sandboxFolderSelectorActionSlot() {
    nlogAction(kQDEditorActionsTag, this, "sandboxed folder selector.");
    NRef<NString> key = editorActionsKeyOf(sender());
    NRef<QDSettingsModel> section = treeModel_->currentSubmodel();
    NRef<NObject> currentValue = (section && key) ? section->objectForKey(key.get()) : NRef<NObject>();
    NRef<NString> directory = editorActionsHome();
    if (NData* bookmark = ncast<NData>(currentValue.get())) {
        NRef<NFileManager> files = NFileManager::defaultManager();
        NRef<NString> resolved;
        NResult status = files ? files->pathForBookmark(bookmark, &resolved) : NResult(NResultFail);
        if (status.code() >= 0 && resolved) {
            directory = resolved;
        } else {
            nlog(kQDEditorActionsTag, this, kNLogLevelDebug, "sandbox bookmark url request failed.");
        }
    }
    if (!makeFolderPanel(directory.get())) return;
    pickedKey_ = key;
    runPanel(true);
}

void QDSettingsEditorView::pathPanelDidFinish(NArray* paths) {
    if (!paths || paths->count() == 0) return;
    NString* path = ncast<NString>(paths->objectAtIndexNoRetain(0));
    if (!path) return;
    nlog(kQDEditorActionsTag, this, kNLogLevelDebug, "selected path: %N, importing.", path);
    NRef<NString> key = pickedKey_;
    writeValue(path, key.get());
    rebuild();
    focusFieldForKey(key.get());
}

void QDSettingsEditorView::bookmarkPanelDidFinish(NArray* paths) {
    if (!paths || paths->count() == 0) return;
    NString* path = ncast<NString>(paths->objectAtIndexNoRetain(0));
    if (!path) return;
    nlog(kQDEditorActionsTag, this, kNLogLevelDebug, "selected path: %N, importing.", path);
    nlog(kQDEditorActionsTag, this, kNLogLevelDebug, "requesting sandbox bookmark for path [%N].", path);
    NRef<NFileManager> files = NFileManager::defaultManager();
    NRef<NData> bookmark;
    NResult status = files ? files->bookmarkForPath(path, &bookmark) : NResult(NResultFail);
    if (status.code() < 0 || !bookmark) {
        bookmark = NRef<NData>();
        QMessageBox box(QMessageBox::NoIcon,
                        nlocalizeQString("Folder redirection", "[Qt] Server Settings - alert title"),
                        nlocalizeQString("Failed to obtain the sandbox bookmark.",
                                         "[Qt] Server Settings - alert message"),
                        QMessageBox::Ok, this);
        box.exec();
    }
    NRef<NString> key = pickedKey_;
    writeValue(bookmark.get(), key.get());
    rebuild();
    focusFieldForKey(key.get());
}

void QDSettingsEditorViewCallbackListener::pathSelected(NRef<NArray> paths) {
    if (view_) view_->pathPanelDidFinish(paths.get());
}

void QDSettingsEditorViewCallbackListener::sandboxFolderSelected(NRef<NArray> paths) {
    if (view_) view_->bookmarkPanelDidFinish(paths.get());
}

// ---- groups ----

QStringList QDSettingsEditorView::storedGroupNames() {
    QStringList names;
    NRef<QDServerList> list = QDServerList::shared();
    NRef<NMutableArray> scanners = list ? list->scanners() : NRef<NMutableArray>();
    for (uint64_t i = 1, n = scanners ? scanners->count() : 0; i < n; ++i) {
        QDNetScannerStored* group = ncast<QDNetScannerStored>(scanners->objectAtIndexNoRetain(i));
        if (!group) continue;
        NRef<NString> name = group->categoryName();
        names.append(name ? NStringQt::toQString(name.get()) : QString());
    }
    return names;
}

void QDSettingsEditorView::categoriesEditActionSlot() {
    nlogAction(kQDEditorActionsTag, this, "categories selector.");
    QObject* button = sender();
    const QStringList current = button ? button->property("QDCategories").toStringList() : QStringList();
    QStringList all = storedGroupNames();
    for (const QString& name : current) {
        if (!all.contains(name, Qt::CaseSensitive)) all.append(name);
    }
    // A dialog for this use only: it goes when the run is over.
    QDCategoriesEditor editor(current, all, this);
    if (editor.exec() != QDialog::Accepted) return;
    NRef<NMutableArray> checked = editor.checkedGroups();
    setChosenGroups(checked.get());
    rebuild();
}

void QDSettingsEditorView::applyChosenGroups() {
    if (!chosenGroups_) return;
    NRef<QDServerList> list = QDServerList::shared();
    if (!list) return;
    const QStringList existing = storedGroupNames();
    QStringList chosen;
    for (uint64_t i = 0, n = chosenGroups_->count(); i < n; ++i) {
        NString* name = ncast<NString>(chosenGroups_->objectAtIndexNoRetain(i));
        chosen.append(name ? NStringQt::toQString(name) : QString());
    }
    NRef<NMutableArray> created = NMutableArray::array();
    QStringList createdNames;
    for (const QString& name : chosen) {
        if (existing.contains(name) || createdNames.contains(name)) continue;
        nlog(kQDEditorActionsTag, this, kNLogLevelDebug, "creating new category: [%s].",
             name.isNull() ? "NULL" : name.toUtf8().constData());
        NRef<QDNetScannerStored> group =
            QDNetScannerStored::create(nullptr, editorActionsString(name).get(), list.get());
        if (!group) continue;
        created->addObject(group.get());
        createdNames.append(name);
    }
    if (created->count() > 0) list->addScanners(created.get());
    NRef<NMutableArray> taken = NMutableArray::array();
    NRef<NMutableArray> scanners = list->scanners();
    for (uint64_t i = 1, n = scanners ? scanners->count() : 0; i < n; ++i) {
        QDNetScannerStored* group = ncast<QDNetScannerStored>(scanners->objectAtIndexNoRetain(i));
        if (!group) continue;
        NRef<NString> name = group->categoryName();
        NRef<NString> uid = group->uid();
        if (!uid || !chosen.contains(name ? NStringQt::toQString(name.get()) : QString())) continue;
        if (taken->containsObject(uid.get())) continue;
        taken->addObject(uid.get());
    }
    if (settings_) (void)settings_->setObjectForKey(taken.get(), kQDEditorActionsCategoriesKey);
}

#undef kQDEditorActionsCategoriesKey
