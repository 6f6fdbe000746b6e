#include "app/QDCrashReports.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QUrl>
#include <algorithm>
#include <cstdlib>

#include "app/QDPlatformHelper.h"
#include "foundation/NCrashReporter.h"
#include "foundation/NLogger.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NError.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NLog.h"
#include "foundation/text/MTextOutput.h"
#include "foundation/text/NString.h"
#include "http/NHTTPConnectionSynchronous.h"
#include "http/NHTTPHeader.h"
#include "http/NHTTPRequest.h"
#include "http/NHTTPResponse.h"
#include "security/NDeviceInfo.h"

namespace {

constexpr char kQDCrashReportsTag[] = "MAIN";
constexpr char kQDCrashReportsPrefix[] = "crash-";
constexpr char kQDCrashReportsSuffix[] = ".report";
constexpr char kQDCrashReportsDefaultURL[] = "https://crash.vostrel.com/reports/quendal-linux";
constexpr double kQDCrashReportsSendTimeoutSeconds = 30.0;

// Hands each log line to the crash handler's ring.
class QDCrashLogOutput : public NLoggerOutput {
    N_OBJECT(QDCrashLogOutput)
public:
    QDCrashLogOutput() : NLoggerOutput(kNLogLevelInfo, true, false, false, false, false) {
        writer_->setString(NMutableString::string().get());
    }
    void* cast(const char* token) override {
        N_CAST_AS(QDCrashLogOutput)
        return NLoggerOutput::cast(token);
    }
    void writeEntry(const NLogEntry& entry, const char* format, va_list arguments) override {
        writeLine(writer_.get(), entry, format, arguments);
        NMutableString* line = writer_->string();
        if (line) {
            const char* text = line->UTF8String();
            NCrashReporter::noteLogLine(text, std::strlen(text));
        }
        writer_->setString(NMutableString::string().get());
    }

protected:
    ~QDCrashLogOutput() override = default;

private:
    NRef<NTextToString> writer_ = nnew<NTextToString>();
};

NRef<QDCrashLogOutput> gQDCrashLogOutput;

bool crashReportsEndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::vector<std::string> qdPendingCrashReports(const std::string& folder) {
    std::vector<std::pair<time_t, std::string>> found;
    DIR* directory = opendir(folder.c_str());
    if (!directory) return {};
    while (dirent* entry = readdir(directory)) {
        std::string name = entry->d_name;
        if (name.compare(0, sizeof(kQDCrashReportsPrefix) - 1, kQDCrashReportsPrefix) != 0 ||
            !crashReportsEndsWith(name, kQDCrashReportsSuffix))
            continue;
        std::string path = folder + "/" + name;
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (info.st_size == 0) {
            // A run that was killed without a crash (or is still running) left it empty: only an
            // old one is removed, a running instance's file is kept.
            if (time(nullptr) - info.st_mtime > 24 * 3600) unlink(path.c_str());
            continue;
        }
        found.emplace_back(info.st_mtime, path);
    }
    closedir(directory);
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& entry : found) paths.push_back(entry.second);
    return paths;
}

bool qdArmCrashReporter(const std::string& folder, QDPlatformHelper* helper) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    std::string path = folder + "/" + kQDCrashReportsPrefix + std::to_string(long(getpid())) + "-" +
                       std::to_string(long(time(nullptr))) + kQDCrashReportsSuffix;
    if (!NCrashReporter::arm(path)) {
        nlog(kQDCrashReportsTag, nullptr, kNLogLevelWarn, "crash reports are off: no report file.");
        return false;
    }
    NCrashReporter::setVersionInfo(helper->bundleIdentifier()->UTF8String(),
                                   helper->buildNumberString()->UTF8String(),
                                   helper->versionString()->UTF8String());
    gQDCrashLogOutput = nnew<QDCrashLogOutput>();
    NRef<NLogger> logger = NLogger::sharedLogger();
    NResult added = logger->addOutput(gQDCrashLogOutput.get());
    if (!added.isOK()) nlog(kQDCrashReportsTag, nullptr, kNLogLevelWarn, "crash reports carry no log lines.");
    return true;
}

