// The updater's window: every page as the controller builds it, the buttons and Esc against a real
// updater and the feed fake, the skipped build kept across restarts, progress, and which links open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "UpdateTestSupport.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/thread/NRunLoop.h"
#include "peers/PeerProcess.h"
#include "support/Waiting.h"
#include "update/NUpdater.h"
#include "update/qt/NQtUpdaterDialog.h"
#include "update/qt/NQtUpdaterDialogController.h"
#include "widgets/QDItemViews.h"

namespace {

using updatetest::feed;
using updatetest::ns;

// Takes the links the desktop would open, so no browser starts.
class LinkRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<QString> opened;
    LinkRecorder() {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    ~LinkRecorder() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
public slots:
    void open(const QUrl& url) { opened.push_back(url.toString()); }
};

struct Buttons {
    const char* left;  // null: hidden
    const char* middle;
    const char* right;
};

std::string visibleText(QPushButton* button) {
    return button->isVisibleTo(button->window()) ? button->text().toStdString() : std::string("-");
}

void expectButtons(NQtUpdaterDialog* dialog, const Buttons& expected) {
    EXPECT_EQ(visibleText(dialog->leftButton()), expected.left ? expected.left : "-");
    EXPECT_EQ(visibleText(dialog->middleButton()), expected.middle ? expected.middle : "-");
    EXPECT_EQ(visibleText(dialog->rightButton()), expected.right ? expected.right : "-");
}

std::string labelText(QWidget* content) {
    auto* label = qobject_cast<QLabel*>(content);
    return label ? label->text().toStdString() : std::string();
}

void settle() {
    QApplication::processEvents();
    QApplication::processEvents();
}

// Keeps a picture of the page when QUENDAL_UPDATER_SCREENSHOTS names a folder.
void keepPicture(NQtUpdaterDialog* dialog, const char* name) {
    const char* folder = std::getenv("QUENDAL_UPDATER_SCREENSHOTS");
    if (!folder || !*folder) return;
    settle();
    const QString path = QString::fromUtf8(folder) + QStringLiteral("/updater-") + QString::fromUtf8(name) +
                         QStringLiteral(".png");
    EXPECT_TRUE(dialog->dialog()->grab().save(path)) << path.toStdString();
}

struct SettingsFile {
    peers::TempDir folder;
    std::string path() const { return folder.file("appsettings.plist"); }
    NRef<NAppSettingsGeneric> open() const {
        NRef<NAppSettingsGeneric> settings = nnew<NAppSettingsGeneric>();
        (void)settings->loadFromPath(ns(path()).get());  // a missing file is an empty store
        return settings;
    }
};

TEST(UpdaterDialog, Pages) {
    SettingsFile settings;
    NRef<NQtUpdaterDialogController> controller =
        nnew<NQtUpdaterDialogController>(nullptr, settings.open().get());
    NQtUpdaterDialog* dialog = controller->dialog();
    EXPECT_EQ(dialog->dialog()->windowTitle().toStdString(), "Updater");
    EXPECT_FALSE(dialog->dialog()->windowFlags() & Qt::WindowContextHelpButtonHint);

    controller->showChecking();
    EXPECT_TRUE(dialog->dialog()->isVisible());
    EXPECT_EQ(dialog->titleLabel()->text().toStdString(), "Quendal Update");
    EXPECT_EQ(labelText(dialog->content()), "Retrieving information about latest update...");
    expectButtons(dialog, {nullptr, nullptr, "Cancel"});
    controller->present();
    EXPECT_EQ(dialog->dialog()->windowTitle().toStdString(), "Quendal Updater");
    keepPicture(dialog, "checking");

    controller->showUpToDate(NSTR("1.0.0 (100)"));
    EXPECT_EQ(dialog->titleLabel()->text().toStdString(), "Quendal is up to date");
    EXPECT_EQ(labelText(dialog->content()), "The latest available version of Quendal is 1.0.0 (100).");
    expectButtons(dialog, {nullptr, nullptr, "Close"});
    keepPicture(dialog, "uptodate");

    controller->showUpdateAvailable(NSTR("2.0.0 (200)"), NSTR("1.0.0 (100)"), true);
    EXPECT_FALSE(dialog->titleLabel()->isVisibleTo(dialog->dialog()));
    ASSERT_NE(dialog->releaseNotesView(), nullptr);
    EXPECT_EQ(dialog->releaseNotesView()->toPlainText().toStdString(), "Loading release notes...");
    controller->setReleaseNotes(
        NSTR("<h2>Quendal 2.0</h2><ul><li>Faster sessions</li><li><a "
             "href=\"https://quendal.test/notes\">All notes</a></li></ul>"));
    EXPECT_EQ(
        dialog->releaseNotesView()->toPlainText().toStdString().find("Faster sessions") != std::string::npos,
        true);
    expectButtons(dialog, {"Update", "Skip this version", "Remind me later"});
    EXPECT_TRUE(dialog->leftButton()->isDefault());
    keepPicture(dialog, "available");
    controller->showUpdateAvailable(NSTR("2.0.0 (200)"), NSTR("1.0.0 (100)"), false);
    expectButtons(dialog, {nullptr, "Skip this version", "Remind me later"});

    controller->showDownloading();
    EXPECT_EQ(dialog->releaseNotesView(), nullptr);
    EXPECT_EQ(dialog->titleLabel()->text().toStdString(), "Downloading update...");
    ASSERT_NE(dialog->progressBar(), nullptr);
    expectButtons(dialog, {nullptr, nullptr, "Cancel"});
    struct Step {
        uint64_t received, total;
        int value;
    } steps[] = {{0, 1000, 0}, {333, 1000, 33}, {500, 0, 33}, {999, 1000, 99}, {1000, 1000, 100}};
    for (const Step& s : steps) {
        controller->setProgress(s.received, s.total);
        EXPECT_EQ(dialog->progressBar()->value(), s.value) << s.received << "/" << s.total;
    }
    controller->setProgress(500, 1000);
    keepPicture(dialog, "downloading");

    controller->showReadyToInstall(false);
    EXPECT_EQ(dialog->progressBar(), nullptr);
    EXPECT_EQ(dialog->titleLabel()->text().toStdString(), "Ready to update");
    EXPECT_EQ(labelText(dialog->content()),
              "The update is downloaded and ready to be installed. Close Quendal before updating.");
    expectButtons(dialog, {nullptr, "Quit Quendal and update", "Cancel"});
    keepPicture(dialog, "ready");
    controller->showReadyToInstall(true);
    expectButtons(dialog, {nullptr, nullptr, "Quit Quendal and update"});

    controller->showError(2006, false);
    EXPECT_EQ(dialog->titleLabel()->text().toStdString(), "Update failed");
    EXPECT_EQ(labelText(dialog->content()), "Error: 2006");
    expectButtons(dialog, {nullptr, nullptr, "Close"});
    controller->showError(2004, true);
    expectButtons(dialog, {nullptr, "Update manually", "Close"});
    keepPicture(dialog, "error");

    // Never narrower than 500 nor wider than 700, whatever the content.
    controller->showUpToDate(ns(std::string(400, 'W')).get());
    settle();
    EXPECT_GE(dialog->dialog()->width(), 500);
    EXPECT_LE(dialog->dialog()->width(), 700);
    controller->close();
    EXPECT_FALSE(dialog->dialog()->isVisible());
}

struct DialogWithUpdater {
    SettingsFile settings;
    NRef<NRunLoop> loop = NRunLoop::newRunLoop();
    NRef<NUpdater> updater = nnew<NUpdater>();
    NRef<NQtUpdaterDialogController> controller;

