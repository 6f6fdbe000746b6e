// The file manager window end to end: a file-transfer-only QDP session against the test server's FILE
// side on 127.0.0.1, a file manager controller with the real window controller, and the user's
// commands given through the window (open, send, receive, the cancel button of the tasks list), on
// temporary folders.
#include <sys/stat.h>
#include <unistd.h>

#include <QMouseEvent>
#include <QPushButton>
#include <filesystem>

#include "FileManagerWindowTestSupport.h"
#include "QDPFileTransferSession.h"
#include "QDPSessionOwner.h"
#include "QDPSessionTestSettings.h"
#include "QDPTestControlServer.h"
#include "QDPTestFileChannel.h"
#include "connection/QDConnectionOptions.h"
#include "filemanager/QDFXSessionTask.h"
#include "filemanager/qt/QDFXTasksModel.h"
#include "qdp/channels/QDPFileClient.h"
#include "settings/QDRemoteConnectionInitArgs.h"
#include "settings/RFBServerSettings.h"

namespace fs = std::filesystem;

namespace fxwindowtest {
namespace {

class FileManagerWindowEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        QDFXWindow::setDefaultServices(desktop.services());
        server.setChannelHandler(&files);
        server.serve();
        session = qdpStartFileTransferSession(server.server().endpoint()->port(), owner.get());
        ASSERT_TRUE(session);
        ASSERT_TRUE(pumpUntil([&] { return owner->saw("file ready") || session->hasFinished(); }, 60));
        client = session->fileClient();
        ASSERT_TRUE(client);

