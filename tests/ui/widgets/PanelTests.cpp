// The open and save panels over Qt's file dialog, driven by the test hook: the dialog they configure,
// the scripted paths they hand back, and cancels.
#include <gtest/gtest.h>

#include <QFileDialog>

#include "WidgetsTestSupport.h"
#include "foundation/NOpenPanel.h"
#include "foundation/NSavePanel.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/containers/NURL.h"
#include "foundation/qt/NStringQt.h"
#include "widgets/QDFileDialogs.h"

namespace {

// Installs a script for the test's lifetime.
class ScriptedDialog {
public:
    explicit ScriptedDialog(QDFileDialogScript script) { qdSetFileDialogScript(std::move(script)); }
    ~ScriptedDialog() { qdSetFileDialogScript(nullptr); }
};

NRef<NString> panelString(const char* text) {
    return NString::stringWithUTF8String(text);
}

std::vector<std::string> pathsOf(NArray* array) {
    std::vector<std::string> paths;
    for (uint64_t i = 0; i < array->count(); ++i)
        paths.push_back(NStringQt::toQString(ncast<NString>(array->objectAtIndexNoRetain(i))).toStdString());
    return paths;
}

TEST(OpenPanel, ConfiguresQtsOwnDialogAndHandsBackTheScriptedPaths) {
    NRef<NOpenPanel> panel = NOpenPanel::openPanel();
    ASSERT_TRUE(panel);
    EXPECT_STREQ(panel->className(), "NOpenPanelQt");
    EXPECT_FALSE(panel->runsAsSheet());
    EXPECT_FALSE(panel->isAsynchronous());
    panel->setTitle(panelString("Import connections").get());
    panel->setDirectory(panelString("/tmp").get());
    panel->setFileName(panelString("office").get(), panelString("rdp").get());
    panel->setFileTypes(
        NArray::arrayWithObjects(panelString("Remote Desktop files").get(),
                                 panelString("Screen sharing (VNC) files").get())
            .get(),
        NArray::arrayWithObjects(panelString("RDP").get(), panelString("VNCLOC").get()).get());
    panel->setOptions(NDictionary::dictionaryWithObjectsAndKeys(
                          NNumber::numberWithBool(true).get(), panelString("showHiddenFiles").get(),
                          NNumber::numberWithBool(true).get(), panelString("showAsSheet").get())
                          .get());
    panel->setAllowsMultipleSelection(true);
    int runs = 0;
    ScriptedDialog script([&](QFileDialog& dialog, QStringList* chosen) {
        ++runs;
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Import connections"));
        EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFiles);
        EXPECT_EQ(dialog.directory().absolutePath(), QStringLiteral("/tmp"));
        EXPECT_EQ(dialog.nameFilters(),
                  (QStringList{QStringLiteral("All supported files (*.RDP *.VNCLOC)"),
                               QStringLiteral("Remote Desktop files (*.RDP)"),
                               QStringLiteral("Screen sharing (VNC) files (*.VNCLOC)")}));
        // It opens on every type it offers, so that no kind of file is hidden at first.
        EXPECT_EQ(dialog.selectedNameFilter(), QStringLiteral("All supported files (*.RDP *.VNCLOC)"));
        EXPECT_TRUE(dialog.filter() & QDir::Hidden);
        *chosen = QStringList{QStringLiteral("/tmp/a.rdp"), QStringLiteral("/tmp/b c.vncloc")};
        return true;
    });
    NRef<NArray> paths = panel->runModal();
    ASSERT_TRUE(paths);
    EXPECT_EQ(pathsOf(paths.get()), (std::vector<std::string>{"/tmp/a.rdp", "/tmp/b c.vncloc"}));
    EXPECT_EQ(runs, 1);
}

TEST(OpenPanel, FoldersSingleChoicesAndCancels) {
    struct Case {
        bool folders, multiple;
        bool accept;
        QFileDialog::FileMode mode;
        std::vector<std::string> expected;
    } cases[] = {
        {true, false, true, QFileDialog::Directory, {"/srv/share"}},
        {false, false, true, QFileDialog::ExistingFile, {"/srv/share"}},  // one only, though two came back
        {false, true, false, QFileDialog::ExistingFiles, {}},             // cancelled: null
    };
    for (const Case& c : cases) {
        NRef<NOpenPanel> panel = NOpenPanel::openPanel();
        panel->setCanChooseDirectories(c.folders);
        panel->setAllowsMultipleSelection(c.multiple);
        ScriptedDialog script([&](QFileDialog& dialog, QStringList* chosen) {
            EXPECT_EQ(dialog.fileMode(), c.mode);
            *chosen = QStringList{QStringLiteral("/srv/share"), QStringLiteral("/srv/other")};
            return c.accept;
        });
        NRef<NArray> paths = panel->runModal();
        if (!c.accept) {
            EXPECT_FALSE(paths);
            continue;
        }
        ASSERT_TRUE(paths);
        EXPECT_EQ(pathsOf(paths.get()), c.expected);
    }
}

TEST(SavePanel, ProposesTheNameAndAnswersAFileURLOrNothing) {
    struct Case {
        bool accept;
        QStringList chosen;
        const char* path;  // null: no URL
    } cases[] = {
        {true, {QStringLiteral("/home/user/session 1.trec")}, "/home/user/session 1.trec"},
        {false, {QStringLiteral("/home/user/ignored.trec")}, nullptr},
        {true, {}, nullptr},  // accepted with nothing chosen
    };
    for (const Case& c : cases) {
        NRef<NSavePanel> panel = NSavePanel::savePanel();
        ASSERT_TRUE(panel);
        EXPECT_STREQ(panel->className(), "NSavePanelQt");
        panel->setTitle(panelString("Save recording").get());
        panel->setFileName(panelString("session").get(), panelString("trec").get());
        panel->setFileTypes(NArray::arrayWithObject(panelString("Quendal Recording (*.trec)").get()).get(),
                            NArray::arrayWithObject(panelString("TREC").get()).get());
        panel->setOptions(NDictionary::dictionaryWithObjectsAndKeys(NNumber::numberWithBool(false).get(),
                                                                    panelString("showHiddenFiles").get())
                              .get());
        ScriptedDialog script([&](QFileDialog& dialog, QStringList* chosen) {
            EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
            EXPECT_EQ(dialog.defaultSuffix(), QStringLiteral("trec"));
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Save recording"));
            EXPECT_EQ(dialog.nameFilters(),
                      QStringList{QStringLiteral("Quendal Recording (*.trec) (*.TREC)")});
            EXPECT_FALSE(dialog.filter() & QDir::Hidden);
            EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
            *chosen = c.chosen;
            return c.accept;
        });
        NRef<NURL> url = panel->runModal();
        if (!c.path) {
            EXPECT_FALSE(url);
            continue;
        }
        ASSERT_TRUE(url);
        EXPECT_EQ(NStringQt::toQString(url->scheme().get()), QStringLiteral("file"));
        EXPECT_EQ(NStringQt::toQString(url->path().get()).toStdString(), c.path);
    }
}

TEST(SavePanel, ANameWithoutAnExtensionIsNotProposed) {
    NRef<NSavePanel> panel = NSavePanel::savePanel();
    panel->setFileName(panelString("session").get(), nullptr);
    ScriptedDialog script([&](QFileDialog& dialog, QStringList*) {
        EXPECT_TRUE(dialog.selectedFiles().value(0).isEmpty() ||
                    !dialog.selectedFiles().value(0).endsWith(QStringLiteral("session")));
        return false;
    });
    EXPECT_FALSE(panel->runModal());
}

}  // namespace
