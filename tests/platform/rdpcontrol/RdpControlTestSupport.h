// The RDP control without its container: a host of the test's own that records what the control reports,
// the events taken on the test's thread (the GUI thread's part), and the certificate questions answered
// by a rule the test sets.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/NCom.h"
#include "platform/rdpcontrol/NRdpControl.h"
#include "platform/rdpcontrol/NRdpControlApi.h"
#include "support/Waiting.h"

namespace rdptest {

inline std::u16string u16(const std::string& text) {
    return nrdpUTF16(text);
}

// The text of a task-memory string, freed.
inline std::string taken(char16_t* text) {
    std::string result = text ? nrdpUTF8(text) : std::string();
    ncomTaskMemFree(text);
    return result;
}

class RecordingHost : public MRdpControlHost {
public:
    void controlHasWork() override {
        std::lock_guard<std::mutex> hold(lock_);
        work_ = true;
        changed_.notify_all();
    }
    void controlPropertyChanged(NRdpShownProperty property) override { shown.push_back(property); }

    // Waits for the control's call (at most `seconds`): true when it came.
    bool waitForWork(double seconds) {
        std::unique_lock<std::mutex> hold(lock_);
        bool came = changed_.wait_for(hold, std::chrono::duration<double>(seconds), [&] { return work_; });
        work_ = false;
        return came;
    }
    std::vector<NRdpShownProperty> shown;

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool work_ = false;
};

// One control made through the class registry, with the recording host attached.
struct Control {
    NComPtr<IMsRdpClient> client;
    NComPtr<MRdpControlHosting> hosting;
    RecordingHost host;
    std::vector<NRdpEvent> events;
    std::vector<NRdpCertificateQuestion> questions;
    std::vector<std::string> remoteClipboard;
    // What the user answers; by default every certificate is refused.
    std::function<bool(const NRdpCertificateQuestion&)> answer = [](const NRdpCertificateQuestion&) {
        return false;
    };

    Control() {
        EXPECT_EQ(ncomCreateInstance(kNRdpControlClassId, IMsRdpClient::kIID, client.putVoid()), kNComOK);
        hosting = client.query<MRdpControlHosting>();
        if (hosting) hosting->attachHost(&host);
    }
    ~Control() {
        if (hosting) hosting->attachHost(nullptr);
    }
    template <class T>
    NComPtr<T> as() {
        return client.query<T>();
    }
    void setText(NComResult (IMsRdpClient::*put)(const char16_t*), const std::string& text) {
        EXPECT_EQ((client.get()->*put)(u16(text).c_str()), kNComOK);
    }

    // Takes the events that wait, answering certificate questions on the way.
    void take() {
        for (NRdpEvent& event : hosting->takeEvents()) {
            if (event.kind == NRdpEvent::kCertificateQuestion) {
                NRdpCertificateQuestion question = hosting->certificateQuestion();
                questions.push_back(question);
                hosting->answerCertificateQuestion(question.id, answer(question));
            }
            if (event.kind == NRdpEvent::kRemoteClipboardText)
                remoteClipboard.push_back(nrdpUTF8(event.text));
            events.push_back(event);
        }
    }
    // Takes events until the condition holds; false when it did not within `seconds`. A condition on
    // the frame buffer sees the connection's thread at once, its events only when taken: they are
    // taken once more after the condition holds, so every event posted before what it saw is here.
    bool pumpUntil(const std::function<bool()>& condition, double seconds = 30.0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        take();
        while (!condition()) {
            double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) return false;
            host.waitForWork(std::min(left, 0.5));
            take();
        }
        take();
        return true;
    }
    bool has(NRdpEvent::Kind kind) const {
        for (const NRdpEvent& event : events)
            if (event.kind == kind) return true;
        return false;
    }
    const NRdpEvent* first(NRdpEvent::Kind kind) const {
        for (const NRdpEvent& event : events)
            if (event.kind == kind) return &event;
        return nullptr;
    }
    bool waitFor(NRdpEvent::Kind kind, double seconds = 30.0) {
        return pumpUntil([&] { return has(kind); }, seconds);
    }
    // The kinds in their order, for failure messages.
    std::string trace() const {
        std::string text;
        for (const NRdpEvent& event : events) {
            text += std::to_string(int(event.kind));
            if (event.kind == NRdpEvent::kDisconnected)
                text += "(0x" +
                        [&] {
                            char hex[16];
                            snprintf(hex, sizeof hex, "%x", unsigned(event.values[0]));
                            return std::string(hex);
                        }() +
                        " " + nrdpUTF8(event.text) + ")";
            text += " ";
        }
        return text;
    }
};

}  // namespace rdptest
