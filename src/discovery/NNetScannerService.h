// The services a host record carries, and the probes that tell whether a service really is there.
//
// A service is a kind (which remote-access protocol), a port, a validity flag and, while the port
// prober works on it, a connected socket with the bytes received so far. Services come from the
// subnet scanner (one per enabled protocol on each candidate host, not valid until probed) and from
// DNS-SD (valid from the start, with the instance's name, domain, type and TXT record).
//
// The probes read what the server sends and judge it: the RFB banner "RFB xxx.yyy\n" (12 bytes), the
// SSH banner "SSH-" (4 bytes), an Intel AMT answer to "GET /wsman" (401 with an Intel "Server" field);
// an RDP port needs only the completed connection. Everything a server sends is outside input: the
// judges read only the bytes received and never more than they asked for. The judges are also
// offered as plain functions (`parseBanner`, `isSSHBanner`, `judgeResponse`).
//
// Threads: the probe state (state, received bytes, the AMT exchange) is touched only by the port
// prober's worker while it runs; the kind and port never change; validity, state and the RFB version
// are atomic, and the socket and the DNS-SD texts are guarded by the service's lock, so any thread may
// read them.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "net/NSocket.h"

class NDictionary;
class NHTTPMessage;
class NMutableData;
class NString;

// Service kinds.
enum : int32_t {
    kNNetScannerServiceRFB = 0,
    kNNetScannerServiceSSH = 1,
    kNNetScannerServiceRDP = 2,
    kNNetScannerServiceARD = 3,
    kNNetScannerServiceAMT = 4,
    kNNetScannerServiceAgent = 5,
    kNNetScannerServiceQDPTCP = 6,
    kNNetScannerServiceQDPUDP = 7,
};

// Probe states.
enum class NNetScannerProbeState : int32_t {
    idle = 0,        // no connection attempt yet
    connecting = 1,  // non-blocking connect in progress (port prober)
    connected = 2,   // connected; the probe has not run yet
    sending = 3,     // request bytes still to be written (AMT)
    reading = 4,     // waiting for banner or answer bytes
    done = 5,        // verdict reached (valid or not)
    closed = 6,      // connection closed or failed; nothing more to do
};

class NNetScannerService : public NObject {
    N_OBJECT(NNetScannerService)
public:
    // A service of the class of the kind: RFB, SSH, ARD and AMT have classes of their own, any other
    // kind the base class. RFB services take the version, the others ignore it. State idle.
    static NRef<NNetScannerService> serviceWithKind(int32_t kind, uint64_t port, bool valid,
                                                    uint32_t rfbMajor, uint32_t rfbMinor);

    void* cast(const char* token) override;
    // "[NNetScannerService <remote endpoint> proto <kind> valid <0|1>]".
    NRef<NString> description() override;

    int32_t kind() const { return kind_; }
    uint64_t port() const { return port_; }
    bool isValid() const { return valid_.load(std::memory_order_acquire); }
    // Never cleared once set.
    void setValid() { valid_.store(true, std::memory_order_release); }

    // DNS-SD data (null for probed services).
    NRef<NString> instanceName();
    void setInstanceName(NString* name);
    NRef<NString> domain();
    void setDomain(NString* domain);
    NRef<NString> serviceType();
    void setServiceType(NString* type);
    NRef<NDictionary> txtRecord();
    void setTxtRecord(NDictionary* record);

    // ---- the probe (the port prober's worker) ----
    NNetScannerProbeState state() const { return state_.load(std::memory_order_acquire); }
    void setState(NNetScannerProbeState state) { state_.store(state, std::memory_order_release); }
    // The probe's socket (under the service's lock, so a description may be made on any thread).
    NRef<NSocket> socket();
    // Replaces the socket; the one it held is closed.
    void setSocket(NSocket* socket);
    // Monotonic seconds of the connect and of every read or write that moved bytes.
    double lastActivity() const { return lastActivity_; }
    void setLastActivity(double seconds) { lastActivity_ = seconds; }
    const std::vector<uint8_t>& received() const { return received_; }

    // Bytes the banner probe reads: RFB 12, SSH 4, others 0.
    virtual int32_t bannerLength();
    // Whether the received bytes identify the service (base: false).
    virtual bool checkBanner();
    // One non-blocking step of the probe with the time-out in seconds: true when it made progress.
    virtual bool probeStep(double timeout);

protected:
    NNetScannerService(int32_t kind, uint64_t port, bool valid);
    ~NNetScannerService() override;

