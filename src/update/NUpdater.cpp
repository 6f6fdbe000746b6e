#include "update/NUpdater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "foundation/NClassFactory.h"
#include "foundation/NSystemDirectories.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NClock.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NSelector.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NTimer.h"
#include "security/NDeviceInfo.h"
#include "update/NAppcast.h"
#include "update/NCSVerifier.h"
#include "update/NPEImage.h"
#include "update/NUpdaterUIController.h"

namespace {

constexpr char kNUpdaterTag[] = "Updater";
constexpr double kNUpdaterMinimumInterval = 30.0;
constexpr double kNUpdaterStandardInterval = 86400.0;
constexpr double kNUpdaterTestingInterval = 1800.0;
constexpr double kNUpdaterProgressInterval = 0.5;
// The most a feed, its release notes or a signature may hold.
constexpr int64_t kNUpdaterMaxTextBytes = int64_t(16) << 20;

double nupdaterNow() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Writes the bytes to a new file that must not exist yet and is no link: 0, or the errno.
int nupdaterWriteNewFile(const std::string& path, const uint8_t* bytes, uint64_t length) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    uint64_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, bytes + done, size_t(length - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(path.c_str());
            return error;
        }
        done += uint64_t(n);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        return error;
    }
    return 0;
}

NRef<NString> nupdaterString(const std::string& text) {
    return NString::stringWithBytes(text.data(), text.size(), NStringEncodingUTF8);
}

}  // namespace

NObject* NUpdater::create() {
    return new NUpdater();
}

NRef<NUpdater> NUpdater::sharedUpdater() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    return factory ? factory->singletonAs<NUpdater>(NUpdater::kClass) : nullptr;
}

NUpdater::NUpdater()
    : queue_(nnew<NDownloadQueue>()),
      currentVersion_(NSTR("1.0.0")),
      queryParameters_(NMutableDictionary::dictionary()) {
    if (NRef<NClassFactory> factory = NClassFactory::shared()) {
        uiControllerObject_ = factory->singletonForName(NUpdaterUIController::kClass);
        uiController_ = ncast<NUpdaterUIController>(uiControllerObject_.get());
    }
}

NUpdater::~NUpdater() {
    uiController_ = nullptr;
    uiControllerObject_ = nullptr;
    if (checkTimer_) checkTimer_->invalidate();
    queue_->cancelAll();
    // Nothing handed to the listeners: the private folder holds only leftovers.
    if (!privateFolder_.empty() && !handedOver_) {
        forgetFiles(true);
        ::rmdir(privateFolder_.c_str());
    }
}

void* NUpdater::cast(const char* token) {
    N_CAST_AS(NUpdater)
    N_CAST_AS(MDownloadQueueDelegate)
    return NObject::cast(token);
}

// ---- configuration ----

void NUpdater::setCheckInterval(double seconds) {
    checkInterval_ = seconds <= kNUpdaterMinimumInterval ? kNUpdaterMinimumInterval : seconds;
}

void NUpdater::setAutoCheck(bool on) {
    if (on == autoCheck_) return;
    nlog(kNUpdaterTag, this, kNLogLevelDebug, "setting autoCheck to %d.", on ? 1 : 0);
    autoCheck_ = on;
    if (on) {
        scheduleFirstCheck();
        return;
    }
    cancelAll();
    if (checkTimer_) {
        nlog(kNUpdaterTag, this, kNLogLevelDebug, "stopping check timer.");
        checkTimer_->invalidate();
        checkTimer_ = nullptr;
    }
}

NRef<NString> NUpdater::appcastURL() const {
    return appcastURL_;
}

void NUpdater::setAppcastURL(NString* url) {
    if (url == appcastURL_.get() || (url && appcastURL_ && url->isEqual(appcastURL_.get()))) return;
    nlog(kNUpdaterTag, this, kNLogLevelDebug, "changing appcast URL to [%N].", url);
    appcastURL_ = NRef<NString>(url);
    cancelAll();
    if (uiController_) uiController_->close();
    if (autoCheck_) scheduleFirstCheck();
}

