// A gateway connector that answers only when the test tells it to; it is its own data path.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "connection/QDConnectorInterfaces.h"
#include "foundation/NStream.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NDataStreams.h"
#include "foundation/text/NString.h"

class FakeGateway : public NObject, public QDConnectorGS, public MQDHyperConnectionInfo {
    N_OBJECT(FakeGateway)
public:
    static NObject* create() { return new FakeGateway(); }
    void* cast(const char* token) override {
        N_CAST_AS(FakeGateway)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(QDConnectorGS)
        N_CAST_AS(MQDHyperConnectionInfo)
        return nullptr;
    }
    NResult start(NString* machineUID, NString*, NString*, bool fileTransferOnly, bool localTCP,
                  bool udp) override {
        std::lock_guard<std::mutex> hold(mutex);
        started = true;
        startedUID = machineUID ? machineUID->UTF8String() : "";
        flags = {fileTransferOnly, localTCP, udp};
        return NResultOK;
    }
    NRef<NObject> hyperConnection() override { return NRef<NObject>(this); }
    int32_t mode() override { return pathMode; }
    NRef<NDictionary> connectionInfo() override {
        return NMutableDictionary::dictionaryWithObjectForKey(NNumber::numberWithInt(pathMode).get(),
                                                              NSTR("mode"));
    }
    ConnectedList& connectedCallbacks() override { return connected; }
    FailedList& failedCallbacks() override { return failed; }
    void removeAllObservers() override {
        std::lock_guard<std::mutex> hold(mutex);
        connected.removeAll();
        failed.removeAll();
    }
    void cancel() override { cancelled = true; }
    bool hasStarted() {
        std::lock_guard<std::mutex> hold(mutex);
        return started;
    }
    // What `start` was given, read under the lock it is written under.
    std::string startedMachine() {
        std::lock_guard<std::mutex> hold(mutex);
        return startedUID;
    }
    std::vector<bool> startFlags() {
        std::lock_guard<std::mutex> hold(mutex);
        return flags;
    }
    void answer(int32_t code) {
        std::lock_guard<std::mutex> hold(mutex);
        if (code == 0) {
            NRef<NInputStream> input(
                NDataInputStream::streamWithData(NData::dataWithBytes("x", 1).get()).get());
            connected.perform(input, nullptr);
        } else {
            failed.perform(code);
        }
    }

    int32_t pathMode = kQDHyperModeUDP;
    std::mutex mutex;
    std::atomic<bool> cancelled{false};
    ConnectedList connected;
    FailedList failed;

private:
    bool started = false;
    std::string startedUID;
    std::vector<bool> flags;
};
