// The settings editor view on real widgets (offscreen): the sections of an RDP computer, the widget
// and tags of every item type, the choices and their indices, error marks that follow validation, the
// refresh when a stored RD gateway goes, section hints and the page stack while editing.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <memory>

#include "EditorTestSupport.h"
#include "FormsTestSupport.h"
#include "app/QDMainWindowController.h"
#include "discovery/QDNetScannerStored.h"
#include "foundation/thread/NNotificationCenter.h"
#include "servers/QDServerStorage.h"
#include "settings/RDGServerSettings.h"
#include "settings/SSHServerSettings.h"
#include "support/LogCapture.h"
#include "ui/settings/QDSettingsEditorDelegates.h"
#include "ui/settings/QDSettingsEditorView.h"
#include "widgets/QDItemViews.h"
#include "widgets/QDLineEdits.h"

namespace settingsviewtests {

using editortest::field;
using editortest::header;
using editortest::nstr;
using editortest::ScriptedSettings;
using editortest::strings;
using editortest::taggedWidget;
using editortest::taggedWidgets;
using editortest::textItem;
using editortest::title;

// A view over the settings inside a host window, reloaded once (the first section selected).
class EditorWindow {
public:
    explicit EditorWindow(QDSettingsModel* settings, bool isNew = false) {
        view_ = new QDSettingsEditorView(settings, isNew, &host_);
        validity_ = std::make_unique<QSignalSpy>(view_, &QDSettingsEditorView::validityChanged);
        host_.resize(700, 600);
        host_.show();
        view_->reload();
    }
    QDSettingsEditorView* view() { return view_; }
    QWidget* page() { return view_->pageStack()->currentWidget(); }
    QSignalSpy& validity() { return *validity_; }
    QFormLayout* form() {
        for (QWidget* child : page()->findChildren<QWidget*>())
            if (auto* layout = qobject_cast<QFormLayout*>(child->layout())) return layout;
        return nullptr;
    }
    std::vector<std::string> sections() {
        std::vector<std::string> titles;
        for (const QModelIndex& index : view_->treeModel()->collectIndexes()) titles.push_back(title(index));
        return titles;
    }
    QModelIndex section(const std::string& text) {
        for (const QModelIndex& index : view_->treeModel()->collectIndexes())
            if (title(index) == text) return index;
        return QModelIndex();
    }
    void select(const std::string& text) { view_->sectionTreeView()->setCurrentIndex(section(text)); }
    std::string selected() {
        QModelIndexList indexes = view_->sectionTreeView()->selectionModel()->selectedIndexes();
        return indexes.size() == 1 ? title(indexes.first()) : std::string("<none>");
    }

private:
    QWidget host_;
    QDSettingsEditorView* view_;
    std::unique_ptr<QSignalSpy> validity_;
};

std::vector<std::string> comboTexts(QComboBox* comboBox) {
    std::vector<std::string> texts;
    for (int i = 0; i < comboBox->count(); ++i) {
        const bool separator =
            comboBox->itemData(i, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator");
        texts.push_back(separator ? std::string("---") : comboBox->itemText(i).toStdString());
    }
    return texts;
}

NRef<ScriptedSettings> oneSection(std::initializer_list<NRef<NMutableDictionary>> items) {
    NRef<ScriptedSettings> settings = nnew<ScriptedSettings>();
    settings->form()->addObject(header("Section", 0).get());
    for (const NRef<NMutableDictionary>& item : items) settings->form()->addObject(item.get());
    return settings;
}

TEST(SettingsEditorView, TheSectionsOfAnRDPComputer) {
    formstest::sharedServerList();
    NRef<RFBServerSettings> computer = formstest::computer("connectionTypeRDP", {{"rdp.username", "alice"}});
    EditorWindow window(computer.get());
    std::vector<std::string> sections = window.sections();
    ASSERT_GE(sections.size(), 4u);
    EXPECT_EQ(sections[0], "Connection");
    EXPECT_EQ(sections[1], "RDP");
    EXPECT_EQ(sections[2], "Authentication");
    EXPECT_EQ(window.selected(), "Connection");
    EXPECT_TRUE(window.view()->sectionTreeView()->isExpanded(window.section("RDP")));
    EXPECT_EQ(window.view()->sectionTreeView()->parentWidget(), window.view()->parentWidget());

    // The connection page: the name field, the thumbnail switch and the groups button.
    EXPECT_TRUE(taggedWidget<QDLineEditWithErrorSign>(window.page(), "name"));
    EXPECT_TRUE(taggedWidget<QCheckBox>(window.page(), "privacy.storeThumbnail"));
    QPushButton* groups = taggedWidget<QPushButton>(window.page(), "categories");
    ASSERT_TRUE(groups);
    EXPECT_EQ(groups->text(), QStringLiteral("Edit..."));

    // The group row cannot be chosen; its first subsection can, and the arrow keys skip the group row.
    window.select("RDP");
    EXPECT_EQ(window.selected(), "Connection");
    window.select("Authentication");
    EXPECT_EQ(window.selected(), "Authentication");
    QDLineEditWithErrorSign* user = taggedWidget<QDLineEditWithErrorSign>(window.page(), "rdp.username");
    ASSERT_TRUE(user);
    EXPECT_EQ(user->text(), QStringLiteral("alice"));
    QComboBox* credentials = taggedWidget<QComboBox>(window.page(), "commonCredentialUID");
    ASSERT_TRUE(credentials);
    EXPECT_EQ(window.view()->credentialsComboBox(), credentials);
    EXPECT_EQ(comboTexts(credentials),
              (std::vector<std::string>{"None", "---", "Office login", "---", "Edit credentials..."}));
    EXPECT_EQ(credentials->currentIndex(), 0);
    QTest::keyClick(window.view()->sectionTreeView(), Qt::Key_Up);
    EXPECT_EQ(window.selected(), "Connection");
    EXPECT_TRUE(taggedWidget<QDLineEditWithErrorSign>(window.page(), "name"));
}

TEST(SettingsEditorView, EveryItemTypeMakesItsWidgetTagged) {
    NRef<ScriptedSettings> settings = oneSection(
        {field("bool", "b", "Switch"), field("multiline", "m", "Notes"), field("string", "s", "Name"),
         field("password", "p", "Password"), field("int", "i", "Port"),
         field("multiselect", "ms", "Encodings"), field("privatekey", "pk", "Key"),
         field("folderpath", "fp", "Folder"), field("sandboxFolderBookmark", "sb", "Sandbox"),
         field("serverListCategories", "cats", "Groups"), field("label", "l", "Label"),
         field("form", "f", "Form"), field("submodel", "sub", "Sub"), field("button", "btn", "Button"),
         field("weird", "w", "Weird"), field(nullptr, "untyped", "Untyped")});
    settings->set("b", NNumber::trueNumber().get());
    settings->set("m", NSTR("first line"));
    settings->set("s", NSTR("desk"));
    settings->set("p", NSTR("secret"));
    settings->set("i", NNumber::numberWithInt(5901).get());
    settings->set("fp", NSTR("/srv/share"));
    settings->set("sb", NData::dataWithBytes("bookmark", 8).get());
    NRef<NMutableArray> encodings = NMutableArray::array();
    encodings->addObject(NArray::arrayWithTwoObjects(NSTR("tight"), NNumber::trueNumber().get()).get());
    settings->set("ms", encodings.get());
    LogCapture log;
    EditorWindow window(settings.get());
    QWidget* page = window.page();

    QCheckBox* check = taggedWidget<QCheckBox>(page, "b");
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->isChecked());
    EXPECT_EQ(check->text(), QStringLiteral("Switch"));
    auto* notes = taggedWidget<QDTextEditWithPlaceholder>(page, "m");
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->property("QDType").toString(), QStringLiteral("QDTextEditWithPlaceholder"));
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("first line"));

    struct Edit {
        const char* key;
        const char* text;
        int maxLength;
        QLineEdit::EchoMode echo;
    };
    for (const Edit& e :
         {Edit{"s", "desk", 1000, QLineEdit::Normal}, Edit{"p", "secret", 32767, QLineEdit::Password},
          Edit{"i", "5901", 32767, QLineEdit::Normal}}) {
        SCOPED_TRACE(e.key);
        auto* edit = taggedWidget<QDLineEditWithErrorSign>(page, e.key);
        ASSERT_TRUE(edit);
        EXPECT_EQ(edit->property("QDType").toString(), QStringLiteral("QDLineEdit"));
        EXPECT_EQ(edit->text(), QString::fromUtf8(e.text));
        EXPECT_EQ(edit->maxLength(), e.maxLength);
        EXPECT_EQ(edit->echoMode(), e.echo);
    }

    QTableView* table = page->findChild<QTableView*>();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->model()->rowCount(), 1);
    EXPECT_EQ(table->dragDropMode(), QAbstractItemView::InternalMove);
    EXPECT_EQ(table->maximumHeight(), 128);
    EXPECT_EQ(table->columnWidth(0), 100500);

    struct Path {
        const char* key;
        const char* shown;
    };
    for (const Path& path : {Path{"pk", "Keyfile is not selected."}, Path{"fp", "/srv/share"},
                             Path{"sb", "The sandbox bookmark became invalid."}}) {
        SCOPED_TRACE(path.key);
        QPushButton* select = taggedWidget<QPushButton>(page, path.key);
        ASSERT_TRUE(select);
        EXPECT_EQ(select->text(), QStringLiteral("Select"));
        QLabel* mark = taggedWidget<QLabel>(page, path.key);
        ASSERT_TRUE(mark);
        EXPECT_EQ(mark->property("QDType").toString(), QStringLiteral("QDLabel"));
        bool shown = false;
        for (QLabel* label : page->findChildren<QLabel*>())
            shown = shown || label->text() == QString::fromUtf8(path.shown);
        EXPECT_TRUE(shown);
    }
    EXPECT_TRUE(log.mentions("sandbox bookmark url request failed."));

    QPushButton* groups = taggedWidget<QPushButton>(page, "cats");
    ASSERT_TRUE(groups);
    EXPECT_EQ(groups->text(), QStringLiteral("Edit..."));
    EXPECT_FALSE(groups->property("QDCategories").isValid());

    for (const char* silent : {"l", "f", "sub", "btn", "w", "untyped"})
        EXPECT_TRUE(taggedWidgets<QWidget>(page, silent).empty()) << silent;
    EXPECT_TRUE(log.mentions("unknown model key [w]."));
    EXPECT_TRUE(log.mentions("unknown model key [untyped]."));
    // bool, multiline, string, password, int, multiselect, 3 x 2 path rows, groups.
    ASSERT_TRUE(window.form());
    EXPECT_EQ(window.form()->rowCount(), 13);
    EXPECT_EQ(window.view()->validatedWidgets().size(), 6);
}

