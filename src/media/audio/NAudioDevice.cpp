#include "media/audio/NAudioDevice.h"

#include "foundation/NClassFactory.h"
#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"

void* NAudioDevice::cast(const char* token) {
    N_CAST_AS(NAudioDevice)
    return NObject::cast(token);
}

NRef<NString> NAudioDevice::description() {
    NRef<NMutableString> text = NMutableString::string();
    text->appendUTF8String("NAudioDevice: ");
    text->appendUTF8String("name: ");
    text->appendString(name().get());
    return text;
}

NRef<NString> NAudioDevice::name() {
    return NRef<NString>(NSTR("NAudioDevice"));
}

NRef<NString> NAudioDevice::uid() {
    return NRef<NString>();
}

NRef<NAudioDevices> NAudioDevices::create() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    return factory ? ncast<NAudioDevices>(factory->createObject(NAudioDevices::kClass))
                   : NRef<NAudioDevices>();
}

void* NAudioDevices::cast(const char* token) {
    N_CAST_AS(NAudioDevices)
    return NObject::cast(token);
}

NRef<NArray> NAudioDevices::allDevices() {
    return NRef<NArray>();
}

NRef<NAudioDevice> NAudioDevices::defaultInputDevice() {
    return NRef<NAudioDevice>();
}

NRef<NAudioDevice> NAudioDevices::defaultOutputDevice() {
    return NRef<NAudioDevice>();
}

NRef<NMutableArray> NAudioDevices::inputDevices() {
    return devicesWhere(true);
}

NRef<NMutableArray> NAudioDevices::outputDevices() {
    return devicesWhere(false);
}

NRef<NMutableArray> NAudioDevices::devicesWhere(bool inputs) {
    NRef<NMutableArray> found = NMutableArray::array();
    NRef<NArray> all = allDevices();
    for (uint64_t i = 0; all && i < all->count(); ++i) {
        NAudioDevice* device = ncast<NAudioDevice>(all->objectAtIndexNoRetain(i));
        if (device && (inputs ? device->haveInputs() : device->haveOutputs())) found->addObject(device);
    }
    return found;
}
