// The settings model's typed accessors, the form builders, validation records and the common
// property descriptors.
#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "settings/QDCommonModel.h"
#include "settings/QDSettingsModelBuilder.h"

using namespace settingstest;

namespace {

// The smallest settings model: a dictionary without defaults.
class PlainModel : public QDCommonSettings {
    N_OBJECT(PlainModel)
public:
    NRef<NMutableDictionary> dictionaryRepresentation() override { return dict()->mutableDictionaryCopy(); }
    NRef<NString> displayAddress() override { return nullptr; }
    NRef<NArray> connectionTypeLabels() override { return NArray::array(); }
    NRef<NString> hostOSName() override { return NRef<NString>(NSTR("other")); }
    NRef<NMutableArray> validate() override { return NMutableArray::array(); }
};

std::string typeOf(NDictionary* item) {
    return text(item->stringForKey(kQDSettingsItemType));
}

}  // namespace

TEST(SettingsModel, TypedReadsFollowTheValueClass) {
    NRef<PlainModel> model = nnew<PlainModel>();
    (void)model->setObjectForKey(NSTR("1"), NSTR("stringOne"));
    (void)model->setObjectForKey(NNumber::numberWithInt(2).get(), NSTR("two"));
    (void)model->setObjectForKey(NNumber::numberWithDouble(2.5).get(), NSTR("half"));
    struct Case {
        const char* key;
        bool boolValue;
        int32_t intValue;
        double doubleValue;
        bool isString;
        bool isNumber;
    };
    const Case cases[] = {
        {"stringOne", false, 0, 0.0, true, false},
        {"two", true, 2, 2.0, false, true},
        {"half", true, 2, 2.5, false, true},
        {"missing", false, 0, 0.0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        NRef<NString> key = str(c.key);
        EXPECT_EQ(model->boolForKey(key.get()), c.boolValue);
        EXPECT_EQ(model->intForKey(key.get()), c.intValue);
        EXPECT_DOUBLE_EQ(model->doubleForKey(key.get()), c.doubleValue);
        EXPECT_EQ(model->stringForKey(key.get()) != nullptr, c.isString);
        EXPECT_EQ(model->numberForKey(key.get()) != nullptr, c.isNumber);
        EXPECT_EQ(model->dataForKey(key.get()), nullptr);
        EXPECT_EQ(model->dictionaryForKey(key.get()), nullptr);
    }
}

TEST(SettingsModel, TypedWritesChooseTheNumberType) {
    NRef<PlainModel> model = nnew<PlainModel>();
    EXPECT_EQ(model->setLongLongForKey(7, NSTR("small")), NResultOK);
    EXPECT_EQ(model->setLongLongForKey(int64_t{1} << 40, NSTR("large")), NResultOK);
    EXPECT_EQ(model->setBoolForKey(true, NSTR("flag")), NResultOK);
    EXPECT_EQ(model->numberForKey(NSTR("small"))->numberType(), NNumberTypeInt);
    EXPECT_EQ(model->numberForKey(NSTR("large"))->numberType(), NNumberTypeLongLong);
    EXPECT_EQ(model->numberForKey(NSTR("large"))->longLongValue(), int64_t{1} << 40);
    EXPECT_EQ(model->numberForKey(NSTR("flag")).get(), NNumber::trueNumber().get());
    // Removing a key that is not there changes nothing.
    uint64_t before = model->dictionary()->count();
    EXPECT_EQ(model->setObjectForKey(nullptr, NSTR("absent")), NResultOK);
    EXPECT_EQ(model->dictionary()->count(), before);
}

TEST(SettingsModel, CastsToTheModelInterfaces) {
    NRef<PlainModel> model = nnew<PlainModel>();
    QDSettingsModelBuilder* builder = ncast<QDSettingsModelBuilder>(model.get());
    ASSERT_NE(builder, nullptr);
    EXPECT_EQ(builder->self(), model->self());
    EXPECT_NE(ncast<QDSettingsModel>(model.get()), nullptr);
    EXPECT_NE(ncast<QDCommonSettings>(model.get()), nullptr);
    EXPECT_EQ(ncast<RFBServerSettings>(model.get()), nullptr);
}

TEST(SettingsModel, CommonPropertyDescriptors) {
    NRef<PlainModel> model = nnew<PlainModel>();
    struct Case {
        const char* key;
        const char* type;  // null: no descriptor
        const char* prompt;
    };
    const Case cases[] = {
        {"categoryUID", "serverListCategory", nullptr},
        {"categories", "serverListCategories", nullptr},
        {"name", "string", "promptName"},
        {"privacy.storeThumbnail", "bool", nullptr},
        {"notes", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        NRef<NDictionary> descriptor = model->propertyDescriptorForKey(str(c.key).get());
        if (!c.type) {
            EXPECT_EQ(descriptor, nullptr);
            continue;
        }
        ASSERT_NE(descriptor, nullptr);
        EXPECT_EQ(typeOf(descriptor.get()), c.type);
        EXPECT_EQ(text(descriptor->stringForKey(kQDSettingsItemPromptValue)), c.prompt ? c.prompt : "<null>");
        EXPECT_EQ(descriptor->count(), c.prompt ? 2u : 1u);
    }
}

TEST(SettingsModel, NoFormWithoutAModelForTheKind) {
    NRef<PlainModel> model = nnew<PlainModel>();
    EXPECT_EQ(model->formModel(kQDSettingsModelKindDesktop, nullptr), nullptr);
    EXPECT_TRUE(QDCommonModel::isLiveKind(NSTR("settingsModelKind.AndroidLive")));
    EXPECT_FALSE(QDCommonModel::isLiveKind(kQDSettingsModelKindDesktop));
    EXPECT_FALSE(QDCommonModel::isLiveKind(nullptr));
}

// ---- builders ----

namespace {

struct BuiltItem {
    const char* name;
    std::vector<std::string> keys;  // sorted
};

}  // namespace

TEST(SettingsFormBuilders, EntriesOnlyWhenGivenOrSet) {
    NRef<NMutableArray> form = NMutableArray::array();
    NRef<PlainModel> submodel = nnew<PlainModel>();
    NRef<NArray> values = NArray::arrayWithObjects(NSTR("a"), NSTR("b"));
    QDSettingsModelBuilder::addSectionHeader(form.get(), nullptr, 0);
    QDSettingsModelBuilder::addSectionHeader(form.get(), NSTR("Title"), 1, submodel.get(), NSTR("ssh"));
    QDSettingsModelBuilder::addSectionHint(form.get(), NSTR("Hint"), nullptr);
    QDSettingsModelBuilder::addHint(form.get(), NSTR("Text"));
    QDSettingsModelBuilder::addLabel(form.get(), NSTR("Label"));
    QDSettingsModelBuilder::addStringField(form.get(), NSTR("name"), nullptr, nullptr, false, false);
    QDSettingsModelBuilder::addStringField(form.get(), NSTR("name"), NSTR("Name"), NSTR("promptName"), true,
                                           true);
    QDSettingsModelBuilder::addPasswordField(form.get(), NSTR("ssh.tunnelPassword"), nullptr, NSTR("p"),
                                             true);
    QDSettingsModelBuilder::addMultilineField(form.get(), NSTR("notes"), NSTR("Notes"), nullptr, false, true);
    QDSettingsModelBuilder::addBoolField(form.get(), NSTR("hideLocalCursor"), NSTR("Hide"), false);
    QDSettingsModelBuilder::addIntField(form.get(), NSTR("agent.port"), nullptr, NSTR("promptAgentPort"),
                                        true);
    QDSettingsModelBuilder::addSelectField(form.get(), NSTR("hostOS"), values.get(), nullptr, false);
    QDSettingsModelBuilder::addPrivateKeyField(form.get(), NSTR("ssh.tunnelPrivateKeyPathContent"),
                                               NSTR("Key"), nullptr);
    QDSettingsModelBuilder::addSubmodelField(form.get(), nullptr, NSTR("Sub"), submodel.get(), nullptr);
    QDSettingsModelBuilder::addButton(form.get(), NSTR("remove"), nullptr, nullptr, nullptr, true);
    QDSettingsModelBuilder::addForm(form.get(), submodel.get());

    const BuiltItem expected[] = {
        {"sectionHeader", {"sectionLevel", "type"}},
        {"sectionHeader", {"sectionIconID", "sectionLevel", "sectionSubmodel", "type", "value"}},
        {"sectionHint", {"type", "value"}},
        {"hint", {"id", "type", "value"}},
        {"label", {"id", "type", "value"}},
        {"string", {"id", "type"}},
        {"string", {"id", "isDisabled", "isFirstResponder", "localizedTitle", "promptValue", "type"}},
        {"password", {"id", "isFirstResponder", "promptValue", "type"}},
        {"multiline", {"id", "isDisabled", "localizedTitle", "type"}},
        {"bool", {"id", "localizedTitle", "type"}},
        {"int", {"id", "isDisabled", "promptValue", "type"}},
        {"select", {"id", "type", "values"}},
        {"privatekey", {"id", "localizedTitle", "type"}},
        {"submodel", {"localizedTitle", "type", "value"}},
        {"button", {"id", "isDestructive", "type"}},
        {"form", {"type", "value"}},
    };
    ASSERT_EQ(form->count(), sizeof(expected) / sizeof(expected[0]));
    for (uint64_t i = 0; i < form->count(); ++i) {
        SCOPED_TRACE(i);
        NDictionary* item = ncast<NDictionary>(form->objectAtIndexNoRetain(i));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(typeOf(item), expected[i].name);
        EXPECT_EQ(sortedKeys(item), expected[i].keys);
    }
}

TEST(SettingsFormBuilders, Values) {
    NRef<NMutableArray> form = NMutableArray::array();
    QDSettingsModelBuilder::addSectionHeader(form.get(), nullptr, 0);
    QDSettingsModelBuilder::addHint(form.get(), NSTR("Some text"));
    QDSettingsModelBuilder::addStringField(form.get(), NSTR("address"), nullptr, nullptr, true, true);
    NDictionary* header = ncast<NDictionary>(form->objectAtIndexNoRetain(0));
    EXPECT_EQ(header->numberForKey(kQDSettingsItemSectionLevel)->longLongValue(), 0);
    NDictionary* hint = ncast<NDictionary>(form->objectAtIndexNoRetain(1));
    EXPECT_EQ(text(hint->stringForKey(kQDSettingsItemValue)), "Some text");
    EXPECT_EQ(text(hint->stringForKey(kQDSettingsItemID)), "Some text");
    NDictionary* field = ncast<NDictionary>(form->objectAtIndexNoRetain(2));
    EXPECT_EQ(field->numberForKey(kQDSettingsItemIsFirstResponder).get(), NNumber::trueNumber().get());
    EXPECT_EQ(field->numberForKey(kQDSettingsItemIsDisabled).get(), NNumber::trueNumber().get());
}

TEST(SettingsValidation, ErrorRecordsKeepTheirFields) {
    NRef<PlainModel> model = nnew<PlainModel>();
    NRef<NMutableArray> errors = model->validate();
    ASSERT_NE(errors, nullptr);
    EXPECT_EQ(errors->count(), 0u);
    QDSettingsModelValidateError::addError(errors.get(), model.get(), NSTR("name"), NSTR("errorServerName"));
    ASSERT_EQ(errors->count(), 1u);
    QDSettingsModelValidateError* error =
        ncast<QDSettingsModelValidateError>(errors->objectAtIndexNoRetain(0));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->object().get(), model->self());
    EXPECT_EQ(text(error->key()), "name");
    EXPECT_EQ(text(error->message()), "errorServerName");
}

// ---- the editor's models ----

namespace {

// A model for the desktop kind that lists the name field and a hint.
class DesktopTestModel : public QDCommonModel {
    N_OBJECT(DesktopTestModel)
public:
    void* cast(const char* token) override {
        N_CAST_AS(DesktopTestModel)
        return QDCommonModel::cast(token);
    }
    static NObject* create() { return new DesktopTestModel(); }
    bool handlesKind(NString* kind, NDictionary*) override {
        return kind->isEqual(kQDSettingsModelKindDesktop);
    }
    NRef<NMutableArray> buildModel(NString*, NDictionary*, QDSettingsModel* settings) override {
        NRef<NMutableArray> form = NMutableArray::array();
        QDSettingsModelBuilder::addSectionHeader(form.get(), NSTR("General"), kQDSettingsSectionLevelSection,
                                                 settings);
        form->addObject(NSTR("name"));
        QDSettingsModelBuilder::addHint(form.get(), NSTR("A hint"));
        return form;
    }
};

}  // namespace

TEST(SettingsModel, FormsComeFromTheModelOfTheKind) {
    NRef<NClassFactory> factory = NClassFactory::create();
    factory->registerImplementation(DesktopTestModel::kClass, QDCommonModel::kClass,
                                    &DesktopTestModel::create, 1);
    NRef<PlainModel> model = nnew<PlainModel>();
    NRef<NMutableArray> form =
        QDCommonModel::buildFormModel(kQDSettingsModelKindDesktop, nullptr, model.get(), factory.get());
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->count(), 3u);
    NDictionary* header = ncast<NDictionary>(form->objectAtIndexNoRetain(0));
    EXPECT_EQ(header->objectForKey(kQDSettingsItemSectionSubmodel).get(), model->self());
    EXPECT_TRUE(form->objectAtIndexNoRetain(1)->isEqual(NSTR("name")));
    EXPECT_NE(QDCommonModel::modelForKind(kQDSettingsModelKindDesktop, nullptr, factory.get()), nullptr);
    EXPECT_EQ(QDCommonModel::modelForKind(kQDSettingsModelKindLive, nullptr, factory.get()), nullptr);
    EXPECT_EQ(
        QDCommonModel::buildFormModel(NSTR("settingsModelKind.tvOS"), nullptr, model.get(), factory.get()),
        nullptr);
}