        directories->homeFolder = here.path();
        QDFXController::Environment environment;
        environment.systemDirectories = NRef<NSystemDirectories>(directories.get());
        environment.temporaryRoot = temporary.path();
        environment.makeWindowController = [this](QDFXController* made) {
            bridge = QDFXWindowController::create(made);
            return NRef<MQDFXWindowController>(bridge.get());
        };
        controller = QDFXController::create(connection.get(), client.get(), nullptr, environment);
        window = bridge->window();
        controller->showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data(), kWindowWaitMilliseconds));
        // The remote shares arrive; the user opens the share, and the local home folder.
        ASSERT_TRUE(
            pumpUntil([&] { return controller->remote.shares && !controller->remote.isLoading; }, 60));
        ASSERT_TRUE(shows(false, "Test root"));
        window->remoteOpenAction(row(false, "Test root"));
        ASSERT_TRUE(pumpUntil([&] { return controller->remote.path && !controller->remote.isLoading; }, 60));
        ASSERT_TRUE(shows(true, "Home"));
        window->localOpenAction(row(true, "Home"));
        ASSERT_TRUE(pumpUntil([&] { return text(controller->local.path.get()) == here.path(); }, 60));
    }

    void TearDown() override {
        if (controller) controller->cleanup();
        controller = nullptr;
        bridge = nullptr;
        EXPECT_TRUE(windowDeleted(window));
        client = nullptr;
        if (session) qdpEndSession(session.get());
        server.stopServing();
        QDFXWindow::setDefaultServices(QDFXWindowServices());
    }

    int row(bool isLocal, const std::string& name) {
        QDFXModel* model = isLocal ? window->localModel() : window->remoteModel();
        // A share shows its folder after its name: "Home (/home/me)".
        for (int r = 0; r < model->rowCount(); ++r) {
            const std::string shown = model->nameAtRow(r).toStdString();
            if (shown == name || shown.rfind(name + " (", 0) == 0) return r;
        }
        return -1;
    }
    // Waits until the pane's table shows the name.
    bool shows(bool isLocal, const std::string& name) {
        return pumpUntil([&] { return row(isLocal, name) >= 0; }, 60);
    }
    void selectOnly(bool isLocal, const std::string& name) {
        QDFXTableView* table = isLocal ? window->localTable() : window->remoteTable();
        table->selectionModel()->clearSelection();
        table->selectionModel()->select(table->model()->index(row(isLocal, name), 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        table->setFocus();
    }
    // Goes into a folder of the pane through the window.
    void enter(bool isLocal, const std::string& name, const std::string& expectedPath) {
        ASSERT_TRUE(shows(isLocal, name));
        if (isLocal)
            window->localOpenAction(row(true, name));
        else
            window->remoteOpenAction(row(false, name));
        QDFXPane& pane = isLocal ? controller->local : controller->remote;
        ASSERT_TRUE(pumpUntil([&] { return text(pane.path.get()) == expectedPath && !pane.isLoading; }, 60));
    }
    // Shows the tasks list and clicks the cancel button of its one task.
    void clickTheOnlyTasksCancelButton() {
        window->showTasks();
        QDFXTaskTableView* table = window->tasksTable();
        ASSERT_TRUE(pumpUntil([&] { return table->isVisible() && table->model()->rowCount() == 1; }));
        QRect cell = table->visualRect(table->model()->index(0, 3));
        QPoint at =
            QDFXTaskItemDelegate::buttonRect(cell, window->tasksModel()->stateImage(kQDFXCancelImageKey))
                .center();
        QTest::mousePress(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
    // The newest transfer task.
    QDFXSessionTask* lastTransfer() {
        for (uint64_t i = controller->tasks->count(); i > 0; --i)
            if (QDFXSessionTask* task =
                    ncast<QDFXSessionTask>(controller->tasks->objectAtIndexNoRetain(i - 1)))
                return task;
        return nullptr;
    }

    Desktop desktop;
    TempFolder there{"fxwindow-remote"};
    TempFolder here{"fxwindow-here"};
    TempFolder temporary{"fxwindow-temp"};
    QDPTestFileChannel files{there.path()};
    QDPTestControlServer server{[] {
        QDPTestControlServer::Config config;
        config.authTypes = {kQDPAuthSystemLogon};
        return config;
    }()};
    NRef<QDPSessionOwner> owner = nnew<QDPSessionOwner>();
    NRef<QDRemoteConnectionQDP> session;
    NRef<MQDPFileClient> client;
    NRef<FixedDirectories> directories = nnew<FixedDirectories>();
    NRef<RecordingConnection> connection = nnew<RecordingConnection>();
    NRef<QDFXWindowController> bridge;
    NRef<QDFXController> controller;
    QPointer<QDFXWindow> window;
};

TEST_F(FileManagerWindowEndToEnd, ATreeWithALinkAndAnEmptyFileGoesThereAndComesBack) {
    fs::create_directories(here.file("tree/sub"));
    ASSERT_TRUE(writeFile(here.file("tree/a.txt"), "alpha"));
    ASSERT_TRUE(writeFile(here.file("tree/empty"), ""));
    ASSERT_TRUE(writeFile(here.file("tree/sub/b.bin"), std::string(200000, 'b')));
    ASSERT_EQ(symlink("a.txt", here.file("tree/link").c_str()), 0);
    fs::create_directory(here.file("back"));
    window->localReloadAction();
    ASSERT_TRUE(shows(true, "tree"));

    // Send with the local pane's send button.
    selectOnly(true, "tree");
    ASSERT_TRUE(drainMainLoop());
    ASSERT_TRUE(controller->canSend());
    window->localSendAction();
    ASSERT_TRUE(shows(false, "tree"));
    QDFXSessionTask* sent = lastTransfer();
    ASSERT_NE(sent, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return sent->isFinished; }, 60));
    EXPECT_EQ(sent->result, 0) << text(sent->statusText().get());
    EXPECT_EQ(readFile(there.file("tree/a.txt")), "alpha");
    EXPECT_EQ(readFile(there.file("tree/sub/b.bin")), std::string(200000, 'b'));
    EXPECT_TRUE(fs::is_regular_file(there.file("tree/empty")));
    EXPECT_EQ(fs::file_size(there.file("tree/empty")), 0u);
    ASSERT_TRUE(fs::is_symlink(there.file("tree/link")));
    EXPECT_EQ(fs::read_symlink(there.file("tree/link")).string(), "a.txt");

    // Receive into the local folder "back" with the remote pane's send button.
    enter(true, "back", here.file("back"));
    ASSERT_TRUE(shows(false, "tree"));
    selectOnly(false, "tree");
    ASSERT_TRUE(drainMainLoop());
    ASSERT_TRUE(controller->canReceive());
    window->remoteSendAction();
    ASSERT_TRUE(shows(true, "tree"));
    QDFXSessionTask* received = lastTransfer();
    ASSERT_TRUE(pumpUntil([&] { return received->isFinished; }, 60));
    EXPECT_EQ(received->result, 0) << text(received->statusText().get());
    EXPECT_EQ(readFile(here.file("back/tree/a.txt")), "alpha");
    EXPECT_EQ(readFile(here.file("back/tree/sub/b.bin")), std::string(200000, 'b'));
    EXPECT_EQ(fs::file_size(here.file("back/tree/empty")), 0u);
    ASSERT_TRUE(fs::is_symlink(here.file("back/tree/link")));
    EXPECT_EQ(fs::read_symlink(here.file("back/tree/link")).string(), "a.txt");

    // The same name again: refused with "file exists", and what is here stays as it was.
    ASSERT_TRUE(writeFile(here.file("back/tree/a.txt"), "mine"));
    selectOnly(false, "tree");
    ASSERT_TRUE(drainMainLoop());
    window->remoteSendAction();
    QDFXSessionTask* again = lastTransfer();
    ASSERT_NE(again, received);
    ASSERT_TRUE(pumpUntil([&] { return again->isFinished; }, 60));
    EXPECT_EQ(again->result, NResultFileExists.code());
    EXPECT_EQ(readFile(here.file("back/tree/a.txt")), "mine");
    // The tasks list shows the three transfers, newest first.
    window->showTasks();
    EXPECT_EQ(window->tasksModel()->rowCount(), 3);
}

TEST_F(FileManagerWindowEndToEnd, AReceiveCancelledWithItsButtonLeavesNoPartialFile) {
    ASSERT_TRUE(writeFile(there.file("big.bin"), std::string(3 * QDPTestFileChannel::kBlockSize, 'z')));
    window->remoteReloadAction();
    ASSERT_TRUE(shows(false, "big.bin"));
    files.holdReceiveAfter(3);  // statistics, the item and its first block, then the server waits
    selectOnly(false, "big.bin");
    ASSERT_TRUE(drainMainLoop());
    window->remoteSendAction();
    QDFXSessionTask* task = lastTransfer();
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return task->state() == QDFXTaskStateTransferring; }, 60));

    // The user clicks the task's cancel button in the tasks list.
    clickTheOnlyTasksCancelButton();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pumpUntil([&] { return task->isFinished; }, 60));
    EXPECT_EQ(task->result, NResultCancelled.code());
    ASSERT_TRUE(pumpUntil([&] { return files.sessionCancels() == 1; }, 60));
    files.release();
    ASSERT_TRUE(drainMainLoop());
    EXPECT_FALSE(fs::exists(here.file("big.bin")));
    // The finished task shows no cancel button any more.
    window->showTasks();
    EXPECT_FALSE(window->tasksModel()->index(0, 3).data(Qt::DecorationRole).isValid());
    EXPECT_TRUE(window->clearFinishedButton()->isEnabled());
}

