// What the session asks of the user through the Qt viewer, with its modal dialogs answered the way a
// user would (a timer finds the open dialog and clicks): the lock message and the lock it sends or
// cancels, a print job saved privately and opened, a drag out of the remote screen (files named in a
// question, content handed to the window as a local drag), the remote display's sleep, the reconnect
// notice with the toolbar disabled, a restart of a played recording, and the player panel's state.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "ViewerSessionTestSupport.h"
#include "clipboard/QDClipboard.h"
#include "dialogs/QDLockMessageRequester.h"
#include "dialogs/QDPrintDialog.h"
#include "foundation/containers/NData.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/qt/NStringQt.h"
#include "support/LogCapture.h"
#include "viewer/qt/actions/QDViewerActionTargets.h"
#include "viewer/qt/actions/QDViewerModelNames.h"

using namespace viewertest;

namespace {

// Runs `answer` on the next modal dialog once it is open (checked on the event loop, not after a
// fixed time). The dialog's own event loop runs the check.
void answerNextDialog(std::function<void(QWidget*)> answer) {
    auto* poll = new QTimer();
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        answer(modal);
    });
    poll->start();
}

std::string text(const QString& s) {
    return s.toStdString();
}

class SessionRequestsTest : public ViewerTest {
public:
    void SetUp() override {
        ViewerTest::SetUp();
        if (HasFatalFailure()) return;
        // The program's lock action target (the viewer's own requester).
        QDViewerActionTargets::resetCurrent();
    }
    void TearDown() override {
        QDViewerActionTargets::resetCurrent();
        ViewerTest::TearDown();
    }
    // A viewer attached to the session with two windows that show a display.
    void attach() {
        makeViewer()->initializeViewer(false);
        first = addWindow(true, 1);
        second = addWindow(true, 2);
        viewer->attachToConnection(connection.get());
        log.lines.clear();
    }
    QDRemoteConnection::Ref ref() { return QDRemoteConnection::Ref(session.get()); }
    bool reached(const std::string& line) {
        return pumpUntil([&] { return log.has(line); });
    }

    FakeLink* first = nullptr;
    FakeLink* second = nullptr;
};

TEST_F(SessionRequestsTest, TheLockMessageIsAskedForAndSentOrTheRequestCancelled) {
    attach();
    // Accepted with a message of the user's: the lock goes out with it.
    answerNextDialog([](QWidget* dialog) {
        auto* requester = qobject_cast<QDLockMessageRequester*>(dialog);
        ASSERT_NE(requester, nullptr);
        EXPECT_TRUE(requester->message().startsWith(QStringLiteral("Screen locked by ")));
        requester->messageEdit()->setText(QStringLiteral("Back at two"));
        requester->okButton()->click();
    });
    viewer->performAction(NString::constantStringNoRetain(kQDActionScreenLock), nullptr);
    EXPECT_EQ(session->count("lock 1 Back at two"), 1);
    EXPECT_TRUE(viewer->isScreenLockPending());

    // Cancelled: nothing is sent, and the wait for an answer ends.
    session->calls.clear();
    answerNextDialog([](QWidget* dialog) {
        auto* requester = qobject_cast<QDLockMessageRequester*>(dialog);
        ASSERT_NE(requester, nullptr);
        requester->cancelButton()->click();
    });
    viewer->showLockMessageRequester();
    for (const std::string& call : session->calls)
        EXPECT_EQ(call.rfind("lock", 0), std::string::npos) << call;
    EXPECT_FALSE(viewer->isScreenLockPending());
}

