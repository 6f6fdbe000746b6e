#include "settings/QDErrorDescriptions.h"

#include "foundation/text/NLocalize.h"

namespace {

// The codes whose rows take the detail text into account.
constexpr int32_t kCodeUnknown = -1;
constexpr int32_t kCodeVNCServerReason = -2003;
constexpr int32_t kCodeAuthenticationFailed = -2050;
constexpr int32_t kCodeCommonCredentialFailed = -2062;
constexpr int32_t kCodeRDGatewayRPC = -3034;
constexpr int32_t kCodeRDPOldComponent = -3201;
constexpr int32_t kCodeRDPComponentError = -3203;
constexpr int32_t kCodeMacDisplayCapture = -10133;

constexpr char kUnknownErrorText[] = "Unknown error";
constexpr char kUnknownErrorComment[] = "Dispatcher error code";

const QDErrorDescription kTable[] = {
    {-1, "Unknown error", "Dispatcher error code"},
    {-2, "Network timeout", "Dispatcher error code"},
    {-8, "No permission", "No permission nresult"},
    {-13,
     "Credentials are valid, but your account has authentication restrictions. Contact your system "
     "administrator.",
     "[Common] Error description - auth fail (auth restriction)"},
    {-103, "The connection was interrupted.", "Dispatcher error code"},
    {-104, "Connection refused", "Dispatcher error code"},
    {-105, "The host cannot be reached.", "Dispatcher error code"},
    {-106, "Connection reset by peer", "[Common] Error description"},
    {-107, "The host is offline.", "Dispatcher error code"},
    {-108, "The connection was interrupted.", "Dispatcher error code"},
    {-109, "The connection was interrupted.", "Dispatcher error code"},
    {-111, "The network is down.", "Dispatcher error code"},
    {-112, "The network cannot be reached.", "Dispatcher error code"},
    {-130, "Decoder internal error", "Dispatcher error code"},
    {-503, "The file or directory already exists.", "File exists nresult"},
    {-601, "Corvend Cloud server error. Please try again later.", "[GS] old client"},
    {-605, "No Internet connection", "Cloud connect fails"},
    {-700, "Proxy: invalid response", "[Common] Error description"},
    {-701, "Proxy: invalid username or password", "[Common] Error description"},
    {-702, "Proxy: invalid authentication type", "[Common] Error description"},
    {-703, "Proxy: authentication is required", "[Common] Error description"},
    {-1000, "Unsupported color depth", "Dispatcher error code"},
    {-1001, "Invalid VNC server data received", "Dispatcher error code"},
    {-1002, "Decoder internal error", "Dispatcher error code"},
    {-1500, "The hostname cannot be resolved.", "[Common] Error description"},
    {-1501, "Connection timeout", "[Common] Error description"},
    {-1502, "Connection error", "[Common] Error description"},
    {-1503, "You cannot control your own screen.", "[RFB] connecting to itself"},
    {-2000, "Invalid VNC protocol version. Verify that the VNC server is running and the port is correct.",
     "[Common] Error description"},
    {-2001, "The protocol version is not supported.", "[Common] Error description"},
    {-2002, "A Remote Desktop application is open on to which you are trying to connect.",
     "[Common] Error description"},
    {-2003, nullptr, nullptr},
    {-2006, "The connection was closed by the remote user.", "[RFB] closed by remote user"},
    {-2007, "The VNC server returned invalid data. If the problem persists, disable server scaling.",
     "[Common] Error description - Apple sent us wrong FB size"},
    {-2009, "No supported connection types", "[QD] no supported connection types"},
    {-2050, "Authentication failed. Check the validity of the credentials.",
     "[Common] Error description - auth result (fail)"},
    {-2051, "Too many connections", "[Common] Error description - auth fail (too many connections)"},
    {-2052, "Wrong security type", "[Common] Error description - auth fail (wrong security)"},
    {-2053, "Your screen sharing request was declined.",
     "[Common] Error description - auth fail (screen sharing declined)"},
    {-2054, "Connecting to itself is prohibited.",
     "[Common] Error description - auth fail (connect to itself)"},
    {-2055, "The audit log is full or locked.",
     "[Common] Error description - auth fail (AMT audit log failure)"},
    {-2056, "The client is busy.", "[Common] Error description - auth fail (AMT client busy)"},
    {-2057, "Unsupported AMT authentication type",
     "[Common] Error description - auth fail (AMT unsupported)"},
    {-2061, "The specified common credentials cannot be used for authentication.",
     "[Common] Error description - cannot apply common credential"},
    {-2062, "Authentication failed. Check if the common credentials are valid.",
     "[Common] Error description - auth result (fail)"},
    {-2063, "The user of the computer failed to respond in a timely manner.",
     "auth result user did not respond"},
    {-2072,
     "You were disconnected due to inactivity. You can configure the idle timeout in the application "
     "settings.",
     "[common] idle time limit"},
    {-2105, "SSH failed.", "Dispatcher error code"},
    {-2106, "SSH negotiation failed.", "Dispatcher error code"},
    {-2107, "Unverified SSH public key", "Dispatcher error code"},
    {-2108, "SSH authentication failed.", "Dispatcher error code"},
    {-2109, "The SSH password of the selected user has expired.", "Dispatcher error code"},
    {-2110, "The SSH server does not support the selected authentication.", "Dispatcher error code"},
    {-2111, "The SSH private key file cannot be found or decrypted.", "Dispatcher error code"},
    {-2112, "The SSH server cannot establish a connection to the destination host.", "Dispatcher error code"},
    {-2113, "SSH channel request denied", "Dispatcher error code"},
    {-2114, "SSH key exchange failed.", "Dispatcher error code"},
    {-2115, "The SSH private key is not set.", "Dispatcher error code"},
    {-2116, "The SSH server's host key has changed since the last connection. The connection was refused.",
     "Dispatcher error code"},
    {-3001, "The disconnection was initiated by an administrative tool on the server in another session.",
     "[RDP] Dispatcher error code"},
    {-3002,
     "The disconnection was due to a forced log out initiated by an administrative tool on the server in "
     "another session.",
     "[RDP] Dispatcher error code"},
    {-3003, "The idle session limit timer on the server has elapsed.", "[RDP] Dispatcher error code"},
    {-3004, "The active session limit timer on the server has elapsed.", "[RDP] Dispatcher error code"},
    {-3005, "Disconnected by another connection", "[RDP] Dispatcher error code"},
    {-3006, "The server denied the connection.", "[RDP] Dispatcher error code"},
    {-3007, "The user cannot connect to the server due to insufficient access privileges.",
     "[RDP] Dispatcher error code"},
    {-3008,
     "The server does not accept saved user credentials and requires that the users enter their credentials "
     "for each connection.",
     "[RDP] Dispatcher error code"},
    {-3009,
     "The disconnection was initiated by an administrative tool on the server running in the user's session.",
     "[RDP] Dispatcher error code"},
    {-3010, "Logged out by user", "[RDP] Dispatcher error code"},
    {-3011, "Licensing failed.", "[RDP] Dispatcher error code"},
    {-3012, "The credentials are right, but the password must be changed. Contact your system administrator.",
     "[Common] Error description - auth fail (RDP password must change)"},
    {-3013, "RDP TLS connection error. Check if the credentials are valid.",
     "[RDP] RDP connection error code"},
    {-3014,
     "No authority could be contacted for authentication. The domain name of the authenticating party could "
     "be wrong, the domain could be unreachable, or there might have been a trust relationship failure.",
     "[Common] Error description - auth fail (no logon servers)"},
    {-3027,
     "The logon request failed because the trust relationship between this workstation and the primary "
     "domain failed.",
     "[Common] Error description - auth fail (trusted relationship failure)"},
    {-3028,
     "The display driver in the remote session did not report any status within the time allotted for "
     "startup.",
     "[RDP] Dispatcher error code"},
    {-3030, "Failed to connect to the RD gateway server.", "[RDP] gateway error"},
    {-3031, "RD gateway authentication failed.", "[RDP] gateway error"},
    {-3032, "RAP access denied. Verify that the RD gateway resource authorization policy is correct.",
     "[RDP] Dispatcher error code"},
    {-3033, "NAP access denied. Verify that the RD gateway connection authorization policy is correct.",
     "[RDP] Dispatcher error code"},
    {-3034, "RD gateway RPC error.", "[RDP] Dispatcher error code"},
    {-3035, "The RD gateway cannot connect to the target server. Check the server hostname and port.",
     "[RDP] Dispatcher error code"},
    {-3036, "RD gateway internal error", "[RDP] Dispatcher error code"},
    {-3100, "RAIL: application is not in the allowed list", "[RDP] Dispatcher error code"},
    {-3102, "RAIL: file not found", "[RDP] Dispatcher error code"},
    {-3200, "Failed to initialize Microsoft Remote Desktop Control.", "[QD] msrdp no component"},
    {-3201, "Update Microsoft Remote Desktop Control to the latest version. For more details, see",
     "[QD] msrdp old component"},
    {-3202,
     "The server to which you are trying to connect requires NLA authentication. If your operating system is "
     "Windows XP, you might need to explicitly enable it.",
     "[QD] msrdp nla req"},
    {-3203, "Unknown Microsoft Remote Desktop component error", "msrdp unknown error"},
    {-3204, "Error during RDP connection", "[RDP] msrdp fatal error"},
    {-3206, "The account is disabled.", "[RDP] msrdp error"},
    {-3207, "The account is locked.", "[RDP] msrdp error"},
    {-3208, "Account restriction", "[RDP] msrdp error"},
    {-3209, "Your password has expired.", "[RDP] msrdp error"},
    {-3210, "The credentials are right, but the password must be changed. Contact your system administrator.",
     "[Common] Error description - auth fail (RDP password must change)"},
    {-10001, "The Corvend Cloud computer ID is incorrect.", "[GS] wrong computer id"},
    {-10002, "The computer is turned off or is not connected to the Internet.",
     "[GS] target machine offline"},
    {-10003, "Corvend Cloud servers are under maintenance. Please try again later.", "[GS] no tunnels"},
    {-10004, "Corvend Cloud server error. Please try again later.", "[GS] wrong request"},
    {-10005, "Wrong GS session", "[GS] wrong session"},
    {-10008, "Wrong access code", "[GS] wrong access code"},
    {-10010, "Wrong computer ID or access code", "[GS] wrong computer ID or access code"},
    {-10014, "The connection token has expired. Please try again.",
     "[GS] one-time connect token has expired"},
    {-10022, "Connection are disabled by team administrator.",
     "[qarvodesktop] conn disabled by team admin on hub"},
    {-10052,
     "The version of Corvend Telvora Agent on the remote computer is outdated. Update Telvora Agent to the "
     "latest version.",
     "[GS] old agent"},
    {-10053, "To connect to the version of Corvend Telvora Agent on the remote computer, update Telvora.",
     "[GS] old client"},
    {-10054, "Failed to connect to Corvend Cloud server. Check your Internet connection.", "[GS] old client"},
    {-10055,
     "Failed to connect to the Corvend Cloud servers. Your network configuration prohibits outbound "
     "connections.",
     "[GS] no tunnels can be connected"},
    {-10100,
     "Connection to the remote service cannot be established. Ensure that VNC or RDP are enabled on the "
     "computer.",
     "[QDP] relay fail"},
    {-10102, "You must be in the Trusted users list to access a computer.", "QDP user not trusted"},
    {-10109, "The user of the computer failed to respond in a timely manner.",
     "auth result user did not respond"},
    {-10110, "Video encoder failed", "QDP video enc fail"},
    {-10116,
     "Video capture failed on the remote workload. Please check the latest graphics drivers are installed.",
     "[qarvodesktop] video capture fail"},
    {-10117,
     "The version of Corvend Telvora Agent on the remote computer is outdated. Update the agent to the "
     "latest version.",
     "QDP agent too old"},
    {-10119, "No user is logged on the computer to which you are trying to connect.", "No console user"},
    {-10121, "The console session is locked.", "[Common] QDP console locked"},
    {-10122, "Only trusted users are allowed to log in.", "[Common] QDP no auth types"},
    {-10124, "Your file transfer request was declined.",
     "[Common] Error description - auth fail (FT declined)"},
    {-10127, "Incompatible version", "Incompatible version"},
    {-10129, "You have entered wrong authentication data too many times. Try again later.",
     "[Common] QDP time ban"},
    {-10131, "No suitable user session is found.", "No user session is found"},
    {-10132, "Failed to create a new session.", "Failed to create new session during system logon"},
    {-10133,
     "Display capture failed to start on the remote Mac. Verify that Corvend Telvora Agent has the required "
     "permissions.\nSee",
     "[Common] QDP display stream fail; help URL follows."},
    {-10135, "Your session was disconnected by the user.", "[Common] user disconnected remote session."},
    {-10138, "The sessions limit was reached. There is an existing session on the remote computer.",
     "[common] Session limit reached"},
    {-10142,
     "Currently, there are no available logon servers to check the user authentication.\nIf the computer is "
     "in a domain, check the availability of the domain controller.",
     "[common] No logon servers"},
    {-10143, "The recorded session file is corrupted.", "[common] bad .qdrec"},
    {-10144, "The recording is empty.", "[common] no video data in .qdrec"},
    {-10145, "Cloud connections are disabled by group policy.", "[common] cloud disabled policy enforced"},
    {-10146, "The user rejected the Windows UAC prompt.", "[common] user cancelled UAC prompt"},
    {-10147,
     "Connection to the remote Screen Sharing service cannot be established. Ensure that the service is "
     "enabled on the target workload.",
     "[QDP] vnc relay fail"},
    {-10148,
     "Connection to the Remote Desktop service cannot be established. Ensure that the service is enabled on "
     "the target workload.",
     "[QDP] rdp relay fail"},
    {-10149,
     "Video capture failed on the remote workload. Please check latest updates and graphics drivers are "
     "installed.",
     "[qarvodesktop] video capture fail pipewire"},
    {-10150, "Failed to start Agent on the remote computer.", "[common] agent kickstart fail"},
    {-10151, "Unknown authentication error.", "[common] logon error"},
    {-12000, "SSL/TLS negotiation failed.", "Dispatcher error code"},
    {-12001, "Invalid SSL certificate chain", "Dispatcher error code"},
    {-12002, "Invalid SSL certificate common name", "Dispatcher error code"},
    {-12003, "Invalid SSL self-signed certificate", "Dispatcher error code"},
    {-14056, "The workload is turned off or is not connected to the Internet",
     "[qarvodesktop] target machine offline"},
    {-14058, "Connection cannot be established. Please reconnect from the console.",
     "[qarvodesktop] broken connection"},
    {-99990, "Unknown server error. Please reconnect from the console.", "[common] unknown server error"},
    {-99991, "Your connection session has expired. Please reconnect from the console.",
     "[common] one time token expired"},
    {-99992, "Server error. Please try connecting again.", "[common] server reporting error"},
    {-99993, "Proxy connection error. Please make sure your proxy configuration is correct.",
     "[common] proxy error"},
};

const QDErrorDescription* rowForCode(int32_t code) {
    for (const QDErrorDescription& row : kTable)
        if (row.code == code) return &row;
    return nullptr;
}

// The codes whose message is the failing side's own text when it gave one.
bool usesDetailAsMessage(int32_t code) {
    return code == kCodeUnknown || code == kCodeVNCServerReason || code == kCodeAuthenticationFailed ||
           code == kCodeCommonCredentialFailed || code == kCodeRDPComponentError;
}

NRef<NString> unknownCodeText(int32_t code) {
    NRef<NString> unknown = nlocalize(kUnknownErrorText, kUnknownErrorComment);
    return NString::stringWithFormat(NSTR("%N %d"), unknown.get(), code);
}

NRef<NString> withAddress(NString* message, const char* address) {
    return NString::stringWithFormat(NSTR("%N %s"), message, address);
}

}  // namespace

const QDErrorDescription* qdErrorDescriptions(uint64_t* count) {
    if (count) *count = sizeof(kTable) / sizeof(kTable[0]);
    return kTable;
}

NRef<NString> errorDescriptionForCode(int32_t code, NString* detail) {
    bool hasDetail = detail && detail->length() > 0;
    if (hasDetail && usesDetailAsMessage(code)) return detail->copyString();
    if (hasDetail && code == kCodeRDGatewayRPC) {
        NRef<NString> prefix = nlocalize("RD gateway error: ", "[RDP] Dispatcher error code");
        return prefix->stringByAppendingString(detail);
    }
    const QDErrorDescription* row = rowForCode(code);
    if (!row || !row->message) return unknownCodeText(code);
    NRef<NString> message = nlocalize(row->message, row->comment);
    if (code == kCodeMacDisplayCapture) return withAddress(message.get(), kQDHelpURLMacDisplayCapture);
    if (code == kCodeRDPOldComponent) return withAddress(message.get(), kQDHelpURLRemoteDesktopControl);
    return message;
}
