// The chat window's history pane with a chat of 10 000 messages, on a real X window in an Xvfb of its
// own: opening the dialog (rows laid out bottom to top, those in view built and measured, first frame
// painted) and scrolling it from the bottom to the top, 40 px a frame, each frame painted at once
// (QWidget::repaint). There is no peer program for this pane: the yardstick is the 16 ms of one frame
// at 60 frames per second, and each row reports its median and its slowest frame against it
// (`budget_ratio` = 16 ms / the slowest frame; above 1: every frame fits). The chat runs over a
// scripted hub delegate that answers nothing. Beside the pane, the dialog itself: the 10 000 messages
// read into an empty dialog as one history answer (oldest first, then newest first) and as 200 pages of
// 50 that come newest page first, as paging to the top brings them; and the one answer once more into
// a dialog that holds one unacknowledged message of the user's, where each message finds its place by
// a scan from the oldest row. docs/performance.md keeps the figures.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "chat/ChatStartup.h"
#include "chat/QDChat.h"
#include "chat/QDChatHub.h"
#include "chat/qt/QDHistoryListModel.h"
#include "chat/qt/QDHistoryListTableView.h"
#include "chat/qt/QDHistoryListViewController.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NData.h"
#include "foundation/io/NJSON.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "peers/XvfbDisplay.h"
#include "widgets/WidgetsStartup.h"

namespace {

constexpr int kChatBenchMessages = 10000;
constexpr int kChatBenchStep = 40;
constexpr double kChatBenchFrameBudgetMs = 16.0;

// Signed in; sends go nowhere.
class ChatBenchDelegate : public NObject, public MQDChatDelegate {
    N_OBJECT(ChatBenchDelegate)
public:
    void* cast(const char* token) override {
        N_CAST_AS(ChatBenchDelegate)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MQDChatDelegate)
        return nullptr;
    }
    StateObservers& stateObservers() override { return states_; }
    ChatMessageHandlers& chatMessageHandlers() override { return messages_; }
    ChatFailureHandlers& chatFailureHandlers() override { return failures_; }
    bool isConnected() override { return true; }
    bool isLoggedIn() override { return true; }
    bool isHubActive() override { return true; }
    NRef<NString> hubActivationURL() override { return nullptr; }
    int32_t sendChatMessage(NDictionary*) override { return 0; }
    void deliver(const std::string& json) {
        NRef<NData> data = NData::dataWithBytes(json.data(), json.size());
        NRef<NDictionary> message = ncast<NDictionary>(NJSON::objectWithData(data.get()));
        if (message) messages_.perform(message);
    }

private:
    StateObservers states_;
    ChatMessageHandlers messages_;
    ChatFailureHandlers failures_;
};

void chatBenchOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferChat);
    catalog.include(nstartupOfferWidgets);
    catalog.include(nstartupOfferFoundationQt);
}

// The bodies: short and long, some with line breaks, from two senders, over a few days.
std::string chatBenchHistory() {
    const char* const bodies[] = {
        "ok", "Can you see my screen now?", "Restarting the print spooler, one moment.",
        ("The backup finished at 02:14 with 3 warnings; the log is on the share under "
         "reports and the summary went to the team list as usual."),
        "line one\\nline two\\nline three"};
    std::string items;
    items.reserve(size_t(kChatBenchMessages) * 160);
    for (int i = 1; i <= kChatBenchMessages; ++i) {
        char ts[64];
        std::snprintf(ts, sizeof ts, "2024-%02d-%02dT%02d:%02d:00Z", 1 + (i / 2000) % 12, 1 + (i / 100) % 28,
                      (i / 60) % 24, i % 60);
        if (i > 1) items += ", ";
        items += R"({"uid": )" + std::to_string(i) + R"(, "from": ")" + (i % 3 ? "u-bob" : "u-me") +
                 R"(", "type": "chat", "status": 2, "ts": ")" + ts + R"(", "body": ")" + bodies[(i * 7) % 5] +
                 "\"}";
    }
    return R"({"chatuid": "A", "tag": "message", "content": [)" + items + "]}";
}

