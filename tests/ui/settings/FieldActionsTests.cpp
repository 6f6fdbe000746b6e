// The settings editor's field actions on real widgets: typed, toggled, chosen and picked values land
// in the settings object as the field type says; check boxes rebuild and keep the focus; the groups
// editor, the chosen groups' creation at save, the editor sheet's buttons and results, and the
// controller's private copy.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "EditorTestSupport.h"
#include "FormsTestSupport.h"
#include "discovery/QDNetScannerStored.h"
#include "foundation/containers/NNumber.h"
#include "servers/QDServerStorage.h"
#include "settings/SSHServerSettings.h"
#include "support/QtTestSupport.h"
#include "ui/settings/QDCategoriesEditor.h"
#include "ui/settings/QDServerSettingsController.h"
#include "ui/settings/QDSettingsEditorDelegates.h"
#include "ui/settings/QDSettingsEditorSheet.h"
#include "ui/settings/QDSettingsEditorView.h"
#include "widgets/QDFileDialogs.h"
#include "widgets/QDItemViews.h"
#include "widgets/QDLineEdits.h"

namespace fieldactiontests {

using editortest::field;
using editortest::header;
using editortest::nstr;
using editortest::ScriptedSettings;
using editortest::strings;
using editortest::taggedWidget;

NRef<ScriptedSettings> oneSection(std::initializer_list<NRef<NMutableDictionary>> items) {
    NRef<ScriptedSettings> settings = nnew<ScriptedSettings>();
    settings->form()->addObject(header("Section", 0).get());
    for (const NRef<NMutableDictionary>& item : items) settings->form()->addObject(item.get());
    return settings;
}

std::string valueText(ScriptedSettings* settings, const char* key) {
    NRef<NObject> value = settings->objectForKey(nstr(key).get());
    if (!value) return "<none>";
    if (NString* text = ncast<NString>(value.get())) return "'" + editortest::text(text) + "'";
    if (NNumber* number = ncast<NNumber>(value.get())) return std::to_string(number->longLongValue());
    return "<other>";
}

// A view over the settings in a shown, active host window, its first section built.
class ActionWindow {
public:
    explicit ActionWindow(QDSettingsModel* settings) {
        view_ = new QDSettingsEditorView(settings, false, &host_);
        host_.resize(700, 600);
        host_.show();
        host_.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&host_, kWindowWaitMilliseconds));
        view_->reload();
    }
    QDSettingsEditorView* view() { return view_; }
    QWidget* page() { return view_->pageStack()->currentWidget(); }

private:
    QWidget host_;
    QDSettingsEditorView* view_;
};

// Runs `inside` once the modal run of the next dialog has started.
void whenModal(std::function<void()> inside) {
    QTimer::singleShot(0, [inside = std::move(inside)] {
        if (QApplication::activeModalWidget() && QApplication::activeModalWidget()->isVisible()) {
            inside();
        } else {
            whenModal(inside);
        }
    });
}

TEST(FieldActions, TypedTextIsWrittenAsItsFieldTypeSays) {
    struct Case {
        const char* type;
        const char* before;  // typed into an empty field first ("" for nothing)
        const char* typed;
        const char* stored;  // valueText afterwards
        bool marked;         // the field shows the error sign and the settings cannot be saved
    } cases[] = {
        {"string", "", "  host.lan  ", "'host.lan'", false},
        {"password", "", " pass word ", "' pass word '", false},  // passwords are never trimmed
        {"int", "", "-5", "-5", false},
        {"int", "", "5900", "5900", false},
        {"int", "59", "1a", "591", true},     // the key keeps its last number, the field is marked
        {"int", "7", "\b", "<none>", false},  // cleared: the key goes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " [" + c.typed + "]");
        NRef<ScriptedSettings> settings = oneSection({field(c.type, "k", "Key")});
        ActionWindow window(settings.get());
        QSignalSpy validity(window.view(), &QDSettingsEditorView::validityChanged);
        auto* edit = taggedWidget<QDLineEditWithErrorSign>(window.page(), "k");
        ASSERT_TRUE(edit);
        edit->setFocus();
        if (*c.before) QTest::keyClicks(edit, QString::fromUtf8(c.before));
        if (std::string(c.typed) == "\b") {
            QTest::keyClick(edit, Qt::Key_Backspace);
        } else {
            QTest::keyClicks(edit, QString::fromUtf8(c.typed));
        }
        EXPECT_EQ(valueText(settings.get(), "k"), c.stored);
        EXPECT_EQ(edit->isErrorSignShown(), c.marked);
        ASSERT_FALSE(validity.isEmpty());
        EXPECT_EQ(validity.last().at(0).toBool(), !c.marked);
        // Typing re-validates only: the same field keeps the focus and the page stays.
        EXPECT_EQ(taggedWidget<QDLineEditWithErrorSign>(window.page(), "k"), edit);
        EXPECT_EQ(QApplication::focusWidget(), edit);
    }
}