TEST(SettingsEditorView, ASelectChoosesTheLastEqualValueOrTheFirstEntry) {
    struct Case {
        const char* current;
        int index;
    };
    for (const Case& c : {Case{"rdp.compression", 1}, Case{"no.such.value", 0}}) {
        SCOPED_TRACE(c.current);
        NRef<NMutableDictionary> select = field("select", "choice", "Choice");
        select->setObjectForKey(strings({"rdp.colorDepth", "rdp.compression", "rdp.consoleSession"}).get(),
                                kQDSettingsItemValues);
        NRef<ScriptedSettings> settings = oneSection({select});
        settings->set("choice", nstr(c.current).get());
        EditorWindow window(settings.get());
        QComboBox* comboBox = taggedWidget<QComboBox>(window.page(), "choice");
        ASSERT_TRUE(comboBox);
        std::vector<std::string> expected;
        for (const char* key : {"rdp.colorDepth", "rdp.compression", "rdp.consoleSession"})
            expected.push_back(editortest::text(QDSettingsTreeModel::titleForKey(nstr(key).get()).get()));
        EXPECT_EQ(comboTexts(comboBox), expected);
        EXPECT_EQ(comboBox->currentIndex(), c.index);
        EXPECT_EQ(editortest::text(ncast<NString>(settings->objectForKey(NSTR("choice"))).get()), c.current);
    }
    NRef<NMutableDictionary> friendly = field("select", "choice", "Choice");
    friendly->setObjectForKey(strings({"a", "b"}).get(), kQDSettingsItemValues);
    friendly->setObjectForKey(strings({"First", "Second"}).get(), kQDSettingsItemFriendlyValues);
    NRef<ScriptedSettings> settings = oneSection({friendly, field("select", "empty", "Empty")});
    settings->set("choice", NSTR("b"));
    EditorWindow window(settings.get());
    QComboBox* comboBox = taggedWidget<QComboBox>(window.page(), "choice");
    ASSERT_TRUE(comboBox);
    EXPECT_EQ(comboTexts(comboBox), (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(comboBox->currentIndex(), 1);
    QComboBox* empty = taggedWidget<QComboBox>(window.page(), "empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->count(), 0);
}

TEST(SettingsEditorView, TheSSHTunnelChoiceListsTheStoredTunnels) {
    QDServerList* list = formstest::sharedServerList();
    ASSERT_TRUE(list);
    NRef<QDServerStorage> storage = list->storage();
    std::vector<NRef<SSHServerSettings>> tunnels;
    {
        NRef<ScriptedSettings> settings = oneSection({field("sshServer", "ssh.tunnelUID", "SSH tunnel")});
        EditorWindow window(settings.get());
        QComboBox* comboBox = window.view()->sshComboBox();
        ASSERT_TRUE(comboBox);
        EXPECT_EQ(comboTexts(comboBox), (std::vector<std::string>{"None", "---", "Edit SSH tunnels..."}));
        EXPECT_EQ(comboBox->currentIndex(), 0);
        EXPECT_TRUE(comboBox->itemDelegate()->inherits("QDComboBoxDelegate"));
    }
    for (const char* host : {"one.lan", "two.lan", "three.lan"}) {
        NRef<SSHServerSettings> tunnel = SSHServerSettings::itemWithKeychain(list->keychain().get());
        (void)tunnel->setObjectForKey(nstr(host).get(), kRFBKeySSHTunnelHost);  // always 0
        ASSERT_EQ(NResultOK, storage->saveSSHServer(tunnel.get()).code());
        tunnels.push_back(tunnel);
    }
    NRef<ScriptedSettings> settings = oneSection({field("sshServer", "ssh.tunnelUID", "SSH tunnel")});
    settings->set("ssh.tunnelUID", tunnels[1]->uid().get());
    {
        EditorWindow window(settings.get());
        QComboBox* comboBox = window.view()->sshComboBox();
        ASSERT_TRUE(comboBox);
        std::vector<std::string> texts = comboTexts(comboBox);
        ASSERT_EQ(texts.size(), 7u);
        EXPECT_EQ(texts[0], "None");
        EXPECT_EQ(texts[1], "---");
        EXPECT_EQ(texts[3], editortest::text(tunnels[1]->displayTitle().get()));
        EXPECT_EQ(texts[5], "---");
        EXPECT_EQ(texts[6], "Edit SSH tunnels...");
        EXPECT_EQ(comboBox->currentIndex(), 3);
    }
    for (const NRef<SSHServerSettings>& tunnel : tunnels) (void)storage->removeSSHServer(tunnel->uid().get());
}

TEST(SettingsEditorView, ANewComputerTakesTheGroupTheMainWindowShows) {
    QDServerList* list = formstest::sharedServerList();
    ASSERT_TRUE(list);
    NRef<QDNetScannerStored> office = QDNetScannerStored::create(NSTR("G-OFFICE"), NSTR("Office"), list);
    list->addScanners(NArray::arrayWithObject(office.get()).get());
    NRef<QDMainWindowController> mainWindow = QDMainWindowController::shared();
    ASSERT_TRUE(mainWindow);
    mainWindow->setSelectedScannerUID(NSTR("G-OFFICE"));
    NRef<NMutableArray> scanners = list->scanners();
    const int officeIndex = static_cast<int>(scanners->indexOfObject(office.get()));
    ASSERT_GT(officeIndex, 0);

    struct Case {
        const char* name;
        bool isNew;
        int index;
        const char* stored;  // the group uid in the settings afterwards ("" for none)
    };
    for (const Case& c : {Case{"new", true, officeIndex, "G-OFFICE"}, Case{"edited", false, 0, ""}}) {
        SCOPED_TRACE(c.name);
        NRef<ScriptedSettings> settings = oneSection({field("serverListCategory", "category", "Group")});
        EditorWindow window(settings.get(), c.isNew);
        QComboBox* comboBox = taggedWidget<QComboBox>(window.page(), "category");
        ASSERT_TRUE(comboBox);
        EXPECT_EQ(comboBox->count(), static_cast<int>(scanners->count()));
        EXPECT_EQ(comboBox->itemText(officeIndex), QStringLiteral("Office"));
        EXPECT_EQ(comboBox->currentIndex(), c.index);
        EXPECT_EQ(editortest::text(ncast<NString>(settings->objectForKey(NSTR("category"))).get()), c.stored);
    }
    mainWindow->setSelectedScannerUID(nullptr);
    EXPECT_TRUE(list->removeScannerAtIndex(static_cast<uint64_t>(officeIndex)));
}

TEST(SettingsEditorView, AHintUnderACheckBoxLinesUpWithItsText) {
    NRef<ScriptedSettings> settings =
        oneSection({field("bool", "b", "Switch"), editortest::hint("Under the switch"),
                    field("string", "s", "Name"), editortest::hint("Under the name")});
    EditorWindow window(settings.get());
    QLabel* underSwitch = nullptr;
    QLabel* underName = nullptr;
    for (QLabel* label : window.page()->findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("Under the switch")) underSwitch = label;
        if (label->text() == QStringLiteral("Under the name")) underName = label;
    }
    ASSERT_TRUE(underSwitch && underName);
    EXPECT_TRUE(underSwitch->wordWrap());
    QCheckBox* check = taggedWidget<QCheckBox>(window.page(), "b");
    QStyleOptionButton option;
    option.initFrom(check);
    const int indent = check->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, check).width() +
                       check->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, check) - 1;
    EXPECT_GT(indent, 0);
    EXPECT_EQ(underSwitch->indent(), indent);
    EXPECT_EQ(underName->indent(), -1);
}

