// The section tree over forms of the test's own: rows and subsections, item lists, selectability,
// unique ids, the faults that end a rebuild, the title column and finding the current section again.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>

#include "EditorTestSupport.h"
#include "support/LogCapture.h"
#include "ui/settings/QDSettingsTreeModel.h"

namespace settingstreetests {

using namespace editortest;

NRef<ScriptedSettings> settingsWithForm(std::initializer_list<NRef<NObject>> elements) {
    NRef<ScriptedSettings> settings = nnew<ScriptedSettings>();
    for (const NRef<NObject>& element : elements) settings->form()->addObject(element.get());
    return settings;
}

NRef<NObject> el(const NRef<NMutableDictionary>& item) {
    return NRef<NObject>(item.get());
}
NRef<NObject> key(const char* name) {
    return NRef<NObject>(nstr(name).get());
}

TEST(SettingsTreeModel, SectionsSubsectionsAndTheirItems) {
    NRef<ScriptedSettings> settings = settingsWithForm(
        {el(header("Connection", 0)), el(field("string", "name", "Name")), el(field("bool", "flag", "Flag")),
         el(header("RDP", 0)), el(header("Authentication", 1)), el(field("string", "rdp.username", "User")),
         el(header("Gateway", 1)), el(field("string", "rdp.tsgHost", "Host"))});
    QDSettingsTreeModel model;
    model.setSettings(settings.get());

    ASSERT_EQ(model.rowCount(), 2);
    QModelIndex connection = model.index(0, 0);
    QModelIndex rdp = model.index(1, 0);
    EXPECT_EQ(title(connection), "Connection");
    EXPECT_TRUE(model.flags(connection) & Qt::ItemIsSelectable);
    EXPECT_EQ(model.rowCount(connection), 0);
    EXPECT_EQ(title(rdp), "RDP");
    EXPECT_FALSE(model.flags(rdp) & Qt::ItemIsSelectable);  // a group row
    EXPECT_TRUE(model.flags(rdp) & Qt::ItemIsEnabled);
    ASSERT_EQ(model.rowCount(rdp), 2);
    QModelIndex gateway = model.index(1, 0, rdp);
    EXPECT_EQ(title(gateway), "Gateway");
    EXPECT_EQ(model.parent(gateway), rdp);
    EXPECT_EQ(model.parent(gateway).row(), 1);
    EXPECT_FALSE(model.parent(rdp).isValid());
    EXPECT_FALSE(model.index(2, 0, rdp).isValid());
    EXPECT_FALSE(model.index(0, 1).isValid());
    EXPECT_EQ(model.columnCount(), 1);

    // Items join the header right before them: a subsection's items are not its parent's.
    model.setCurrentIndex(connection);
    EXPECT_EQ(model.currentItems()->count(), 2u);
    model.setCurrentIndex(rdp);
    EXPECT_EQ(model.currentItems()->count(), 0u);
    model.setCurrentIndex(gateway);
    ASSERT_EQ(model.currentItems()->count(), 1u);
    NDictionary* item = ncast<NDictionary>(model.currentItems()->objectAtIndexNoRetain(0));
    EXPECT_EQ(text(ncast<NString>(item->objectForKeyNoRetain(kQDSettingsItemID))), "rdp.tsgHost");
    EXPECT_EQ(item->objectForKeyNoRetain(kQDSettingsNodeParent), QDSettingsTreeModel::nodeForIndex(gateway));
    model.setCurrentIndex(QModelIndex());
    EXPECT_EQ(model.currentItems()->count(), 0u);
    EXPECT_FALSE(model.currentSubmodel());
}

TEST(SettingsTreeModel, TheParentOfASubsectionUnderTheThirdHeaderHasRowTwo) {
    NRef<ScriptedSettings> settings = settingsWithForm(
        {el(header("A", 0)), el(field("string", "a")), el(header("B", 0)), el(field("string", "b")),
         el(header("C", 0)), el(header("C1", 1)), el(field("string", "c"))});
    QDSettingsTreeModel model;
    model.setSettings(settings.get());
    QModelIndex c1 = model.index(0, 0, model.index(2, 0));
    ASSERT_TRUE(c1.isValid());
    EXPECT_EQ(model.parent(c1).row(), 2);
    EXPECT_EQ(title(model.parent(c1)), "C");
}

TEST(SettingsTreeModel, KeysTakeTheirDescriptorAndOnlyAcceptedElementsCount) {
    NRef<ScriptedSettings> settings = settingsWithForm({el(header("A", 0)), key("known"), key("missing"),
                                                        el(field("string", "x")), el(field("string", "y"))});
    NRef<NMutableDictionary> descriptor = NMutableDictionary::dictionary();
    descriptor->setObjectForKey(NSTR("int"), kQDSettingsItemType);
    settings->describe("known", descriptor.get());
    LogCapture log;
    QDSettingsTreeModel model;
    model.setSettings(settings.get());

    EXPECT_TRUE(log.mentions("bad model item [missing], skipping."));
    QModelIndex a = model.index(0, 0);
    EXPECT_EQ(nodeInt(a, kQDSettingsNodeUniqueId), 0);
    model.setCurrentIndex(a);
    NRef<NArray> items = model.currentItems();
    ASSERT_EQ(items->count(), 3u);
    std::vector<int> ids;
    for (uint64_t i = 0; i < items->count(); ++i) {
        NDictionary* node = ncast<NDictionary>(items->objectAtIndexNoRetain(i));
        ids.push_back(ncast<NNumber>(node->objectForKeyNoRetain(kQDSettingsNodeUniqueId))->intValue());
    }
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3}));
    NDictionary* known = ncast<NDictionary>(items->objectAtIndexNoRetain(0));
    EXPECT_EQ(text(ncast<NString>(known->objectForKeyNoRetain(kQDSettingsItemID))), "known");
    EXPECT_EQ(text(ncast<NString>(known->objectForKeyNoRetain(kQDSettingsItemType))), "int");
}