void NUpdater::setManualUpdateURLs(NString* url, NString* alternativeURL) {
    manualUpdateURL_ = NRef<NString>(url);
    alternativeManualUpdateURL_ = NRef<NString>(alternativeURL);
}

void NUpdater::setApplicationInfo(NString* identifier, NString* version, int32_t build) {
    currentBuild_ = build;
    currentVersion_ = NRef<NString>(version);
    queryParameters_->setObjectForKey(
        NString::stringWithFormat(NSTR("%N:%N:%d"), identifier, version, build).get(), NSTR("a"));
}

void NUpdater::setUIDOverride(NString* uid) {
    uidOverride_ = NRef<NString>(uid);
}

void NUpdater::setModal(bool modal) {
    modal_ = modal;
    if (uiController_) uiController_->setModal(modal);
}

void NUpdater::setSiParameter(NString* value) {
    queryParameters_->setObjectForKeyOrRemove(value, NSTR("si"));
}

void NUpdater::setDarkAppearance(bool dark) {
    if (dark) {
        queryParameters_->setObjectForKey(NSTR("dark"), NSTR("f"));
    } else {
        queryParameters_->removeObjectForKey(NSTR("f"));
    }
}

void NUpdater::addQueryParameters(NDictionary* parameters) {
    if (!parameters) return;
    NRef<NMutableArray> keys = parameters->allKeys();
    for (uint64_t i = 0; keys && i < keys->count(); ++i) {
        NObject* key = keys->objectAtIndexNoRetain(i);
        queryParameters_->setObjectForKey(parameters->objectForKeyNoRetain(key), key);
    }
}

void NUpdater::setTrustAnchors(NString* caFile, NString* crlFile) {
    caFile_ = NRef<NString>(caFile);
    crlFile_ = NRef<NString>(crlFile);
}

NRef<NString> NUpdater::applyFeedSettings(NString* channel, bool checksDisabled, NString* commandLineFeed,
                                          NString* feedFolder) {
    const bool testing = channel && channel->isEqual(NSTR("testing"));
    NRef<NString> feed;
    if (!testing && commandLineFeed && commandLineFeed->length() > 0) {
        NRef<NURL> url = NURL::URLWithString(commandLineFeed);
        NRef<NString> scheme =
            url && url->scheme() ? NRef<NString>(url->scheme()->lowercaseString().get()) : nullptr;
        NRef<NString> host = url ? url->host() : nullptr;
        if (scheme && host && host->length() > 0 &&
            (scheme->isEqual(NSTR("http")) || scheme->isEqual(NSTR("https")))) {
            feed = NRef<NString>(commandLineFeed);
        } else {
            nlog(kNUpdaterTag, this, kNLogLevelWarn, "ignoring feed address [%N]: not an http(s) URL.",
                 commandLineFeed);
        }
    }
    if (!feed) {
        feed = NString::stringWithFormat(testing ? NSTR("%N/appcast-testing.xml") : NSTR("%N/appcast.xml"),
                                         feedFolder);
    }
    setAutoCheck(!checksDisabled);
    setCheckInterval(testing ? kNUpdaterTestingInterval : kNUpdaterStandardInterval);
    setAppcastURL(feed.get());
    return feed;
}

void NUpdater::setPinnedSignerKey(NString* sha256) {
    pinnedSignerKey_ = NRef<NString>(sha256);
}

void NUpdater::setUIController(NUpdaterUIController* controller) {
    uiControllerObject_ = controller ? NRef<NObject>(controller->self()) : nullptr;
    uiController_ = controller;
}

void NUpdater::setRunLoop(NRunLoop* runLoop) {
    queue_->setRunLoop(runLoop);
}

void NUpdater::setTrustedCertificatesFile(NString* path) {
    queue_->setTrustedCertificatesFile(path);
}

// ---- scheduling ----

void NUpdater::scheduleFirstCheck() {
    nlog(kNUpdaterTag, this, kNLogLevelDebug, "scheduling first check in %d seconds.", int(firstCheckDelay_));
    if (checkTimer_) checkTimer_->invalidate();
    checkStarted_ = false;
    NRef<NTimer::Selector> selector =
        NSelectorBase::selectorWithMethod(this, &NUpdater::firstCheckTimerFired);
    checkTimer_ = NTimer::scheduledTimer(firstCheckDelay_, selector.get(), false, nullptr);
}

