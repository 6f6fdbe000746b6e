// The main window's look without style sheets. No widget of a shown window has a style sheet or is
// drawn by Qt's style-sheet style (which polishes every widget below a sheet again whenever one is
// placed there), and the application has none. The parts that colour themselves paint what the window
// shows: the splitters' handles, the status bar's panel with its top line, the backgrounds of the
// sidebar, the group list, the list's stack, the action pane and the pages, and the menu bar's bottom
// line; the tables and the stack have no frame; and the controls inside keep the application's colours
// (a container's colour is not handed down to them, as the sheets did not hand it down).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <functional>

#include "MainWindowTestSupport.h"
#include "ui/mainwindow/QDActionPane.h"
#include "ui/mainwindow/QDGroupListTableView.h"
#include "ui/mainwindow/QDGroupListViewController.h"
#include "ui/mainwindow/QDInfoPageQC.h"
#include "ui/mainwindow/QDInfoPageScanner.h"
#include "ui/mainwindow/QDMainWindowTheme.h"
#include "ui/mainwindow/QDServerViewController.h"
#include "ui/mainwindow/QDSidebarViewController.h"
#include "ui/serverlist/QDServerListTableView.h"
#include "widgets/QDButtons.h"
#include "widgets/QDLineEdits.h"

namespace {

using mainwindowtest::MainWindowTest;

// What the window's parts paint where nothing paints (so a gap shows).
constexpr QRgb kLookUnpainted = 0xFF00FF;
// The lines between the list and the action pane and above the status bar.
constexpr QRgb kLookSeparator = 0xEDEDED;
// The theme's sidebar background.
constexpr QRgb kLookSidebar = 0x00204D;

// The widget's own painting (its background and paint event; with its children when asked) over the
// unpainted colour, each pixel where the widget has it (Qt renders a masked widget's region from the
// corner of its mask).
QImage lookPicture(QWidget* widget, bool withChildren) {
    QImage picture(widget->size(), QImage::Format_RGB32);
    picture.fill(kLookUnpainted);
    QWidget::RenderFlags flags = QWidget::DrawWindowBackground;
    if (withChildren) flags |= QWidget::DrawChildren;
    const QRegion mask = widget->mask();
    widget->render(&picture, mask.isEmpty() ? QPoint() : mask.boundingRect().topLeft(), QRegion(), flags);
    return picture;
}

// The pixels of the area that are not the colour.
int lookOtherPixels(const QImage& picture, const QRect& area, QRgb colour) {
    int other = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            other += (picture.pixel(x, y) & 0xFFFFFF) != (colour & 0xFFFFFF);
    return other;
}

class MainWindowLookTest : public MainWindowTest {
protected:
    // A shown window with a stored computer selected, so that the action pane and its handle show, and
    // the pointer off it (a hovered menu bar entry is drawn over the bar's line).
    QDMainWindowQt* shownWithSelection() {
        NRef<RFBServerSettings> computer = storeComputer("Look desk");
        if (!computer) return nullptr;
        const QPoint away = QGuiApplication::primaryScreen()->geometry().bottomRight();
        QCursor::setPos(away);
        EXPECT_TRUE(pumpUntil([&] { return QCursor::pos() == away; }));
        QDMainWindowQt* shown = shownWindow();
        if (!shown) return nullptr;
        EXPECT_FALSE(shown->frameGeometry().contains(away));
        EXPECT_TRUE(pumpUntil([shown] { return !shown->menuBar()->activeAction(); }));
        NRef<NString> uid = computer->serverUid();
        shown->serverViewController()->selectServers(NArray::arrayWithObject(uid.get()).get());
        QWidget* pane = shown->serverViewController()->actionPane()->widget();
        EXPECT_TRUE(pumpUntil([pane] { return pane->isVisible() && pane->width() > 0; }));
        return shown;
    }
};

TEST_F(MainWindowLookTest, NoWidgetOfTheWindowHasAStyleSheet) {
    storeGroup("G-LOOK-1", "Look group");
    QDMainWindowQt* shown = shownWithSelection();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    QList<QWidget*> widgets = shown->findChildren<QWidget*>();
    widgets.prepend(shown);
    // The sidebar, the two lists, the action pane, the menus: the whole window, popups included.
    EXPECT_GT(widgets.size(), 60);
    for (QWidget* widget : widgets) {
        const std::string name = std::string(widget->metaObject()->className()) + " \"" +
                                 widget->objectName().toStdString() + "\"";
        EXPECT_TRUE(widget->styleSheet().isEmpty()) << name << ": " << widget->styleSheet().toStdString();
        EXPECT_FALSE(widget->style()->inherits("QStyleSheetStyle")) << name;
    }
}

TEST_F(MainWindowLookTest, ThePartsPaintTheirColours) {
    QDMainWindowQt* shown = shownWithSelection();
    ASSERT_TRUE(shown);
    QDServerViewController* serverView = shown->serverViewController();
    QDSidebarViewController* sidebar = shown->sidebarController();
    QStatusBar* statusBar = serverView->statusBar();
    statusBar->show();
    ASSERT_TRUE(pumpUntil([statusBar] { return statusBar->isVisible() && statusBar->height() > 2; }));
    ASSERT_GE(serverView->splitter()->count(), 2);
    ASSERT_GE(shown->splitter()->count(), 2);

    const QRgb sidebarColour = kLookSidebar;
    const QRgb paneColour = qdMainWindowColor(kQDThemeColorActionRowBackground, kQDThemeStateRowNormal).rgb();
    const QRgb statusColour = qdMainWindowColor(kQDThemeColorStatusBarBackground).rgb();
    const QRgb menuLineColour = qdMainWindowColor(kQDThemeColorMenuBarBorder).rgb();
    const auto whole = [](const QSize& size) { return QRect(QPoint(0, 0), size); };
    // A handle narrower than five pixels is a wider widget with its sides masked off.
    QWidget* sidebarHandle = shown->splitter()->handle(1);
    QWidget* paneHandle = serverView->splitter()->handle(1);
    const auto sidebarHandleArea = [sidebarHandle](const QSize&) { return sidebarHandle->contentsRect(); };
    const auto paneHandleArea = [paneHandle](const QSize&) { return paneHandle->contentsRect(); };
    EXPECT_EQ(sidebarHandle->contentsRect().width(), 1);
    EXPECT_EQ(paneHandle->contentsRect().width(), 1);
    const auto topRow = [](const QSize& size) { return QRect(0, 0, size.width(), 1); };
    const auto belowTopRow = [](const QSize& size) { return QRect(0, 1, size.width(), size.height() - 1); };
    const auto bottomRow = [](const QSize& size) { return QRect(0, size.height() - 1, size.width(), 1); };
    // The menu bar's right end, above its bottom line: no entry there.
    const auto barEnd = [](const QSize& size) { return QRect(size.width() - 8, 0, 8, size.height() - 1); };

    struct Case {
        const char* what;
        QWidget* widget;
        bool withChildren;
        std::function<QRect(const QSize&)> area;
        QRgb colour;
    };
    const Case cases[] = {
        {"the handle beside the sidebar", sidebarHandle, false, sidebarHandleArea, 0xFFFFFF},
        {"the handle beside the action pane", paneHandle, false, paneHandleArea, kLookSeparator},
        {"the sidebar's background", sidebar->widget(), false, whole, sidebarColour},
        {"the group list's background", sidebar->groupList()->widget(), false, whole, sidebarColour},
        {"the list stack's background", serverView->stack(), false, whole, 0xFFFFFF},
        {"the action pane's background", serverView->actionPane()->widget(), false, whole, paneColour},
        {"the status bar's top line", statusBar, false, topRow, kLookSeparator},
        {"the status bar's panel", statusBar, false, belowTopRow, statusColour},
        {"the menu bar's bottom line", shown->menuBar(), true, bottomRow, menuLineColour},
        {"the menu bar's empty end", shown->menuBar(), true, barEnd,
         shown->menuBar()->palette().color(QPalette::Window).rgb()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.widget);
        ASSERT_TRUE(c.widget->isVisible());
        const QImage picture = lookPicture(c.widget, c.withChildren);
        const QRect area = c.area(picture.size());
        ASSERT_FALSE(area.isEmpty());
        EXPECT_EQ(lookOtherPixels(picture, area, c.colour), 0)
            << area.width() << " x " << area.height() << " at " << area.x() << ", " << area.y() << ", first "
            << std::hex << (picture.pixel(area.topLeft()) & 0xFFFFFF) << " for " << c.colour;
    }
    // The colours differ from what the base style paints there.
    EXPECT_NE(sidebarColour & 0xFFFFFF, QApplication::palette().color(QPalette::Window).rgb() & 0xFFFFFF);
    EXPECT_NE(menuLineColour & 0xFFFFFF, QApplication::palette().color(QPalette::Window).rgb() & 0xFFFFFF);

    const struct {
        const char* what;
        QFrame* frame;
    } frames[] = {
        {"the group list", sidebar->groupList()->tableView()},
        {"the action pane's table", serverView->actionPane()->tableView()},
        {"the list stack", serverView->stack()},
    };
    for (const auto& f : frames) EXPECT_EQ(f.frame->frameWidth(), 0) << f.what;
}

// The colours the window's parts give themselves stay theirs: the scroll bars and headers of the
// lists, the filter field and the pages' controls draw with the application's colours for their kinds,
// and the pages paint their own backgrounds.
TEST_F(MainWindowLookTest, TheControlsInsideKeepTheApplicationsColours) {
    QDMainWindowQt* shown = shownWithSelection();
    ASSERT_TRUE(shown);
    QDServerViewController* serverView = shown->serverViewController();
    QDActionPaneController* pane = serverView->actionPane();
    QDGroupListTableView* groups = shown->sidebarController()->groupList()->tableView();
    QDInfoPageQC* quickConnect = serverView->quickConnectPage();
    QDInfoPageScanner* scannerPage = serverView->scannerPage();
    ASSERT_TRUE(quickConnect);
    ASSERT_TRUE(scannerPage);

    const struct {
        const char* what;
        QWidget* widget;
    } controls[] = {
        {"the computer list's scroll bar", serverView->table()->verticalScrollBar()},
        {"the computer table's header", serverView->table()->horizontalHeader()},
        {"the group list's scroll bar", groups->verticalScrollBar()},
        {"the action pane's scroll bar", pane->tableView()->verticalScrollBar()},
        {"the filter field", pane->filterField()},
        {"the quick-connect page's button", quickConnect->connectButton()},
        {"the quick-connect page's radio button", quickConnect->remoteControlButton()},
        {"the scanner page's button", scannerPage->button()},
    };
    const QPalette::ColorRole roles[] = {QPalette::Window,        QPalette::WindowText, QPalette::Base,
                                         QPalette::AlternateBase, QPalette::Button,     QPalette::Highlight};
    for (const auto& c : controls) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.widget);
        const QPalette application = QApplication::palette(c.widget);
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            for (QPalette::ColorRole role : roles)
                EXPECT_EQ(c.widget->palette().color(group, role).rgba(),
                          application.color(group, role).rgba())
                    << "group " << group << ", role " << role;
    }
    // What the views do give themselves.
    EXPECT_EQ(groups->palette().color(QPalette::Base).rgb() & 0xFFFFFF, kLookSidebar);

    // The pages' backgrounds, each page shown in turn.
    const QRgb pageColour = qdMainWindowColor(kQDThemeColorInfoPageBackground).rgb();
    for (QWidget* page : {static_cast<QWidget*>(quickConnect), static_cast<QWidget*>(scannerPage)}) {
        SCOPED_TRACE(page->objectName().toStdString());
        serverView->stack()->setCurrentWidget(page);
        ASSERT_TRUE(pumpUntil([page] { return page->isVisible() && page->width() > 0; }));
        const QImage picture = lookPicture(page, false);
        EXPECT_EQ(lookOtherPixels(picture, QRect(QPoint(0, 0), picture.size()), pageColour), 0);
    }
}

}  // namespace
