// The keyboard library's Qt side on the offscreen platform: the events helper's modifier checks and
// lock, the key-mapping editor's rules and key capture, and the modifier mappings dialog's loading
// and result.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QWindow>
#include <QtTest/QTest>
#include <memory>
#include <string>

#include "foundation/NStartup.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "keyboard/QDEventsHelper.h"
#include "keyboard/QDKeyboardManager.h"
#include "keyboard/qt/KeyboardQtStartup.h"
#include "keyboard/qt/QDEventsHelperQt.h"
#include "keyboard/qt/QDKeyMapEditor.h"
#include "keyboard/qt/QDModifierMappingDialog.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferKeyboardQt);
}

namespace {

class KeyboardQtApplication : public testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "keyboard_qt_tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { application_.reset(); }

private:
    std::unique_ptr<QApplication> application_;
};

testing::Environment* const kKeyboardQtApplication =
    testing::AddGlobalTestEnvironment(new KeyboardQtApplication);

NRef<NString> nstr(const char* text) {
    return NString::stringWithUTF8String(text);
}

std::string text(const QString& value) {
    return value.toStdString();
}

TEST(EventsHelper, ModifierChecksFollowQtsKeyboardState) {
    NRef<QDEventsHelper> helper = QDEventsHelper::shared();
    ASSERT_TRUE(helper);
    EXPECT_NE(ncast<QDEventsHelperQt>(helper.get()), nullptr);
    QWindow window;
    window.show();
    QTest::keyPress(&window, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_FALSE(helper->isControlKeyPressed());
    EXPECT_FALSE(helper->isAltKeyPressed());
    QTest::keyPress(&window, Qt::Key_Control, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_TRUE(helper->isControlKeyPressed());
    QTest::keyPress(&window, Qt::Key_Alt, Qt::AltModifier);
    EXPECT_TRUE(helper->isAltKeyPressed());
    EXPECT_FALSE(helper->isControlKeyPressed());
    QTest::keyRelease(&window, Qt::Key_Alt, Qt::NoModifier);
    EXPECT_FALSE(helper->isAltKeyPressed());
}

TEST(EventsHelper, GlobalInputLockIsAFlagOfTheKeyboardManager) {
    NRef<QDEventsHelper> helper = QDEventsHelper::shared();
    NRef<QDKeyboardManager> manager = QDKeyboardManager::shared();
    ASSERT_TRUE(helper && manager);
    helper->lockGlobalInput();
    helper->enableGlobalInputLock();
    EXPECT_TRUE(manager->isLocked());
    helper->unlockGlobalInput();
    EXPECT_FALSE(manager->isLocked());
    helper->lockGlobalInput();
    helper->disableGlobalInputLock();
    EXPECT_FALSE(manager->isLocked());
    EXPECT_EQ(helper->capsLockState(), manager->isCapsLockActive());
}

NRef<NMutableDictionary> editorOptions(bool mac, bool win, bool tarn, QDShortcutMapping* mapping = nullptr) {
    NRef<NMutableDictionary> options = NMutableDictionary::dictionary();
    options->setObjectForKey(NNumber::numberWithBool(mac).get(), nstr(kKeyMapEditorKeyMacServer).get());
    options->setObjectForKey(NNumber::numberWithBool(win).get(), nstr(kKeyMapEditorKeyWinServer).get());
    options->setObjectForKey(NNumber::numberWithBool(tarn).get(), nstr(kKeyMapEditorKeyTarn).get());
    if (mapping) options->setObjectForKey(mapping, nstr(kKeyMapEditorKeyMapping).get());
    return options;
}

std::string itemsOf(QComboBox* box) {
    std::string items;
    for (int i = 0; i < box->count(); ++i) items += (i ? "," : "") + text(box->itemText(i));
    return items;
}

TEST(KeyMapEditor, TargetKeysDependOnTheRemotePlatform) {
    const std::string functionKeys = "F1,F2,F3,F4,F5,F6,F7,F8,F9,F10,F11,F12";
    const std::string windowsKeys = "Insert,Menu,Num Lock,Scroll Lock,PrintScreen,Break";
    struct Case {
        bool mac, win, tarn;
        std::string targets;
    };
    const Case cases[] = {
        {false, false, false, functionKeys},
        {true, false, false, "Help,Clear (Keypad)," + functionKeys + ",F13,F14,F15,F16,F17,F18,F19"},
        {true, false, true,
         "Help,Clear (Keypad),Brightness Down,Brightness Up,Mission Control,Launchpad," + functionKeys +
             ",F13,F14,F15,F16,F17,F18,F19"},
        {false, true, false, windowsKeys + "," + functionKeys},
    };
    for (const Case& c : cases) {
        QDKeyMapEditor editor(editorOptions(c.mac, c.win, c.tarn).get());
        EXPECT_EQ(itemsOf(editor.toComboBox()), c.targets) << c.mac << c.win << c.tarn;
        EXPECT_EQ(itemsOf(editor.fromComboBox()), windowsKeys + "," + functionKeys);
        EXPECT_EQ(text(editor.toButton(3)->text()), c.win ? "Win" : "Cmd");
    }
}

TEST(KeyMapEditor, OKNeedsBothKeysAndASourceModifier) {
    QDKeyMapEditor editor(editorOptions(true, false, false).get());
    EXPECT_FALSE(editor.okButton()->isEnabled());
    EXPECT_FALSE(editor.revertButton()->isEnabled());
    EXPECT_EQ(text(editor.fromLabel()->text()), "Not set");
    EXPECT_EQ(text(editor.toLabel()->text()), "Not set");
    editor.fromComboBox()->setCurrentIndex(editor.fromComboBox()->findText("F1"));
    EXPECT_EQ(text(editor.fromLabel()->text()), "F1");
    editor.toComboBox()->setCurrentIndex(editor.toComboBox()->findText("Help"));
    EXPECT_FALSE(editor.okButton()->isEnabled());  // no source modifier yet
    editor.fromButton(1)->setChecked(true);        // Ctrl
    editor.toButton(3)->setChecked(true);          // Cmd
    EXPECT_TRUE(editor.okButton()->isEnabled());
    EXPECT_EQ(text(editor.fromLabel()->text()), "Ctrl+F1");
    EXPECT_EQ(text(editor.toLabel()->text()), "Cmd+Help");
    NRef<QDShortcutMapping> result = editor.result();
    EXPECT_EQ(result->fromModifiers(), kQDModifierCtrl);
    EXPECT_EQ(result->fromXKeysym(), 0xFFBE);
    EXPECT_EQ(result->toModifiers(), kQDModifierCmd);
    EXPECT_EQ(result->toXKeysym(), 0xFF6A);
}

TEST(KeyMapEditor, KeyPressesAreCapturedAndWindowsKeysRefused) {
    QDKeyMapEditor editor(editorOptions(false, true, false).get());
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier, 0x3F, 0x74, 0);  // VK_F5
    EXPECT_TRUE(QApplication::sendEvent(editor.fromComboBox(), &f5));
    EXPECT_EQ(text(editor.fromComboBox()->currentText()), "F5");
    EXPECT_EQ(editor.result()->fromXKeysym(), 0xFFC2);

    // A Windows key is refused (and logged) without a change.
    QKeyEvent win(QEvent::KeyPress, Qt::Key_Meta, Qt::NoModifier, 0x5B, 0x5B, 0);  // VK_LWIN
    EXPECT_TRUE(QApplication::sendEvent(editor.fromComboBox(), &win));
    EXPECT_EQ(text(editor.fromComboBox()->currentText()), "F5");
    EXPECT_EQ(editor.result()->fromXKeysym(), 0xFFC2);

    // Typing into the box's text changes nothing of the mapping.
    editor.toComboBox()->setEditText("F7");
    EXPECT_EQ(editor.result()->toXKeysym(), 0);
}

TEST(KeyMapEditor, RevertRestoresAndCancelLeavesTheInitialMapping) {
    NRef<QDShortcutMapping> initial =
        nnew<QDShortcutMapping>(kQDModifierCtrl | kQDModifierShift, 0xFFC0, kQDModifierWin, 0xFF63, true);
    QDKeyMapEditor editor(editorOptions(false, true, false, initial.get()).get());
    EXPECT_TRUE(editor.revertButton()->isEnabled());
    EXPECT_TRUE(editor.fromButton(0)->isChecked() && editor.fromButton(1)->isChecked());
    EXPECT_TRUE(editor.toButton(3)->isChecked());
    EXPECT_EQ(text(editor.fromLabel()->text()), "Ctrl+Shift+F3");
    EXPECT_EQ(text(editor.toLabel()->text()), "Win+Insert");
    editor.fromButton(0)->setChecked(false);
    editor.toComboBox()->setCurrentIndex(editor.toComboBox()->findText("F9"));
    EXPECT_EQ(editor.result()->toXKeysym(), 0xFFC6);
    EXPECT_EQ(initial->fromModifiers(), kQDModifierCtrl | kQDModifierShift);  // only the copy changed
    EXPECT_EQ(initial->toXKeysym(), 0xFF63);
    editor.revertButton()->click();
    EXPECT_TRUE(editor.fromButton(0)->isChecked());
    EXPECT_EQ(text(editor.toComboBox()->currentText()), "Insert");
    EXPECT_EQ(editor.result()->toXKeysym(), 0xFF63);
    editor.reject();
    EXPECT_EQ(initial->toXKeysym(), 0xFF63);
}

NRef<NMutableDictionary> dialogOptions(bool mac, NDictionary* mapping) {
    NRef<NMutableDictionary> options = NMutableDictionary::dictionary();
    options->setObjectForKey(NNumber::numberWithBool(mac).get(), nstr(kModifierMappingKeyIsMacServer).get());
    if (mapping) options->setObjectForKey(mapping, nstr(kModifierMappingKeyOriginalMapping).get());
    return options;
}

std::string dictionaryText(NDictionary* dictionary) {
    std::string result;
    const char* keys[] = {"modifier_win",  "modifier_win_right",  "modifier_alt",   "modifier_alt_right",
                          "modifier_ctrl", "modifier_ctrl_right", "modifier_shift", "modifier_shift_right"};
    for (const char* key : keys) {
        NRef<NString> value = ncast<NString>(dictionary->objectForKey(nstr(key).get()));
        if (value) result += std::string(key) + "=" + value->UTF8String() + " ";
    }
    return result + std::to_string(dictionary->count());
}

TEST(ModifierMappingDialog, DefaultsAndResultsFollowTheRemotePlatform) {
    QDModifierMappingDialog mac(dialogOptions(true, nullptr).get());
    EXPECT_EQ(text(mac.comboBox(0, false)->currentText()), "Cmd");
    EXPECT_EQ(text(mac.comboBox(0, true)->currentText()), "Cmd");
    EXPECT_EQ(text(mac.comboBox(2, true)->currentText()), "Ctrl");
    EXPECT_EQ(dictionaryText(mac.result().get()),
              "modifier_win=modifier_cmd modifier_win_right=modifier_cmd 2");

    QDModifierMappingDialog windows(dialogOptions(false, nullptr).get());
    EXPECT_EQ(dictionaryText(windows.result().get()), "0");
    QComboBox* rightWin = windows.comboBox(0, true);
    rightWin->setCurrentIndex(rightWin->findText("None"));
    EXPECT_EQ(dictionaryText(windows.result().get()), "modifier_win_right=modifier_null 1");
}

TEST(ModifierMappingDialog, StoredValuesLoadAndUnknownOnesShowTheDefault) {
    NRef<NMutableDictionary> stored = NMutableDictionary::dictionary();
    stored->setObjectForKey(nstr("modifier_cmd").get(),
                            nstr("modifier_win").get());  // not offered to Windows
    stored->setObjectForKey(nstr("modifier_ctrl").get(), nstr("modifier_alt_right").get());
    stored->setObjectForKey(nstr("modifier_null").get(), nstr("something_else").get());
    QDModifierMappingDialog dialog(dialogOptions(false, stored.get()).get());
    EXPECT_EQ(text(dialog.comboBox(0, false)->currentText()), "Win");
    EXPECT_EQ(text(dialog.comboBox(1, true)->currentText()), "Ctrl");
    EXPECT_EQ(dictionaryText(dialog.result().get()), "modifier_alt_right=modifier_ctrl 1");
}

}  // namespace