TEST(SettingsEditorView, ErrorMarksFollowValidationAfterEveryBuild) {
    NRef<ScriptedSettings> settings = oneSection(
        {field("string", "host", "Host"), field("int", "port", "Port"), field("privatekey", "key", "Key")});
    settings->invalidKeys = {"host", "key"};
    EditorWindow window(settings.get());
    ASSERT_EQ(window.validity().count(), 1);
    EXPECT_FALSE(window.validity().takeFirst().at(0).toBool());
    auto* host = taggedWidget<QDLineEditWithErrorSign>(window.page(), "host");
    auto* port = taggedWidget<QDLineEditWithErrorSign>(window.page(), "port");
    QLabel* mark = taggedWidget<QLabel>(window.page(), "key");
    ASSERT_TRUE(host && port && mark);
    EXPECT_TRUE(host->isErrorSignShown());
    EXPECT_FALSE(port->isErrorSignShown());
    EXPECT_FALSE(mark->pixmap(Qt::ReturnByValue).isNull());

    settings->invalidKeys = {"port"};
    window.view()->updateValidity();
    EXPECT_FALSE(host->isErrorSignShown());
    EXPECT_TRUE(port->isErrorSignShown());
    EXPECT_TRUE(mark->pixmap(Qt::ReturnByValue).isNull());

    // No findings: every mark cleared, and the signal comes even though nothing else changed.
    settings->invalidKeys.clear();
    window.view()->updateValidity();
    window.view()->updateValidity();
    EXPECT_FALSE(port->isErrorSignShown());
    ASSERT_EQ(window.validity().count(), 3);
    EXPECT_TRUE(window.validity().at(2).at(0).toBool());
    window.view()->reload();
    EXPECT_EQ(window.validity().count(), 4);
}