void NUpdater::scheduleNextCheck() {
    nlog(kNUpdaterTag, this, kNLogLevelDebug, "scheduling next check in %d seconds.", int(checkInterval_));
    if (checkTimer_) checkTimer_->invalidate();
    NRef<NTimer::Selector> selector = NSelectorBase::selectorWithMethod(this, &NUpdater::checkTimerFired);
    checkTimer_ = NTimer::scheduledTimer(checkInterval_, selector.get(), false, nullptr);
}

void NUpdater::firstCheckTimerFired(NRef<NTimer>) {
    nlog(kNUpdaterTag, this, kNLogLevelDebug, "first check timer fired.");
    const bool started = checkStarted_;
    scheduleNextCheck();
    if (!started) checkForUpdates(true);
}

void NUpdater::checkTimerFired(NRef<NTimer>) {
    nlog(kNUpdaterTag, this, kNLogLevelDebug, "check timer fired.");
    scheduleNextCheck();
    checkForUpdates(true);
}

// ---- checking ----

NRef<NString> NUpdater::versionText(NString* shortVersion, int32_t build) {
    return NString::stringWithFormat(NSTR("%N (%d)"), shortVersion, build);
}

NRef<NString> NUpdater::requestURL() {
    NRef<NString> uid = uidOverride_;
    NRef<NDeviceInfo> info = NDeviceInfo::sharedInfo();
    if (!uid && info) uid = info->deviceUID();
    queryParameters_->setObjectForKey(uid ? uid.get() : NSTR("unknown"), NSTR("uid"));
    const double now = double(std::time(nullptr)) - kNTimeIntervalSince1970To2001;
    queryParameters_->setObjectForKey(
        NString::stringWithFormat(NSTR("%u"), unsigned(now > 0 ? uint64_t(now) : 0)).get(), NSTR("ts"));
    if (info) {
        if (NRef<NString> architecture = info->architectureName())
            queryParameters_->setObjectForKey(architecture.get(), NSTR("ca"));
    }
    queryParameters_->setObjectForKey(NSTR("64"), NSTR("bt"));
    NRef<NMutableString> query = NURL::queryStringWithDictionary(queryParameters_.get());
    return NString::stringWithFormat(NSTR("%N?%N"), appcastURL_.get(), query.get());
}

void NUpdater::checkForUpdates(bool silent) {
    nlog(kNUpdaterTag, this, kNLogLevelDebug, "checking for updates, silent: %d.", silent ? 1 : 0);
    checkStarted_ = true;
    if (!appcastURL_ || appcastURL_->length() == 0) {
        nlog(kNUpdaterTag, this, kNLogLevelDebug, "empty appcast url, skip checking.");
        // A check the user asked for ends in a window: without a feed there is nothing to download.
        if (!silent && state_ == kNUpdaterStateIdle) failWithError(kNUpdaterErrorAppcastDownload);
        return;
    }
    if (state_ != kNUpdaterStateIdle) {
        nlog(kNUpdaterTag, this, kNLogLevelDebug, "already checking, state %d, silent %d.", state_,
             silent_ ? 1 : 0);
        if (silent || !uiController_) return;
        // The user asks while a scheduled check runs: it goes on in the window, which says so.
        if (silent_ && state_ == kNUpdaterStateChecking) {
            silent_ = false;
            uiController_->showChecking();
        }
        uiController_->present();
        return;
    }
    silent_ = silent;
    if (!silent && uiController_) {
        uiController_->showChecking();
        uiController_->present();
    }
    NRef<NString> url = requestURL();
    state_ = kNUpdaterStateChecking;
    nlog(kNUpdaterTag, this, kNLogLevelDebug, "queueing for download: %N.", url.get());
    appcastItem_ = nnew<NDownloadQueueItem>(url.get());
    NRef<NDownloadQueueItem> item = appcastItem_;
    queue_->addItem(item.get(), this);
}

