// Result codes: every operation that can fail reports a signed 32-bit code; 0 is success and every
// failure is negative. Codes are grouped by area; `nresultName` gives each its fixed English text.
#pragma once

#include <cstdint>

using NResult = int32_t;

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