TEST_F(SessionRequestsTest, APrintJobIsSavedPrivatelyAndOpenedWhenTheUserAsks) {
    attach();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    viewer->setPrintJobRoot(root.path());
    std::vector<QString> opened;
    viewer->setDocumentOpener([&](const QString& path) {
        opened.push_back(path);
        return true;
    });
    const QByteArray pdf("%PDF-1.4 a remote document\n");
    NRef<NData> data = NData::dataWithBytes(pdf.constData(), uint64_t(pdf.size()));

    // Cancelled: nothing is written or opened.
    bool asked = false;
    answerNextDialog([&](QWidget* dialog) {
        auto* print = qobject_cast<QDPrintDialog*>(dialog);
        ASSERT_NE(print, nullptr);
        EXPECT_EQ(text(print->documentLabel()->text()), "Document: report.pdf");
        asked = true;
        print->cancelButton()->click();
    });
    session->printJobCallbacks().perform(ref(), ns("report.pdf"), data);
    ASSERT_TRUE(pumpUntil([&] { return asked; }));
    pumpFor(0.0);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(QDir(root.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    // Accepted with "Open document": each job gets a folder of its own that only the user may enter,
    // holding the document only the user may read.
    for (int job = 0; job < 2; ++job) {
        SCOPED_TRACE(job);
        answerNextDialog([](QWidget* dialog) {
            auto* print = qobject_cast<QDPrintDialog*>(dialog);
            ASSERT_NE(print, nullptr);
            EXPECT_TRUE(print->openDocumentButton()->isChecked());
            print->okButton()->click();
        });
        session->printJobCallbacks().perform(ref(), nullptr, data);
        ASSERT_TRUE(pumpUntil([&] { return opened.size() == size_t(job + 1); }));
        const QString path = opened.back();
        EXPECT_TRUE(path.startsWith(root.path() + "/QuendalPrintJob-"));
        EXPECT_TRUE(path.endsWith("/QuendalPrintJob.pdf"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), pdf);
        struct stat fileInfo {
        }, folderInfo{};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &fileInfo), 0);
        ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &folderInfo), 0);
        EXPECT_EQ(fileInfo.st_mode & 0777, 0600u);
        EXPECT_EQ(folderInfo.st_mode & 0777, 0700u);
    }
    EXPECT_NE(QFileInfo(opened[0]).path(), QFileInfo(opened[1]).path());

    // A folder that cannot take the job: logged, nothing opened.
    viewer->setPrintJobRoot(root.path() + "/missing/deeper");
    bool answered = false;
    answerNextDialog([&](QWidget* dialog) {
        answered = true;
        qobject_cast<QDPrintDialog*>(dialog)->okButton()->click();
    });
    session->printJobCallbacks().perform(ref(), ns("x"), data);
    // The handler goes on from the dialog's close to its end before the waiting loop looks again.
    ASSERT_TRUE(pumpUntil([&] { return answered; }));
    pumpFor(0.0);
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(SessionRequestsTest, DraggedFilesAreNamedInTheQuestionAndFetchedIntoTheChosenFolder) {
    attach();
    viewer->windowActivated(first->window());
    QTemporaryDir downloads;
    ASSERT_TRUE(downloads.isValid());
    std::vector<QString> chooserStarts;
    QString chooserAnswer = downloads.path();
    viewer->setFolderChooser([&](QWidget*, const QString& start) {
        chooserStarts.push_back(start);
        return chooserAnswer;
    });
    auto dragFiles = [&](std::initializer_list<const char*> names) {
        NRef<NMutableArray> files = NMutableArray::array();
        for (const char* name : names) files->addObject(ns(name).get());
        // The remote side's list of dragged items, as its drag reply carries it.
        (void)session->drag->clipboard()->setDataForType(
            NString::constantStringNoRetain(kQDClipboardTypeFiles),
            NPropertyList::dataWithPropertyList(files.get()).get());
        session->dragEventCallbacks().perform(ref(), session->drag);
    };

    // One file whose name holds an encoded blank: the question names it decoded; "Choose directory"
    // asks for the folder, which is kept for the next drag.
    std::string question;
    answerNextDialog([&](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        ASSERT_NE(box, nullptr);
        question = text(box->text());
        EXPECT_EQ(box->buttons().size(), 2);  // no folder chosen yet: no "Save to"
        box->button(QMessageBox::No)->click();
    });
    dragFiles({"/Users/ann/My%20Report.pdf"});
    ASSERT_TRUE(reached("w0: finish drag out /Users/ann/My Report.pdf -> " + text(downloads.path())));
    EXPECT_EQ(question, "You dragged My Report.pdf from Office. Where do you want to save it?");
    EXPECT_EQ(viewer->downloadsDirectory(), downloads.path());

    // The second drag offers the folder chosen before.
    answerNextDialog([&](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        ASSERT_NE(box, nullptr);
        question = text(box->text());
        QAbstractButton* yes = box->button(QMessageBox::Yes);
        ASSERT_NE(yes, nullptr);
        EXPECT_EQ(text(yes->text()), "Save to \"" + text(QFileInfo(downloads.path()).fileName()) + "\"");
        yes->click();
    });
    log.lines.clear();
    dragFiles({"/a/one.txt", "/a/two.txt"});
    ASSERT_TRUE(reached("w0: finish drag out /a/one.txt,/a/two.txt -> " + text(downloads.path())));
    EXPECT_EQ(question, "You dragged items from Office. Where do you want to save them?");
    EXPECT_EQ(chooserStarts.size(), 1u);

    // Names that cannot name a local file are left out; with none left the remote button is released.
    answerNextDialog(
        [&](QWidget* dialog) { qobject_cast<QMessageBox*>(dialog)->button(QMessageBox::Yes)->click(); });
    log.lines.clear();
    dragFiles({"/a/..", "/a/%2E%2E", "/a/", "/a/good.txt", "/a/back\\slash"});
    ASSERT_TRUE(reached("w0: finish drag out /a/good.txt -> " + text(downloads.path())));
    log.lines.clear();
    dragFiles({"/a/.."});
    ASSERT_TRUE(reached("w0: release drag pointer"));

    // Cancelling the question releases the remote button; nothing is fetched.
    answerNextDialog(
        [&](QWidget* dialog) { qobject_cast<QMessageBox*>(dialog)->button(QMessageBox::Cancel)->click(); });
    log.lines.clear();
    dragFiles({"/a/three.txt"});
    ASSERT_TRUE(reached("w0: release drag pointer"));
    for (const std::string& line : log.lines)
        EXPECT_EQ(line.find("finish drag out"), std::string::npos) << line;

    // A saved folder that went away: the folder dialog is asked instead.
    const QString gone = downloads.path();
    ASSERT_TRUE(downloads.remove());
    chooserAnswer = QString();
    answerNextDialog(
        [&](QWidget* dialog) { qobject_cast<QMessageBox*>(dialog)->button(QMessageBox::Yes)->click(); });
    log.lines.clear();
    dragFiles({"/a/four.txt"});
    ASSERT_TRUE(reached("w0: release drag pointer"));
    EXPECT_EQ(chooserStarts.size(), 2u);
    EXPECT_EQ(chooserStarts.back(), gone);
}