struct ChatBenchScene {
    NRef<ChatBenchDelegate> delegate = nnew<ChatBenchDelegate>();
    NRef<QDChatSelectorBridge> bridge;
    std::unique_ptr<QDHistoryListViewController> pane;
    NRef<QDChatDialog> dialog;

    bool build() {
        NRef<QDChat> chat = QDChat::shared();
        if (!chat) return false;
        chat->setDelegate(delegate.get());
        delegate->deliver(R"({"tag": "iq", "content": [{"query": "set-chats", "selfuid": "u-me",
            "users": {"u-bob": {"info": {"name": "Bob"}}},
            "chats": [{"chatuid": "A", "participants": [{"uid": "u-bob"}]}]}]})");
        dialog = chat->dialogForChatUID(NSTR("A"));
        if (!dialog) return false;
        delegate->deliver(chatBenchHistory());
        bridge = nnew<QDChatSelectorBridge>();
        pane = std::make_unique<QDHistoryListViewController>(bridge.get(), nullptr);
        pane->widget()->setGeometry(20, 20, 640, 700);
        pane->widget()->show();
        QApplication::processEvents();
        return dialog->rowCount() >= uint64_t(kChatBenchMessages);
    }
    // Selects the dialog and paints the first frame.
    void open() {
        pane->setDialog(dialog.get());
        QApplication::processEvents();
        pane->tableView()->viewport()->repaint();
    }
    void close() {
        pane->setDialog(nullptr);
        QApplication::processEvents();
    }
};

ChatBenchScene* gChatBenchScene = nullptr;

double chatBenchMs(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The items of the benchmark's history answer.
NRef<NArray> chatBenchItems() {
    const std::string json = chatBenchHistory();
    NRef<NData> data = NData::dataWithBytes(json.data(), json.size());
    NRef<NDictionary> message = ncast<NDictionary>(NJSON::objectWithData(data.get()));
    return message ? QDChatHub::value<NArray>(message.get(), kQDChatKeyContent) : nullptr;
}

// A dialog of its own (no chat: it sends nothing), empty or with one unacknowledged message of the user's.
NRef<QDChatDialog> chatBenchDialog(bool unacknowledged) {
    NRef<QDChatDialog> dialog = nnew<QDChatDialog>(std::make_shared<MQDChat*>(nullptr));
    if (unacknowledged) {
        NRef<NMutableDictionary> own = NMutableDictionary::dictionary();
        own->setObjectForKey(NSTR("on its way"), NString::stringWithUTF8String(kQDChatKeyBody).get());
        NRef<NNumber> tmpuid = NNumber::numberWithInt(1);
        (void)dialog->insertMessage(own.get(), true, tmpuid.get());
    }
    return dialog;
}

enum ChatBenchOrder { kChatBenchOldestFirst, kChatBenchNewestFirst, kChatBenchPages };

void chatBenchInsert(benchmark::State& state, ChatBenchOrder order, bool unacknowledged) {
    NRef<NArray> items = chatBenchItems();
    if (!items || items->count() != uint64_t(kChatBenchMessages)) {
        state.SkipWithError("the history answer did not parse");
        return;
    }
    constexpr uint64_t kPage = 50;
    // The content of each delivery, made before the clock runs.
    std::vector<NRef<NArray>> deliveries;
    const uint64_t n = items->count();
    if (order == kChatBenchPages) {
        for (uint64_t end = n; end > 0; end -= std::min(end, kPage)) {
            NRef<NMutableArray> page = NMutableArray::array();
            for (uint64_t i = end - std::min(end, kPage); i < end; ++i)
                page->addObject(items->objectAtIndexNoRetain(i));
            deliveries.push_back(page);
        }
    } else {
        NRef<NMutableArray> all = NMutableArray::array();
        for (uint64_t i = 0; i < n; ++i)
            all->addObject(items->objectAtIndexNoRetain(order == kChatBenchOldestFirst ? i : n - 1 - i));
        deliveries.push_back(all);
    }
    std::vector<double> runs;
    uint64_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        NRef<QDChatDialog> dialog = chatBenchDialog(unacknowledged);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (const NRef<NArray>& content : deliveries) dialog->handleMessages(content.get());
        runs.push_back(chatBenchMs(start));
        rows = dialog->rowCount();
        state.PauseTiming();
        dialog = nullptr;
        state.ResumeTiming();
    }
    std::sort(runs.begin(), runs.end());
    state.counters["rows"] = double(rows);
    state.counters["deliveries"] = double(deliveries.size());
    state.counters["median_ms"] = runs[runs.size() / 2];
    state.counters["us_per_message"] = runs[runs.size() / 2] * 1000.0 / double(n);
}

