// The sockets' process set-up, run once as a start-up step ("NWinSock::startup"). On this OS sockets
// need no library start; what remains is that a write to a socket or pipe whose peer has gone must
// fail with EPIPE instead of ending the process with SIGPIPE, so the signal is ignored process-wide
// (sockets also send with MSG_NOSIGNAL).
#pragma once

class NWinSock {
public:
    // Ignores SIGPIPE. On failure prints "WSAStartup failed" and goes on.
    static void startup();
};