TEST(FieldActions, AnUnreadableIntegerIsMarkedUntilANumberIsTypedAgain) {
    NRef<ScriptedSettings> settings = oneSection({field("int", "port", "Port")});
    settings->set("port", NNumber::numberWithInt(5900).get());
    ActionWindow window(settings.get());
    auto* edit = taggedWidget<QDLineEditWithErrorSign>(window.page(), "port");
    ASSERT_TRUE(edit);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClicks(edit, QStringLiteral("x"));
    EXPECT_EQ(valueText(settings.get(), "port"), "5900");
    EXPECT_TRUE(edit->isErrorSignShown());
    EXPECT_TRUE(window.view()->unreadableIntegerKeys().contains(QStringLiteral("port")));
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, QStringLiteral("1"));
    EXPECT_EQ(valueText(settings.get(), "port"), "59001");
    EXPECT_FALSE(edit->isErrorSignShown());
}

TEST(FieldActions, MultilineTextIsStoredUnchanged) {
    NRef<ScriptedSettings> settings = oneSection({field("multiline", "notes", "Notes")});
    ActionWindow window(settings.get());
    auto* edit = taggedWidget<QDTextEditWithPlaceholder>(window.page(), "notes");
    ASSERT_TRUE(edit);
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("  host.lan "));
    EXPECT_EQ(valueText(settings.get(), "notes"), "'  host.lan '");
}

TEST(FieldActions, ACheckBoxWritesItsStateRebuildsAndKeepsTheFocus) {
    NRef<ScriptedSettings> settings = oneSection(
        {field("string", "name", "Name"), field("bool", "flag", "Flag"), field("bool", "other", "Other")});
    ActionWindow window(settings.get());
    QCheckBox* before = taggedWidget<QCheckBox>(window.page(), "flag");
    ASSERT_TRUE(before);
    QWidget* pageBefore = window.page();
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Space);
    EXPECT_EQ(valueText(settings.get(), "flag"), "1");
    EXPECT_NE(window.page(), pageBefore);  // rebuilt
    QCheckBox* after = taggedWidget<QCheckBox>(window.page(), "flag");
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), after);
    QTest::keyClick(after, Qt::Key_Space);
    EXPECT_EQ(valueText(settings.get(), "flag"), "0");
    EXPECT_EQ(valueText(settings.get(), "other"), "<none>");
}

TEST(FieldActions, AChoiceWritesTheValueAtItsIndex) {
    NRef<NMutableDictionary> choice = field("select", "mode", "Mode");
    choice->setObjectForKey(strings({"auto", "fast", "best"}).get(), kQDSettingsItemValues);
    NRef<ScriptedSettings> settings = oneSection({choice});
    ActionWindow window(settings.get());
    auto* comboBox = taggedWidget<QComboBox>(window.page(), "mode");
    ASSERT_TRUE(comboBox);
    comboBox->setCurrentIndex(2);
    EXPECT_EQ(valueText(settings.get(), "mode"), "'best'");
    auto* rebuilt = taggedWidget<QComboBox>(window.page(), "mode");
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->currentIndex(), 2);
    EXPECT_EQ(QApplication::focusWidget(), rebuilt);
}