void qdDescribeDeviceForCrashReports() {
    NRef<NDeviceInfo> device = NDeviceInfo::sharedInfo();
    NRef<NString> identifier = device ? device->deviceIdentifier() : nullptr;
    NRef<NString> summary = device ? device->systemSummary() : nullptr;
    NCrashReporter::setAuxiliaryStrings(identifier ? identifier->UTF8String() : "",
                                        summary ? summary->UTF8String() : "");
    nlog(kQDCrashReportsTag, nullptr, kNLogLevelInfo, "device described for crash reports.");
}

void qdDisarmCrashReporter() {
    if (gQDCrashLogOutput) {
        NRef<NLogger> logger = NLogger::sharedLogger();
        logger->removeOutput(gQDCrashLogOutput.get());
        gQDCrashLogOutput = nullptr;
    }
    NCrashReporter::disarm();
}

std::string qdCrashReportURL() {
    const char* given = std::getenv("QUENDAL_CRASH_REPORT_URL");
    if (given && *given) {
        QUrl url(QString::fromUtf8(given));
        if (url.isValid() &&
            (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")))
            return given;
        nlog(kQDCrashReportsTag, nullptr, kNLogLevelWarn, "crash report address is not http(s): ignored.");
    }
    return kQDCrashReportsDefaultURL;
}

bool qdSendCrashReport(const std::string& text, const std::string& url) {
    NRef<NURL> address = NURL::URLWithString(NString::stringWithUTF8String(url.c_str()).get());
    if (!address) return false;
    NRef<NHTTPHeader> header = NHTTPHeader::header();
    header->setValueForField(NSTR("Content-Type"), NSTR("text/plain; charset=utf-8"));
    header->setValueForField(NSTR("Content-Length"),
                             NString::stringWithFormat(NSTR("%llu"), (unsigned long long)text.size()).get());
    NRef<NData> body = NData::dataWithBytes(text.data(), text.size());
    NRef<NMutableHTTPRequest> request =
        NMutableHTTPRequest::requestWithURL(address.get(), NSTR("POST"), nullptr, header.get(), body.get());
    NRef<NHTTPResponse> response;
    NRef<NError> error;
    (void)NHTTPConnectionSynchronous::sendSynchronousRequest(request.get(), kQDCrashReportsSendTimeoutSeconds,
                                                             nullptr, &response,
                                                             &error);  // the answer's body is not used
    return !error && response && response->statusCode() >= 200 && response->statusCode() < 300;
}

int qdOfferCrashReports(const std::vector<std::string>& reports, QDPlatformHelper* helper) {
    int sent = 0;
    for (const std::string& path : reports) {
        std::string text;
        if (FILE* file = fopen(path.c_str(), "rb")) {
            char buffer[4096];
            size_t got;
            while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, got);
            fclose(file);
        }
        NRef<NString> name = QDPlatformHelper::productName();
        NRef<NString> question =
            NString::stringWithFormat(NSTR("%N quit unexpectedly. Send the crash report, with the program's "
                                           "latest log lines, to its maker?"),
                                      name.get());
        int answer = helper->showAlert(name.get(), question.get(), NSTR("Send"), NSTR("Don't Send"), nullptr,
                                       kQDAlertStyleQuestion);
        if (answer != 0) {
            nlog(kQDCrashReportsTag, nullptr, kNLogLevelInfo, "crash report not sent: removed.");
            unlink(path.c_str());
            continue;
        }
        if (qdSendCrashReport(text, qdCrashReportURL())) {
            nlog(kQDCrashReportsTag, nullptr, kNLogLevelInfo, "crash report sent.");
            unlink(path.c_str());
            ++sent;
        } else {
            nlog(kQDCrashReportsTag, nullptr, kNLogLevelWarn,
                 "crash report could not be sent: kept for the next start.");
        }
    }
    return sent;
}
