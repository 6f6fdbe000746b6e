// The account data of the register reply as the program reads it (the user's name, e-mail and
// picture, the permission predicates) and the registration of the push token.
#include "foundation/NLocale.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "gateway/QDGSConnection.h"

namespace {

constexpr char kQDGSConnectionAccountTag[] = "QDGSConnection";

template <class T>
NRef<T> gsAccountValue(NDictionary* dictionary, const char* key) {
    if (!dictionary) return nullptr;
    return ncast<T>(dictionary->objectForKey(NString::constantStringNoRetain(key)));
}

}  // namespace

NRef<NString> QDGSConnection::email() {
    if (!userInfo_) return login_;
    return gsAccountValue<NString>(userInfo_.get(), "email");
}

NRef<NString> QDGSConnection::userName() {
    return gsAccountValue<NString>(userInfo_.get(), "name");
}

NRef<NData> QDGSConnection::profileImage() {
    NRef<NDictionary> image = gsAccountValue<NDictionary>(userInfo_.get(), "profileimage");
    return gsAccountValue<NData>(image.get(), "data");
}

NRef<NString> QDGSConnection::authInfo() {
    return gsAccountValue<NString>(tokenInfo_.get(), "auth");
}

bool QDGSConnection::hasUserPermission(const char* permission) {
    if (!userPermissions_) return true;
    NString* wanted = NString::constantStringNoRetain(permission);
    for (uint64_t i = 0; i < userPermissions_->count(); ++i) {
        NString* given = ncast<NString>(userPermissions_->objectAtIndex(i).get());
        if (given && given->isEqual(wanted)) return true;
    }
    return false;
}

void QDGSConnection::setPushToken(NString* token, uint64_t notificationTypes) {
    pushTokenSet_ = true;
    pushToken_ = NRef<NString>(token);
    notificationTypes_ = notificationTypes;
    sendPushTokenIfNeeded();
}

void QDGSConnection::sendPushTokenIfNeeded() {
    if (pushTokenSent_ || !pushTokenSet_ || connectionState_ != kQDGSConnected) return;
    pushTokenSent_ = true;
    sendPushTokenUpdate(pushToken_.get(), notificationTypes_);
}

void QDGSConnection::sendPushTokenUpdate(NString* token, uint64_t notificationTypes) {
    NRef<NMutableDictionary> parameters = NMutableDictionary::dictionary();
    if (token) {
        parameters->setObjectForKey(token, NSTR("push_token"));
        parameters->setObjectForKey(NNumber::numberWithUnsignedLongLong(notificationTypes).get(),
                                    NSTR("notification_types"));
        if (NRef<NString> locale = NLocale::currentLocale())
            parameters->setObjectForKey(locale.get(), NSTR("locale"));
    }
    nlog(kQDGSConnectionAccountTag, this, kNLogLevelInfo, "sending push token update");
    NRef<QDGSMessage> message = sendMessage(NSTR("pushtokenupdate"), parameters.get());
    NRef<QDGSMessage> previous = std::move(pendingPushToken_);
    pendingPushToken_ = message;
    if (previous) previous->cancel();
}