TEST(FieldActions, TheSSHTunnelChoiceWritesTheStoredUIDOrNoneAndItsEditEntryWritesNothing) {
    QDServerList* list = formstest::sharedServerList();
    ASSERT_TRUE(list);
    NRef<QDServerStorage> storage = list->storage();
    std::vector<NRef<SSHServerSettings>> tunnels;
    for (const char* host : {"a.lan", "b.lan", "c.lan"}) {
        NRef<SSHServerSettings> tunnel = SSHServerSettings::itemWithKeychain(list->keychain().get());
        (void)tunnel->setObjectForKey(nstr(host).get(), kRFBKeySSHTunnelHost);
        ASSERT_EQ(NResultOK, storage->saveSSHServer(tunnel.get()).code());
        tunnels.push_back(tunnel);
    }
    std::vector<QDStoredListPage> opened;
    QDStoredListPageOpener previous = QDSettingsEditorView::storedListPageOpener();
    QDSettingsEditorView::setStoredListPageOpener([&](QDStoredListPage page) { opened.push_back(page); });

    NRef<ScriptedSettings> settings = oneSection({field("sshServer", "ssh.tunnelUID", "SSH tunnel")});
    ActionWindow window(settings.get());
    QComboBox* comboBox = window.view()->sshComboBox();
    ASSERT_TRUE(comboBox);
    ASSERT_EQ(comboBox->count(), 7);  // None, ---, three tunnels, ---, edit
    comboBox->setCurrentIndex(4);     // the third stored tunnel
    EXPECT_EQ(valueText(settings.get(), "ssh.tunnelUID"),
              "'" + editortest::text(tunnels[2]->uid().get()) + "'");
    comboBox = window.view()->sshComboBox();
    EXPECT_EQ(comboBox->currentIndex(), 4);

    comboBox->setCurrentIndex(6);  // the edit entry: the page opens, nothing is written
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QDStoredListPage::SSHTunnels);
    EXPECT_EQ(valueText(settings.get(), "ssh.tunnelUID"),
              "'" + editortest::text(tunnels[2]->uid().get()) + "'");
    comboBox = window.view()->sshComboBox();
    EXPECT_EQ(comboBox->currentIndex(), 4);  // rebuilt: the stored tunnel is shown again

    comboBox->setCurrentIndex(0);
    EXPECT_EQ(valueText(settings.get(), "ssh.tunnelUID"), "<none>");

    QDSettingsEditorView::setStoredListPageOpener(previous);
    for (const NRef<SSHServerSettings>& tunnel : tunnels) (void)storage->removeSSHServer(tunnel->uid().get());
}

TEST(FieldActions, WithoutAPageOpenerTheStoredChoicesHaveNoEditEntry) {
    QDStoredListPageOpener previous = QDSettingsEditorView::storedListPageOpener();
    QDSettingsEditorView::setStoredListPageOpener(nullptr);
    NRef<ScriptedSettings> settings = oneSection({field("sshServer", "ssh.tunnelUID", "SSH tunnel")});
    ActionWindow window(settings.get());
    ASSERT_TRUE(window.view()->sshComboBox());
    EXPECT_EQ(window.view()->sshComboBox()->count(), 2);  // "None" and its separator
    QDSettingsEditorView::setStoredListPageOpener(previous);
}

TEST(FieldActions, APickedKeyFileIsWrittenAndACancelledPanelChangesNothing) {
    struct Case {
        bool accept;
        const char* stored;
    } cases[] = {{true, "'/keys/id_ed25519'"}, {false, "<none>"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accept ? "chosen" : "cancelled");
        NRef<ScriptedSettings> settings = oneSection({field("privatekey", "ssh.keyFile", "Key file")});
        ActionWindow window(settings.get());
        QString title;
        qdSetFileDialogScript([&](QFileDialog& dialog, QStringList* chosen) {
            title = dialog.windowTitle();
            *chosen = QStringList{QStringLiteral("/keys/id_ed25519")};
            return c.accept;
        });
        auto* select = taggedWidget<QPushButton>(window.page(), "ssh.keyFile");
        ASSERT_TRUE(select);
        QTest::mouseClick(select, Qt::LeftButton);
        qdSetFileDialogScript(nullptr);
        EXPECT_EQ(title, QStringLiteral("Select a key file"));
        EXPECT_EQ(valueText(settings.get(), "ssh.keyFile"), c.stored);
        EXPECT_EQ(editortest::text(window.view()->pickedKey().get()), "ssh.keyFile");
    }
}

