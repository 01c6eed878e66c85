// The sign-in dialog drawn offscreen: both forms (PNG snapshots in
// <build>/ui-snapshots), and a sign-in typed through synthetic events.

#include <SDL2/SDL.h>

#include <string>
#include <vector>

#include "tests/account/account_fixture.h"
#include "tests/support/ui_harness.h"
#include "ui/gui_state.h"

namespace accounttest {
namespace {

using gui::detail::DrawCommand;
using platform::Rect;

// Adds drawing to the account fixture: the harness renders the dialog offscreen, and the helpers
// read the resulting draw list to find texts, their places and their overlaps.
class LoginDialogTest : public AccountTest {
protected:
    void Show(uitest::Harness& h) {
        // The active dialog is looked up in each frame, so a dialog opened or closed between
        // frames appears or vanishes without another call to Show.
        h.screen = [](Rect screen) {
            if (!DialogManager::GetActiveDialog().empty()) DialogManager::DrawDialog(screen);
        };
    }
    static std::vector<std::string> Texts(const uitest::Harness& h) {
        std::vector<std::string> texts;
        for (const auto& c : h.DrawList())
            if (c.kind == DrawCommand::Kind::Text) texts.push_back(c.text);
        return texts;
    }
    // Matches the whole text, not a part of it. The pointer leads into the harness's draw list, so
    // use its rectangle before running another frame.
    static const DrawCommand* FindText(const uitest::Harness& h, const std::string& text) {
        for (const auto& c : h.DrawList())
            if (c.kind == DrawCommand::Kind::Text && c.text == text) return &c;
        return nullptr;
    }
    static bool Has(const std::vector<std::string>& texts, const std::string& t) {
        return std::find(texts.begin(), texts.end(), t) != texts.end();
    }
    // Pairs of visible texts whose boxes overlap by more than a sliver.
    static int OverlappingTexts(const uitest::Harness& h) {
        std::vector<Rect> boxes;
        for (const auto& c : h.DrawList())
            if (c.kind == DrawCommand::Kind::Text)
                boxes.push_back(gui::detail::Intersect(c.rect, c.clip));
        int n = 0;
        for (size_t i = 0; i < boxes.size(); ++i)
            for (size_t j = i + 1; j < boxes.size(); ++j) {
                Rect o = gui::detail::Intersect(boxes[i], boxes[j]);
                // The comparison adds 0 or 1. A shared area 3 wide and 4 high counts, one 2 wide
                // or 3 high does not, which leaves room for boxes that merely touch. Starting j at
                // i + 1 counts a pair once.
                n += o.width > 2 && o.height > 3;
            }
        return n;
    }
};

TEST_F(LoginDialogTest, BothFormsOnScreen) {
    const struct {
        const char* file;
        bool initial;
        bool appStore;
    } cases[] = {
        {"login-initial.png", true, false},
        {"login-other.png", false, false},
        {"login-app-store.png", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        uitest::Harness h(800, 600);
        Show(h);
        // Captures the row by reference, which works because the frames below run while the row is
        // still in scope. The next row installs its own function.
        Auth::services.isAppStoreBuild = [&] { return c.appStore; };
        Auth::DrawLogin(c.initial);
        h.Frames(3);
        EXPECT_EQ(DialogManager::GetActiveDialog(), Auth::kLoginDialog);
        auto texts = Texts(h);
        for (const char* t :
             {"Sign in to Quorvane", "Email", "Password", "Forgot password?", "Sign In"})
            EXPECT_TRUE(Has(texts, t)) << t;
        // An app store build must not offer registration; the first two rows show that the link is
        // there otherwise.
        EXPECT_EQ(Has(texts, "Register"), !c.appStore);
        // The initial form is dismissed with "Not now...", the other with "Cancel", and neither
        // shows both.
        EXPECT_EQ(Has(texts, "Not now..."), c.initial);
        EXPECT_EQ(Has(texts, "Cancel"), !c.initial);
        EXPECT_EQ(OverlappingTexts(h), 0);
        h.SavePng(c.file);
    }
}

TEST_F(LoginDialogTest, TypedAddressAndPasswordSignInWithReturn) {
    uitest::Harness h(800, 600);
    Show(h);
    Auth::DrawLogin(true);
    h.Frames(2);
    h.Text("gm@example.org");  // the e-mail field has the default focus
    h.Frame();
    const DrawCommand* label = FindText(h, "Password");
    ASSERT_NE(label, nullptr);
    // The label itself takes no typing. The click lands 150 to the right of its left edge at half
    // its height, inside the input field on the same row, so a wider label column would need a
    // larger offset.
    h.Click(label->rect.x + 150, label->rect.y + label->rect.height / 2);
    h.Frames(2);
    h.Text(kPassword);
    h.Frame();
    EXPECT_EQ(FindText(h, kPassword), nullptr);  // the password field draws a mask
    h.SavePng("login-typed.png");
    h.KeyDown(SDLK_RETURN);
    h.Frame();
    // The harness brings its own scene, and that one has to be pumped here. WaitForSignIn pumps
    // the fixture's scene.
    ASSERT_TRUE(testsupport::PumpUntil(h.Scene(), [] { return !Auth::SigningIn(); },
                                       {.limitSecs = testsupport::kNoVirtualLimit}));
    EXPECT_EQ(server.Hits(kSignInPath), 1);
    auto form = LastForm();
    // Five fields again mean that no "old_uuid" shifts the indexes below.
    ASSERT_EQ(form.size(), 5u);
    EXPECT_EQ(form[2].second, "gm@example.org");
    EXPECT_EQ(form[3].second, kPassword);
    EXPECT_TRUE(Auth::isLoggedIn());
    EXPECT_EQ(DialogManager::GetActiveDialog(), "");
}

TEST_F(LoginDialogTest, CancelClearsTheFormAndReopensPrefilled) {
    platform::Prefs::SetString("Username", "gm@example.org");
    uitest::Harness h(800, 600);
    Show(h);
    Auth::DrawLogin();
    h.Frames(2);
    // Pre-filled from the stored "Username", as nothing has been typed.
    EXPECT_NE(FindText(h, "gm@example.org"), nullptr);
    const DrawCommand* cancel = FindText(h, "Cancel");
    ASSERT_NE(cancel, nullptr);
    // The text's centre is a point inside the button, whatever the button's own size.
    h.Click(cancel->rect.x + cancel->rect.width / 2, cancel->rect.y + cancel->rect.height / 2);
    h.Frames(2);
    EXPECT_EQ(DialogManager::GetActiveDialog(), "");
    EXPECT_EQ(server.Hits(kSignInPath), 0);
    Auth::DrawLogin();
    h.Frames(2);
    EXPECT_NE(FindText(h, "gm@example.org"), nullptr);
}

TEST_F(LoginDialogTest, TheLinksOpenTheServicePages) {
    std::vector<std::string> opened;
    // Catches the addresses in place of opening a browser. Set before the clicks that use it.
    Auth::services.openURL = [&](const std::string& url) { opened.push_back(url); };
    uitest::Harness h(800, 600);
    Show(h);
    Auth::DrawLogin(true);
    h.Frames(2);
    for (const char* link : {"Register", "Forgot password?"}) {
        const DrawCommand* text = FindText(h, link);
        ASSERT_NE(text, nullptr) << link;
        h.Click(text->rect.x + text->rect.width / 2, text->rect.y + text->rect.height / 2);
        h.Frames(2);
    }
    // The order follows the clicks. Both pages hang off URL_ROOT, which the fixture points at the
    // local server.
    EXPECT_EQ(opened, (std::vector<std::string>{server.Url("/account/register/"),
                                                server.Url("/admin/password-reset/")}));
    EXPECT_EQ(DialogManager::GetActiveDialog(), Auth::kLoginDialog);
}

}  // namespace
}  // namespace accounttest