void NUpdater::appcastFetchFailed(int32_t code) {
    nlog(kNUpdaterTag, this, kNLogLevelDebug, "appcast fetch failed.");
    if (state_ != kNUpdaterStateChecking) {
        stateMismatch();
        return;
    }
    if (silent_) {
        state_ = kNUpdaterStateIdle;
        return;
    }
    failWithError(code);
}

void NUpdater::handleAppcast(NDictionary* item) {
    nlog(kNUpdaterTag, this, kNLogLevelDebug, "appcast fetched.");
    if (state_ != kNUpdaterStateChecking) {
        stateMismatch();
        return;
    }
    NDictionary* enclosure = ncast<NDictionary>(item->objectForKeyNoRetain(NSTR("enclosure")));
    NString* version =
        enclosure ? ncast<NString>(enclosure->objectForKeyNoRetain(NSTR("sparkle:version"))) : nullptr;
    NString* shortVersion =
        enclosure ? ncast<NString>(enclosure->objectForKeyNoRetain(NSTR("sparkle:shortVersionString")))
                  : nullptr;
    if (!version || !shortVersion) {
        failWithError(kNUpdaterErrorBadEnclosure);
        return;
    }
    const int32_t newBuild = version->intValue();
    NRef<NString> newVersion = versionText(shortVersion, newBuild);
    nlog(kNUpdaterTag, this, kNLogLevelDebug, "update build number: %d.", newBuild);
    if (newBuild <= currentBuild_) {
        if (!silent_ && uiController_) uiController_->showUpToDate(newVersion.get());
        state_ = kNUpdaterStateIdle;
        return;
    }
    fetchedBuild_ = newBuild;
    NString* url = ncast<NString>(enclosure->objectForKeyNoRetain(NSTR("url")));
    NString* length = ncast<NString>(enclosure->objectForKeyNoRetain(NSTR("length")));
    updateURL_ = NRef<NString>(url);
    updateLength_ = length ? length->longLongValue() : 0;
    // A length the download can never match (zero or negative) is no enclosure.
    if (!url || url->length() == 0 || updateLength_ <= 0) {
        failWithError(kNUpdaterErrorBadEnclosure);
        return;
    }
    nlog(kNUpdaterTag, this, kNLogLevelDebug, "update url: %N.", url);
    nlog(kNUpdaterTag, this, kNLogLevelDebug, "update length: %lld.", (long long)updateLength_);
    if (silent_ && uiController_ && uiController_->skippedVersion() == fetchedBuild_) {
        nlog(kNUpdaterTag, this, kNLogLevelDebug, "skipped version.");
        state_ = kNUpdaterStateIdle;
        return;
    }
    nlog(kNUpdaterTag, this, kNLogLevelDebug, "new update available!");
    state_ = kNUpdaterStateOffered;
    if (uiController_) {
        uiController_->showUpdateAvailable(
            newVersion.get(), versionText(currentVersion_.get(), currentBuild_).get(), url->length() > 0);
        uiController_->present();
    }
    NString* notes = ncast<NString>(item->objectForKeyNoRetain(NSTR("sparkle:releaseNotesLink")));
    if (notes) {
        nlog(kNUpdaterTag, this, kNLogLevelDebug, "update changelog: %N.", notes);
        releaseNotesURL_ = NRef<NString>(notes);
        releaseNotesItem_ = nnew<NDownloadQueueItem>(notes);
        NRef<NDownloadQueueItem> queued = releaseNotesItem_;
        queue_->addItem(queued.get(), this);
    } else if (uiController_) {
        uiController_->setReleaseNotes(NSTR("No release notes available."));
    }
}

// ---- downloading ----

std::string NUpdater::sanitisedFileName(NString* url) {
    NRef<NURL> parsed = url ? NURL::URLWithString(url) : nullptr;
    NRef<NString> path = parsed ? parsed->path() : nullptr;
    NRef<NString> last = path ? path->lastPathComponent() : nullptr;
    std::string name = last ? last->stdString(NStringEncodingUTF8) : std::string();
    if (name == "/" || name == "." || name == "..") name.clear();
    for (char& c : name) {
        const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '.' || c == '_' || c == '-';
        if (!safe) c = '_';
    }
    while (!name.empty() && name[0] == '.') name.erase(0, 1);
    if (name.size() > 200) name.erase(0, name.size() - 200);
    return name.empty() ? std::string("update") : name;
}

