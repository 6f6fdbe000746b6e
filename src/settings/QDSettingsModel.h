// The settings model: every item the settings editor can show and edit (a computer, a cloud computer
// entry, an SSH server, an RD gateway, a shared credential, a network scanner).
//
// A model is values under string keys behind two primitive operations, `objectForKey` and
// `setObjectForKey`, with typed accessors built once on top of them (so whatever an implementation
// does there, defaults, derived keys, secrets loaded on demand, applies to the typed forms as well),
// plus three operations for the editor: the form, the property descriptor of one key and validation.
//
// A property descriptor is a dictionary {"type", "promptValue", "values", "friendlyValues",
// "minValue", "maxValue"} in the vocabulary of the form items (QDSettingsModelBuilder.h).
//
// Models hold no lock of their own.
#pragma once

#include <cstdint>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NString.h"

class QDSettingsModel : public virtual MObject {
    N_INTERFACE(QDSettingsModel)
public:
    // ---- the primitives ----
    // The value under the key (retained), or null.
    virtual NRef<NObject> objectForKey(NString* key) = 0;
    // Stores the value; a null value removes the key.
    virtual NResult setObjectForKey(MObject* value, NString* key) = 0;
    // The editor's form items for this item (see QDSettingsModelBuilder.h); kind and options are
    // handed to the model that builds it unchanged.
    virtual NRef<NMutableArray> formModel(NString* kind, NDictionary* options) = 0;
    // How the editor shows the key, or null.
    virtual NRef<NDictionary> propertyDescriptorForKey(NString* key) = 0;
    // The validation findings (QDSettingsModelValidateError), in the order of the checks; empty when
    // every value is valid.
    virtual NRef<NMutableArray> validate() = 0;

    // ---- typed reads: null, false, 0 or 0.0 when the key is absent or holds another type ----
    virtual bool boolForKey(NString* key);
    virtual NRef<NString> stringForKey(NString* key);
    virtual NRef<NNumber> numberForKey(NString* key);
    virtual int32_t intForKey(NString* key);
    virtual double doubleForKey(NString* key);
    virtual NRef<NData> dataForKey(NString* key);
    virtual NRef<NDictionary> dictionaryForKey(NString* key);
    // Not among the model's own operations; for the keys that hold lists.
    NRef<NArray> arrayForKey(NString* key);

    // ---- typed writes through setObjectForKey (its status) ----
    virtual NResult setIntForKey(int32_t value, NString* key);
    // An int number when the value fits 32 bits, else a long long one.
    virtual NResult setLongLongForKey(int64_t value, NString* key);
    // The shared true or false number.
    virtual NResult setBoolForKey(bool value, NString* key);

protected:
    QDSettingsModel() = default;
    ~QDSettingsModel() override = default;
};