TEST(SettingsEditorView, ARemovedGatewayIsDroppedOnTunnelListChanged) {
    QDServerList* list = formstest::sharedServerList();
    ASSERT_TRUE(list);
    NRef<QDServerStorage> storage = list->storage();
    NRef<RDGServerSettings> gateway = RDGServerSettings::itemWithKeychain(list->keychain().get());
    (void)gateway->setObjectForKey(NSTR("gw.lan"), kRDGKeyHost);  // always 0
    ASSERT_EQ(NResultOK, storage->saveRDGateway(gateway.get()).code());

    NRef<ScriptedSettings> settings = nnew<ScriptedSettings>();
    settings->form()->addObject(header("Connection", 0).get());
    settings->form()->addObject(field("string", "name", "Name").get());
    settings->form()->addObject(header("Gateway", 0, "rdg").get());
    settings->form()->addObject(field("rdGatewayUID", "rdpTsg.UID", "Gateway").get());
    settings->set("rdpTsg.UID", gateway->uid().get());
    settings->set("ssh.tunnelUID", NSTR("SSH-STILL-THERE?"));
    settings->set("commonCredentialUID", nstr(formstest::kStoredCredentialUID).get());
    EditorWindow window(settings.get());
    window.select("Gateway");
    ASSERT_TRUE(window.view()->rdGatewayComboBox());
    EXPECT_EQ(window.view()->rdGatewayComboBox()->currentIndex(), 2);
    const int requests = settings->formRequests;

    // The gateway still exists: the choice stays.
    NNotificationCenter::defaultCenter()->postNotificationName(NSTR("tunnelListChanged"), nullptr, nullptr);
    EXPECT_TRUE(settings->objectForKey(NSTR("rdpTsg.UID")));
    EXPECT_FALSE(settings->objectForKey(NSTR("ssh.tunnelUID")));  // no such tunnel
    EXPECT_TRUE(settings->objectForKey(NSTR("commonCredentialUID")));

    ASSERT_EQ(NResultOK, storage->removeRDGateway(gateway->uid().get()).code());
    NNotificationCenter::defaultCenter()->postNotificationName(NSTR("tunnelListChanged"), nullptr, nullptr);
    EXPECT_FALSE(settings->objectForKey(NSTR("rdpTsg.UID")));
    EXPECT_GT(settings->formRequests, requests);
    EXPECT_EQ(window.selected(), "Gateway");
    ASSERT_TRUE(window.view()->rdGatewayComboBox());
    EXPECT_EQ(window.view()->rdGatewayComboBox()->currentIndex(), 0);
}

