#include "platform/rdpcontrol/NRdpLink.h"
#include "platform/rdpcontrol/NRdpLibraries.h"

#include <freerdp/freerdp.h>
#include <winpr/synch.h>

NRdpLink::NRdpLink() : wakeEvent_(NRDP(CreateEventA)(nullptr, TRUE, FALSE, nullptr)) {}

NRdpLink::~NRdpLink() {
    if (wakeEvent_) NRDP(CloseHandle)(wakeEvent_);
}

void NRdpLink::wakeLocked() {
    if (wakePending_ || !waker_) return;
    wakePending_ = true;
    waker_();
}

// ---- GUI side ----

void NRdpLink::setWaker(std::function<void()> waker) {
    std::lock_guard<std::mutex> hold(lock_);
    waker_ = std::move(waker);
    wakePending_ = false;
    if (!events_.empty()) wakeLocked();
}

std::vector<NRdpEvent> NRdpLink::takeEvents() {
    std::lock_guard<std::mutex> hold(lock_);
    wakePending_ = false;
    std::vector<NRdpEvent> taken;
    taken.swap(events_);
    return taken;
}

void NRdpLink::requestStop() {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
    if (connecting_) NRDP(freerdp_abort_connect)(connecting_);
    if (wakeEvent_) NRDP(SetEvent)(wakeEvent_);
    answered_.notify_all();
}

void NRdpLink::postInput(const NRdpInput& input) {
    std::lock_guard<std::mutex> hold(lock_);
    if (stop_) return;
    // A move replaces a move still waiting: the server needs only where the pointer is now.
    constexpr uint16_t kMoveOnly = 0x0800;  // PTR_FLAGS_MOVE
    if (input.kind == NRdpInput::kMouse && input.flags == kMoveOnly && !input_.empty() &&
        input_.back().kind == NRdpInput::kMouse && input_.back().flags == kMoveOnly) {
        input_.back() = input;
    } else {
        input_.push_back(input);
    }
    if (wakeEvent_) NRDP(SetEvent)(wakeEvent_);
}

void NRdpLink::setLocalClipboardText(const std::u16string& text) {
    std::lock_guard<std::mutex> hold(lock_);
    if (text == localClipboard_ && !localClipboardChanged_) return;
    localClipboard_ = text;
    localClipboardChanged_ = true;
    if (wakeEvent_) NRDP(SetEvent)(wakeEvent_);
}

void NRdpLink::answerQuestion(uint64_t id, bool accept) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!questionOpen_ || question_.id != id) return;
    questionAnswered_ = true;
    questionAccepted_ = accept;
    answered_.notify_all();
}

NRdpCertificateQuestion NRdpLink::question() {
    std::lock_guard<std::mutex> hold(lock_);
    return questionOpen_ ? question_ : NRdpCertificateQuestion{};
}

bool NRdpLink::requestDisplayLayout(const NRdpDisplayLayout& layout) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!displayChannelOpen_ || stop_) return false;
    layout_ = layout;
    layoutPending_ = true;
    if (wakeEvent_) NRDP(SetEvent)(wakeEvent_);
    return true;
}

NRdpPointer NRdpLink::pointer() {
    std::lock_guard<std::mutex> hold(lock_);
    return pointer_;
}

// ---- connection side ----

void NRdpLink::post(NRdpEvent event) {
    std::lock_guard<std::mutex> hold(lock_);
    events_.push_back(std::move(event));
    wakeLocked();
}

bool NRdpLink::stopRequested() {
    std::lock_guard<std::mutex> hold(lock_);
    return stop_;
}

void NRdpLink::resetWake() {
    std::lock_guard<std::mutex> hold(lock_);
    if (wakeEvent_ && !stop_) NRDP(ResetEvent)(wakeEvent_);
}

std::vector<NRdpInput> NRdpLink::takeInput() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<NRdpInput> taken;
    taken.swap(input_);
    return taken;
}

bool NRdpLink::takeLocalClipboardChange(std::u16string* text) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!localClipboardChanged_) return false;
    localClipboardChanged_ = false;
    *text = localClipboard_;
    return true;
}

std::u16string NRdpLink::localClipboardText() {
    std::lock_guard<std::mutex> hold(lock_);
    return localClipboard_;
}

bool NRdpLink::takeDisplayLayout(NRdpDisplayLayout* layout) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!layoutPending_) return false;
    layoutPending_ = false;
    *layout = layout_;
    return true;
}

void NRdpLink::setDisplayChannelOpen(bool open) {
    std::lock_guard<std::mutex> hold(lock_);
    displayChannelOpen_ = open;
    if (!open) layoutPending_ = false;
}

bool NRdpLink::ask(NRdpCertificateQuestion question) {
    std::unique_lock<std::mutex> hold(lock_);
    if (stop_ || !waker_) return false;  // nobody to ask
    question.id = nextQuestionId_++;
    question_ = question;
    questionOpen_ = true;
    questionAnswered_ = false;
    questionAccepted_ = false;
    NRdpEvent event;
    event.kind = NRdpEvent::kCertificateQuestion;
    events_.push_back(event);
    wakeLocked();
    answered_.wait(hold, [this] { return questionAnswered_ || stop_; });
    bool accepted = questionAnswered_ && questionAccepted_ && !stop_;
    questionOpen_ = false;
    return accepted;
}

void NRdpLink::setPointer(NRdpPointer pointer) {
    std::lock_guard<std::mutex> hold(lock_);
    pointer_ = std::move(pointer);
    NRdpEvent event;
    event.kind = NRdpEvent::kPointerChanged;
    events_.push_back(event);
    wakeLocked();
}

void NRdpLink::setConnectingInstance(rdp_freerdp* instance) {
    std::lock_guard<std::mutex> hold(lock_);
    connecting_ = instance;
    if (connecting_ && stop_) NRDP(freerdp_abort_connect)(connecting_);
}

void NRdpLink::framesChanged() {
    std::lock_guard<std::mutex> hold(lock_);
    wakeLocked();
}
