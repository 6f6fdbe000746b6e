// Crash reports: the handler armed for this run, and the reports of earlier runs offered to the
// user at the next start.
//
// Reports live in the settings folder's "crashes" subfolder (0700). Each run arms the handler with
// a new file there (foundation/NCrashReporter.h) and feeds it the latest log lines through a logger
// output; a run that ends normally removes its file, so a file with content is a crash. At the next
// start each such report is offered in an alert; only when the user agrees is it sent (an HTTP POST
// of the text to the report address), and it is removed once the server took it or the user
// declined. The report address is a value of the build; QUENDAL_CRASH_REPORT_URL replaces it (an
// http or https address only).
//
// GUI thread. Log tag "MAIN".
#pragma once

#include <string>
#include <vector>

#include "foundation/core/NObject.h"

class NString;
class QDPlatformHelper;

// The reports of earlier runs (non-empty files), oldest first.
std::vector<std::string> qdPendingCrashReports(const std::string& folder);
// Arms the handler with a new report file in the folder (made 0700 when missing) and adds the
// logger output that keeps the latest lines for it. False when the handler could not be armed.
bool qdArmCrashReporter(const std::string& folder, QDPlatformHelper* helper);
// Gives the handler the device's identifier and the system's summary for its reports. Any thread
// (the start does it on its warm-up thread: reading the device's serials takes milliseconds).
void qdDescribeDeviceForCrashReports();
// Removes the handler, its logger output and this run's (empty) report.
void qdDisarmCrashReporter();
// Offers every pending report; answers how many were sent.
int qdOfferCrashReports(const std::vector<std::string>& reports, QDPlatformHelper* helper);
// Sends one report: true when the server answered with a 2xx status.
bool qdSendCrashReport(const std::string& text, const std::string& url);
// The report address.
std::string qdCrashReportURL();
