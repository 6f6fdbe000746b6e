#include "foundation/io/NAppSettings.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "foundation/NClassFactory.h"
#include "foundation/NLogger.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NFileManager.h"
#include "foundation/io/NFileSystemPlatform.h"
#include "foundation/io/NPropertyList.h"

namespace {

constexpr char kNAppSettingsTag[] = "AppSettings";

// Whether the regular file at `path` holds exactly `length` bytes equal to `bytes`: writing them
// again (and waiting for the disk) would change nothing.
bool appSettingsFileHolds(const std::string& path, const uint8_t* bytes, uint64_t length) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat info = {};
    bool same = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && uint64_t(info.st_size) == length;
    std::string held;
    if (same) {
        held.resize(size_t(length));
        size_t done = 0;
        while (done < held.size()) {
            ssize_t got = read(fd, &held[done], held.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += size_t(got);
        }
        same = done == held.size() && (length == 0 || std::memcmp(held.data(), bytes, size_t(length)) == 0);
    }
    close(fd);
    return same;
}
constexpr char kCloudSettingsName[] = "NCloudAppSettings";

// One writer at a time per process, so that the last save holds the latest values.
std::mutex gWriteMutex;

// Moves the file to "<path>.unreadable-<date and time>" (with a counter when that exists); the new
// path, or empty when it could not be moved.
std::string moveAside(const std::string& path) {
    char stamp[32];
    time_t now = std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string aside = path + ".unreadable-" + stamp;
        if (attempt > 0) aside += "-" + std::to_string(attempt);
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
        if (errno == EINVAL || errno == ENOSYS) {
            struct stat info {};
            if (::lstat(aside.c_str(), &info) == 0) continue;
            if (::rename(path.c_str(), aside.c_str()) == 0) return aside;
            return std::string();
        }
        if (errno != EEXIST) return std::string();
    }
    return std::string();
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// NAppSettings

void* NAppSettings::cast(const char* token) {
    N_CAST_AS(NAppSettings)
    return NObject::cast(token);
}

NRef<NAppSettings> NAppSettings::sharedSettings() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    if (!factory) return nullptr;
    if (factory->implementationCount(kNClassFactoryName, kCloudSettingsName) > 0) {
        NRef<NAppSettings> cloud =
            ncast<NAppSettings>(factory->singletonForName(kNClassFactoryName, kCloudSettingsName));
        if (cloud) return cloud;
    }
    return factory->singletonAs<NAppSettings>(NAppSettings::kClass);
}

bool NAppSettings::boolForKey(NString* key) {
    NRef<NObject> value = objectForKey(key);
    NNumber* number = ncast<NNumber>(value.get());
    return number ? number->boolValue() : false;
}

int32_t NAppSettings::intForKey(NString* key) {
    NRef<NObject> value = objectForKey(key);
    NNumber* number = ncast<NNumber>(value.get());
    return number ? number->intValue() : 0;
}

int64_t NAppSettings::longLongForKey(NString* key) {
    NRef<NObject> value = objectForKey(key);
    NNumber* number = ncast<NNumber>(value.get());
    return number ? number->longLongValue() : 0;
}

double NAppSettings::doubleForKey(NString* key) {
    NRef<NObject> value = objectForKey(key);
    NNumber* number = ncast<NNumber>(value.get());
    return number ? number->doubleValue() : 0.0;
}

NRef<NString> NAppSettings::stringForKey(NString* key) {
    NRef<NObject> value = objectForKey(key);
    return NRef<NString>(ncast<NString>(value.get()));
}

void NAppSettings::setBoolForKey(bool value, NString* key) {
    setObjectForKey((value ? NNumber::trueNumber() : NNumber::falseNumber()).get(), key);
}

void NAppSettings::setIntForKey(int32_t value, NString* key) {
    setObjectForKey(NNumber::numberWithInt(value).get(), key);
}

void NAppSettings::setLongLongForKey(int64_t value, NString* key) {
    setObjectForKey(NNumber::numberWithLongLong(value).get(), key);
}

void NAppSettings::setDoubleForKey(double value, NString* key) {
    setObjectForKey(NNumber::numberWithDouble(value).get(), key);
}

// ---------------------------------------------------------------------------------------------------
// NAppSettingsGeneric

NAppSettingsGeneric::NAppSettingsGeneric() : values_(NMutableDictionary::dictionary().detach()) {}

NAppSettingsGeneric::~NAppSettingsGeneric() {
    writer_.drain();  // the writes asked for land before the values go
    values_->release();
    if (path_) path_->release();
}

void* NAppSettingsGeneric::cast(const char* token) {
    N_CAST_AS(NAppSettingsGeneric)
    return NAppSettings::cast(token);
}

NRef<NObject> NAppSettingsGeneric::objectForKey(NString* key) {
    if (!key) return nullptr;
    NLockGuard guard(lock_);
    return values_->objectForKey(key);
}

