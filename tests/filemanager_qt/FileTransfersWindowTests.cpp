// The File Transfers window and its supervisor on a real X window: how the managers' state reports
// merge into records (a late report never moves a record back, two managers may share a session
// number, a new session brings the window forward), the status and size texts, which round buttons a
// row shows, the buttons under a real pointer (hover, press, release; stop reaches the owning manager's
// key once; a press dragged off does nothing; reveal), Clear, the count and Escape.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "filemanager/qt/QDQtFTWindow.h"
#include "filemanager/qt/QDQtFileTransferSupervisor.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/thread/NNotificationCenter.h"
#include "rfb/filetransfer/RFBAppleFileTransferManager.h"
#include "support/QtTestSupport.h"
#include "support/TestFiles.h"

namespace {

// What the supervisor asked the managers to stop, as (managerID, sessionID).
class StopRequests : public NObject {
    N_OBJECT(StopRequests)
public:
    void* cast(const char* token) override {
        N_CAST_AS(StopRequests)
        return NObject::cast(token);
    }
    void received(NRef<NNotification> notification) {
        NDictionary* info = ncast<NDictionary>(notification->userInfo());
        NNumber* manager = info ? ncast<NNumber>(info->objectForKeyNoRetain(NSTR("managerID"))) : nullptr;
        NNumber* session = info ? ncast<NNumber>(info->objectForKeyNoRetain(NSTR("sessionID"))) : nullptr;
        requests.emplace_back(manager ? manager->longLongValue() : -1,
                              session ? session->longLongValue() : -1);
    }
    std::vector<std::pair<int64_t, int64_t>> requests;
};

// Counts the markers the test posts behind a report: the main run loop delivers in order, so a
// marker's arrival means the report before it has been handled.
class MarkerCount : public NObject {
    N_OBJECT(MarkerCount)
public:
    void* cast(const char* token) override {
        N_CAST_AS(MarkerCount)
        return NObject::cast(token);
    }
    void received(NRef<NNotification>) { ++count; }
    int count = 0;
};

#define kFileTransfersTestMarker NSTR("FileTransfersTestMarker")

struct Report {
    int64_t manager;
    int64_t session;
    int state;
    const char* path = nullptr;  // with state 0: revealPath, name (its last component), serverName
    bool transmitter = false;
    int64_t size = -1;   // transmissionSize
    int64_t sent = -1;   // bytesSent
    int64_t error = -1;  // errorCode
};

NRef<NMutableDictionary> reportInfo(const Report& r) {
    NRef<NMutableDictionary> info = NMutableDictionary::dictionary();
    info->setObjectForKey(NNumber::numberWithLongLong(r.session).get(), NSTR("sessionID"));
    info->setObjectForKey(NNumber::numberWithInt(r.state).get(), NSTR("state"));
    if (r.path) {
        NRef<NString> path = NString::stringWithUTF8String(r.path);
        info->setObjectForKey(path.get(), NSTR("revealPath"));
        info->setObjectForKey(path->lastPathComponent().get(), NSTR("name"));
        info->setObjectForKey(NSTR("Studio Mac"), NSTR("serverName"));
        info->setObjectForKey(NNumber::numberWithBool(r.transmitter).get(), NSTR("isTransmitter"));
    }
    if (r.size >= 0)
        info->setObjectForKey(NNumber::numberWithUnsignedLongLong(uint64_t(r.size)).get(),
                              NSTR("transmissionSize"));
    if (r.sent >= 0)
        info->setObjectForKey(NNumber::numberWithUnsignedLongLong(uint64_t(r.sent)).get(), NSTR("bytesSent"));
    if (r.error >= 0)
        info->setObjectForKey(NNumber::numberWithUnsignedInt(uint32_t(r.error)).get(), NSTR("errorCode"));
    return info;
}

class FileTransfersWindow : public ::testing::Test {
protected:
    void SetUp() override {
        supervisor = nnew<QDQtFileTransferSupervisor>();
        supervisor->setRevealer([this](NString* path, NString* folder) {
            revealed.push_back(std::string(path->UTF8String()) + " | " + folder->UTF8String());
            return revealAnswer;
        });
        supervisor->start();
        window = supervisor->window();
        ASSERT_NE(nullptr, window);
        NNotificationCenter::defaultCenter()->addObserver(stops.get(), &StopRequests::received,
                                                          kQDFTSupervisorWantsToStopSession, nullptr);
        NNotificationCenter::defaultCenter()->addObserver(markers.get(), &MarkerCount::received,
                                                          kFileTransfersTestMarker, nullptr);
    }
    void TearDown() override {
        NNotificationCenter::defaultCenter()->removeObserver(stops.get(), nullptr, nullptr);
        NNotificationCenter::defaultCenter()->removeObserver(markers.get(), nullptr, nullptr);
        supervisor = nullptr;
    }
    // Posted as the managers post: through the main run loop to the GUI thread.
    void post(const Report& r) {
        NRef<NMutableDictionary> info = reportInfo(r);
        NNotificationCenter::defaultCenter()->postNotificationNameOnMainThread(
            kQDFTSessionStateNotification, NNumber::numberWithLongLong(r.manager).get(), info.get());
        const int expected = markers->count + 1;
        NNotificationCenter::defaultCenter()->postNotificationNameOnMainThread(kFileTransfersTestMarker,
                                                                               nullptr, nullptr);
        ASSERT_TRUE(pumpUntil([&] { return markers->count == expected; }));
    }
    void postNow(const Report& r) {
        NRef<NMutableDictionary> info = reportInfo(r);
        NNotificationCenter::defaultCenter()->postNotificationName(
            kQDFTSessionStateNotification, NNumber::numberWithLongLong(r.manager).get(), info.get());
    }
    QVariantMap row(int r) { return window->listModel()->data(window->listModel()->index(r, 0)).toMap(); }
    NDictionary* record(int index) {
        return ncast<NDictionary>(supervisor->sessionsArray()->objectAtIndexNoRetain(uint64_t(index)));
    }
    void showWindow() {
        window->setGeometry(100, 100, 520, 300);
        supervisor->showWindow();
        ASSERT_TRUE(
            pumpUntil([this] { return window->isVisible() && window->listView()->viewport()->isVisible(); }));
    }
    QPoint stopCentre(int r) {
        const QRect cell = window->listView()->visualRect(window->listModel()->index(r, 0));
        return window->listView()->listDelegate()->stopButtonOrigin(cell) +
               QPoint(window->listView()->listDelegate()->stopButtonSize().width() / 2,
                      window->listView()->listDelegate()->stopButtonSize().height() / 2);
    }
    QPoint lookupCentre(int r) {
        const QRect cell = window->listView()->visualRect(window->listModel()->index(r, 0));
        return window->listView()->listDelegate()->lookupButtonOrigin(cell) +
               QPoint(window->listView()->listDelegate()->lookupButtonSize().width() / 2,
                      window->listView()->listDelegate()->lookupButtonSize().height() / 2);
    }
    void mouse(QEvent::Type type, const QPoint& at) {
        QWidget* viewport = window->listView()->viewport();
        const Qt::MouseButton which = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(type, at, viewport->mapToGlobal(at), which, held, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }

    NRef<QDQtFileTransferSupervisor> supervisor;
    QDQtFTWindow* window = nullptr;
    NRef<StopRequests> stops = nnew<StopRequests>();
    NRef<MarkerCount> markers = nnew<MarkerCount>();
    std::vector<std::string> revealed;
    bool revealAnswer = true;
};

// The window is made when first needed: a start without transfers builds none, the first report does.
TEST(FileTransfersSupervisor, StartBuildsNoWindowUntilTheFirstReport) {
    auto windows = [] {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QDQtFTWindow*>(widget)) ++count;
        return count;
    };
    const int before = windows();
    NRef<QDQtFileTransferSupervisor> supervisor = nnew<QDQtFileTransferSupervisor>();
    supervisor->start();
    EXPECT_EQ(before, windows());
    NRef<NMutableDictionary> info = reportInfo({3, 0, kQDFTSessionStateCreated, "/home/u/a.txt", true});
    NNotificationCenter::defaultCenter()->postNotificationName(
        kQDFTSessionStateNotification, NNumber::numberWithLongLong(3).get(), info.get());
    EXPECT_EQ(before + 1, windows());
    ASSERT_TRUE(pumpUntil([&] { return supervisor->window()->isVisible(); })) << "a new session shows it";
    EXPECT_EQ("Transfers: 1", supervisor->window()->statusLabel()->text());
    supervisor = nullptr;
    EXPECT_EQ(before, windows());
}

TEST_F(FileTransfersWindow, ReportsMergeIntoOneRecordPerManagerAndSessionAndNeverGoBack) {
    EXPECT_FALSE(window->isVisible());
    post({7, 0, kQDFTSessionStateCreated, "/home/u/report.pdf", true});
    EXPECT_TRUE(pumpUntil([this] { return window->isVisible(); }))
        << "a new session brings the window forward";
    EXPECT_EQ("Transfers: 1", window->statusLabel()->text());
    EXPECT_EQ("report.pdf to Studio Mac", row(0).value("transferDescribeString").toString());
    EXPECT_EQ("Starting...", row(0).value("statusText").toString());
    EXPECT_TRUE(row(0).value("obtainedIconAtStartedPhase").toBool());

    post({7, 0, kQDFTSessionStateTransmitterStarted});
    EXPECT_EQ("Calculating size...", row(0).value("statusText").toString());
    post({7, 0, kQDFTSessionStateProgress, nullptr, false, 3 * 1048576, 0});
    post({7, 0, kQDFTSessionStateProgress, nullptr, false, -1, 1048576 + 524288});
    EXPECT_EQ("1.5 MB of 3.0 MB", row(0).value("statusText").toString());
    EXPECT_DOUBLE_EQ(50.0, row(0).value("progressValue").toDouble());
    EXPECT_TRUE(row(0).value("showProgressBar").toBool());
    post({7, 0, kQDFTSessionStateFinished, nullptr, false, -1, -1, 0});
    EXPECT_EQ("Sent", row(0).value("statusText").toString());
    EXPECT_FALSE(row(0).value("showProgressBar").toBool());

    // A progress report queued behind the final one is ignored.
    postNow({7, 0, kQDFTSessionStateProgress, nullptr, false, -1, 2 * 1048576});
    EXPECT_EQ(kQDFTSessionStateFinished,
              ncast<NNumber>(record(0)->objectForKeyNoRetain(NSTR("state")))->intValue());
    EXPECT_EQ(1048576u + 524288u,
              ncast<NNumber>(record(0)->objectForKeyNoRetain(NSTR("bytesSent")))->unsignedLongLongValue());

    // Another manager's session 0 is a session of its own; a report for an unknown pair in a later
    // state starts a record too.
    window->hide();
    post({8, 0, kQDFTSessionStateCreated, "/home/u/Downloads/photo.jpg", false});
    EXPECT_TRUE(pumpUntil([this] { return window->isVisible(); }));
    post({9, 4, kQDFTSessionStateFailed, nullptr, false, -1, -1, 0});
    EXPECT_EQ(3, supervisor->sessionCount());
    EXPECT_EQ("Transfers: 3", window->statusLabel()->text());
    EXPECT_EQ("photo.jpg from Studio Mac", row(1).value("transferDescribeString").toString());
    EXPECT_EQ(8, ncast<NNumber>(record(1)->objectForKeyNoRetain(NSTR("managerID")))->longLongValue());
    EXPECT_EQ("Cancelled", row(2).value("statusText").toString());

    // A report without its session or state, or from no manager, changes nothing.
    NRef<NMutableDictionary> broken = NMutableDictionary::dictionary();
    broken->setObjectForKey(NNumber::numberWithInt(2).get(), NSTR("state"));
    NNotificationCenter::defaultCenter()->postNotificationName(
        kQDFTSessionStateNotification, NNumber::numberWithLongLong(7).get(), broken.get());
    NRef<NMutableDictionary> orphan = reportInfo({0, 1, kQDFTSessionStateCreated, "/x"});
    NNotificationCenter::defaultCenter()->postNotificationName(kQDFTSessionStateNotification, nullptr,
                                                               orphan.get());
    EXPECT_EQ(3, supervisor->sessionCount());

    // Clear removes the failed and finished sessions only; a running one stays.
    window->clearButton()->click();
    ASSERT_EQ(1, supervisor->sessionCount());
    EXPECT_EQ(1, window->listModel()->rowCount());
    EXPECT_EQ(8, row(0).value("managerID").toLongLong());
    EXPECT_EQ("Transfers: 1", window->statusLabel()->text());
}

TEST(FileTransfersTexts, SizesAndStatusLinesReadAsTheUserExpects) {
    const struct {
        uint64_t bytes;
        const char* text;
    } sizes[] = {{0, "0.0 KB"},
                 {1023, "1.0 KB"},
                 {1048575, "1024.0 KB"},
                 {1048576, "1.0 MB"},
                 {1073741823, "1024.0 MB"},
                 {1073741824, "1.00 GB"},
                 {5368709120ull, "5.00 GB"}};
    for (const auto& s : sizes) EXPECT_EQ(s.text, QDFTListModel::sizeText(s.bytes).toStdString()) << s.bytes;

    const struct {
        Report report;
        const char* status;
        double progress;
    } cases[] = {
        {{1, 0, kQDFTSessionStateCreated, "/a"}, "Starting...", -200},
        {{1, 0, kQDFTSessionStateProgress}, "0.0 KB of 0.0 KB", -200},  // size not known yet: no bar
        {{1, 0, kQDFTSessionStateProgress, nullptr, false, 2048, 512}, "0.5 KB of 2.0 KB", 25},
        {{1, 0, kQDFTSessionStateFailed, nullptr, false, -1, -1, 0}, "Cancelled", -200},
        {{1, 0, kQDFTSessionStateFailed, nullptr, false, -1, -1, 4}, "Disk full", -200},
        {{1, 0, kQDFTSessionStateFailed, nullptr, false, -1, -1, 0x10001},
         "File transfer not allowed.",
         -200},
        {{1, 0, kQDFTSessionStateFinished, nullptr, false, -1, -1, 0}, "Received", -200},
        {{1, 0, kQDFTSessionStateFinished, nullptr, false, -1, -1, 2}, "Item not available", -200},
        {{1, 0, kQDFTSessionStateFinished, nullptr, false, -1, -1, 3},
         "Unable to write to destination",
         -200},
        {{1, 0, kQDFTSessionStateFinished, nullptr, false, -1, -1, 1000}, "Access denied", -200},
        {{1, 0, kQDFTSessionStateFinished, nullptr, false, -1, -1, 77}, "File transfer failed", -200},
        {{1, 0, 9}, "", -200},
    };
    for (const auto& c : cases) {
        NRef<NMutableDictionary> info = reportInfo(c.report);
        EXPECT_EQ(c.status, QDFTListModel::statusText(info.get(), false).toStdString()) << c.status;
        const double fraction = QDFTListModel::progressFraction(info.get());
        EXPECT_DOUBLE_EQ(c.progress, fraction * 100) << c.status;
    }
    NRef<NMutableDictionary> sent = reportInfo({1, 0, kQDFTSessionStateFinished, nullptr, false, -1, -1, 0});
    EXPECT_EQ("Sent", QDFTListModel::statusText(sent.get(), true));
}

TEST_F(FileTransfersWindow, RowsShowTheButtonsTheirSessionCanUse) {
    const struct {
        bool transmitter;
        int state;
        bool stop;
        bool lookup;
    } cases[] = {
        {true, 0, true, true},   {true, 2, true, true},   {true, 3, false, true},   {true, 4, false, true},
        {false, 0, true, false}, {false, 2, true, false}, {false, 3, false, false}, {false, 4, false, true},
    };
    int session = 0;
    for (const auto& c : cases) {
        post({1, session, kQDFTSessionStateCreated, "/tmp/item", c.transmitter});
        if (c.state > 0) post({1, session, c.state, nullptr, false, -1, -1, 0});
        const QVariantMap r = row(session);
        EXPECT_EQ(c.stop, QDFTListDelegateList::showsStopButton(r)) << c.transmitter << " state " << c.state;
        EXPECT_EQ(c.lookup, QDFTListDelegateList::showsLookupButton(r))
            << c.transmitter << " state " << c.state;
        ++session;
    }
}

TEST_F(FileTransfersWindow, TheStopButtonUnderThePointerStopsItsSessionOnce) {
    post({21, 5, kQDFTSessionStateCreated, "/home/u/a.bin", true});
    post({22, 5, kQDFTSessionStateCreated, "/home/u/b.bin", true});
    showWindow();
    const QPoint stop = stopCentre(1);

    // Hover, then press and release on the button: one request for that row's manager and session.
    mouse(QEvent::MouseMove, stop);
    EXPECT_EQ(1, row(1).value("_stopButton").toInt());
    EXPECT_EQ(0, row(0).value("_stopButton").toInt());
    mouse(QEvent::MouseButtonPress, stop);
    EXPECT_EQ(2, row(1).value("_stopButton").toInt());
    mouse(QEvent::MouseButtonRelease, stop);
    ASSERT_EQ(1u, stops->requests.size());
    EXPECT_EQ(std::make_pair(int64_t(22), int64_t(5)), stops->requests.at(0));
    EXPECT_EQ(1, row(1).value("_stopButton").toInt());
    EXPECT_EQ(kQDFTSessionStateCreated, row(1).value("state").toInt())
        << "the record waits for the session's report";

    // Pressed on the button, moved off it and released: nothing.
    mouse(QEvent::MouseButtonPress, stop);
    const QPoint off = stop + QPoint(0, window->listView()->listDelegate()->stopButtonSize().height());
    mouse(QEvent::MouseMove, off);
    EXPECT_EQ(0, row(1).value("_stopButton").toInt());
    mouse(QEvent::MouseButtonRelease, off);
    EXPECT_EQ(1u, stops->requests.size());

    // The highlighted button stays highlighted when the pointer leaves the list without crossing
    // another row; the next move over another row clears it.
    mouse(QEvent::MouseMove, stop);
    EXPECT_EQ(1, row(1).value("_stopButton").toInt());
    mouse(QEvent::MouseMove, stopCentre(0));
    EXPECT_EQ(0, row(1).value("_stopButton").toInt());
    EXPECT_EQ(1, row(0).value("_stopButton").toInt());

    // A stop acts on the row's own session even after an earlier record was cleared away.
    post({21, 5, kQDFTSessionStateFinished, nullptr, false, -1, -1, 0});
    supervisor->clearFinished();
    window->updateSessions(true);
    ASSERT_EQ(1, window->listModel()->rowCount());
    mouse(QEvent::MouseMove, stopCentre(0));
    mouse(QEvent::MouseButtonPress, stopCentre(0));
    mouse(QEvent::MouseButtonRelease, stopCentre(0));
    ASSERT_EQ(2u, stops->requests.size());
    EXPECT_EQ(std::make_pair(int64_t(22), int64_t(5)), stops->requests.at(1));
}

TEST_F(FileTransfersWindow, TheLookupButtonRevealsTheItemAndAHitNeedsTheCircle) {
    post({3, 1, kQDFTSessionStateCreated, "/home/u/Downloads/song.mp3", false});
    post({3, 1, kQDFTSessionStateFinished, nullptr, false, -1, -1, 0});
    showWindow();
    QDFTListDelegateList* delegate = window->listView()->listDelegate();
    const QRect cell = window->listView()->visualRect(window->listModel()->index(0, 0));
    const QPoint centre = lookupCentre(0);
    const int radius = delegate->lookupButtonSize().height() / 2;
    EXPECT_TRUE(delegate->hitsLookupButton(cell, centre));
    EXPECT_TRUE(delegate->hitsLookupButton(cell, centre + QPoint(radius - 2, 0)));
    EXPECT_FALSE(delegate->hitsLookupButton(cell, centre + QPoint(radius - 1, radius - 1)))
        << "the corner of the image is outside the circle";
    EXPECT_FALSE(delegate->hitsStopButton(cell, centre));

    mouse(QEvent::MouseMove, centre);
    mouse(QEvent::MouseButtonPress, centre);
    mouse(QEvent::MouseButtonRelease, centre);
    ASSERT_EQ(1u, revealed.size());
    EXPECT_EQ("/home/u/Downloads/song.mp3 | /home/u/Downloads", revealed.at(0));
    EXPECT_EQ(0, row(0).value("_lookupButton").toInt()) << "revealed: back to normal";
    EXPECT_TRUE(supervisor->lastRevealSucceeded());

    // Without a move first, a press only highlights; the second press arms the button.
    revealAnswer = false;
    mouse(QEvent::MouseButtonPress, centre);
    EXPECT_EQ(1, row(0).value("_lookupButton").toInt());
    mouse(QEvent::MouseButtonPress, centre);
    mouse(QEvent::MouseButtonRelease, centre);
    EXPECT_EQ(2u, revealed.size());
    EXPECT_EQ(1, row(0).value("_lookupButton").toInt()) << "the desktop refused: still highlighted";

    // Out of range: nothing asked of the desktop, nothing posted.
    supervisor->revealPathAtIndex(5);
    supervisor->stopSessionAtIndex(-1);
    EXPECT_EQ(2u, revealed.size());
    EXPECT_TRUE(stops->requests.empty());
    EXPECT_FALSE(supervisor->pathAtIndex(1));
}

TEST_F(FileTransfersWindow, ALongTitleIsCutBeforeTheButtons) {
    post(
        {4, 0, kQDFTSessionStateCreated,
         "/home/u/a very long file name that cannot possibly fit beside the two round buttons of the row.txt",
         true});
    showWindow();
    QDFTListDelegateList* delegate = window->listView()->listDelegate();
    const QRect cell = window->listView()->visualRect(window->listModel()->index(0, 0));
    const QFontMetrics metrics(QDFTListDelegateList::titleFont(window->listView()->font()));
    const QString title =
        delegate->fittedTitle(row(0).value("transferDescribeString").toString(), cell, metrics);
    EXPECT_TRUE(title.endsWith("...")) << title.toStdString();
    EXPECT_LT(cell.left() + 61 + metrics.horizontalAdvance(title), delegate->stopButtonOrigin(cell).x());
    EXPECT_EQ("short", delegate->fittedTitle("short", cell, metrics));
}

TEST_F(FileTransfersWindow, EscapeWithoutModifiersClosesAndTheWindowReopensAtItsLastSize) {
    showWindow();
    EXPECT_EQ(window->minimumSize(), QSize(340, 260));
    window->resize(600, 400);
    ASSERT_TRUE(pumpUntil([this] { return window->size() == QSize(600, 400); }));
    QKeyEvent shifted(QEvent::KeyPress, Qt::Key_Escape, Qt::ShiftModifier);
    QApplication::sendEvent(window, &shifted);
    EXPECT_TRUE(window->isVisible()) << "Escape with a modifier held does not close";
    QKeyEvent plain(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(window, &plain);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(QSize(600, 400), window->savedGeometry().size());
    supervisor->showWindow();
    ASSERT_TRUE(pumpUntil([this] { return window->isVisible(); }));
    EXPECT_EQ(QSize(600, 400), window->size());
}

}  // namespace

#undef kFileTransfersTestMarker
