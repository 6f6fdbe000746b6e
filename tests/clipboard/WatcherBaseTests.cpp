// The watcher base of the local clipboard, with a scripted platform part: the skip rules of a change,
// the provider states, and the collection of content by type.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ClipboardTestSupport.h"
#include "clipboard/QDAgentUserPBHelper.h"
#include "foundation/containers/NDictionary.h"
#include "support/LogCapture.h"

namespace {

// A platform part that answers types from a table and counts its reads.
class ScriptedWatcher : public QDAgentUserPBHelper {
    N_OBJECT(ScriptedWatcher)
public:
    std::map<std::string, NRef<NDictionary>> answers;
    int reads = 0;
    NObject* lastContext = nullptr;

    NRef<NDictionary> propertyListForType(NString* type) override {
        auto found = answers.find(textOf(type));
        return found == answers.end() ? nullptr : found->second;
    }
    NResult readClipboard(NObject* context) override {
        ++reads;
        lastContext = context;
        return NResultOK;
    }
    using QDAgentUserPBHelper::setClipboardContext;
    using QDAgentUserPBHelper::setProviderState;
    using QDAgentUserPBHelper::setSkipNextChange;
};

int gChanges = 0;
void countChange(NObject*, NRef<QDAgentUserPBHelper> watcher) {
    if (watcher) ++gChanges;
}

NRef<NDictionary> propertyList(const char* type, const std::string& data) {
    return NDictionary::dictionaryWithObjectForKey(
        NMutableDictionary::dictionaryWithObjectForKey(dataOf(data).get(), NSTR("data")).get(),
        typeNamed(type));
}

TEST(ClipboardWatcher, AChangeReadsTheClipboardThenTellsTheListeners) {
    gChanges = 0;
    NRef<ScriptedWatcher> watcher = nnew<ScriptedWatcher>();
    NRef<NObject> context = nnew<NObject>();
    NRef<NObject> listener = nnew<NObject>();
    watcher->setClipboardContext(context.get());
    watcher->addChangeFunction(listener.get(), &countChange);
    watcher->clipboardDidChange(nullptr);
    EXPECT_EQ(watcher->reads, 1);
    EXPECT_EQ(watcher->lastContext, context.get());
    EXPECT_EQ(gChanges, 1);
    watcher->removeChangeListenersForTarget(listener.get());
    watcher->clipboardDidChange(nullptr);
    EXPECT_EQ(watcher->reads, 2);
    EXPECT_EQ(gChanges, 1);
    EXPECT_NE(ncast<MQDClipboardProvider>(watcher.get()), nullptr);
}

TEST(ClipboardWatcher, DisabledChangesAreNotReadAndKeepTheSkip) {
    gChanges = 0;
    LogCapture log;
    NRef<ScriptedWatcher> watcher = nnew<ScriptedWatcher>();
    NRef<NObject> listener = nnew<NObject>();
    watcher->addChangeFunction(listener.get(), &countChange);
    watcher->setSkipNextChange(true);
    watcher->setEnabled(false);
    watcher->clipboardDidChange(nullptr);
    EXPECT_EQ(watcher->reads, 0);
    EXPECT_EQ(gChanges, 0);
    EXPECT_TRUE(log.contains("[PBHelper        ] clipboard modified."));
    EXPECT_TRUE(log.contains("[PBHelper        ] clipboard syncronization is disabled."));

    // Enabled again: the skip is still there for exactly one change.
    watcher->setEnabled(true);
    watcher->clipboardDidChange(nullptr);
    EXPECT_EQ(watcher->reads, 0);
    EXPECT_TRUE(log.contains("[PBHelper        ] should be our just pasted/promised clipboard, skipping."));
    watcher->clipboardDidChange(nullptr);
    EXPECT_EQ(watcher->reads, 1);
    EXPECT_EQ(gChanges, 1);
}

TEST(ClipboardWatcher, ProviderStatesAreFalseWhileDisabled) {
    NRef<ScriptedWatcher> watcher = nnew<ScriptedWatcher>();
    EXPECT_FALSE(watcher->providerState(kQDClipboardProviderStateFirst));
    watcher->setProviderState(kQDClipboardProviderStateFirst, true);
    watcher->setProviderState(kQDClipboardProviderStateSecond, true);
    EXPECT_TRUE(watcher->providerState(kQDClipboardProviderStateFirst));
    EXPECT_TRUE(watcher->providerState(kQDClipboardProviderStateSecond));
    watcher->setEnabled(false);
    EXPECT_FALSE(watcher->providerState(kQDClipboardProviderStateFirst));
    EXPECT_FALSE(watcher->providerState(kQDClipboardProviderStateSecond));
    watcher->setProviderState(kQDClipboardProviderStateSecond, false);
    watcher->setEnabled(true);
    EXPECT_TRUE(watcher->providerState(kQDClipboardProviderStateFirst));
    EXPECT_FALSE(watcher->providerState(kQDClipboardProviderStateSecond));
}

TEST(ClipboardWatcher, ClipboardForTypesCollectsThePropertyLists) {
    NRef<ScriptedWatcher> watcher = nnew<ScriptedWatcher>();
    EXPECT_FALSE(watcher->clipboardForTypes(NArray::arrayWithObject(NSTR("public.html")).get()));
    EXPECT_FALSE(watcher->clipboardForTypes(nullptr));

    watcher->answers["public.html"] = propertyList(kQDClipboardTypeHTML, "<p>");
    watcher->answers["public.png"] = propertyList(kQDClipboardTypePNG, "png");
    watcher->answers["public.file-url"] = NDictionary::dictionaryWithObjectForKey(
        NArray::arrayWithObject(
            NMutableDictionary::dictionaryWithObjectForKey(dataOf("file:///tmp/x.txt").get(), NSTR("data"))
                .get())
            .get(),
        NSTR("public.file-url"));
    NRef<QDClipboard> clipboard =
        watcher->clipboardForTypes(NArray::arrayWithObjects(NSTR("public.html"), NSTR("public.absent"),
                                                            NSTR("public.png"), NSTR("public.file-url"))
                                       .get());
    ASSERT_TRUE(clipboard);
    EXPECT_EQ(clipboard->types()->count(), 2u);
    EXPECT_EQ(clipboardBytesOf(clipboard->htmlData().get()), "<p>");
    EXPECT_EQ(clipboardBytesOf(clipboard->pngData().get()), "png");
    EXPECT_FALSE(clipboard->hasFileURL());  // files only feed the file paths
    ASSERT_EQ(clipboard->fileURLPaths()->count(), 1u);
    EXPECT_EQ(textOf(ncast<NString>(clipboard->fileURLPaths()->objectAtIndexNoRetain(0))), "/tmp/x.txt");
}

}  // namespace
