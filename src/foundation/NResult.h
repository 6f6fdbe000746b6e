// Result codes: 0 for success, negative for failure. The full table and its texts come with the
// errors; these are the codes the foundation's early pieces answer.
#pragma once

#include <cstdint>

using NResult = int32_t;

constexpr NResult NResultOK = 0;
constexpr NResult NResultFail = -1;
constexpr NResult NResultTimeout = -2;
constexpr NResult NResultCancelled = -3;
constexpr NResult NResultInvalidArguments = -5;
constexpr NResult NResultNotImplemented = -7;
constexpr NResult NResultEmpty = -102;  // nothing to read yet
constexpr NResult NResultEOF = -103;
constexpr NResult NResultNotReady = -120;
constexpr NResult NResultFileIOError = -500;
constexpr NResult NResultFileAccessDenied = -501;
constexpr NResult NResultFileBusy = -502;
constexpr NResult NResultFileExists = -503;
constexpr NResult NResultFileReadOnlyFS = -504;
constexpr NResult NResultFileInsufficientPermissions = -505;
constexpr NResult NResultFileNotFound = -506;