bool NUpdater::ensurePrivateFolder() {
    if (!privateFolder_.empty()) return true;
    NRef<NSystemDirectories> directories = NSystemDirectories::create();
    NRef<NString> temporary = directories ? directories->temporaryDirectory() : nullptr;
    std::string base = temporary ? temporary->stdString(NStringEncodingUTF8) : std::string("/tmp");
    if (base.empty()) base = "/tmp";
    std::string pattern = base + "/quendal-update-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) return false;  // mkdtemp makes it 0700
    privateFolder_ = buffer.data();
    handedOver_ = false;
    return true;
}

void NUpdater::proceedWithUpdateDownload() {
    nlog(kNUpdaterTag, this, kNLogLevelDebug, "proceeding with update download.");
    if (state_ != kNUpdaterStateChecking && state_ != kNUpdaterStateOffered) {
        stateMismatch();
        return;
    }
    nlog(kNUpdaterTag, this, kNLogLevelDebug, "update enclosure retrieved, downloading update: %N.",
         updateURL_.get());
    if (!ensurePrivateFolder()) {
        failWithError(kNUpdaterErrorWrite);
        return;
    }
    forgetFiles(true);
    updateFile_ = nupdaterString(privateFolder_ + "/" + sanitisedFileName(updateURL_.get()));
    state_ = kNUpdaterStateDownloading;
    lastProgressTime_ = 0;
    if (uiController_) uiController_->showDownloading();
    updateItem_ = nnew<NDownloadQueueItem>(updateURL_.get());
    NRef<NDownloadQueueItem> queued = updateItem_;
    queue_->addItem(queued.get(), this);
}

void NUpdater::downloadProgress(NDownloadQueue*, NDownloadQueueItem* item) {
    if (!item) return;
    // A body larger than it can rightly be is stopped at once instead of being held in memory: the
    // installer's length is announced by the feed; feeds, notes and signatures are small.
    const bool installer = item == updateItem_.get();
    const bool small =
        item == appcastItem_.get() || item == releaseNotesItem_.get() || item == signatureItem_.get();
    const int64_t limit = installer ? updateLength_ : kNUpdaterMaxTextBytes;
    if ((installer || small) && item->bytesReceived() > limit) {
        nlog(kNUpdaterTag, this, kNLogLevelWarn, "download of %N exceeds %lld bytes.", item->URL(),
             (long long)limit);
        NRef<NDownloadQueueItem> keep(item);
        queue_->cancelItem(item);
        downloadFailed(queue_.get(), item, kNDownloadQueueHTTPFailure.code());
        return;
    }
    if (item != updateItem_.get()) return;
    if (state_ != kNUpdaterStateDownloading) {
        stateMismatch();
        forgetFiles(true);
        return;
    }
    const double now = nupdaterNow();
    if (now - lastProgressTime_ <= kNUpdaterProgressInterval) return;
    lastProgressTime_ = now;
    const int64_t expected = updateLength_;
    if (uiController_) uiController_->setProgress(uint64_t(item->bytesReceived()), uint64_t(expected));
}

void NUpdater::downloadFinished(NDownloadQueue*, NDownloadQueueItem* item) {
    if (!item) return;
    NRef<NDownloadQueueItem> keep(item);
    if (item == appcastItem_.get()) {
        appcastItem_ = nullptr;
        NRef<NDictionary> fields;
        const int32_t read = nappcastReadItem(item->data(), &fields);
        if (read != 0) {
            appcastFetchFailed(read);
            return;
        }
        handleAppcast(fields.get());
    } else if (item == releaseNotesItem_.get()) {
        releaseNotesItem_ = nullptr;
        NData* data = item->data();
        NRef<NString> text =
            data ? NString::stringWithBytes(data->bytes(), data->length(), NStringEncodingUTF8) : nullptr;
        releaseNotesText_ = text ? text : NRef<NString>(NSTR("Release notes download failed."));
        if (uiController_) uiController_->setReleaseNotes(releaseNotesText_.get());
    } else if (item == updateItem_.get()) {
        updateItem_ = nullptr;
        handleDownloadFinished(item);
    } else if (item == signatureItem_.get()) {
        signatureItem_ = nullptr;
        handleSignatureFinished(item);
    }
}