TEST(FieldActions, APickedFolderIsWritten) {
    NRef<ScriptedSettings> settings = oneSection({field("folderpath", "share", "Folder")});
    ActionWindow window(settings.get());
    qdSetFileDialogScript([&](QFileDialog& dialog, QStringList* chosen) {
        EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
        *chosen = QStringList{QStringLiteral("/srv/share")};
        return true;
    });
    QTest::mouseClick(taggedWidget<QPushButton>(window.page(), "share"), Qt::LeftButton);
    qdSetFileDialogScript(nullptr);
    EXPECT_EQ(valueText(settings.get(), "share"), "'/srv/share'");
}

TEST(FieldActions, ReorderingAMultipleChoiceListClearsItsSelection) {
    NRef<ScriptedSettings> settings = oneSection({field("multiselect", "codecs", "Codecs")});
    NRef<NMutableArray> entries = NMutableArray::array();
    for (const char* name : {"tight", "zrle", "raw"})
        entries->addObject(NArray::arrayWithObjects(nstr(name).get(), NNumber::trueNumber().get()).get());
    settings->set("codecs", entries.get());
    ActionWindow window(settings.get());
    QTableView* table = window.page()->findChild<QTableView*>();
    ASSERT_TRUE(table);
    table->selectionModel()->select(table->model()->index(0, 0), QItemSelectionModel::Select);
    ASSERT_TRUE(table->selectionModel()->hasSelection());
    QMimeData* data = table->model()->mimeData({table->model()->index(0, 0)});
    ASSERT_TRUE(table->model()->dropMimeData(data, Qt::MoveAction, -1, -1, table->model()->index(2, 0)));
    delete data;
    EXPECT_FALSE(table->selectionModel()->hasSelection());
}

// ---- the groups editor ----

std::vector<std::string> rowsOf(QDCategoriesEditor& editor) {
    std::vector<std::string> rows;
    for (int row = 0; row < editor.groupList()->rowCount(); ++row) {
        QTableWidgetItem* item = editor.groupList()->item(row, 0);
        rows.push_back((item->checkState() == Qt::Checked ? "[x] " : "[ ] ") + item->text().toStdString());
    }
    return rows;
}

std::vector<std::string> namesOf(NArray* names) {
    std::vector<std::string> texts;
    for (uint64_t i = 0; names && i < names->count(); ++i)
        texts.push_back(editortest::text(ncast<NString>(names->objectAtIndexNoRetain(i))));
    return texts;
}

TEST(GroupsEditor, ListsTheGroupsTicksTheSelectedAndAddsNewNames) {
    QDCategoriesEditor editor({QStringLiteral("Office"), QStringLiteral("home")},
                              {QStringLiteral("Home"), QStringLiteral("Office")});
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("Edit groups"));
    // The case of "home" differs: Home stays unticked.
    EXPECT_EQ(rowsOf(editor), (std::vector<std::string>{"[ ] Home", "[x] Office"}));
    EXPECT_EQ(namesOf(editor.checkedGroups().get()), (std::vector<std::string>{"Office"}));

    struct Typed {
        const char* text;
        bool addable;
    } typed[] = {{"  office ", false}, {"", false}, {"   ", false}, {" Lab ", true}};
    for (const Typed& t : typed) {
        editor.nameField()->setText(QString::fromUtf8(t.text));
        EXPECT_EQ(editor.addButton()->isEnabled(), t.addable) << "[" << t.text << "]";
    }
    editor.addButton()->click();
    EXPECT_EQ(rowsOf(editor), (std::vector<std::string>{"[ ] Home", "[x] Office", "[x] Lab"}));
    EXPECT_TRUE(editor.nameField()->text().isEmpty());
    EXPECT_FALSE(editor.addButton()->isEnabled());
    editor.nameField()->setText(QStringLiteral("LAB"));
    EXPECT_FALSE(editor.addButton()->isEnabled());
    EXPECT_EQ(namesOf(editor.checkedGroups().get()), (std::vector<std::string>{"Office", "Lab"}));

    for (int row = 0; row < editor.groupList()->rowCount(); ++row)
        editor.groupList()->item(row, 0)->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(namesOf(editor.checkedGroups().get()).empty());
}

