// The settings of the computer-like items (a stored or discovered computer, a cloud computer entry):
// a settings dictionary behind the settings model (QDSettingsModel.h). Abstract: the classes below it
// say how the item is stored and shown.
//
// The dictionary's keys are strings; its values are property-list values, except the transient
// objects a discovered computer brings along ("scannedServerInfo", "scannedServerInfoConnection").
// Every class of the family answers the cast to "QDSettingsModel" and "QDSettingsModelBuilder".
//
// No lock: an object is used on one thread at a time.
#pragma once

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "settings/QDSettingsModel.h"
#include "settings/QDSettingsModelBuilder.h"

class QDCommonSettings : public NObject, public QDSettingsModel, public QDSettingsModelBuilder {
    N_OBJECT(QDCommonSettings)
public:
    void* cast(const char* token) override;

    // The dictionary's value, or null; no defaults at this level.
    NRef<NObject> objectForKey(NString* key) override;
    // Stores the value, or removes the key for null; always 0.
    NResult setObjectForKey(MObject* value, NString* key) override;
    // Built by the settings-editor model registered for the kind (QDCommonModel.h).
    NRef<NMutableArray> formModel(NString* kind, NDictionary* options) override;
    // "categoryUID", "categories", "name" and "privacy.storeThumbnail"; null for other keys.
    NRef<NDictionary> propertyDescriptorForKey(NString* key) override;

    // Everything that is stored of the item, without secrets and transient keys.
    virtual NRef<NMutableDictionary> dictionaryRepresentation() = 0;
    // The address line shown for the item, or null.
    virtual NRef<NString> displayAddress() = 0;
    // Short labels of how the item is reached.
    virtual NRef<NArray> connectionTypeLabels() = 0;
    // "windows", "macosx", "linux" or "other".
    virtual NRef<NString> hostOSName() = 0;

    // The settings dictionary itself, retained (every key it holds).
    NRef<NMutableDictionary> dictionary() const { return NRef<NMutableDictionary>(dictionary_); }

    // A cheap stamp of the dictionary's entries: two stamps of one object that are equal mean the
    // same dictionary holding the same entries (a value that is itself mutable, or a transient object,
    // may still have changed inside). Views over many items compare it to keep what they built.
    struct ChangeStamp {
        uint64_t dictionaries = 0;  // how often the dictionary was replaced
        uint64_t mutations = 0;     // the dictionary's changes
        bool operator==(const ChangeStamp& other) const {
            return dictionaries == other.dictionaries && mutations == other.mutations;
        }
        bool operator!=(const ChangeStamp& other) const { return !(*this == other); }
    };
    ChangeStamp changeStamp() const { return {dictionaryReplacements_, dictionary_->hashTable().mutations}; }

protected:
    QDCommonSettings();
    ~QDCommonSettings() override;

    // Replaces the dictionary (when the object is filled from stored data).
    void replaceDictionary(NMutableDictionary* dictionary);
    // The dictionary, borrowed.
    NMutableDictionary* dict() const { return dictionary_; }

private:
    NMutableDictionary* dictionary_;  // retained, never null
    uint64_t dictionaryReplacements_ = 0;
};