    DialogWithUpdater() {
        controller = nnew<NQtUpdaterDialogController>(updater.get(), settings.open().get());
        updater->setUIController(controller.get());
        updater->setRunLoop(loop.get());
        updater->setApplicationInfo(NSTR("com.quendal.client"), NSTR("1.0.0"), 100);
        updater->setUIDOverride(NSTR("TEST-UID"));
        updater->setTrustAnchors(ns(feed().file("ca.crt")).get(), ns(feed().file("crl.pem")).get());
        updater->setAppcastURL(ns(feed().url("/appcast/setup.xml")).get());
    }
    ~DialogWithUpdater() {
        updater->cancelAll();
        updater->setUIController(nullptr);
        controller->close();
        loop->stop();
    }
    bool runUntil(const std::function<bool()>& condition) {
        return waitUntil(
            [&] {
                (void)loop->runForTimeInterval(0.005);
                QApplication::processEvents();
                return condition();
            },
            120.0);
    }
    NQtUpdaterDialog* dialog() { return controller->dialog(); }
    bool offered() {
        updater->checkForUpdates(false);
        return runUntil([&] {
            QDTextEditWithClickableURL* notes = dialog()->releaseNotesView();
            return updater->state() == kNUpdaterStateOffered && notes &&
                   notes->toPlainText() != QStringLiteral("Loading release notes...");
        });
    }
};

TEST(UpdaterDialog, EscapeOnTheOfferRemindsLaterAndOnTheReadyPageCancels) {
    DialogWithUpdater f;
    ASSERT_TRUE(f.offered());
    QTest::keyClick(f.dialog()->dialog(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(f.dialog()->dialog()->isVisible());
    EXPECT_EQ(f.updater->state(), kNUpdaterStateIdle);

    ASSERT_TRUE(f.offered());
    f.dialog()->leftButton()->click();  // "Update"
    ASSERT_TRUE(f.runUntil([&] { return f.updater->state() != kNUpdaterStateDownloading; }));
    ASSERT_EQ(f.updater->state(), kNUpdaterStateVerified);
    EXPECT_EQ(f.dialog()->titleLabel()->text().toStdString(), "Ready to update");
    const std::string file = updatetest::sv(f.updater->updateFile());
    QTest::keyClick(f.dialog()->dialog(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(f.updater->state(), kNUpdaterStateIdle);
    EXPECT_FALSE(f.dialog()->dialog()->isVisible());
    EXPECT_TRUE(peers::readFile(file).empty()) << "a cancelled update leaves no installer behind";
}

TEST(UpdaterDialog, SkippedVersionSurvivesARestart) {
    SettingsFile kept;
    {
        DialogWithUpdater f;
        f.controller = nnew<NQtUpdaterDialogController>(f.updater.get(), kept.open().get());
        f.updater->setUIController(f.controller.get());
        ASSERT_TRUE(f.offered());
        f.dialog()->middleButton()->click();  // "Skip this version"
        EXPECT_EQ(f.updater->state(), kNUpdaterStateIdle);
        EXPECT_FALSE(f.dialog()->dialog()->isVisible());
    }
    // A new process: new settings read from the file, a new controller and updater.
    DialogWithUpdater g;
    g.controller = nnew<NQtUpdaterDialogController>(g.updater.get(), kept.open().get());
    g.updater->setUIController(g.controller.get());
    EXPECT_EQ(g.controller->skippedVersion(), peers::UpdateFeedPeer::kOfferedBuild);
    g.updater->checkForUpdates(true);
    ASSERT_TRUE(g.runUntil([&] { return g.updater->state() == kNUpdaterStateIdle; }));
    EXPECT_FALSE(g.dialog()->dialog()->isVisible());
}

TEST(UpdaterDialog, OnlyWebLinksOpen) {
    LinkRecorder links;
    struct Case {
        const char* url;
        bool opens;
    } cases[] = {
        {"https://quendal.test/notes", true},
        {"http://quendal.test/x", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"smb://host/share", false},
        {"https://", false},
        {"/usr/bin/xterm", false},
        {"HTTPS://quendal.test/UP", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        links.opened.clear();
        EXPECT_EQ(NQtUpdaterDialog::openURL(QString::fromUtf8(c.url)), c.opens);
        EXPECT_EQ(links.opened.size(), c.opens ? 1u : 0u);
    }
    // A link clicked in the release notes goes the same way.
    NRef<NQtUpdaterDialogController> controller = nnew<NQtUpdaterDialogController>();
    controller->showUpdateAvailable(NSTR("2 (2)"), NSTR("1 (1)"), true);
    links.opened.clear();
    emit controller->dialog()->releaseNotesView()->urlClicked(QStringLiteral("file:///etc/shadow"));
    emit controller->dialog()->releaseNotesView()->urlClicked(QStringLiteral("https://quendal.test/n"));
    EXPECT_EQ(links.opened, std::vector<QString>{QStringLiteral("https://quendal.test/n")});
    controller->close();
}

}  // namespace

#include "UpdaterDialogTests.moc"
