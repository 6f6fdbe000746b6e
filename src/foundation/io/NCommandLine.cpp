#include "foundation/io/NCommandLine.h"

#include <cstring>
#include <string>

#include "foundation/NClassFactory.h"
#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/core/NDebug.h"
#include "foundation/text/NString.h"

namespace {

NRef<NString> stringFromArgument(const char* text) {
    if (!text) return NString::string();
    if (NRef<NString> s = NString::stringWithUTF8String(text)) return s;
    // Not UTF-8: keep every byte as a Latin-1 character rather than drop the argument.
    std::u16string units;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) units.push_back(*p);
    return NString::stringWithCharacters(units.data(), units.size());
}

// Splits "--name=value": true when the argument is the switch (with or without "="); `hasValue` tells
// whether an "=" followed.
bool matchSwitch(const std::string& argument, const char* name, std::string* value, bool* hasValue) {
    size_t n = std::strlen(name);
    if (argument.compare(0, n, name) != 0) return false;
    if (argument.size() == n) {
        *hasValue = false;
        value->clear();
        return true;
    }
    if (argument[n] != '=') return false;
    *hasValue = true;
    *value = argument.substr(n + 1);
    return true;
}

// Installs standard error or standard output; answers whether it did.
bool applyConsoleSwitch(NLogger* logger, const std::string& value, bool hasValue, bool standardError) {
    if (!hasValue || value.empty()) {
        ndebugPrintf("%s", kNLogLevelExpected);
        return false;
    }
    int32_t level = NCommandLine::logLevelForName(value.c_str());
    if (level < 0) {
        ndebugPrintf("%s", standardError ? kNLogStdErrBadArgument : kNLogStdOutBadArgument);
        return false;
    }
    if (standardError)
        logger->setStdErrOutput(NLoggerOutputStdErr::create(level).get());
    else
        logger->setStdOutOutput(NLoggerOutputStdOut::create(level).get());
    return true;
}

bool applyFileSwitch(NLogger* logger, const std::string& value, bool hasValue) {
    size_t comma = value.find(',');
    int32_t level =
        comma == std::string::npos ? -1 : NCommandLine::logLevelForName(value.substr(0, comma).c_str());
    if (!hasValue || level < 0 || comma + 1 >= value.size()) {
        ndebugPrintf("%s", kNLogFileUsage);
        return false;
    }
    NRef<NString> path = stringFromArgument(value.c_str() + comma + 1);
    NRef<NLoggerOutputStream> output = NLogger::createFileOutput(level, path.get());
    if (!output) {
        ndebugPrintf(kNLogFailedToOpen, path.get());
        return false;
    }
    if (level == kNLogLevelDebug) {
        output->setShowsThreadId(true);
        output->setShowsModule(true);
    }
    (void)logger->addOutput(output.get());  // always succeeds
    return true;
}

}  // namespace

NCommandLine::NCommandLine() {
    programPath_ = NString::string().detach();
    arguments_ = NMutableArray::array().detach();
}

NCommandLine::~NCommandLine() {
    programPath_->release();
    arguments_->release();
}

void* NCommandLine::cast(const char* token) {
    N_CAST_AS(NCommandLine)
    return NObject::cast(token);
}

NRef<NCommandLine> NCommandLine::sharedCommandLine() {
    return NClassFactory::shared()->singletonAs<NCommandLine>(NCommandLine::kClass);
}

void NCommandLine::setArguments(int count, const char* const* texts) {
    NRef<NString> path = count > 0 && texts ? stringFromArgument(texts[0]) : NString::string();
    NRef<NMutableArray> arguments = NMutableArray::array();
    for (int i = 1; texts && i < count; ++i) arguments->addObject(stringFromArgument(texts[i]).get());
    programPath_->release();
    programPath_ = path.detach();
    arguments_->release();
    arguments_ = arguments.detach();
}

NRef<NString> NCommandLine::programPath() {
    return NRef<NString>(programPath_);
}

NRef<NArray> NCommandLine::arguments() {
    return NArray::arrayWithArray(arguments_);
}

int32_t NCommandLine::logLevelForName(const char* name) {
    if (!name) return -1;
    if (std::strcmp(name, "debug") == 0) return kNLogLevelDebug;
    if (std::strcmp(name, "info") == 0) return kNLogLevelInfo;
    if (std::strcmp(name, "warn") == 0) return kNLogLevelWarn;
    if (std::strcmp(name, "none") == 0) return kNLogLevelNone;
    return -1;
}

bool NCommandLine::applyLogOptions(NLogger* logger, NString* stopArgument) {
    return applyLogOptionsToLogger(arguments_, logger, stopArgument);
}

bool NCommandLine::applyLogOptionsToLogger(NArray* arguments, NLogger* logger, NString* stopArgument) {
    if (!arguments || !logger) return false;
    bool applied = false;
    for (uint64_t i = 0; i < arguments->count(); ++i) {
        NString* argumentString = ncast<NString>(arguments->objectAtIndexNoRetain(i));
        if (!argumentString) continue;
        if (stopArgument && argumentString->isEqual(stopArgument)) break;
        std::string argument = argumentString->stdString(NStringEncodingUTF8);
        std::string value;
        bool hasValue = false;
        if (matchSwitch(argument, "--nloglevel", &value, &hasValue)) {
            int32_t level = hasValue ? logLevelForName(value.c_str()) : -1;
            if (level < 0) {
                ndebugPrintf("%s", kNLogLevelUsage);
                continue;
            }
            if (NRef<NLoggerOutputDebug> debug = logger->debugOutput()) debug->setMaxLevel(level);
            applied = true;
        } else if (matchSwitch(argument, "--nlogfile", &value, &hasValue)) {
            applied |= applyFileSwitch(logger, value, hasValue);
        } else if (matchSwitch(argument, "--nlog:stderr", &value, &hasValue)) {
            applied |= applyConsoleSwitch(logger, value, hasValue, true);
        } else if (matchSwitch(argument, "--nlog:stdout", &value, &hasValue)) {
            applied |= applyConsoleSwitch(logger, value, hasValue, false);
        } else if (matchSwitch(argument, "--nlog:mutemodule", &value, &hasValue)) {
            if (!hasValue || value.empty()) {
                ndebugPrintf("%s", kNLogMuteModuleBadArgument);
                continue;
            }
            logger->muteModule(value.c_str());
            applied = true;
        }
    }
    return applied;
}
