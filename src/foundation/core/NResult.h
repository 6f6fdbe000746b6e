// Result codes: every operation that can fail reports a signed 32-bit code; 0 is success and every
// failure is negative. Codes are grouped by area; `nresultName` gives each its fixed English text.
//
// NResult is a value type rather than a plain integer so that the compiler reports a dropped result
// (`[[nodiscard]]`, an error in our builds). It converts to and from `int32_t` implicitly, so codes
// still compare, switch and return like numbers. Where ignoring one is right, write
// `(void)call(); // why`.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

class [[nodiscard]] NResult {
public:
    constexpr NResult() noexcept = default;
    constexpr NResult(int32_t code) noexcept : code_(code) {}
    // User-provided on purpose: it makes the type non-trivially copyable, so passing a result to a
    // printf-style "..." (where only `code()` or an int belongs) fails to compile.
    constexpr NResult(const NResult& other) noexcept : code_(other.code_) {}
    NResult& operator=(const NResult& other) noexcept = default;

    constexpr operator int32_t() const noexcept { return code_; }
    constexpr int32_t code() const noexcept { return code_; }
    constexpr bool isOK() const noexcept { return code_ == 0; }
    constexpr bool failed() const noexcept { return code_ < 0; }

private:
    int32_t code_ = 0;
};

constexpr NResult NResultOK = 0;

// general
constexpr NResult NResultFail = -1;
constexpr NResult NResultTimeout = -2;
constexpr NResult NResultCancelled = -3;
constexpr NResult NResultOverflow = -4;
constexpr NResult NResultInvalidArguments = -5;
constexpr NResult NResultIncomplete = -6;
constexpr NResult NResultNotImplemented = -7;
constexpr NResult NResultNoPermission = -8;
constexpr NResult NResultNotFound = -9;
constexpr NResult NResultInsufficientData = -10;

// sockets and streams
constexpr NResult NResultSocketAddressInUse = -100;
constexpr NResult NResultSocketInProgress = -101;
constexpr NResult NResultSocketEmpty = -102;
constexpr NResult NResultEmpty = -102;  // nothing to read yet
constexpr NResult NResultEOF = -103;
constexpr NResult NResultSocketConnectionRefused = -104;
constexpr NResult NResultSocketHostUnreachable = -105;
constexpr NResult NResultSocketResetByPeer = -106;
constexpr NResult NResultSocketHostDown = -107;
constexpr NResult NResultBufferFull = -110;
constexpr NResult NResultNotReady = -120;
constexpr NResult NResultZLibError = -130;
constexpr NResult NResultZLibBufError = -131;

// files
constexpr NResult NResultFileIOError = -500;
constexpr NResult NResultFileAccessDenied = -501;
constexpr NResult NResultFileBusy = -502;
constexpr NResult NResultFileExists = -503;
constexpr NResult NResultFileReadOnlyFS = -504;
constexpr NResult NResultFileInsufficientPermissions = -505;
constexpr NResult NResultFileNoSuchFile = -506;
constexpr NResult NResultFileNotFound = -506;

// system services
constexpr NResult NResultServiceExists = -550;
constexpr NResult NResultServiceMarkedForDelete = -551;
constexpr NResult NResultServiceDoesNotExist = -552;
constexpr NResult NResultServiceAlreadyRunning = -553;

// HTTP
constexpr NResult NResultHTTPNoInternetConnection = -605;

// proxies
constexpr NResult NResultProxyInvalidResponse = -700;
constexpr NResult NResultProxyInvalidCredentials = -701;
constexpr NResult NResultProxyInvalidAuthType = -702;
constexpr NResult NResultProxyAuthRequired = -703;

// frame buffer decoding
constexpr NResult NResultFBUnsupportedColorDepth = -1000;
constexpr NResult NResultFBInvalidMessageFormat = -1001;
constexpr NResult NResultFBDecoderInternalError = -1002;

// RFB client
constexpr NResult NResultRFBAddressResolveError = -1500;
constexpr NResult NResultRFBConnectionTimeout = -1501;
constexpr NResult NResultRFBConnectionError = -1502;
constexpr NResult NResultRFBProtocolVersionInvalid = -2000;
constexpr NResult NResultRFBProtocolVersionUnsupported = -2001;
constexpr NResult NResultRFBManagementApplicationOpen = -2002;
constexpr NResult NResultRFBExtendedSecurityError = -2003;
constexpr NResult NResultRFBAuthFailed = -2050;

// SSH
constexpr NResult NResultSSHFailed = -2105;
constexpr NResult NResultSSHNegotiationFailed = -2106;
constexpr NResult NResultSSHAuthenticationFailed = -2108;
constexpr NResult NResultSSHFileNotFound = -2111;

// gateway
constexpr NResult NResultGSWrongMachineUID = -10001;
constexpr NResult NResultGSTargetOffline = -10002;
constexpr NResult NResultGSNoTunnelsFromServer = -10003;
constexpr NResult NResultGSWrongAccessCode = -10008;
constexpr NResult NResultGSNoTunnelsCanBeConnected = -10055;

// TLS (the user messages of these codes: nsslResultMessage, net/NSSLStream.h)
constexpr NResult NResultSSLNegotiationFailed = -12000;
constexpr NResult NResultSSLInvalidCertificateChain = -12001;
constexpr NResult NResultSSLInvalidCommonName = -12002;
constexpr NResult NResultSSLSelfSignedCertificate = -12003;

// The fixed text of a code ("Unknown" for a code without one). Never null; static storage.
const char* nresultName(NResult code);

// Reports a read of the value of a failed NResultOr and stops: that is a programming error.
[[noreturn]] void nresultOrMissingValue(NResult failure);

// Either an object or the reason there is none: a value (typically an NRef) or a failing code.
// Failures are made from an NResult only, so a value type that converts from integers stays a value.
template <typename T>
class [[nodiscard]] NResultOr {
public:
    template <typename V>
    static constexpr bool kIsValue =
        std::is_constructible_v<T, V&&> && !std::is_same_v<std::decay_t<V>, NResult> &&
        !std::is_same_v<std::decay_t<V>, NResultOr>;

    template <typename V, std::enable_if_t<kIsValue<V>, int> = 0>
    NResultOr(V&& value) : value_(std::in_place, std::forward<V>(value)) {}

    // A code that is no failure cannot stand in for a missing value: it becomes NResultFail.
    NResultOr(NResult failure) : result_(failure.failed() ? failure : NResultFail) {}

    bool ok() const noexcept { return value_.has_value(); }
    // NResultOK with a value, else the failure.
    NResult result() const noexcept { return result_; }

    T& value() & {
        if (!value_) nresultOrMissingValue(result_);
        return *value_;
    }
    const T& value() const& {
        if (!value_) nresultOrMissingValue(result_);
        return *value_;
    }
    T value() && {
        if (!value_) nresultOrMissingValue(result_);
        return std::move(*value_);
    }

    template <typename V>
    T valueOr(V&& fallback) const& {
        return value_ ? *value_ : static_cast<T>(std::forward<V>(fallback));
    }
    template <typename V>
    T valueOr(V&& fallback) && {
        return value_ ? std::move(*value_) : static_cast<T>(std::forward<V>(fallback));
    }

private:
    std::optional<T> value_;
    NResult result_ = 0;
};
