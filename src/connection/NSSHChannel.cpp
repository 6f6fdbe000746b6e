#include <libssh2.h>

#include <string>

#include "connection/NSSHLibrary.h"
#include "connection/NSSHSession.h"
#include "foundation/text/NString.h"
#include "net/NSocket.h"

namespace {

constexpr int kStandardStream = 0;
constexpr int kExtendedStream = 1;
constexpr long kCloseTimeoutMilliseconds = 5000;

std::string channelUTF8(NString* text) {
    return text ? text->stdString(NStringEncodingUTF8) : std::string();
}

}  // namespace

NSSHChannel::NSSHChannel(NSSHSession* session, LIBSSH2_CHANNEL* channel)
    : channel_(channel), socket_(session->socket()), session_(session) {}

NSSHChannel::~NSSHChannel() {
    if (!channel_) return;
    // Freeing closes the channel with the server, which a non-blocking session cannot finish in one
    // call (it would leave the channel allocated): free it blocking, briefly, then restore the mode.
    LIBSSH2_SESSION* session = session_->librarySession();
    const int blocking = NSSH(libssh2_session_get_blocking)(session);
    const long timeout = NSSH(libssh2_session_get_timeout)(session);
    NSSH(libssh2_session_set_timeout)(session, kCloseTimeoutMilliseconds);
    NSSH(libssh2_session_set_blocking)(session, 1);
    (void)NSSH(libssh2_channel_free)(channel_);  // anything but would-block frees it
    NSSH(libssh2_session_set_blocking)(session, blocking);
    NSSH(libssh2_session_set_timeout)(session, timeout);
}

void* NSSHChannel::cast(const char* token) {
    N_CAST_AS(NSSHChannel)
    return NObject::cast(token);
}

int64_t NSSHChannel::read(void* buffer, uint64_t length) {
    std::lock_guard<std::mutex> guard(lock_);
    return NSSH(libssh2_channel_read_ex)(channel_, kStandardStream, static_cast<char*>(buffer), length);
}

int64_t NSSHChannel::write(const void* bytes, uint64_t length) {
    std::lock_guard<std::mutex> guard(lock_);
    return NSSH(libssh2_channel_write_ex)(channel_, kStandardStream, static_cast<const char*>(bytes), length);
}

int64_t NSSHChannel::readStderr(void* buffer, uint64_t length) {
    std::lock_guard<std::mutex> guard(lock_);
    return NSSH(libssh2_channel_read_ex)(channel_, kExtendedStream, static_cast<char*>(buffer), length);
}

int64_t NSSHChannel::writeStderr(const void* bytes, uint64_t length) {
    std::lock_guard<std::mutex> guard(lock_);
    return NSSH(libssh2_channel_write_ex)(channel_, kExtendedStream, static_cast<const char*>(bytes), length);
}

uint64_t NSSHChannel::windowRead() {
    std::lock_guard<std::mutex> guard(lock_);
    return NSSH(libssh2_channel_window_read_ex)(channel_, nullptr, nullptr);
}

int32_t NSSHChannel::adjustReceiveWindow(uint64_t adjustment) {
    std::lock_guard<std::mutex> guard(lock_);
    unsigned int window = 0;
    return NSSH(libssh2_channel_receive_window_adjust2)(channel_, adjustment, 0, &window);
}

NResult NSSHChannel::eofStatus() {
    int code;
    {
        std::lock_guard<std::mutex> guard(lock_);
        code = NSSH(libssh2_channel_eof)(channel_);
    }
    if (code == 1) return NResultEOF;
    if (code == 0) return NResultOK;
    return NSSHSession::statusForSSHError(code);
}

int32_t NSSHChannel::flush() {
    std::lock_guard<std::mutex> guard(lock_);
    return NSSH(libssh2_channel_flush_ex)(channel_, kStandardStream);
}

int32_t NSSHChannel::sendEOF() {
    std::lock_guard<std::mutex> guard(lock_);
    return NSSH(libssh2_channel_send_eof)(channel_);
}

int32_t NSSHChannel::setEnv(NString* name, NString* value) {
    const std::string key = channelUTF8(name);
    const std::string text = channelUTF8(value);
    std::lock_guard<std::mutex> guard(lock_);
    return NSSH(libssh2_channel_setenv_ex)(channel_, key.data(), static_cast<unsigned int>(key.size()),
                                           text.data(), static_cast<unsigned int>(text.size()));
}

int32_t NSSHChannel::requestPty(NString* terminal, NString* modes, int32_t columns, int32_t rows,
                                int32_t width, int32_t height) {
    const std::string term = channelUTF8(terminal);
    const std::string modeBytes = channelUTF8(modes);
    std::lock_guard<std::mutex> guard(lock_);
    return NSSH(libssh2_channel_request_pty_ex)(
        channel_, term.data(), static_cast<unsigned int>(term.size()), modes ? modeBytes.data() : nullptr,
        static_cast<unsigned int>(modeBytes.size()), columns, rows, width, height);
}

int32_t NSSHChannel::requestPtySize(int32_t columns, int32_t rows, int32_t width, int32_t height) {
    std::lock_guard<std::mutex> guard(lock_);
    return NSSH(libssh2_channel_request_pty_size_ex)(channel_, columns, rows, width, height);
}

int32_t NSSHChannel::startShell() {
    static const char kShell[] = "shell";
    std::lock_guard<std::mutex> guard(lock_);
    return NSSH(libssh2_channel_process_startup)(channel_, kShell, sizeof(kShell) - 1, nullptr, 0);
}

int32_t NSSHChannel::blockDirections() {
    std::lock_guard<std::mutex> guard(lock_);
    return session_->blockDirections();
}