TEST(SettingsEditorView, ALateNotificationAfterTheViewIsGoneDoesNothing) {
    NRef<ScriptedSettings> settings = oneSection({field("string", "s", "Name")});
    const uint64_t before = NNotificationCenter::defaultCenter()->observerCount();
    {
        EditorWindow window(settings.get());
        EXPECT_EQ(NNotificationCenter::defaultCenter()->observerCount(), before + 1);
    }
    EXPECT_EQ(NNotificationCenter::defaultCenter()->observerCount(), before);
    NNotificationCenter::defaultCenter()->postNotificationName(NSTR("tunnelListChanged"), nullptr, nullptr);

    QDSettingsEditorView* orphan = new QDSettingsEditorView(settings.get(), false, nullptr);
    QPointer<QDSettingsSectionListView> list = orphan->sectionTreeView();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->parent(), nullptr);
    delete orphan;
    EXPECT_FALSE(list);  // a section list without a parent goes with the view
}

TEST(SettingsEditorView, SectionHintsFillTheHeader) {
    NRef<ScriptedSettings> settings = nnew<ScriptedSettings>();
    settings->form()->addObject(header("Gateway", 0).get());
    settings->form()->addObject(textItem("sectionHint", "Pick a gateway", "rdg").get());
    settings->form()->addObject(field("string", "a", "A").get());
    settings->form()->addObject(field("string", "b", "B").get());
    settings->form()->addObject(header("Plain", 0).get());
    settings->form()->addObject(field("string", "c", "C").get());
    EditorWindow window(settings.get());
    QWidget* headerWidget = window.page()->findChild<QWidget*>(QStringLiteral("headerWidget"));
    ASSERT_TRUE(headerWidget);
    EXPECT_FALSE(headerWidget->isHidden());
    QLabel* icon = nullptr;
    QLabel* text = nullptr;
    for (QLabel* label : headerWidget->findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("Pick a gateway")) text = label;
        if (!label->pixmap(Qt::ReturnByValue).isNull()) icon = label;
    }
    ASSERT_TRUE(icon && text);
    EXPECT_EQ(icon->size(), QSize(32, 32));
    EXPECT_TRUE(text->wordWrap());
    EXPECT_EQ(window.form()->rowCount(), 2);
    EXPECT_FALSE(QDSettingsEditorView::sectionIcon(QStringLiteral("rdg")).isNull());
    EXPECT_TRUE(QDSettingsEditorView::sectionIcon(QStringLiteral("nothing")).isNull());

    window.select("Plain");
    headerWidget = window.page()->findChild<QWidget*>(QStringLiteral("headerWidget"));
    ASSERT_TRUE(headerWidget);
    EXPECT_TRUE(headerWidget->isHidden());
}

