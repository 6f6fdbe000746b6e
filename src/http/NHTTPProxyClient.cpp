#include "http/NHTTPProxyClient.h"

#include <algorithm>
#include <cctype>

#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NBase64.h"
#include "foundation/core/NClock.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"
#include "http/NHTTPHeader.h"
#include "http/NHTTPMessageInputStream.h"
#include "http/NHTTPResponse.h"
#include "net/NSocket.h"
#include "net/NSocketStream.h"

namespace {

const char kNHTTPProxyClientTag[] = "NHTTPProxyClient";

std::string proxyClientUTF8(NString* text) {
    return text ? text->stdString(NStringEncodingUTF8) : std::string();
}

// True when a "Proxy-Authenticate" value offers the Basic scheme (challenges may share one value,
// separated by commas).
bool offersBasic(NString* value) {
    std::string text = proxyClientUTF8(value);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    size_t at = 0;
    while ((at = text.find("basic", at)) != std::string::npos) {
        const size_t before = text.find_last_not_of(" \t", at == 0 ? std::string::npos : at - 1);
        const bool starts = at == 0 || before == std::string::npos || text[before] == ',';
        const size_t after = at + 5;
        if (starts && (after == text.size() || text[after] == ' ' || text[after] == ',')) return true;
        at = after;
    }
    return false;
}

}  // namespace

NHTTPProxyClient::NHTTPProxyClient() = default;
NHTTPProxyClient::~NHTTPProxyClient() = default;

void* NHTTPProxyClient::cast(const char* token) {
    N_CAST_AS(NHTTPProxyClient)
    N_CAST_AS(NProxyClient)
    return NObject::cast(token);
}

bool NHTTPProxyClient::handlesProxy(NProxyInfo* proxy) {
    return proxy && (proxy->isType(kNProxyTypeHTTPS) || proxy->isType(kNProxyTypeHTTP));
}

std::string NHTTPProxyClient::connectRequest(NProxyInfo* proxy, NString* host, int32_t port) {
    std::string name = proxyClientUTF8(host);
    if (name.empty()) return std::string();
    for (unsigned char c : name)
        if (c <= ' ' || c == 0x7f) return std::string();  // nothing may split the request line
    if (name.find(':') != std::string::npos && name.front() != '[') name = "[" + name + "]";
    const std::string authority = name + ":" + std::to_string(port);
    std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    if (NRef<NString> user = proxy->user()) {
        std::string pair = proxyClientUTF8(user.get()) + ":" + proxyClientUTF8(proxy->password().get());
        NRef<NMutableString> encoded = NBase64::stringWithBytes(pair.data(), pair.size());
        request += "Proxy-Authorization: Basic " + proxyClientUTF8(encoded.get()) + "\r\n";
        std::fill(pair.begin(), pair.end(), '\0');
    }
    return request + "\r\n";
}

NResult NHTTPProxyClient::resultOfResponse(NHTTPResponse* response, bool sentCredentials) {
    if (!response) return NResultProxyInvalidResponse;
    const int32_t status = response->statusCode();
    if (status >= 200 && status < 300) return NResultOK;
    if (status != 401 && status != 407) return NResultProxyInvalidResponse;
    if (!sentCredentials) return NResultProxyAuthRequired;
    if (status == 401) return NResultProxyInvalidCredentials;
    NRef<NMutableArray> challenges = response->header()->valuesForField(NSTR("Proxy-Authenticate"));
    if (challenges->count() == 0) return NResultProxyInvalidCredentials;
    for (uint64_t i = 0; i < challenges->count(); ++i)
        if (offersBasic(ncast<NString>(challenges->objectAtIndexNoRetain(i))))
            return NResultProxyInvalidCredentials;
    return NResultProxyInvalidAuthType;
}

