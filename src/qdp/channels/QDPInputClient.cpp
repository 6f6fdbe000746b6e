#include "qdp/channels/QDPInputClient.h"

#include <cstring>

#include "foundation/core/NLog.h"
#include "foundation/io/NBinaryDecoder.h"
#include "net/MMultichannel.h"

namespace {

constexpr char kQDPInputClientTag[] = "QDPInputClient";
constexpr char kInputOpenFailText[] = "open channel fail";

}  // namespace

QDPInputClient::QDPInputClient()
    : encodeData_(NMutableData::data()),
      encodeStream_(NDataOutputStream::streamWithData(encodeData_.get())),
      encoder_(NBinaryEncoder::encoderWithStream(encodeStream_.get())),
      serverCaps_(nnew<QDPInputMessageServerCaps>()) {}

QDPInputClient::~QDPInputClient() {
    startedCallbacks.removeAll();
}

void* QDPInputClient::cast(const char* token) {
    N_CAST_AS(QDPInputClient)
    return QDPClientModule::cast(token);
}

NResult QDPInputClient::start(QDPTransportSrc* source, QDPTransportDest* destination) {
    nlog(kQDPInputClientTag, this, kNLogLevelDebug, "starting input");
    NRef<NData> name = NData::dataWithBytes(kQDPChannelNameInput, std::strlen(kQDPChannelNameInput));
    return openChannel(source, destination, name.get(), nullptr);
}

void QDPInputClient::stop() {
    NLockGuard guard(lock_);
    ready_ = false;
    (void)closeChannel(channelId());  // always OK; a broken control stream is reported by the destination
}

void QDPInputClient::channelDidOpen(QDPTransportDest* destination, int64_t channel, int64_t status) {
    {
        NLockGuard guard(lock_);
        // Kept whatever the status: a later ServerCaps may still arrive on it.
        (void)takeOutputStream(destination, channel);
        NRef<NOutputStream> stream = outputStream();
        if (MStreamPriority* priority = stream ? ncast<MStreamPriority>(stream.get()) : nullptr)
            priority->setPriority(kQDPInputStreamPriority);
        if (status < 0) {
            nlog(kQDPInputClientTag, this, kNLogLevelDebug, "input open failed");
            int32_t code = int32_t(status);
            NRef<QDPInputClient> self(this);
            notifyLater([self, code] {
                self->errorCallbacks.perform(self.get(), code,
                                             NString::stringWithUTF8String(kInputOpenFailText));
            });
        } else {
            nlog(kQDPInputClientTag, this, kNLogLevelDebug, "input opened");
            NRef<QDPInputMessageClientCaps> caps = nnew<QDPInputMessageClientCaps>();
            (void)sendLocked(caps.get());  // a broken stream shows on the transport's side
        }
    }
    flushNotifications();
}

void QDPInputClient::channelDidClose() {
    NRef<QDPInputClient> self(this);
    errorCallbacks.perform(self.get(), NResultEOF.code(), NRef<NString>());
}

NResult QDPInputClient::didReceiveChannelData(int64_t channel, const uint8_t* bytes, uint64_t length) {
    NResult r = QDPClientModule::didReceiveChannelData(channel, bytes, length);
    flushNotifications();
    return r;
}

// Called by the base with the lock held.
NResult QDPInputClient::handleMessage(const uint8_t* bytes, uint64_t length) {
    NRef<NBinaryDecoder> decoder = NBinaryDecoder::decoder();
    uint8_t type = 0;
    QDP_TRY(qdpReadMessageType(bytes, length, decoder.get(), &type));
    NRef<QDPInputClient> self(this);
    if (type == kQDPInputServerCaps) {
        QDP_TRY(serverCaps_->decode(decoder.get()));
        nlog(kQDPInputClientTag, this, kNLogLevelDebug, "got server caps, inform we've started");
        ready_ = true;
        notifyLater([self] { self->startedCallbacks.perform(self.get()); });
        return NResultOK;
    }
    if (type == kQDPInputError) {
        nlog(kQDPInputClientTag, this, kNLogLevelDebug, "error from server");
        NRef<QDPInputMessageError> error = nnew<QDPInputMessageError>();
        QDP_TRY(error->decode(decoder.get()));
        if (!ready_) return NResultOK;  // an error before ServerCaps reaches nobody
        int32_t code = int32_t(error->code);
        NRef<NString> text = error->message;
        notifyLater([self, code, text] { self->errorCallbacks.perform(self.get(), code, text); });
        return NResultOK;
    }
    return NResultFail;
}

void QDPInputClient::notifyLater(Notification notification) {
    NLockGuard guard(lock_);
    notifications_.push_back(std::move(notification));
}

// Calls the queued listeners with the lock left (see the file comment).
void QDPInputClient::flushNotifications() {
    std::vector<Notification> pending;
    {
        NLockGuard guard(lock_);
        pending.swap(notifications_);
    }
    for (Notification& notification : pending) notification();
}

NResult QDPInputClient::sendLocked(QDPInputMessage* message) {
    encodeData_->setLength(0);
    (void)message->encode(encoder_.get());  // the messages' fields always fit the encoder
    return sendMessageData(encodeData_->bytes(), encodeData_->length());
}

