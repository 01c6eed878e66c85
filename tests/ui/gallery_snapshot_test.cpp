// The toolkit gallery rendered offscreen at two sizes, with and without its
// dialog. The PNGs land in <build>/ui-snapshots for a person to look at; the
// test checks that no two visible texts overlap.

#include <gtest/gtest.h>

#include "tests/support/ui_harness.h"
#include "ui/dialog_manager.h"
#include "ui/ui_gallery.h"

#include <SDL2/SDL.h>

namespace {

using gui::detail::DrawCommand;
using platform::Rect;

Rect visible(const DrawCommand& c) {
    return gui::detail::Intersect(c.rect, c.clip);
}

// Pairs of visible texts in one layer whose boxes overlap by more than a sliver.
std::vector<std::string> overlappingTexts(const std::vector<DrawCommand>& list) {
    std::vector<std::string> found;
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& a = list[i];
        if (a.kind != DrawCommand::Kind::Text || visible(a).width < 1 || visible(a).height < 1)
            continue;
        for (size_t j = i + 1; j < list.size(); ++j) {
            const auto& b = list[j];
            if (b.kind != DrawCommand::Kind::Text || a.layer != b.layer || a.depth != b.depth)
                continue;
            Rect o = gui::detail::Intersect(visible(a), visible(b));
            if (o.width > 2 && o.height > 3)
                found.push_back("\"" + a.text + "\" / \"" + b.text + "\"");
        }
    }
    return found;
}

TEST(GallerySnapshots, TwoSizesWithAndWithoutTheDialog) {
    struct Case {
        const char* file;
        int width, height;
        bool dialog;
        int wheelNotches;  // scrolled down this far before the snapshot
    };
    const Case cases[] = {
        {"gallery-1280x800.png", 1280, 800, false, 0},
        {"gallery-1280x800-end.png", 1280, 800, false, 100},
        {"gallery-800x480.png", 800, 480, false, 0},
        {"gallery-800x480-middle.png", 800, 480, false, 25},
        {"gallery-800x480-end.png", 800, 480, false, 200},
        {"gallery-dialog-1280x800.png", 1280, 800, true, 0},
        {"gallery-dialog-800x480.png", 800, 480, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        uitest::Harness h(c.width, c.height);
        UIGallery gallery;
        h.screen = [&](Rect screen) { gallery.OnGUI(screen); };
        if (c.dialog) gallery.OpenDialog();
        h.Frame();
        if (c.wheelNotches) h.Wheel(c.width / 2.0f, c.height / 2.0f, c.wheelNotches);
        h.Frames(3);
        EXPECT_EQ(gallery.DialogOpen(), c.dialog);
        size_t texts = 0;
        for (const auto& cmd : h.DrawList())
            texts += cmd.kind == DrawCommand::Kind::Text;
        EXPECT_GT(texts, 20u);
        EXPECT_EQ(overlappingTexts(h.DrawList()), std::vector<std::string>{});
        h.SavePng(c.file);
    }
}

TEST(GallerySnapshots, DialogFormSignsInAndClosesOnReturn) {
    uitest::Harness h(1280, 800);
    UIGallery gallery;
    h.screen = [&](Rect screen) { gallery.OnGUI(screen); };
    gallery.OpenDialog();
    h.Frames(2);
    h.Text("Mira");  // the name field takes the focus when the dialog opens
    h.Frame();
    h.KeyDown(SDLK_RETURN);
    h.Frame();
    EXPECT_FALSE(gallery.DialogOpen());
    EXPECT_EQ(gallery.lastAction, "Signed in as Mira");
}

}  // namespace
