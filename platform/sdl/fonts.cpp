/*
 * Keeps one open SDL_ttf font per size and weight, and measures text with them. All functions
 * share the one FontState behind State(), which has no lock, so calls must not overlap. Measure()
 * and LineHeight() go through FontAt(), which starts SDL_ttf on first need. A failure is
 * remembered until SetFontPath() resets it, and measuring meanwhile uses estimates for fonts that
 * are not open.
 */
#include "platform/sdl/fonts.h"

#include <SDL2/SDL_ttf.h>

#include <map>
#include <unordered_map>

#include "platform/device.h"
#include "platform/gui_host.h"
#include "platform/log.h"

namespace platform::sdl {
namespace {

constexpr const char* kRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
// Measurements are cached per text; a screen shows a few hundred distinct
// texts, so the cache is simply dropped when it grows past this.
constexpr size_t kMeasureCacheMax = 8192;

struct FontState {
    std::string path;
    bool ttfReady = false;
    bool failed = false;
    std::map<std::pair<int, bool>, TTF_Font*> fonts;
    std::unordered_map<std::string, Vec2> measures;

    ~FontState() {
        // Fonts must be closed while SDL_ttf is still running, so this comes before TTF_Quit.
        for (auto& [key, font] : fonts)
            TTF_CloseFont(font);
        if (ttfReady) TTF_Quit();
    }
};

FontState& State() {
    static FontState s;
    return s;
}

// A path that was set wins over the environment, which wins over the built-in files. The first two
// serve both weights.
std::string fontFile(bool bold) {
    auto& s = State();
    if (!s.path.empty()) return s.path;
    if (auto env = GetEnv("QUORVANE_FONT"); env && !env->empty()) return *env;
    return bold ? kBold : kRegular;
}

}  // namespace

TTF_Font* FontAt(int px, bool bold) {
    auto& s = State();
    if (px < 1) px = 1;
    auto key = std::make_pair(px, bold);
    // Looked up before the failure flag, so fonts already open keep working after another size has
    // failed.
    if (auto it = s.fonts.find(key); it != s.fonts.end()) return it->second;
    if (s.failed) return nullptr;
    if (!s.ttfReady) {
        if (TTF_Init() != 0) {
            Log(std::string("Fonts: could not start SDL_ttf: ") + TTF_GetError());
            s.failed = true;
            return nullptr;
        }
        s.ttfReady = true;
    }
    TTF_Font* font = TTF_OpenFont(fontFile(bold).c_str(), px);
    if (!font && bold) font = TTF_OpenFont(fontFile(false).c_str(), px);
    if (!font) {
        Log("Fonts: could not open " + fontFile(bold) + ": " + TTF_GetError());
        // Stops later calls from trying the file and logging again.
        s.failed = true;
        return nullptr;
    }
    TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
    s.fonts[key] = font;
    return font;
}

}  // namespace platform::sdl

namespace platform::text {
using sdl::FontAt;
using sdl::kMeasureCacheMax;
using sdl::State;

// Closes the fonts, so pointers obtained from FontAt() earlier are invalid afterwards. Cached
// sizes go too, as they belong to the old font.
void SetFontPath(const std::string& path) {
    auto& s = State();
    for (auto& [key, font] : s.fonts)
        TTF_CloseFont(font);
    s.fonts.clear();
    s.measures.clear();
    s.failed = false;
    s.path = path;
}

Vec2 Measure(const std::string& text, int px, bool bold) {
    auto& s = State();
    // The first "|" ends the size and weight, so "12b|Hi" and "12|Hi" stay apart whatever the text
    // contains.
    std::string key = std::to_string(px) + (bold ? "b|" : "|") + text;
    if (auto it = s.measures.find(key); it != s.measures.end()) return it->second;
    // Empty or unmeasurable text keeps width 0 but a full line height.
    Vec2 size{0, LineHeight(px, bold)};
    TTF_Font* font = FontAt(px, bold);
    int w = 0, h = 0;
    if (font && !text.empty() && TTF_SizeUTF8(font, text.c_str(), &w, &h) == 0)
        size.x = static_cast<float>(w);
    if (s.measures.size() >= kMeasureCacheMax) s.measures.clear();
    s.measures.emplace(std::move(key), size);
    return size;
}

float LineHeight(int px, bool bold) {
    TTF_Font* font = FontAt(px, bold);
    // Without a font the height is an estimate: size 20 gives 24.
    return font ? static_cast<float>(TTF_FontLineSkip(font)) : px * 1.2f;
}

}  // namespace platform::text