NResult QDPInputClient::sendIfReady(QDPInputMessage* message) {
    NLockGuard guard(lock_);
    if (!ready_) return NResultNotReady;
    (void)sendLocked(message);  // the writer thread reports a broken stream
    return NResultOK;
}

NResult QDPInputClient::sendMouse(double time, double x, double y, uint8_t buttons, bool isMove,
                                  double deltaX, double deltaY) {
    NRef<QDPInputMessageMouse> m = nnew<QDPInputMessageMouse>();
    m->time = time;
    m->x = x;
    m->y = y;
    m->buttons = buttons;
    m->isMove = isMove;
    m->deltaX = deltaX;
    m->deltaY = deltaY;
    return sendIfReady(m.get());
}

NResult QDPInputClient::sendWheel(double time, double x, double y, double deltaX, double deltaY,
                                  bool isPrecise) {
    NRef<QDPInputMessageWheel> m = nnew<QDPInputMessageWheel>();
    m->time = time;
    m->x = x;
    m->y = y;
    m->deltaX = deltaX;
    m->deltaY = deltaY;
    m->isPrecise = isPrecise;
    return sendIfReady(m.get());
}

NResult QDPInputClient::sendKeyboard(double time, uint32_t key, bool down) {
    NRef<QDPInputMessageKeyboard> m = nnew<QDPInputMessageKeyboard>();
    m->time = time;
    m->key = int32_t(key);
    m->down = down;
    return sendIfReady(m.get());
}

NResult QDPInputClient::sendUnicode(double time, NString* text) {
    NRef<QDPInputMessageUnicode> m = nnew<QDPInputMessageUnicode>();
    m->time = time;
    m->text = NRef<NString>(text);
    return sendIfReady(m.get());
}

NResult QDPInputClient::sendSetDisplay(uint32_t displayId) {
    NRef<QDPInputMessageSetDisplay> m = nnew<QDPInputMessageSetDisplay>();
    m->displayId = displayId;
    return sendIfReady(m.get());
}

NResult QDPInputClient::sendShortcut(NString* name) {
    NRef<QDPInputMessageShortcut> m = nnew<QDPInputMessageShortcut>();
    m->name = NRef<NString>(name);
    return sendIfReady(m.get());
}

NResult QDPInputClient::sendTabletPoint(const QDPTabletPoint& p) {
    NRef<QDPInputMessageTabletPoint> m = nnew<QDPInputMessageTabletPoint>();
    m->spareTime = p.spareTime;
    m->x = p.x;
    m->y = p.y;
    m->pointerId = p.pointerId;
    m->mask = p.mask;
    m->deviceType = p.deviceType;
    m->inContact = p.inContact != 0;
    m->buttons = p.buttons;
    m->tiltX = p.tiltX;
    m->tiltY = p.tiltY;
    m->pressure = p.pressure;
    m->spareShort = p.spareShort;
    m->rotation = p.rotation;
    m->absoluteX = p.absoluteX;
    m->absoluteY = p.absoluteY;
    m->absoluteZ = p.absoluteZ;
    m->vendor[0] = p.vendor1;
    m->vendor[1] = p.vendor2;
    m->vendor[2] = p.vendor3;
    NLockGuard guard(lock_);
    if (!ready_ || !serverCaps_->supportsType(kQDPInputTabletPoint)) return NResultNotReady;
    return sendIfReady(m.get());
}

NResult QDPInputClient::sendTabletProximity(const QDPTabletProximity& p) {
    NRef<QDPInputMessageTabletProximity> m = nnew<QDPInputMessageTabletProximity>();
    m->spareTime = p.spareTime;
    m->entering = p.entering != 0;
    m->pointerId = p.pointerId;
    m->mask = p.mask;
    m->deviceType = p.deviceType;
    m->x = p.x;
    m->y = p.y;
    m->absoluteX = p.absoluteX;
    m->absoluteY = p.absoluteY;
    m->tiltX = p.tiltX;
    m->tiltY = p.tiltY;
    const uint16_t vendors[5] = {p.vendor1, p.vendor2, p.vendor3, p.vendor4, p.vendor5};
    std::memcpy(m->vendorShort, vendors, sizeof vendors);
    m->vendor6 = p.vendor6;
    m->vendor7 = p.vendor7;
    NLockGuard guard(lock_);
    if (!ready_ || !serverCaps_->supportsType(kQDPInputTabletProximity)) return NResultNotReady;
    return sendIfReady(m.get());
}

NRef<NArray> QDPInputClient::serverShortcuts() {
    NLockGuard guard(lock_);
    return ready_ ? serverCaps_->shortcuts : NRef<NArray>();
}

bool QDPInputClient::supportsTablet() {
    NLockGuard guard(lock_);
    return ready_ && serverCaps_->supportsType(kQDPInputTabletPoint);
}

bool QDPInputClient::supportsCaps14() {
    NLockGuard guard(lock_);
    return ready_ && serverCaps_->supportsType(kQDPInputFeatureGestures);
}

bool QDPInputClient::isReady() {
    NLockGuard guard(lock_);
    return ready_ && serverCaps_->inputEnabled;
}

bool QDPInputClient::hasStarted() {
    NLockGuard guard(lock_);
    return ready_;
}