// Faults of the form end the rebuild, keeping the rows built so far.
struct FormFault {
    const char* name;
    std::vector<NRef<NObject>> elements;
    int rowsKept;
    const char* logLine;
};

TEST(SettingsTreeModel, FaultsOfTheFormEndTheRebuildWithALogLine) {
    const std::vector<FormFault> faults = {
        {"header level 2",
         {el(header("A", 0)), el(field("string", "a")), el(header("Deep", 2)), el(header("B", 0))},
         1,
         "bad model, header level [2]."},
        {"item before any header",
         {el(field("string", "a")), el(header("A", 0))},
         0,
         "bad model, item without proper header."},
        {"subsection before any section",
         {el(header("Orphan", 1)), el(field("string", "a")), el(header("A", 0))},
         0,
         "bad model, subsection header without a section header."},
    };
    for (const FormFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        NRef<ScriptedSettings> settings = nnew<ScriptedSettings>();
        for (const NRef<NObject>& element : fault.elements) settings->form()->addObject(element.get());
        LogCapture log;
        QDSettingsTreeModel model;
        model.setSettings(settings.get());
        EXPECT_EQ(model.rowCount(), fault.rowsKept);
        EXPECT_TRUE(log.mentions(fault.logLine)) << log.text();
    }
}

TEST(SettingsTreeModel, DisplayRoleAloneShowsTheTitle) {
    NRef<ScriptedSettings> settings = settingsWithForm({el(header(nullptr, 0)), el(field("string", "a"))});
    QDSettingsTreeModel model;
    model.setSettings(settings.get());
    QModelIndex row = model.index(0, 0);
    EXPECT_FALSE(model.data(row, Qt::DisplayRole).isValid());
    model.setSettings(settingsWithForm({el(header("Named", 0)), el(field("string", "a"))}).get());
    row = model.index(0, 0);
    EXPECT_EQ(model.data(row, Qt::DisplayRole).toString(), QStringLiteral("Named"));
    for (int role : {Qt::DecorationRole, Qt::EditRole, Qt::ToolTipRole, Qt::UserRole})
        EXPECT_FALSE(model.data(row, role).isValid()) << role;
}

