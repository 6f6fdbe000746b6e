// The proxy checker: tests whether a proxy opens a connection, for the proxy editor.
//
// `check` starts one test: the delegate's proxyCheckDidStart runs at once on the calling thread, then
// a thread "QDProxyChecker" connects through the proxy to the target (by default the maker's web
// host on port 443) with a time-out of 10 seconds. The connection always goes through the proxy,
// also for a target the settings would reach directly: a check must never succeed around the proxy.
// Unless the test was cancelled, the result (0, or the connect's failure) is posted to the main run
// loop (or the run loop set with setRunLoop), where "check is done." is logged and the delegate's
// proxyCheckDidFinish is called with it. One checker runs one test: a second check does nothing.
// `cancel` ends the test; a cancelled test never calls the delegate.
//
// The delegate is not retained: its owner cancels the test before it goes away. Log tag
// "ProxyChecker".
#pragma once

#include <cstdint>

#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"

class NProxyInfo;
class NRunLoop;
class NSocketConnector;
class NString;
class NThread;

// The maker's web host and port, which a check connects to through the proxy.
constexpr const char kQDProxyCheckerHost[] = "www.quendal.com";
constexpr int32_t kQDProxyCheckerPort = 443;
constexpr double kQDProxyCheckerTimeout = 10.0;

class QDProxyCheckerDelegate {
public:
    virtual void proxyCheckDidStart() = 0;
    virtual void proxyCheckDidFinish(int32_t result) = 0;

protected:
    virtual ~QDProxyCheckerDelegate() = default;
};

class QDProxyChecker : public NObject {
    N_OBJECT(QDProxyChecker)
public:
    // No test yet, result -1. Logs "ctor {%p}.".
    explicit QDProxyChecker(QDProxyCheckerDelegate* delegate);
    void* cast(const char* token) override;

    // Starts the test through the proxy (see above); nothing for a null proxy or a second call.
    void check(NProxyInfo* proxy);
    // Ends a started test; its delegate calls do not come.
    void cancel();

    // The last result: -1 before a test ended, then 0 or the failure.
    int32_t result();
    // True from check until the result is posted or the test is cancelled.
    bool isChecking();

    // Where the test connects to instead of the maker's web host; set before check.
    void setTarget(NString* host, int32_t port);
    // Where the result goes instead of the main run loop (null: the main run loop); set before check.
    void setRunLoop(NRunLoop* runLoop);

protected:
    ~QDProxyChecker() override;

private:
    void runTest();
    void finishOnRunLoop();

    NRecursiveLock lock_;
    QDProxyCheckerDelegate* delegate_;  // not retained
    bool started_ = false;
    bool cancelled_ = false;
    bool checking_ = false;
    int32_t result_ = -1;
    NRef<NString> host_;
    int32_t port_ = kQDProxyCheckerPort;
    NRef<NRunLoop> runLoop_;
    NRef<NProxyInfo> proxy_;
    NRef<NSocketConnector> connector_;
    NRef<NThread> thread_;
};