// A send cancelled with the task's button halfway through a file: the server hears the cancel and
// keeps nothing under the file's name (nor under its partial name); the task says "Canceled".
TEST_F(FileManagerWindowEndToEnd, ASendCancelledWithItsButtonLeavesNoFileUnderItsName) {
    constexpr uint64_t kSize = 16 << 20;
    ASSERT_TRUE(writeFile(here.file("big.bin"), std::string(kSize, 's')));
    window->localReloadAction();
    ASSERT_TRUE(shows(true, "big.bin"));
    files.holdSendAfter(kSize / 4);  // then the server stops reading and the sender waits
    selectOnly(true, "big.bin");
    ASSERT_TRUE(drainMainLoop());
    window->localSendAction();
    QDFXSessionTask* task = lastTransfer();
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return files.sendHeld(); }, 60));

    clickTheOnlyTasksCancelButton();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pumpUntil([&] { return task->isFinished; }, 60));
    EXPECT_EQ(task->result, NResultCancelled.code());
    EXPECT_EQ(text(task->statusText().get()), "Canceled");
    files.release();
    ASSERT_TRUE(pumpUntil([&] { return files.sessionCancels() == 1; }, 60));
    ASSERT_TRUE(pumpUntil([&] { return !client->hasActiveJobs(); }, 60));
    EXPECT_LT(files.bytesTaken(), kSize);
    EXPECT_TRUE(fs::is_empty(there.path())) << fs::directory_iterator(there.path())->path();
}

// What the server connection does for a file-transfer session: the class factory's "QDFXController"
// makes the file manager, which shows the two-pane window over the session's file client.
TEST_F(FileManagerWindowEndToEnd, TheFactoryMakesTheFileManagerThatShowsTheWindow) {
    NRef<NObject> made = NClassFactory::shared()->createObject(kQDFXControllerClassName);
    NRef<MQDServerConnectionFileManager> manager(ncast<MQDServerConnectionFileManager>(made.get()));
    ASSERT_TRUE(manager);
    NRef<RFBServerSettings> settings =
        sessionTestComputer(server.server().endpoint()->port(), true, true, "x");
    manager->initWithConnection(nullptr, client.get(), settings.get());
    manager->showWindow();
    QDFXConnectionFileManager* fileManager = ncast<QDFXConnectionFileManager>(made.get());
    ASSERT_NE(fileManager, nullptr);
    QDFXWindowController* madeBridge =
        ncast<QDFXWindowController>(fileManager->controller()->windowController.get());
    ASSERT_NE(madeBridge, nullptr);
    QPointer<QDFXWindow> shown = madeBridge->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.data(), kWindowWaitMilliseconds));
    EXPECT_EQ(shown->windowTitle().toStdString().rfind("File Transfer", 0), 0u);
    ASSERT_TRUE(pumpUntil([&] { return shown->remoteModel()->rowCount() == 1; }, 60));
    EXPECT_EQ(shown->remoteModel()->nameAtRow(0).toStdString().rfind("Test root", 0), 0u);
    manager->cleanup();
    ASSERT_TRUE(windowDeleted(shown));
}

}  // namespace
}  // namespace fxwindowtest
