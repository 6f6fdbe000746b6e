#include "QDPTestSupport.h"

#include "foundation/io/NPropertyList.h"

void EventRecorder::listenTo(QDPTransportSrc* source) {
    source->controlMessageListeners.addFunction(
        this, +[](EventRecorder* r, int32_t type, NRef<NData> body) {
            r->add("control " + std::to_string(type) + " " + hex(body.get()));
        });
    source->type3Listeners.addFunction(
        this, +[](EventRecorder* r, int64_t v) { r->add("t3 " + std::to_string(v)); });
    source->type5Listeners.addFunction(
        this, +[](EventRecorder* r, uint32_t v, NRef<NDictionary> d) {
            r->add("t5 " + std::to_string(v) + (d ? " dict" : " null"));
        });
    source->type6Listeners.addFunction(
        this, +[](EventRecorder* r, uint32_t v) { r->add("t6 " + std::to_string(v)); });
    source->type7Listeners.addFunction(
        this, +[](EventRecorder* r, int64_t v, uint8_t b) {
            r->add("t7 " + std::to_string(v) + " " + std::to_string(b));
        });
    source->type8Listeners.addFunction(
        this, +[](EventRecorder* r) { r->add("t8"); });
    source->type9Listeners.addFunction(
        this, +[](EventRecorder* r, bool f, NRef<NString> s) {
            r->add(std::string("t9 ") + (f ? "1 " : "0 ") + text(s.get()));
        });
    source->type10Listeners.addFunction(
        this, +[](EventRecorder* r, bool a, bool b, uint32_t v) {
            r->add(std::string("t10 ") + (a ? "1 " : "0 ") + (b ? "1 " : "0 ") + std::to_string(v));
        });
    source->curtainModeQueryListeners.addFunction(
        this, +[](EventRecorder* r) { r->add("t11"); });
    source->peerInfoListeners.addFunction(
        this,
        +[](EventRecorder* r, NRef<NDictionary> d) { r->add("peer " + std::to_string(d ? d->count() : 0)); });
    source->type13Listeners.addFunction(
        this, +[](EventRecorder* r, uint64_t a, uint64_t b) {
            r->add("t13 " + std::to_string(a) + " " + std::to_string(b));
        });
    source->recordedChannelOpenListeners.addFunction(
        this, +[](EventRecorder* r, int64_t c, NRef<NData> d) {
            r->add("open " + std::to_string(c) + " " +
                   std::string(reinterpret_cast<const char*>(d->bytes()), d->length()));
        });
    source->recordedChannelCloseListeners.addFunction(
        this, +[](EventRecorder* r, int64_t c) { r->add("close " + std::to_string(c)); });
    source->recordedReconnectListeners.addFunction(
        this, +[](EventRecorder* r) { r->add("reconnect"); });
    source->recordedEndListeners.addFunction(
        this, +[](EventRecorder* r) { r->add("end"); });
}
