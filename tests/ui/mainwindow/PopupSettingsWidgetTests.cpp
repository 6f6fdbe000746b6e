// The popup settings panel on the tests' Xvfb: where it opens against its anchor, the content it
// replaces (deleted only once the event loop runs), and its border, open where the anchor meets it
// and drawn only on a whole repaint.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "support/QtTestSupport.h"
#include "ui/mainwindow/QDPopupSettingsWidget.h"

namespace {

TEST(PopupSettingsWidget, PlacementAgainstTheAnchor) {
    struct Case {
        int alignment;
        QPoint at;  // for an anchor at (100, 50), 40 wide, and a panel 101 wide
        bool moves;
    };
    const Case cases[] = {
        {kQDPopupAlignmentCentre, QPoint(100 - 61 / 2, 50), true},  // the half truncated toward zero
        {kQDPopupAlignmentRight, QPoint(100 + 40 - 101 + 1, 50), true},
        {kQDPopupAlignmentLeft, QPoint(100, 50), true},
        {7, QPoint(), false},
    };
    for (const Case& c : cases) {
        QPoint at;
        EXPECT_EQ(QDPopupSettingsWidget::popupPosition(c.alignment, QPoint(100, 50), 40, 101, &at), c.moves)
            << c.alignment;
        if (c.moves) {
            EXPECT_EQ(at, c.at) << c.alignment;
        }
    }
    // A panel narrower than its anchor, centred: the half of a negative odd difference truncates too.
    QPoint at;
    ASSERT_TRUE(QDPopupSettingsWidget::popupPosition(kQDPopupAlignmentCentre, QPoint(100, 50), 40, 31, &at));
    EXPECT_EQ(at, QPoint(100 + 4, 50));

    // On the screen: below the anchor's bottom-left corner, left-aligned; without an anchor it stays.
    QWidget window;
    window.setGeometry(200, 200, 300, 120);
    auto* anchor = new QPushButton("Settings", &window);
    anchor->setGeometry(30, 20, 80, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kWindowWaitMilliseconds));
    QDPopupSettingsWidget popup;
    QSignalSpy shown(&popup, &QDPopupSettingsWidget::shown);
    QSignalSpy hidden(&popup, &QDPopupSettingsWidget::hidden);
    popup.setContentWidget(new QLabel("content"));
    popup.setAnchorWidget(anchor);
    popup.setAlignment(kQDPopupAlignmentLeft);
    popup.showPopup();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup, kWindowWaitMilliseconds));
    EXPECT_EQ(popup.pos(), anchor->mapToGlobal(QPoint(0, anchor->height())));
    EXPECT_EQ(shown.count(), 1);
    popup.hidePopup();
    EXPECT_EQ(hidden.count(), 1);

    QDPopupSettingsWidget loose;
    loose.setContentWidget(new QLabel("content"));
    loose.move(321, 123);
    loose.showPopup();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&loose, kWindowWaitMilliseconds));
    EXPECT_EQ(loose.pos(), QPoint(321, 123));
}

TEST(PopupSettingsWidget, ReplacedContentGoesOnceTheLoopRuns) {
    QDPopupSettingsWidget popup;
    QPointer<QLabel> first = new QLabel("first");
    popup.setContentWidget(first);
    auto* second = new QLabel("second");
    popup.setContentWidget(second);
    EXPECT_EQ(popup.contentWidget(), second);
    ASSERT_FALSE(first.isNull());  // still there until control is back in the loop
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(second->parentWidget()->parentWidget(), &popup);
}

TEST(PopupSettingsWidget, TheBorderLeavesTheAnchorOpenAndNeedsAWholeRepaint) {
    QWidget window;
    window.setGeometry(200, 200, 300, 160);
    auto* anchor = new QPushButton("Settings", &window);
    anchor->setGeometry(60, 20, 40, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kWindowWaitMilliseconds));
    QDPopupSettingsWidget popup;
    popup.setStyleSheet("QDPopupSettingsWidget { background-color: white; }");
    auto* content = new QWidget;
    content->setFixedSize(120, 60);
    popup.setContentWidget(content);
    popup.setAnchorWidget(anchor);
    popup.setAlignment(kQDPopupAlignmentCentre);
    popup.showPopup();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup, kWindowWaitMilliseconds));
    // Centred under the 40-pixel anchor: the top edge is open where the anchor meets it.
    const int anchorX = popup.mapFromGlobal(anchor->mapToGlobal(QPoint(0, anchor->height()))).x();
    const int w = popup.width();
    const int h = popup.height();
    ASSERT_EQ(anchorX, (w - 40) / 2);
    ASSERT_GT(anchorX, 10);
    const QColor border(0xda, 0xda, 0xda);

    QImage whole(popup.size(), QImage::Format_ARGB32);
    whole.fill(Qt::white);
    popup.render(&whole);
    EXPECT_EQ(whole.pixelColor(0, h / 2), border);         // left
    EXPECT_EQ(whole.pixelColor(w / 2, h - 1), border);     // bottom
    EXPECT_EQ(whole.pixelColor(w - 1, h / 2), border);     // right
    EXPECT_EQ(whole.pixelColor(anchorX / 2, 0), border);   // top, left of the anchor
    EXPECT_NE(whole.pixelColor(anchorX + 20, 0), border);  // open where the anchor meets it
    EXPECT_EQ(whole.pixelColor(anchorX + 40 + (w - anchorX - 40) / 2, 0), border);  // right of it

    QImage part(popup.size(), QImage::Format_ARGB32);
    part.fill(Qt::white);
    popup.render(&part, QPoint(), QRegion(0, 0, w / 2, h));
    EXPECT_NE(part.pixelColor(0, h / 2), border);
}

}  // namespace
