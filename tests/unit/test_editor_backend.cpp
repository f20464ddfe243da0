// The instance's editor: what it forwards to its backend, and when it asks for a refresh.
#include <gtest/gtest.h>

#include "fake_editor.h"
#include "support.h"

namespace orvik {
namespace {

using test::FakeEditor;
using test::Rig;

// With no backend installed even a valid parent gives 0, and idling, closing twice or writing a
// parameter must still work; the written value is kept.
TEST(EditorBackend, WithoutOneTheEditorNeverOpens) {
    Rig r;
    EXPECT_FALSE(r.eq.editorOpen());
    EXPECT_EQ(r.eq.openEditor(test::fakeWindow()), 0);
    EXPECT_FALSE(r.eq.editorOpen());
    r.eq.idleEditor();
    r.eq.hostSetParam(kHpQ, 0.3f);
    r.eq.closeEditor();
    r.eq.closeEditor();
    EXPECT_EQ(r.eq.getParam(kHpQ), 0.3f);
}

// Opening and idling reach the backend as they are, but a refresh is requested only when a valid
// write meets an open editor.
TEST(EditorBackend, ForwardsAndRefreshesOnlyWhileOpen) {
    Rig r;
    FakeEditor& fake = test::installFakeEditor(r.eq);
    EXPECT_EQ(r.eq.openEditor(nullptr), 0);
    EXPECT_FALSE(r.eq.editorOpen());
    r.eq.hostSetParam(kHpQ, 0.3f);
    EXPECT_EQ(fake.refreshes.load(), 0) << "no refresh for an editor that is not open";

    ASSERT_EQ(r.eq.openEditor(test::fakeWindow()), 1);
    EXPECT_TRUE(r.eq.editorOpen());
    r.eq.idleEditor();
    r.eq.idleEditor();
    EXPECT_EQ(fake.idles.load(), 2);
    r.eq.hostSetParam(kHpQ, 0.4f);
    r.eq.hostSetParam(99, 0.4f);  // out of range: nothing written, nothing refreshed
    EXPECT_EQ(fake.refreshes.load(), 1);

    r.eq.closeEditor();
    EXPECT_FALSE(r.eq.editorOpen());
    r.eq.loadPreset(2);
    EXPECT_EQ(fake.refreshes.load(), 1);
    // The refused null parent counts too: the instance hands it on and the backend turns it down.
    EXPECT_EQ(fake.opens.load(), 2);
    EXPECT_EQ(fake.closes.load(), 1);
}

// Each Fate belongs to the test and is filled by the fake's destructor, so it can be read once the
// fake itself is gone.
TEST(EditorBackend, ReplacingClosesAndReleasesTheOldOne) {
    Rig r;
    FakeEditor::Fate first, second, third;
    test::installFakeEditor(r.eq).fate = &first;
    ASSERT_EQ(r.eq.openEditor(test::fakeWindow()), 1);

    // Installing over an open backend closes and destroys it, so a reference to the first fake
    // would dangle from here on.
    FakeEditor& next = test::installFakeEditor(r.eq);
    next.fate = &second;
    EXPECT_TRUE(first.destroyed) << "the instance owns its backend";
    EXPECT_FALSE(first.openAtEnd) << "closed before it goes";
    EXPECT_FALSE(r.eq.editorOpen()) << "the new backend starts closed";
    r.eq.hostSetParam(kHpQ, 0.4f);
    EXPECT_EQ(next.refreshes.load(), 0);

    ASSERT_EQ(r.eq.openEditor(test::fakeWindow()), 1);
    r.eq.setEditor(nullptr);
    EXPECT_TRUE(second.destroyed);
    EXPECT_FALSE(second.openAtEnd);
    EXPECT_FALSE(r.eq.editorOpen());
    EXPECT_EQ(r.eq.openEditor(test::fakeWindow()), 0) << "back to no editor";

    {
        // The inner scope destroys the instance while its editor is still open; the fate outlives
        // it and is checked afterwards.
        Rig other;
        test::installFakeEditor(other.eq).fate = &third;
        ASSERT_EQ(other.eq.openEditor(test::fakeWindow()), 1);
    }
    EXPECT_TRUE(third.destroyed) << "an instance releases its backend";
}

}  // namespace
}  // namespace orvik