TEST_F(SessionRequestsTest, DraggedContentBecomesALocalDragOfTheActiveWindow) {
    attach();
    // Without an active window the drag is ignored.
    (void)session->drag->clipboard()->setString(ns("remote words").get());
    session->dragEventCallbacks().perform(ref(), session->drag);
    // Every event posted before this one has been handled once it arrives.
    session->callbacks().cursorMoved.perform(ref(), 9, 9);
    ASSERT_TRUE(reached("w0: cursor at 9,9"));
    log.lines.clear();
    viewer->windowActivated(second->window());
    (void)session->drag->clipboard()->setString(ns("remote words").get());
    session->dragEventCallbacks().perform(ref(), session->drag);
    ASSERT_TRUE(reached("w1: start drag text=remote words"));
    EXPECT_EQ(log.of("w0"), std::vector<std::string>{});
    EXPECT_EQ(log.of("w1").size(), 1u);
    EXPECT_FALSE(session->drag->isSessionOpen());
}

TEST_F(SessionRequestsTest, TheRemoteDisplaysSleepShowsOnEveryWindowWhileTheViewerHasItsSession) {
    attach();
    viewer->sessionDisplaySleep(ref(), true);
    viewer->sessionDisplaySleep(ref(), false);
    EXPECT_EQ(log.of("w0"), (std::vector<std::string>{"display sleep 1", "display sleep 0"}));
    EXPECT_EQ(log.of("w1"), (std::vector<std::string>{"display sleep 1", "display sleep 0"}));
    viewer->cleanup();
    log.lines.clear();
    viewer->sessionDisplaySleep(ref(), true);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(SessionRequestsTest, ReconnectingShowsItsNoticeAndDisablesTheToolbar) {
    attach();
    session->callbacks().reconnectStarted.perform(ref(), nullptr);
    ASSERT_TRUE(reached("w0: alert Reconnecting...") && reached("w1: alert Reconnecting..."));
    ASSERT_FALSE(first->models.empty());
    NRef<NNumber> disabled =
        first->models.back()->numberForKey(NString::constantStringNoRetain(kQDModelKeyIsDisabled));
    ASSERT_TRUE(disabled);
    EXPECT_TRUE(disabled->boolValue());
    session->callbacks().reconnectFinished.perform(ref());
    ASSERT_TRUE(reached("w0: alert none"));
    disabled = first->models.back()->numberForKey(NString::constantStringNoRetain(kQDModelKeyIsDisabled));
    ASSERT_TRUE(disabled);
    EXPECT_FALSE(disabled->boolValue());
    // A message of the session's own takes the notice's place.
    session->callbacks().reconnectStarted.perform(ref(), ns("Waiting for the network"));
    ASSERT_TRUE(reached("w1: alert Waiting for the network"));
}

TEST_F(SessionRequestsTest, ARestartShowsLoadingAndThePlayerPanelGetsThePlayersState) {
    ScriptedSession::offersPlayback() = true;
    connection->drop();
    connection = nnew<QDServerConnection>();
    connection->initWithDelegates(delegate.get(), nullptr, settings.get());
    establishScripted();
    ScriptedSession::offersPlayback() = false;
    ASSERT_FALSE(HasFatalFailure());
    attach();
    session->playing = true;
    session->position = 30;
    session->duration = 120;
    session->playbackVolume = 0.25;
    LogCapture logged;
    viewer->performAction(NString::constantStringNoRetain(kQDActionRestart), nullptr);
    EXPECT_FALSE(logged.mentions("unknown action")) << logged.text();  // the viewer knows the action
    EXPECT_TRUE(log.has("w0: alert Loading...") && log.has("w1: alert Loading..."));
    EXPECT_TRUE(viewer->isRestartPending());
    EXPECT_TRUE(log.has("w0: player panel shown") && log.has("w1: player panel shown"));
    ASSERT_FALSE(first->playerStates.empty());
    NDictionary* state = first->playerStates.back().get();
    EXPECT_TRUE(state->numberForKey(NSTR("isPlaying"))->boolValue());
    EXPECT_DOUBLE_EQ(state->numberForKey(NSTR("position"))->doubleValue(), 0.25);
    EXPECT_DOUBLE_EQ(state->numberForKey(NSTR("volume"))->doubleValue(), 0.25);
    // The first frame buffer of the played recording takes the notice away.
    session->callbacks().validated.perform(ref());
    ASSERT_TRUE(reached("w0: alert none"));
    EXPECT_FALSE(viewer->isRestartPending());
}

}  // namespace

namespace {

// The toolbar's information button: every live window's panel gets the computer's title, its address
// and the connection's information lines; the hide entry fades them out again.
TEST_F(SessionRequestsTest, TheConnectionInformationPanelShowsOnEveryLiveWindowAndGoesAgain) {
    attach();
    second->live = false;
    viewer->performAction(NString::constantStringNoRetain(kQDActionConnectionInfoShow), nullptr);
    ASSERT_TRUE(viewer->isConnectionInfoVisible());
    std::vector<std::string> shown = log.of("w0");
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().rfind("info panel Office | 127.0.0.1 | Duration: ", 0), 0u) << shown.back();
    EXPECT_TRUE(log.of("w1").empty()) << "a window that is not live gets nothing";
    log.lines.clear();
    viewer->performAction(NString::constantStringNoRetain(kQDActionConnectionInfoHide), nullptr);
    EXPECT_FALSE(viewer->isConnectionInfoVisible());
    EXPECT_EQ(log.of("w0"), std::vector<std::string>{"info panel hidden"});
}

}  // namespace