void BM_ChatDialogAnswer10000OldestFirst(benchmark::State& state) {
    chatBenchInsert(state, kChatBenchOldestFirst, false);
}
void BM_ChatDialogAnswer10000NewestFirst(benchmark::State& state) {
    chatBenchInsert(state, kChatBenchNewestFirst, false);
}
void BM_ChatDialogPages10000(benchmark::State& state) {
    chatBenchInsert(state, kChatBenchPages, false);
}
void BM_ChatDialogAnswer10000BehindAnUnacknowledgedMessage(benchmark::State& state) {
    chatBenchInsert(state, kChatBenchOldestFirst, true);
}

void reportFrames(benchmark::State& state, std::vector<double> frames) {
    if (frames.empty()) return;
    std::sort(frames.begin(), frames.end());
    const double slowest = frames.back();
    state.counters["frames"] = double(frames.size());
    state.counters["median_ms"] = frames[frames.size() / 2];
    state.counters["p99_ms"] = frames[std::min(frames.size() - 1, frames.size() * 99 / 100)];
    state.counters["slowest_ms"] = slowest;
    state.counters["budget_ratio"] = kChatBenchFrameBudgetMs / std::max(slowest, 1e-6);
}

void BM_ChatHistoryOpen10000(benchmark::State& state) {
    std::vector<double> frames;
    for (auto _ : state) {
        state.PauseTiming();
        gChatBenchScene->close();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        gChatBenchScene->open();
        frames.push_back(chatBenchMs(start));
    }
    state.counters["rows"] = double(gChatBenchScene->pane->model()->rowCount());
    reportFrames(state, frames);
}

// One iteration: the whole way from the bottom to the top, a frame every 40 px.
void BM_ChatHistoryScrollToTop10000(benchmark::State& state) {
    gChatBenchScene->open();
    QScrollBar* bar = gChatBenchScene->pane->tableView()->verticalScrollBar();
    QWidget* viewport = gChatBenchScene->pane->tableView()->viewport();
    std::vector<double> frames;
    for (auto _ : state) {
        state.PauseTiming();
        bar->setValue(bar->maximum());
        QApplication::processEvents();
        state.ResumeTiming();
        while (bar->value() > 0) {
            const auto start = std::chrono::steady_clock::now();
            bar->setValue(std::max(0, bar->value() - kChatBenchStep));
            viewport->repaint();
            frames.push_back(chatBenchMs(start));
        }
        QApplication::processEvents();
    }
    state.counters["content_px"] = double(gChatBenchScene->pane->model()->contentHeight());
    reportFrames(state, frames);
}

BENCHMARK(BM_ChatDialogAnswer10000OldestFirst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ChatDialogAnswer10000NewestFirst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ChatDialogPages10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ChatDialogAnswer10000BehindAnUnacknowledgedMessage)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_ChatHistoryOpen10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ChatHistoryScrollToTop10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    peers::XvfbDisplay display;
    if (!display.start()) {
        std::fprintf(stderr, "bench_chat_history: Xvfb did not start (package xvfb)\n");
        return 1;
    }
    setenv("DISPLAY", display.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    nstartup(&chatBenchOffer);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quendal"));
    benchmark::Initialize(&argc, argv);
    ChatBenchScene scene;
    if (!scene.build()) {
        std::fprintf(stderr, "bench_chat_history: the chat of %d messages could not be built\n",
                     kChatBenchMessages);
        return 1;
    }
    gChatBenchScene = &scene;
    benchmark::RunSpecifiedBenchmarks();
    gChatBenchScene = nullptr;
    scene.pane->setDialog(nullptr);
    delete scene.pane->widget();
    scene.pane.reset();
    if (NRef<QDChat> chat = QDChat::shared()) chat->setDelegate(nullptr);
    return 0;
}
