// The server connection tests' delegate: both delegate interfaces, recording each call as one line
// ("fail -1", "security 2", "session select alice", ...) and noting when a call arrives off the GUI
// thread; hooks let a test answer a request or drop the connection from inside a call.
#pragma once

#include <QCoreApplication>
#include <QThread>
#include <functional>
#include <string>
#include <vector>

#include "app/QDServerConnection.h"
#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"

inline std::string delegateText(NString* s) {
    return s ? s->UTF8String() : "<null>";
}

// Both delegates; records what reached them and on which thread.
class RecordingDelegate final : public NObject,
                                public MQDServerConnectionDelegate,
                                public MQDServerConnectionInitDelegate {
    N_OBJECT(RecordingDelegate)
public:
    void* cast(const char* token) override {
        N_CAST_AS(RecordingDelegate)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MQDServerConnectionDelegate)
        N_CAST_AS(MQDServerConnectionInitDelegate)
        return nullptr;
    }
    void connectionDidFail(QDServerConnection*, int32_t code) override {
        add("fail " + std::to_string(code));
    }
    void connectionDidFinishInitialization(QDServerConnection* c) override {
        add("init");
        if (onInit) onInit(c);
    }
    void connectionFetchingFramebuffer(QDServerConnection*, int32_t percent) override {
        add("progress " + std::to_string(percent));
    }
    void connectionDidFetchFramebuffer(QDServerConnection* c) override {
        add(std::string("fetched ") + (c->framebufferFetched() ? "1" : "0"));
        if (onFetched) onFetched(c);
    }
    void connectionFileManagerReady(QDServerConnection*) override { add("files"); }
    void connectionDidFocus(QDServerConnection*) override { add("focus"); }
    void connectionDidUnfocus(QDServerConnection*) override { add("unfocus"); }
    void viewerWindowDidClose(QDServerConnection*, NDictionary*) override { add("viewer closed"); }
    void viewerDidFail(QDServerConnection*, int32_t error) override {
        add("viewer failed " + std::to_string(error));
    }
    void requestSecurityType(QDServerConnection*, NArray* offered) override {
        add("security " + std::to_string(offered ? offered->count() : 0));
    }
    void requestSSHKeyPassphrase(QDServerConnection*) override { add("ssh passphrase"); }
    void requestSSHPassword(QDServerConnection*) override { add("ssh password"); }
    void requestSessionSelect(QDServerConnection*, NString* user, bool, bool) override {
        add("session select " + delegateText(user));
    }
    void requestRDPAuth(QDServerConnection*, NString* user, NString* password, NString*) override {
        add("rdp auth " + delegateText(user) + " " + delegateText(password));
    }
    void requestRDPCertificateAcceptance(QDServerConnection*, NObject*, NObject*, bool) override {
        add("rdp certificate");
    }
    void requestRDPGatewayAuth(QDServerConnection*, NString* user, NString*, NString*) override {
        add("gateway auth " + delegateText(user));
    }
    void requestQDPAuth(QDServerConnection* c, NArray*) override {
        add("qdp auth");
        if (onQDPAuth) onQDPAuth(c);
    }
    void requestQDPSessionSelect(QDServerConnection*, NArray*) override { add("qdp session"); }
    void authenticationDidFail(QDServerConnection*, int32_t code, NString* name) override {
        add("auth failed " + std::to_string(code) + " " + delegateText(name));
    }
    void sessionSelectDidFail(QDServerConnection*) override { add("session select failed"); }
    void msrdpDialogVisibilityChanged(QDServerConnection*, bool visible) override {
        add(std::string("msrdp ") + (visible ? "1" : "0"));
    }

    void add(const std::string& line) {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) offThread = true;
        events.push_back(line);
    }
    bool has(const std::string& line) const {
        for (const std::string& e : events)
            if (e == line) return true;
        return false;
    }
    bool hasPrefix(const std::string& start) const {
        for (const std::string& e : events)
            if (e.rfind(start, 0) == 0) return true;
        return false;
    }
    // The events without the frame-buffer progress reports (their number depends on the server).
    std::vector<std::string> milestones() const {
        std::vector<std::string> kept;
        for (const std::string& e : events)
            if (e.rfind("progress ", 0) != 0) kept.push_back(e);
        return kept;
    }
    std::vector<std::string> events;
    bool offThread = false;
    std::function<void(QDServerConnection*)> onInit;
    std::function<void(QDServerConnection*)> onFetched;
    std::function<void(QDServerConnection*)> onQDPAuth;
};
