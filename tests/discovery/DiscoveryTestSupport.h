// Helpers of the discovery tests: texts and addresses, and observers that record what scanners
// report. Scanner observers are bound to the main run loop (where the program's observers are), so
// their records are read and written on the GUI thread only; range-scanner observers are direct and
// keep their records under a mutex.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "discovery/NNetScanner.h"
#include "discovery/NNetScannerIPRange.h"
#include "discovery/NNetScannerServer.h"
#include "discovery/NNetScannerService.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NThread.h"
#include "net/NSocketAddress.h"
#include "net/NSocketAddressResolver.h"
#include "support/QtTestSupport.h"
#include "support/TestText.h"

inline NRef<NString> text(const char* s) {
    return NString::stringWithUTF8String(s);
}

inline NRef<NSocketAddress> address(const char* s) {
    return NSocketAddressPosix::addressWithUTF8String(s);
}

inline std::string addressText(NNetScannerServer* record) {
    NRef<NSocketAddress> first = record ? record->firstAddress() : nullptr;
    return first ? utf8(first->stringValue().get()) : std::string();
}

// Records what a scanner reports, on the main run loop.
class ScanRecorder : public NObject {
public:
    void observe(NNetScanner* scanner) {
        scanner->editObservers([this](NNetScanner::Observers& observers) {
            observers.startedSelectors.addMethodOnMainThread(this, &ScanRecorder::started);
            observers.serversChangedSelectors.addMethodOnMainThread(this, &ScanRecorder::changed);
            observers.finishedSelectors.addMethodOnMainThread(this, &ScanRecorder::finished);
        });
    }
    void started(NRef<NNetScanner>) { note("started"); }
    void changed(NRef<NNetScanner>, NRef<NArray> servers) {
        note("changed");
        last = servers;
        ++changes;
    }
    void finished(NRef<NNetScanner>) { note("finished"); }

    int count(const std::string& event) const {
        int n = 0;
        for (const std::string& e : events) n += e == event;
        return n;
    }
    // The merged record of an address in the last report, or null.
    NRef<NNetScannerServer> recordFor(const std::string& address) const {
        NFOREACH(NNetScannerServer, record, last) {
            if (record && addressText(record.get()) == address) return record;
        }
        return nullptr;
    }
    std::vector<std::string> addresses() const {
        std::vector<std::string> list;
        NFOREACH(NNetScannerServer, record, last) {
            if (record) list.push_back(addressText(record.get()));
        }
        return list;
    }

    std::vector<std::string> events;
    NRef<NArray> last;
    int changes = 0;
    bool offMainThread = false;

private:
    void note(const char* event) {
        if (!NThread::isMainThread()) offMainThread = true;
        events.push_back(event);
    }
};

// Records what a range scanner reports, on the reporting thread.
class RangeRecorder : public NObject {
public:
    void observe(NNetScannerIPRange* scanner) {
        scanner->editObservers([this](NNetScannerIPRange::Observers& observers) {
            observers.serverUpdatedSelectors.addMethod(this, &RangeRecorder::updated);
            observers.finishedSelectors.addMethod(this, &RangeRecorder::finished);
        });
    }
    void updated(NRef<NNetScannerIPRange>, NRef<NNetScannerServer> record) {
        std::lock_guard<std::mutex> lock(mutex_);
        updates_.push_back(addressText(record.get()));
    }
    void finished(NRef<NNetScannerIPRange>) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++finishes_;
    }
    std::vector<std::string> updates() {
        std::lock_guard<std::mutex> lock(mutex_);
        return updates_;
    }
    int finishes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return finishes_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> updates_;
    int finishes_ = 0;
};