TEST(GroupsEditor, ReturnAcceptsFromTheListAndFromTheEmptyNameFieldOnly) {
    struct Case {
        const char* where;
        const char* text;  // in the name field
        bool accepts;
    } cases[] = {{"list", "", true}, {"field", "", true}, {"field", "Lab", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.where) + " [" + c.text + "]");
        QDCategoriesEditor editor({}, {QStringLiteral("Home")});
        QSignalSpy accepted(&editor, &QDialog::accepted);
        editor.show();
        editor.nameField()->setText(QString::fromUtf8(c.text));
        QWidget* target = std::string(c.where) == "list" ? static_cast<QWidget*>(editor.groupList())
                                                         : static_cast<QWidget*>(editor.nameField());
        QTest::keyClick(target, Qt::Key_Return);
        EXPECT_EQ(accepted.count(), c.accepts ? 1 : 0);
    }
}

// ---- chosen groups, the sheet and the controller ----

NRef<QDNetScannerStored> storedGroupNamed(QDServerList* list, const char* name, int* count) {
    NRef<QDNetScannerStored> found;
    *count = 0;
    NRef<NMutableArray> scanners = list->scanners();
    for (uint64_t i = 1; i < scanners->count(); ++i) {
        auto* group = ncast<QDNetScannerStored>(scanners->objectAtIndexNoRetain(i));
        if (group && editortest::text(group->categoryName().get()) == name) {
            ++*count;
            found = NRef<QDNetScannerStored>(group);
        }
    }
    return found;
}

// Opens the groups editor of the sheet's page, ticks `tick`, adds `add` and accepts it.
void chooseGroups(QDSettingsEditorSheet& sheet, const char* tick, const char* add) {
    auto* button = taggedWidget<QPushButton>(sheet.editorView()->pageStack()->currentWidget(), "cats");
    ASSERT_TRUE(button);
    whenModal([tick, add] {
        auto* editor = qobject_cast<QDCategoriesEditor*>(QApplication::activeModalWidget());
        ASSERT_TRUE(editor);
        for (int row = 0; row < editor->groupList()->rowCount(); ++row)
            if (editor->groupList()->item(row, 0)->text() == QString::fromUtf8(tick))
                editor->groupList()->item(row, 0)->setCheckState(Qt::Checked);
        editor->nameField()->setText(QString::fromUtf8(add));
        editor->addButton()->click();
        editor->okButton()->click();
    });
    button->click();
}

TEST(SettingsEditorSheet, SavingCreatesTheNewChosenGroupsAndCancellingCreatesNothing) {
    QDServerList* list = formstest::sharedServerList();
    ASSERT_TRUE(list);
    NRef<QDNetScannerStored> groupA = QDNetScannerStored::create(NSTR("G-ALPHA"), NSTR("Alpha"), list);
    list->addScanners(NArray::arrayWithObject(groupA.get()).get());

    for (bool save : {false, true}) {
        SCOPED_TRACE(save ? "saved" : "cancelled");
        NRef<ScriptedSettings> settings = oneSection({field("serverListCategories", "cats", "Groups")});
        QDSettingsEditorSheet sheet(settings.get(), false, false);
        sheet.reloadEditor();
        sheet.show();
        chooseGroups(sheet, "Alpha", "Beta");
        EXPECT_TRUE(sheet.editorView()->findChildren<QDCategoriesEditor*>().isEmpty());  // deleted after use
        EXPECT_EQ(namesOf(sheet.editorView()->chosenGroups().get()),
                  (std::vector<std::string>{"Alpha", "Beta"}));
        int betas = 0;
        EXPECT_FALSE(storedGroupNamed(list, "Beta", &betas));  // nothing is created before the save
        whenModal([&sheet, save] { (save ? sheet.saveButton() : sheet.cancelButton())->click(); });
        EXPECT_EQ(sheet.exec(), save ? 1 : 0);
        NRef<QDNetScannerStored> beta = storedGroupNamed(list, "Beta", &betas);
        EXPECT_EQ(betas, save ? 1 : 0);
        if (save) {
            ASSERT_TRUE(beta);
            EXPECT_NE(editortest::text(beta->uid().get()), "");
            NArray* uids = ncast<NArray>(settings->objectForKey(NSTR("categories")).get());
            EXPECT_EQ(namesOf(uids),
                      (std::vector<std::string>{"G-ALPHA", editortest::text(beta->uid().get())}));
        } else {
            EXPECT_EQ(valueText(settings.get(), "categories"), "<none>");
        }
    }
}

