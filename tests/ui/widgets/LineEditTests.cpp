// The search field (clear button, icons, cursor, its proxy style's lifetime) and the line edit with
// the error sign.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>

#include "WidgetsTestSupport.h"
#include "widgets/QDLineEdits.h"

namespace {

class SearchField : public testing::Test {
protected:
    void SetUp() override {
        field.setIconMargins(5, 7);
        field.resize(200, 28);
        field.show();
    }
    QPoint clearCentre() const { return field.clearButtonRect().center(); }
    void click(QPoint press, QPoint release) {
        sendMouse(&field, QEvent::MouseMove, press, Qt::NoButton, Qt::NoButton);
        sendMouse(&field, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
        sendMouse(&field, QEvent::MouseMove, release, Qt::NoButton, Qt::LeftButton);
        sendMouse(&field, QEvent::MouseButtonRelease, release, Qt::LeftButton, Qt::NoButton);
    }
    QDLineEditWithClearButton field;
};

TEST_F(SearchField, IconsAreTwelvePixelsPlacedByTheMarginsAndTheTextSitsBetweenThem) {
    EXPECT_EQ(field.height(), 28);
    for (int state = 0; state <= 3; ++state)
        EXPECT_EQ(field.pixmaps().value(state).size(), QSize(12, 12)) << state;
    // (y2 - y1 - 12 + 1) / 2 with y1 = 0, y2 = 27: 8.
    EXPECT_EQ(field.searchIconRect(), QRect(5, 8, 12, 12));
    EXPECT_EQ(field.clearButtonRect(), QRect(199 - 7 - 12, 8, 12, 12));
    field.setTextPaddings(3, 4);
    QStyleOptionFrame option;
    option.initFrom(&field);
    QRect contents = field.style()->subElementRect(QStyle::SE_LineEditContents, &option, &field);
    QDSearchFieldStyle* style = field.searchFieldStyle();
    QRect base = style->baseStyle()->subElementRect(QStyle::SE_LineEditContents, &option, &field);
    EXPECT_EQ(contents.left(), base.left() + 5 + 12 + 3);
    EXPECT_EQ(contents.right(), base.right() - (7 + 12 + 4));
}

TEST_F(SearchField, TheClearButtonShowsWithTextAndAClickOnItEmptiesTheField) {
    EXPECT_FALSE(field.isClearButtonShown());
    QTest::keyClicks(&field, QStringLiteral("abc"));
    EXPECT_EQ(field.text(), QStringLiteral("abc"));
    EXPECT_TRUE(field.isClearButtonShown());
    EXPECT_TRUE(field.searchFieldStyle()->hasText);

    struct Case {
        const char* what;
        QPoint press, release;
        bool clears;
    } cases[] = {
        {"press and release on the button", clearCentre(), clearCentre(), true},
        {"press on the button, release after leaving it", clearCentre(), QPoint(60, 14), false},
        {"press in the text, release over the button", QPoint(60, 14), clearCentre(), false},
    };
    for (const Case& c : cases) {
        field.setText(QStringLiteral("abc"));
        click(c.press, c.release);
        EXPECT_EQ(field.text().isEmpty(), c.clears) << c.what;
        EXPECT_EQ(field.isClearButtonShown(), !c.clears) << c.what;
        EXPECT_FALSE(field.isClearPressed()) << c.what;
    }
}

TEST_F(SearchField, TheReleaseOfEscapeWithoutModifiersClears) {
    struct Case {
        Qt::KeyboardModifiers modifiers;
        bool clears;
    } cases[] = {{Qt::NoModifier, true}, {Qt::ControlModifier, false}, {Qt::ShiftModifier, false}};
    for (const Case& c : cases) {
        field.setText(QStringLiteral("printer"));
        QTest::keyRelease(&field, Qt::Key_Escape, c.modifiers);
        EXPECT_EQ(field.text().isEmpty(), c.clears) << int(c.modifiers);
    }
}

TEST_F(SearchField, TheArrowCursorGoesOnOverTheIconsAndOnlyItsOwnIsTakenOff) {
    // Someone else's busy cursor stays on the application's stack throughout.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    field.setText(QStringLiteral("abc"));
    struct Step {
        QPoint at;
        bool arrow;
    } steps[] = {
        {clearCentre(), true},   {QPoint(60, 14), false}, {field.searchIconRect().center(), true},
        {QPoint(60, 14), false}, {clearCentre(), true},
    };
    for (const Step& s : steps) {
        sendMouse(&field, QEvent::MouseMove, s.at, Qt::NoButton, Qt::NoButton);
        EXPECT_EQ(field.hasArrowCursor(), s.arrow);
        ASSERT_TRUE(QApplication::overrideCursor());
        EXPECT_EQ(QApplication::overrideCursor()->shape(), s.arrow ? Qt::ArrowCursor : Qt::WaitCursor);
    }
    sendLeave(&field);
    EXPECT_FALSE(field.hasArrowCursor());
    ASSERT_TRUE(QApplication::overrideCursor());
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // A field destroyed while its arrow is on takes it off.
    {
        QDLineEditWithClearButton other;
        other.resize(200, 28);
        other.show();
        other.setText(QStringLiteral("x"));
        sendMouse(&other, QEvent::MouseMove, other.clearButtonRect().center(), Qt::NoButton, Qt::NoButton);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::ArrowCursor);
    }
    ASSERT_TRUE(QApplication::overrideCursor());
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QApplication::restoreOverrideCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(SearchFieldStyle, AHundredFieldsComeAndGoAndTheApplicationStyleStays) {
    QStyle* application = QApplication::style();
    QPointer<QStyle> applicationGuard(application);
    const QString name = application->objectName();
    std::vector<QPointer<QDSearchFieldStyle>> styles;
    for (int i = 0; i < 100; ++i) {
        auto* field = new QDLineEditWithClearButton;
        field->resize(150, 28);
        (void)field->grab();  // paints through the style
        styles.emplace_back(field->searchFieldStyle());
        EXPECT_NE(field->searchFieldStyle()->baseStyle(), application);
        delete field;
    }
    for (const auto& style : styles) EXPECT_TRUE(style.isNull());  // each went with its field
    EXPECT_FALSE(applicationGuard.isNull());
    EXPECT_EQ(QApplication::style(), application);
    EXPECT_EQ(application->objectName(), name);
    QLineEdit plain;
    plain.resize(100, 24);
    (void)plain.grab();  // the application's style still paints
}

TEST(ErrorSign, TheErrorStateSwitchesTheStyleSheetAndCutsThePlaceholderToTheRoomLeft) {
    QDLineEditWithErrorSign edit;
    EXPECT_EQ(edit.styleSheet(), QStringLiteral("QLineEdit { padding: 1px; }"));
    EXPECT_EQ(edit.errorPixmap().size(), QSize(16, 16));
    const QString placeholder = QStringLiteral("Name of the computer");
    edit.resize(advanceOf(edit, placeholder) + 5, 24);  // fits, but not with the sign's 21 pixels taken off
    edit.setPlaceholderText(placeholder);
    edit.setText(QStringLiteral("typed"));
    EXPECT_EQ(edit.placeholderText(), placeholder);

    edit.showErrorSign();
    EXPECT_TRUE(edit.isErrorSignShown());
    EXPECT_EQ(edit.styleSheet(), QStringLiteral(" QLineEdit { padding: 1px; padding-right: 19px; }"));
    EXPECT_TRUE(edit.placeholderText().endsWith(QStringLiteral("...")));
    EXPECT_EQ(edit.fullPlaceholderText(), placeholder);
    EXPECT_EQ(edit.text(), QStringLiteral("typed"));
    (void)edit.grab();

    edit.hideErrorSign();
    EXPECT_EQ(edit.styleSheet(), QStringLiteral(" QLineEdit { padding: 1px; }"));
    EXPECT_EQ(edit.placeholderText(), placeholder);

    edit.setErrorIconSize(QSize(24, 10));
    edit.showErrorSign();
    EXPECT_EQ(edit.styleSheet(), QStringLiteral(" QLineEdit { padding: 1px; padding-right: 27px; }"));
    EXPECT_EQ(edit.errorPixmap().size(), QSize(24, 10));  // scaled ignoring the aspect ratio
    edit.setErrorIcon(QIcon());
    EXPECT_TRUE(edit.errorPixmap().isNull());
    (void)edit.grab();  // paints without a sign
}

TEST(ErrorSign, FocusSelectsAllTextOfEitherField) {
    QWidget window;
    auto* search = new QDLineEditWithClearButton(&window);
    auto* error = new QDLineEditWithErrorSign(&window);
    search->setText(QStringLiteral("one"));
    error->setText(QStringLiteral("two"));
    for (QLineEdit* edit : {static_cast<QLineEdit*>(search), static_cast<QLineEdit*>(error)}) {
        edit->deselect();
        // A reason for which QLineEdit itself selects nothing.
        QFocusEvent focusIn(QEvent::FocusIn, Qt::OtherFocusReason);
        QApplication::sendEvent(edit, &focusIn);
        EXPECT_TRUE(edit->hasSelectedText());
        EXPECT_EQ(edit->selectedText(), edit->text());
    }
}

}  // namespace