void NUpdater::downloadFailed(NDownloadQueue*, NDownloadQueueItem* item, int32_t) {
    if (!item) return;
    NRef<NDownloadQueueItem> keep(item);
    if (item == appcastItem_.get()) {
        appcastItem_ = nullptr;
        appcastFetchFailed(kNUpdaterErrorAppcastDownload);
    } else if (item == releaseNotesItem_.get()) {
        releaseNotesItem_ = nullptr;
        releaseNotesText_ = NRef<NString>(NSTR("Release notes download failed."));
        if (uiController_) uiController_->setReleaseNotes(releaseNotesText_.get());
    } else if (item == updateItem_.get() || item == signatureItem_.get()) {
        const bool signature = item == signatureItem_.get();
        updateItem_ = nullptr;
        signatureItem_ = nullptr;
        if (state_ != kNUpdaterStateDownloading) {
            stateMismatch();
            forgetFiles(true);
            return;
        }
        // Without its signature the installer counts as unsigned.
        failWithError(signature ? kNUpdaterErrorSignature : kNUpdaterErrorDownload);
    }
}

void NUpdater::handleDownloadFinished(NDownloadQueueItem* item) {
    if (state_ != kNUpdaterStateDownloading) {
        stateMismatch();
        forgetFiles(true);
        return;
    }
    NData* data = item->data();
    const uint64_t length = data ? data->length() : 0;
    nlog(kNUpdaterTag, this, kNLogLevelDebug, "downloaded %llu bytes.", (unsigned long long)length);
    if (uiController_) {
        uiController_->setProgress(length, length);
        uiController_->present();
    }
    // The feed names the installer's length: anything else is a cut or altered download.
    if (int64_t(length) != updateLength_) {
        nlog(kNUpdaterTag, this, kNLogLevelWarn, "length %llu differs from the enclosure's %lld.",
             (unsigned long long)length, (long long)updateLength_);
        failWithError(kNUpdaterErrorDownload);
        return;
    }
    nlog(kNUpdaterTag, this, kNLogLevelDebug, "writing to [%N].", updateFile_.get());
    const std::string path = updateFile_ ? updateFile_->stdString(NStringEncodingUTF8) : std::string();
    if (path.empty() || nupdaterWriteNewFile(path, data ? data->bytes() : nullptr, length) != 0) {
        failWithError(kNUpdaterErrorWrite);
        return;
    }
    nlog(kNUpdaterTag, this, kNLogLevelDebug, "written successfully.");
    // A PE image with a certificate table carries its own signature; anything else has a detached one.
    NPEImageLayout layout;
    if (data && npeImageReadLayout(data->bytes(), size_t(length), length, &layout) == 0 &&
        layout.tableSize > 0) {
        verifyAndOffer();
        return;
    }
    NRef<NString> signatureURL = NString::stringWithFormat(NSTR("%N.p7s"), updateURL_.get());
    signatureItem_ = nnew<NDownloadQueueItem>(signatureURL.get());
    NRef<NDownloadQueueItem> queued = signatureItem_;
    queue_->addItem(queued.get(), this);
}

void NUpdater::handleSignatureFinished(NDownloadQueueItem* item) {
    if (state_ != kNUpdaterStateDownloading) {
        stateMismatch();
        forgetFiles(true);
        return;
    }
    NRef<NString> signaturePath = NCSVerifierPosix::signaturePathFor(updateFile_.get());
    NData* data = item->data();
    if (!signaturePath ||
        nupdaterWriteNewFile(signaturePath->stdString(NStringEncodingUTF8), data ? data->bytes() : nullptr,
                             data ? data->length() : 0) != 0) {
        failWithError(kNUpdaterErrorWrite);
        return;
    }
    verifyAndOffer();
}