TEST(SettingsTreeModel, TheTitleColumnMeasuresFieldTitlesOnly) {
    QFont font;
    font.setPixelSize(13);
    const QFontMetrics metrics(font);
    const int host = metrics.horizontalAdvance(QStringLiteral("Host name"));
    const int longer = metrics.horizontalAdvance(QStringLiteral("A much longer check box title"));
    ASSERT_GT(longer, host);
    struct Case {
        const char* name;
        std::vector<NRef<NObject>> items;
        int width;
    };
    const std::vector<Case> cases = {
        {"nothing measured",
         {el(field("bool", "b", "A much longer check box title")), el(field("hint", "h", "Some hint")),
          el(field(nullptr, "untyped", "A much longer check box title"))},
         -1},
        {"no id and no title", {el(field("string", nullptr, nullptr))}, -1},
        {"a field",
         {el(field("bool", "b", "A much longer check box title")), el(field("string", "host", "Host name"))},
         host + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<ScriptedSettings> settings = settingsWithForm({el(header("A", 0))});
        for (const NRef<NObject>& item : c.items) settings->form()->addObject(item.get());
        QDSettingsTreeModel model;
        model.setTitleFontMetrics(metrics);
        model.setSettings(settings.get());
        EXPECT_EQ(model.titleColumnWidth(), c.width);
    }
}

TEST(SettingsTreeModel, SectionsEditTheSettingsObjectTheirHeaderNames) {
    NRef<ScriptedSettings> root = nnew<ScriptedSettings>();
    NRef<ScriptedSettings> connection = nnew<ScriptedSettings>();
    root->form()->addObject(header("Computer", 0).get());
    root->form()->addObject(field("string", "name").get());
    root->form()->addObject(header("VNC", 0, nullptr, connection.get()).get());
    root->form()->addObject(field("string", "a").get());
    root->form()->addObject(header("Settings", 1).get());  // keeps the object named before
    root->form()->addObject(field("string", "b").get());
    QDSettingsTreeModel model;
    model.setSettings(root.get());
    model.setCurrentIndex(model.index(0, 0));
    EXPECT_EQ(model.currentSubmodel().get(), static_cast<QDSettingsModel*>(root.get()));
    model.setCurrentIndex(model.index(1, 0));
    EXPECT_EQ(model.currentSubmodel().get(), static_cast<QDSettingsModel*>(connection.get()));
    model.setCurrentIndex(model.index(0, 0, model.index(1, 0)));
    EXPECT_EQ(model.currentSubmodel().get(), static_cast<QDSettingsModel*>(connection.get()));
}

TEST(SettingsTreeModel, TheCurrentSectionIsForgottenInARebuildAndFoundAgainByItsUniqueId) {
    NRef<ScriptedSettings> settings =
        settingsWithForm({el(header("A", 0)), el(field("string", "a")), el(header("B", 0)),
                          el(header("B1", 1)), el(field("string", "b"))});
    QDSettingsTreeModel model;
    model.setSettings(settings.get());
    // Nothing current before: the first element of the form.
    model.rememberCurrentUniqueId();
    EXPECT_EQ(model.rememberedUniqueId(), -1);
    model.rebuild();
    EXPECT_EQ(title(model.indexForRememberedUniqueId()), "A");

    model.setCurrentIndex(model.index(0, 0, model.index(1, 0)));
    model.rememberCurrentUniqueId();
    EXPECT_EQ(model.rememberedUniqueId(), 3);
    model.rebuild();
    // The old index pointed into the released tree: the rebuild dropped it.
    EXPECT_FALSE(model.currentIndex().isValid());
    EXPECT_EQ(model.currentItems()->count(), 0u);
    QModelIndex found = model.indexForRememberedUniqueId();
    EXPECT_EQ(title(found), "B1");
    EXPECT_EQ(model.collectIndexes().size(), 3);

    // A form that lost elements: no node has the id any more.
    settings->form()->removeObjectAtIndex(4);
    settings->form()->removeObjectAtIndex(3);
    model.rebuild();
    EXPECT_FALSE(model.indexForRememberedUniqueId().isValid());
}

TEST(SettingsTreeModel, ARebuildReleasesTheReplacedTree) {
    NRef<ScriptedSettings> settings =
        settingsWithForm({el(header("A", 0)), el(field("string", "a")), el(header("B", 0)),
                          el(header("B1", 1)), el(field("string", "b"))});
    NRef<NMutableDictionary> top;
    NRef<NMutableDictionary> subsection;
    NRef<NMutableDictionary> item;
    {
        QDSettingsTreeModel model;
        model.setSettings(settings.get());
        top = NRef<NMutableDictionary>(QDSettingsTreeModel::nodeForIndex(model.index(1, 0)));
        subsection =
            NRef<NMutableDictionary>(QDSettingsTreeModel::nodeForIndex(model.index(0, 0, model.index(1, 0))));
        model.setCurrentIndex(model.index(0, 0, model.index(1, 0)));
        item = ncast<NMutableDictionary>(model.currentItems()->objectAtIndex(0));
        ASSERT_TRUE(top && subsection && item);
        model.rebuild();
        // Nothing of the new tree holds the old nodes, and the old ones no longer hold their parents:
        // each goes with the last reference to the node above it.
        EXPECT_EQ(top->retainCount(), 1u);
        EXPECT_FALSE(subsection->objectForKeyNoRetain(kQDSettingsNodeParent));
        EXPECT_FALSE(item->objectForKeyNoRetain(kQDSettingsNodeParent));
        top = NRef<NMutableDictionary>();
        EXPECT_EQ(subsection->retainCount(), 1u);
        subsection = NRef<NMutableDictionary>();
        EXPECT_EQ(item->retainCount(), 1u);
        // A live node: the rows and its subsection's parent link.
        NRef<NMutableDictionary> current(QDSettingsTreeModel::nodeForIndex(model.index(1, 0)));
        EXPECT_EQ(current->retainCount(), 3u);
        current = NRef<NMutableDictionary>();
        top = NRef<NMutableDictionary>(QDSettingsTreeModel::nodeForIndex(model.index(1, 0)));
    }
    // The model's destructor released its tree too.
    EXPECT_EQ(top->retainCount(), 1u);
}

TEST(SettingsTreeModel, NoSettingsOrNoFormLeavesTheTreeEmpty) {
    QDSettingsTreeModel model;
    model.rebuild();
    EXPECT_EQ(model.rowCount(), 0);
    NRef<ScriptedSettings> settings = nnew<ScriptedSettings>();
    settings->setNullForm();
    model.setSettings(settings.get());
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.titleColumnWidth(), -1);
    EXPECT_FALSE(model.indexForRememberedUniqueId().isValid());
}

}  // namespace settingstreetests
