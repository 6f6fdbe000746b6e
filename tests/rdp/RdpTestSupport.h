// What the RDP client's tests share: the program's X display, an RDP computer's settings, and a
// session made with them that records what it reports.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <string>
#include <vector>

#include "connection/QDConnectionOptions.h"
#include "foundation/containers/NNumber.h"
#include "peers/RdpPeers.h"
#include "peers/XvfbDisplay.h"
#include "platform/rdpcontrol/NRdpCertificates.h"
#include "platform/rdpcontrol/NRdpControlProperties.h"
#include "platform/rdpcontrol/XrdpWorld.h"
#include "rdp/qt/MSRDPConnection.h"
#include "rdp/qt/MSRDPViewer.h"
#include "settings/QDConnectionTypes.h"
#include "settings/QDRemoteConnectionInitArgs.h"
#include "settings/RDPSettings.h"
#include "support/QtTestSupport.h"
#include "support/TestFiles.h"

namespace rdptest {

// The program's own X display.
peers::XvfbDisplay& screen();

inline NRef<RDPSettings> computer(const char* host, int64_t port) {
    NRef<RFBServerSettings> made = RFBServerSettings::settingsWithConnectionType(
        kQDConnectionTypeRDP, NSTR("Office"), NString::stringWithUTF8String(host).get(), nullptr);
    NRef<RDPSettings> settings(ncast<RDPSettings>(made.get()));
    EXPECT_TRUE(settings);
    if (settings) settings->setPort(port);
    return settings;
}

inline void set(RDPSettings* settings, const char* key, const char* value) {
    (void)settings->setObjectForKey(NString::stringWithUTF8String(value).get(),
                                    NString::stringWithUTF8String(key).get());
}

inline void setBool(RDPSettings* settings, const char* key, bool value) {
    (void)settings->setObjectForKey(NNumber::numberWithBool(value).get(),
                                    NString::stringWithUTF8String(key).get());
}

inline std::string text(NString* s) {
    const char* utf8 = s ? s->UTF8String() : nullptr;
    return utf8 ? utf8 : "";
}

// What a session reported.
class Heard : public NObject {
public:
    std::vector<int32_t> errors;
    std::vector<int32_t> authResults;
    int validated = 0;
    int credentialRequests = 0;
    std::vector<std::string> requestedUsers;
    std::vector<bool> dialogs;

    static void onError(Heard* h, QDRemoteConnection::Ref, int32_t code) { h->errors.push_back(code); }
    static void onAuth(Heard* h, QDRemoteConnection::Ref, int32_t code) { h->authResults.push_back(code); }
    static void onValidated(Heard* h, QDRemoteConnection::Ref) { ++h->validated; }
    static void onCredentials(Heard* h, NRef<NObject>, NRef<NString> user, NRef<NString>, NRef<NString>) {
        ++h->credentialRequests;
        h->requestedUsers.push_back(text(user.get()));
    }
    static void onDialog(Heard* h, NRef<NObject>, bool visible) { h->dialogs.push_back(visible); }
};

// A session with the settings, and everything it reported.
struct Session {
    NRef<MSRDPConnection> connection;
    NRef<Heard> heard = nnew<Heard>();

    explicit Session(RFBServerSettings* settings, uint32_t options = 0,
                     QDCommonCredential* credential = nullptr, RDGServerSettings* gateway = nullptr,
                     SSHServerSettings* ssh = nullptr) {
        connection = nnew<MSRDPConnection>();
        NRef<QDRemoteConnectionInitArgs> args = nnew<QDRemoteConnectionInitArgs>();
        args->settings = NRef<RFBServerSettings>(settings);
        args->options = options | kQDConnectionOptionNoConnectionReports;
        args->sharedCredential = NRef<QDCommonCredential>(credential);
        args->rdGateway = NRef<RDGServerSettings>(gateway);
        args->sshServer = NRef<SSHServerSettings>(ssh);
        EXPECT_FALSE(connection->initWithArgs(args.get()).failed());
        Heard* h = heard.get();
        auto& lists = connection->callbacks();
        lists.error.addFunction(h, &Heard::onError);
        lists.initFinished.addFunction(h, &Heard::onAuth);
        lists.validated.addFunction(h, &Heard::onValidated);
        connection->authRequestCallbacks().addFunction(h, &Heard::onCredentials);
        connection->dialogVisibilityCallbacks().addFunction(h, &Heard::onDialog);
    }
    ~Session() {
        connection->cancel();
        // The viewer goes on the GUI thread.
        EXPECT_TRUE(pumpUntil([&] { return !connection->viewer(); }));
    }
    MSRDPViewer* viewer() { return connection->viewer().get(); }
};

// The root colour of the xrdp session the whole-session tests open.
constexpr uint32_t kXrdpSessionColour = 0xff8000;

// Tests of whole sessions: xrdp on 127.0.0.1 with a trust store of the test's own, sound to nowhere.
class XrdpTest : public XrdpWorld {
protected:
    XrdpTest() : XrdpWorld("rdp-session") {}

    // The test account's computer at the address and xrdp's port, 800 x 600.
    NRef<RDPSettings> xrdpComputer(const char* address = "127.0.0.1") {
        NRef<RDPSettings> settings = computer(address, server_.port());
        set(settings.get(), "rdp.username", peers::kRdpTestUser);
        set(settings.get(), "rdp.password", peers::kRdpTestPassword);
        set(settings.get(), "rdp.desktopSizeProfile", "rdp.desktopSizeProfile800x600");
        return settings;
    }
    // The X server's pixel under the centre of the viewer's output window.
    static uint32_t shownCentre(MSRDPViewer* viewer) {
        QWidget* output = viewer ? viewer->axWidget()->controlOutputWindow() : nullptr;
        if (!output || !output->isVisible()) return 0;
        const QPoint centre = output->mapToGlobal(output->rect().center());
        peers::XvfbDisplay::Screenshot shot;
        if (!screen().screenshot(&shot)) return 0;
        return shot.pixel(centre.x(), centre.y());
    }
};

// Starts a direct session: its viewer is made at once and has called Connect.
inline bool startDirect(Session& session) {
    return !session.connection->start().failed() && session.viewer();
}

}  // namespace rdptest