void NUpdater::verifyAndOffer() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    NRef<NObject> object = factory ? factory->createObject(NCSVerifier::kClass) : nullptr;
    NCSVerifier* verifier = ncast<NCSVerifier>(object.get());
    NRef<NString> verified;
    if (verifier) {
        verifier->setTrustAnchors(caFile_.get(), crlFile_.get());
        verifier->setPinnedSignerKey(pinnedSignerKey_.get());
        verified = verifier->verifyFile(updateFile_.get(), archiveFlag_,
                                        NString::stringWithUTF8String(kNUpdaterRequiredSigner).get());
    }
    verifiedFile_ = verified;
    nlog(kNUpdaterTag, this, kNLogLevelDebug, "verification result: %d.", verified ? 1 : 0);
    if (!verified) {
        forgetFiles(true);
        failWithError(kNUpdaterErrorSignature);
        return;
    }
    state_ = kNUpdaterStateVerified;
    if (uiController_) {
        uiController_->showReadyToInstall(false);
    } else {
        proceedWithUpdateApply();
    }
}

void NUpdater::proceedWithUpdateApply() {
    nlog(kNUpdaterTag, this, kNLogLevelDebug, "proceeding with update apply.");
    if (state_ != kNUpdaterStateVerified || !verifiedFile_) {
        stateMismatch();
        return;
    }
    // The file leaves the updater's care before cancelAll, which removes what it still holds.
    NRef<NString> file = verifiedFile_;
    updateFile_ = nullptr;
    verifiedFile_ = nullptr;
    cancelAll();
    handedOver_ = true;
    installListeners_.perform(file);
    state_ = kNUpdaterStateIdle;
}

void NUpdater::skipVersion() {
    nlog(kNUpdaterTag, this, kNLogLevelDebug, "skipping new version: %d.", fetchedBuild_);
    if (state_ != kNUpdaterStateOffered) {
        stateMismatch();
        return;
    }
    if (uiController_) uiController_->setSkippedVersion(fetchedBuild_);
    state_ = kNUpdaterStateIdle;
}

void NUpdater::updateManually(bool alternative) {
    const bool can = manualUpdateURL_ && manualUpdateURL_->length() > 0;
    nlog(kNUpdaterTag, this, kNLogLevelDebug, "updating manually, can update manually %d.", can ? 1 : 0);
    if (!can || !uiController_) return;
    uiController_->openURL(alternative ? alternativeManualUpdateURL_.get() : manualUpdateURL_.get());
}

void NUpdater::cancelAll() {
    nlog(kNUpdaterTag, this, kNLogLevelDebug, "canceling all operations.");
    queue_->cancelAll();
    appcastItem_ = nullptr;
    releaseNotesItem_ = nullptr;
    updateItem_ = nullptr;
    signatureItem_ = nullptr;
    // An installer that was not handed to the listeners has no further use.
    forgetFiles(true);
    state_ = kNUpdaterStateIdle;
}

void NUpdater::failUpdate() {
    failWithError(kNUpdaterErrorInstall);
}

void NUpdater::failWithError(int32_t code) {
    nlog(kNUpdaterTag, this, kNLogLevelWarn, "updater error: %d.", code);
    state_ = kNUpdaterStateIdle;
    forgetFiles(code != kNUpdaterErrorInstall);
    if (uiController_) {
        uiController_->showError(code, manualUpdateURL_ && manualUpdateURL_->length() > 0);
        uiController_->present();
    }
}

void NUpdater::stateMismatch() {
    nlog(kNUpdaterTag, this, kNLogLevelDebug, "state mismatch (%d).", state_);
    state_ = kNUpdaterStateIdle;
}

void NUpdater::forgetFiles(bool removeThem) {
    if (removeThem && updateFile_) {
        const std::string path = updateFile_->stdString(NStringEncodingUTF8);
        ::unlink(path.c_str());
        ::unlink((path + ".p7s").c_str());
    }
    updateFile_ = nullptr;
    verifiedFile_ = nullptr;
}