NResult NHTTPProxyClient::openTunnel(NSocket* socket, NProxyInfo* proxy, NString* host, int32_t port,
                                     double timeout, NRef<NInputStream>* input, NRef<NOutputStream>* output) {
    if (!socket || !proxy || !host || port < 0 || port > 65535 || !input || !output)
        return NResultInvalidArguments;
    std::string request = connectRequest(proxy, host, port);
    if (request.empty()) return NResultInvalidArguments;
    const bool sentCredentials = proxy->user().get() != nullptr;
    NRef<NRunLoop> loop = NRunLoop::newRunLoop();
    if (!loop) return NResultFail;
    {
        NLockGuard guard(lock_);
        if (cancelled_) {
            cancelled_ = false;
            cancelledFlag_ = false;
            return NResultCancelled;
        }
        runLoop_ = loop;
        answered_ = false;
    }
    nlog(kNHTTPProxyClientTag, this, kNLogLevelDebug, "CONNECT [%N]:[%d] through [%N]%s.", host, port, proxy,
         sentCredentials ? " with Basic credentials" : "");
    const int64_t deadline = nproxyDeadline(timeout);
    NResult result = nproxyWriteAll(socket, request.data(), request.size(), deadline, &cancelledFlag_);
    std::fill(request.begin(), request.end(), '\0');
    NRef<NHTTPMessageInputStream> stream =
        nnew<NHTTPMessageInputStream>(NSocketInputStream::streamWithSocket(socket).get(), false);
    NRef<NHTTPResponse> response;
    if (result == NResultOK) result = readAnswer(stream.get(), deadline, &response);
    // A proxy that ends the connection before reading the whole request gave no valid answer.
    if (result == NResultEOF || result == NResultSocketResetByPeer) result = NResultProxyInvalidResponse;
    if (result == NResultOK) result = resultOfResponse(response.get(), sentCredentials);
    {
        NLockGuard guard(lock_);
        if (cancelled_) result = NResultCancelled;
        cancelled_ = false;
        cancelledFlag_ = false;
        runLoop_ = nullptr;
    }
    stream->stopReading();
    loop->stop();
    if (result != NResultOK) {
        nlog(kNHTTPProxyClientTag, this, kNLogLevelInfo,
             "CONNECT [%N]:[%d] through [%N] failed with [%d] (status [%d]).", host, port, proxy,
             result.code(), response ? response->statusCode() : 0);
        return result;
    }
    *input = NRef<NInputStream>(stream);
    *output = NRef<NOutputStream>(NSocketOutputStream::streamWithSocket(socket));
    return NResultOK;
}

NResult NHTTPProxyClient::readAnswer(NHTTPMessageInputStream* stream, int64_t deadline,
                                     NRef<NHTTPResponse>* response) {
    NRef<NRunLoop> loop;
    {
        NLockGuard guard(lock_);
        loop = runLoop_;
    }
    stream->headerCompleteHandlers().addMethod(this, &NHTTPProxyClient::headerDone);
    stream->continueReading(loop.get());
    for (;;) {
        {
            NLockGuard guard(lock_);
            if (cancelled_) return NResultCancelled;
            if (answered_) break;
        }
        const double left = static_cast<double>(deadline - NClock::monotonicMicroseconds()) / 1e6;
        if (left <= 0) return NResultTimeout;
        (void)loop->runForTimeInterval(left);  // ends early when the answer came or on cancel
    }
    int32_t status = 0;
    {
        NLockGuard guard(lock_);
        status = answerStatus_;
    }
    if (status == NResultCancelled) return NResultCancelled;
    if (status != NResultOK) {
        nlog(kNHTTPProxyClientTag, this, kNLogLevelInfo, "no answer to CONNECT: [%d].", status);
        return NResultProxyInvalidResponse;
    }
    *response = stream->currentResponse();
    return *response ? NResultOK : NResultProxyInvalidResponse;
}

void NHTTPProxyClient::headerDone(NRef<NHTTPMessageInputStream> /*stream*/, int32_t status) {
    NRef<NRunLoop> loop;
    {
        NLockGuard guard(lock_);
        if (answered_) return;
        answered_ = true;
        answerStatus_ = status;
        loop = runLoop_;
    }
    if (loop) loop->stop();
}

void NHTTPProxyClient::cancelTunnel() {
    NRef<NRunLoop> loop;
    {
        NLockGuard guard(lock_);
        cancelled_ = true;
        cancelledFlag_ = true;
        loop = runLoop_;
    }
    // The loop's stop ends the wait for the answer; the socket stays open under the reading thread.
    if (loop) loop->stop();
}