    // The remote endpoint's description for log lines (or "(null)").
    NRef<NString> peerDescription();

    std::vector<uint8_t> received_;
    NRecursiveLock lock_;  // the socket, the DNS-SD fields and the subclasses' texts

private:
    const int32_t kind_;
    const uint64_t port_;
    std::atomic<bool> valid_;
    std::atomic<NNetScannerProbeState> state_{NNetScannerProbeState::idle};
    NRef<NSocket> socket_;
    double lastActivity_ = 0;
    NRef<NString> instanceName_;
    NRef<NString> domain_;
    NRef<NString> serviceType_;
    NRef<NDictionary> txtRecord_;
};

class NNetScannerServiceRFB : public NNetScannerService {
    N_OBJECT(NNetScannerServiceRFB)
public:
    void* cast(const char* token) override;
    // "[NNetScannerServiceRFB <major>.<minor>  valid <0|1>]".
    NRef<NString> description() override;
    int32_t bannerLength() override { return 12; }
    // The first 12 bytes read as "RFB ", a number of one to three digits, ".", another such number
    // (white space may stand before each number; what follows the second number does not matter);
    // the numbers become the version.
    bool checkBanner() override;

    // 0 until a banner was read (a service found without reading one).
    uint32_t major() const { return major_.load(std::memory_order_acquire); }
    uint32_t minor() const { return minor_.load(std::memory_order_acquire); }

    // The banner judge on its own: the first min(length, 12) bytes, read up to a zero byte.
    static bool parseBanner(const uint8_t* bytes, uint64_t length, uint32_t* major, uint32_t* minor);

protected:
    friend class NNetScannerService;
    NNetScannerServiceRFB(uint64_t port, bool valid, uint32_t major, uint32_t minor);
    ~NNetScannerServiceRFB() override = default;

private:
    std::atomic<uint32_t> major_;
    std::atomic<uint32_t> minor_;
};

class NNetScannerServiceSSH : public NNetScannerService {
    N_OBJECT(NNetScannerServiceSSH)
public:
    void* cast(const char* token) override;
    int32_t bannerLength() override { return 4; }
    bool checkBanner() override;
    // Whether the bytes begin with "SSH-".
    static bool isSSHBanner(const uint8_t* bytes, uint64_t length);

protected:
    friend class NNetScannerService;
    NNetScannerServiceSSH(uint64_t port, bool valid);
    ~NNetScannerServiceSSH() override = default;
};

class NNetScannerServiceARD : public NNetScannerService {
    N_OBJECT(NNetScannerServiceARD)
public:
    void* cast(const char* token) override;
    // "%d.%d.%d".
    NRef<NString> versionString();
    void setVersion(const uint8_t version[3]);
    void getVersion(uint8_t version[3]);

protected:
    friend class NNetScannerService;
    NNetScannerServiceARD(uint64_t port, bool valid);
    ~NNetScannerServiceARD() override = default;

private:
    uint8_t version_[3] = {0, 0, 0};  // under the base's lock
};

class NNetScannerServiceAMT : public NNetScannerService {
    N_OBJECT(NNetScannerServiceAMT)
public:
    void* cast(const char* token) override;
    // Connected: builds "GET http://<address>:<port>/wsman" (IPv6 addresses in brackets); then writes
    // it and reads the answer one byte per step into an HTTP response parser.
    bool probeStep(double timeout) override;

    // The product version from the "Server" field (the text after its last space), or null.
    NRef<NString> serverVersion();

    // The answer judge on its own: whether a complete response is Intel AMT's (status 401 and a
    // "Server" field containing "Intel"); its version goes to `version` when there is one.
    static bool judgeResponse(NHTTPMessage* response, NRef<NString>* version);
    // Starts reading an answer (as after the request went out): state reading, a new parser.
    void beginResponse();
    // Feeds one answer byte: true when the verdict is reached (state done), valid or not.
    bool takeResponseByte(uint8_t byte);

protected:
    friend class NNetScannerService;
    NNetScannerServiceAMT(uint64_t port, bool valid);
    ~NNetScannerServiceAMT() override;

private:
    NRef<NMutableData> requestData_;
    NRef<NHTTPMessage> response_;
    NRef<NString> serverVersion_;  // under the base's lock
};