TEST(SettingsEditorView, PagesBuiltWhileEditingStayUntilTheNextPlainBuild) {
    NRef<ScriptedSettings> settings = oneSection({field("string", "s", "Name")});
    EditorWindow window(settings.get());
    EXPECT_EQ(window.view()->pageStack()->count(), 1);
    window.view()->setEditing(true);
    window.view()->buildCurrentSection();
    window.view()->buildCurrentSection();
    EXPECT_EQ(window.view()->pageStack()->count(), 3);
    EXPECT_EQ(window.view()->pageStack()->currentIndex(), 2);
    window.view()->setEditing(false);
    window.view()->buildCurrentSection();
    EXPECT_EQ(window.view()->pageStack()->count(), 1);
    EXPECT_TRUE(taggedWidget<QDLineEditWithErrorSign>(window.page(), "s"));
}

TEST(SettingsEditorView, ResizingSignalsAndHidesAHighlightedPopup) {
    NRef<NMutableDictionary> select = field("select", "choice", "Choice");
    select->setObjectForKey(strings({"a", "b"}).get(), kQDSettingsItemValues);
    NRef<ScriptedSettings> settings = oneSection({select});
    EditorWindow window(settings.get());
    QSignalSpy sized(window.view(), &QDSettingsEditorView::sizeChanged);
    QComboBox* comboBox = taggedWidget<QComboBox>(window.page(), "choice");
    ASSERT_TRUE(comboBox);
    emit comboBox->highlighted(1);
    EXPECT_EQ(window.view()->highlightedComboBox(), comboBox);
    window.view()->resize(500, 300);
    EXPECT_GE(sized.count(), 1);
    window.view()->forgetHighlightedComboBox();
    EXPECT_EQ(window.view()->highlightedComboBox(), nullptr);
}

}  // namespace settingsviewtests