void NAppSettingsGeneric::setObjectForKey(MObject* value, NString* key) {
    if (!key) return;
    NRef<NString> stored = key->copyString();  // a mutable key must not change under the dictionary
    NLockGuard guard(lock_);
    if (value)
        values_->setObjectForKey(value, stored.get());
    else
        values_->removeObjectForKey(stored.get());
}

bool NAppSettingsGeneric::hasObjectForKey(NString* key) {
    if (!key) return false;
    NLockGuard guard(lock_);
    return values_->objectForKey(key) != nullptr;
}

NRef<NString> NAppSettingsGeneric::path() {
    NLockGuard guard(lock_);
    return NRef<NString>(path_);
}

NRef<NMutableDictionary> NAppSettingsGeneric::dictionaryCopy() {
    NLockGuard guard(lock_);
    return values_->mutableDictionaryCopy();
}

NResult NAppSettingsGeneric::loadFromPath(NString* path) {
    std::string file;
    NRef<NString> remembered = path ? path->copyString() : nullptr;
    NRef<NMutableDictionary> loaded = NMutableDictionary::dictionary();
    bool mayWrite = true;
    NResult result = NResultOK;

    if (!nposixPath(remembered.get(), &file)) {
        nlog(kNAppSettingsTag, this, kNLogLevelWarn, "no usable settings path [%N].", path);
        result = NResultInvalidArguments;
    } else {
        // Only temporary files whose writer is gone: a save of this or another process may be
        // writing one right now.
        nposixRemoveAbandonedTemporariesOf(file);
        struct stat info {};
        if (::stat(file.c_str(), &info) != 0 && errno == ENOENT) {
            nlog(kNAppSettingsTag, this, kNLogLevelInfo, "no settings file at [%N]; starting empty.", path);
        } else {
            NRef<NFileManager> manager = NFileManager::defaultManager();
            NRef<NData> data = manager ? manager->contentsAtPath(remembered.get())
                                       : NData::dataWithContentsOfFile(remembered.get());
            NRef<NObject> graph = data ? NPropertyList::propertyListWithData(data.get()) : nullptr;
            if (NDictionary* dictionary = ncast<NDictionary>(graph.get())) {
                loaded = dictionary->mutableDictionaryCopy();
            } else {
                result = NResultFileIOError;
                std::string aside = moveAside(file);
                if (!aside.empty()) {
                    NRef<NString> asideText = nposixString(aside);
                    nlog(kNAppSettingsTag, this, kNLogLevelWarn,
                         "settings file [%N] cannot be read; kept as [%N], starting empty.", path,
                         asideText.get());
                } else {
                    mayWrite = false;
                    nlog(kNAppSettingsTag, this, kNLogLevelWarn,
                         "settings file [%N] cannot be read nor moved aside; it will not be overwritten.",
                         path);
                }
            }
        }
    }

    NLockGuard guard(lock_);
    if (path_) path_->release();
    path_ = remembered.detach();
    values_->release();
    values_ = loaded.detach();
    mayWrite_ = mayWrite;
    return result;
}

void NAppSettingsGeneric::synchronizeLater() {
    // One write waiting is enough: it takes the values as they are when it runs.
    if (writeQueued_.exchange(true)) return;
    writer_.post([this] {
        writeQueued_ = false;
        (void)synchronize();  // a failure is logged there
    });
}

void NAppSettingsGeneric::flushPendingWrites() {
    writer_.drain();
}

NResult NAppSettingsGeneric::synchronize(NResult* status) {
    std::lock_guard<std::mutex> writer(gWriteMutex);
    NLockGuard guard(lock_);
    NResult result;
    NRef<NString> path(path_);
    bool mayWrite = mayWrite_;
    NRef<NData> data = NPropertyList::dataWithPropertyList(values_);
    guard.unlock();

    if (!path) {
        nlog(kNAppSettingsTag, this, kNLogLevelWarn, "no settings path to write to.");
        result = NResultFail;
    } else if (!mayWrite) {
        nlog(kNAppSettingsTag, this, kNLogLevelWarn, "not overwriting the unreadable settings file [%N].",
             path.get());
        result = NResultFileExists;
    } else if (!data) {
        nlog(kNAppSettingsTag, this, kNLogLevelWarn, "the settings hold a value that cannot be stored.");
        result = NResultInvalidArguments;
    } else if (std::string existing;
               nposixPath(path.get(), &existing) &&
               appSettingsFileHolds(existing, static_cast<const uint8_t*>(data->bytes()), data->length())) {
        // Settings written at every start (the defaults) mostly change nothing: no write, no wait
        // for the disk.
        result = NResultOK;
    } else {
        NRef<NFileManager> manager = NFileManager::defaultManager();
        std::string file;
        if (manager)
            result = manager->writeDataToPath(data.get(), path.get(), nullptr, 0600);
        else
            result = nposixPath(path.get(), &file)
                         ? nposixWriteFileAtomically(file, data->bytes(), data->length(), 0600)
                         : NResultInvalidArguments;
        if (result != NResultOK)
            nlog(kNAppSettingsTag, this, kNLogLevelWarn, "failed to write settings [%N] with error [%d].",
                 path.get(), result.code());
    }
    if (status) *status = result;
    return result;
}