TEST(SettingsEditorSheet, TitlesButtonsAndResults) {
    struct Case {
        bool isNew;
        bool continueMode;
        const char* title;
        const char* save;
    } cases[] = {{true, false, "New connection", "Save"},
                 {false, false, "Edit connection", "Save"},
                 {false, true, "Edit connection", "Save and continue"}};
    for (const Case& c : cases) {
        NRef<ScriptedSettings> settings = oneSection({field("string", "name", "Name")});
        QDSettingsEditorSheet sheet(settings.get(), c.isNew, c.continueMode);
        EXPECT_EQ(sheet.windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(sheet.saveButton()->text(), QString::fromUtf8(c.save));
        EXPECT_EQ(sheet.cancelButton()->text(), QStringLiteral("Cancel"));
        EXPECT_TRUE(sheet.saveButton()->isDefault());
        EXPECT_TRUE(sheet.isModal());
    }

    // How each way out ends the run.
    struct Way {
        const char* name;
        std::function<void(QDSettingsEditorSheet&)> act;
        int result;
    } ways[] = {
        {"Escape", [](QDSettingsEditorSheet& s) { QTest::keyClick(&s, Qt::Key_Escape); }, 0},
        {"close", [](QDSettingsEditorSheet& s) { s.close(); }, 0},
        {"Cancel", [](QDSettingsEditorSheet& s) { s.cancelButton()->click(); }, 0},
        {"Save", [](QDSettingsEditorSheet& s) { s.saveButton()->click(); }, 1},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        NRef<ScriptedSettings> settings = oneSection({field("string", "name", "Name")});
        QDSettingsEditorSheet sheet(settings.get(), false, false);
        sheet.reloadEditor();
        whenModal([&] { way.act(sheet); });
        EXPECT_EQ(sheet.exec(), way.result);
    }
}

TEST(SettingsEditorSheet, SaveFollowsTheValidityWhileTyping) {
    NRef<ScriptedSettings> settings = oneSection({field("int", "port", "Port")});
    QDSettingsEditorSheet sheet(settings.get(), false, false);
    sheet.reloadEditor();
    sheet.show();
    EXPECT_TRUE(sheet.saveButton()->isEnabled());
    auto* edit =
        taggedWidget<QDLineEditWithErrorSign>(sheet.editorView()->pageStack()->currentWidget(), "port");
    ASSERT_TRUE(edit);
    QTest::keyClicks(edit, QStringLiteral("59x"));
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_TRUE(sheet.saveButton()->isEnabled());
    settings->invalidKeys = {"port"};
    QTest::keyClicks(edit, QStringLiteral("0"));
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
}

TEST(ServerSettingsController, EditsAPrivateCopyAndHandsItOutOnlyOnSave) {
    formstest::sharedServerList();
    for (bool save : {false, true}) {
        SCOPED_TRACE(save ? "saved" : "cancelled");
        NRef<RFBServerSettings> computer =
            formstest::computer("connectionTypeVNC", {{"name", "Desk"}, {"address", "desk.lan"}});
        NRef<QDServerSettingsController> controller = nnew<QDServerSettingsController>(computer.get(), false);
        ASSERT_TRUE(controller->settings());
        EXPECT_NE(static_cast<QDCommonSettings*>(computer.get()), controller->settings().get());
        whenModal([save] {
            auto* sheet = qobject_cast<QDSettingsEditorSheet*>(QApplication::activeModalWidget());
            ASSERT_TRUE(sheet);
            EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Edit connection"));
            auto* name = taggedWidget<QDLineEditWithErrorSign>(
                sheet->editorView()->pageStack()->currentWidget(), "name");
            ASSERT_TRUE(name);
            name->selectAll();
            QTest::keyClicks(name, QStringLiteral("Renamed"));
            (save ? sheet->saveButton() : sheet->cancelButton())->click();
        });
        EXPECT_EQ(controller->runEditor(nullptr), save ? 1 : 0);
        EXPECT_EQ(editortest::text(computer->name().get()), "Desk");  // the given object never changes
        EXPECT_EQ(editortest::text(ncast<NString>(controller->settings()->objectForKey(NSTR("name")).get())),
                  "Renamed");
    }
}

}  // namespace fieldactiontests
