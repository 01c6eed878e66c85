// Text fields, password fields and text areas: focus, caret, selection,
// clipboard and typed text, on the editing state machine of stb_textedit.

#include <algorithm>
#include <map>
#include <string>

#include "ui/gui/gui_context.h"

namespace gui::detail {
namespace {

// Edits text in single-line fields, password fields and text areas. The public functions call
// textEdit, which moves the focus on a mouse press, matches the focused control's EditState to the
// caller's text, sends the event through editEvent to stb_textedit, and draws on repaint. The
// caller must store the returned string and pass it in on the next pass, because a text that
// differs from the last result is loaded as the caller's own change. Text is UTF-8 outside and one
// char32_t per code point in EditBuffer, so positions and maxLength count code points. A mask of 0
// means plain text.
struct EditBuffer {
    std::u32string text;
    const GuiStyle* style = nullptr;
    bool multiLine = false;
    char32_t mask = 0;
    int maxLength = 0;
};

std::string toUtf8(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) {
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u32string fromUtf8(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The leading bits give the length: 0xC3 >> 5 is 6, so two bytes, and 0xC3 0xA9 yields (3
        // << 6) | 0x29 = 0xE9. A byte that starts no sequence is taken alone with its own value,
        // so the loop still advances.
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < n && i + k < s.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out += cp;
        i += static_cast<size_t>(n);
    }
    return out;
}

std::string trimLineFeeds(const std::string& s) {
    size_t begin = s.find_first_not_of('\n');
    if (begin == std::string::npos) return "";
    return s.substr(begin, s.find_last_not_of('\n') - begin + 1);
}

// Each code point becomes one mask character, and widthOf measures this same string, so the caret
// of a password field lines up with what is drawn.
std::string shown(const EditBuffer& b, size_t from, size_t count) {
    std::u32string part = b.text.substr(from, count);
    if (b.mask) part.assign(part.size(), b.mask);
    return toUtf8(part);
}

float widthOf(const EditBuffer& b, size_t from, size_t count) {
    return platform::text::Measure(shown(b, from, count), b.style->fontSize, b.style->bold).x;
}

}  // namespace
}  // namespace gui::detail

using gui::detail::EditBuffer;

// These settings must precede the first include, which declares the library's types. The second
// include adds the implementation and also needs the functions between the two.
#define STB_TEXTEDIT_CHARTYPE char32_t
#define STB_TEXTEDIT_STRING EditBuffer
#define STB_TEXTEDIT_STRINGLEN(obj) static_cast<int>((obj)->text.size())
#define STB_TEXTEDIT_GETCHAR(obj, i) ((obj)->text[static_cast<size_t>(i)])
#define STB_TEXTEDIT_NEWLINE U'\n'
// Command keys carry bit 0x20000000, above the highest code point 0x10FFFF, so characters and
// commands share one int without clashing. Shift is a separate bit added to a command.
#define STB_TEXTEDIT_KEYTOTEXT(k) (((k)&0x20000000) ? -1 : static_cast<int>(k))
#define STB_TEXTEDIT_IS_SPACE(c) ((c) == U' ' || (c) == U'\t' || (c) == U'\n')
#define STB_TEXTEDIT_K_SHIFT 0x40000000
#define STB_TEXTEDIT_K_LEFT 0x20000001
#define STB_TEXTEDIT_K_RIGHT 0x20000002
#define STB_TEXTEDIT_K_UP 0x20000003
#define STB_TEXTEDIT_K_DOWN 0x20000004
#define STB_TEXTEDIT_K_LINESTART 0x20000005
#define STB_TEXTEDIT_K_LINEEND 0x20000006
#define STB_TEXTEDIT_K_TEXTSTART 0x20000007
#define STB_TEXTEDIT_K_TEXTEND 0x20000008
#define STB_TEXTEDIT_K_DELETE 0x20000009
#define STB_TEXTEDIT_K_BACKSPACE 0x2000000A
#define STB_TEXTEDIT_K_UNDO 0x2000000B
#define STB_TEXTEDIT_K_REDO 0x2000000C
#define STB_TEXTEDIT_K_WORDLEFT 0x2000000D
#define STB_TEXTEDIT_K_WORDRIGHT 0x2000000E
#define STB_TEXTEDIT_K_PGUP 0x2000000F
#define STB_TEXTEDIT_K_PGDOWN 0x20000010
#define STB_TEXTEDIT_GETWIDTH_NEWLINE -1.0f
#include <stb/stb_textedit.h>

static void layoutRow(StbTexteditRow* row, EditBuffer* b, int start);
static float charWidth(EditBuffer* b, int lineStart, int i);
static int deleteChars(EditBuffer* b, int at, int n) {
    b->text.erase(static_cast<size_t>(at), static_cast<size_t>(n));
    return 1;
}
// Refuses an insertion that would exceed maxLength as a whole instead of cutting it: with a limit
// of 10 and 8 code points present, pasting 3 inserts nothing. A limit of 0 or less means none.
static int insertChars(EditBuffer* b, int at, const char32_t* chars, int n) {
    if (n < 0 || at < 0 || static_cast<size_t>(at) > b->text.size()) return 0;
    if (b->maxLength > 0 && static_cast<int>(b->text.size()) + n > b->maxLength) return 0;
    b->text.insert(b->text.begin() + at, chars, chars + n);
    return 1;
}

#define STB_TEXTEDIT_LAYOUTROW(r, obj, n) layoutRow(r, obj, n)
#define STB_TEXTEDIT_GETWIDTH(obj, n, i) charWidth(obj, n, i)
#define STB_TEXTEDIT_DELETECHARS(obj, i, n) deleteChars(obj, i, n)
#define STB_TEXTEDIT_INSERTCHARS(obj, i, c, n) insertChars(obj, i, c, n)
#define STB_TEXTEDIT_IMPLEMENTATION
#include <stb/stb_textedit.h>

// A row includes its closing line feed, so the next starts after it: "ab\ncd" gives 3 characters
// from index 0 and 2 from index 3. A single-line field is one row up to the end of the text.
static void layoutRow(StbTexteditRow* row, EditBuffer* b, int start) {
    size_t end =
        b->multiLine ? b->text.find(U'\n', static_cast<size_t>(start)) : std::u32string::npos;
    size_t count =
        (end == std::u32string::npos ? b->text.size() : end + 1) - static_cast<size_t>(start);
    float lineH = platform::text::LineHeight(b->style->fontSize, b->style->bold);
    row->x0 = 0;
    row->x1 = gui::detail::widthOf(*b, static_cast<size_t>(start), count);
    row->baseline_y_delta = lineH;
    row->ymin = 0;
    row->ymax = lineH;
    row->num_chars = static_cast<int>(count);
}

// The difference of two prefix widths, so the widths in a row add up to the measured width of its
// text. A line feed gets stb's marker value instead of a width.
static float charWidth(EditBuffer* b, int lineStart, int i) {
    if (b->text[static_cast<size_t>(i)] == U'\n') return STB_TEXTEDIT_GETWIDTH_NEWLINE;
    size_t from = static_cast<size_t>(lineStart), n = static_cast<size_t>(i - lineStart);
    return gui::detail::widthOf(*b, from, n + 1) - gui::detail::widthOf(*b, from, n);
}

namespace gui::detail {
namespace {

struct EditState {
    EditBuffer buffer;
    STB_TexteditState stb;
    std::string lastText;  // the text the field showed in the previous pass
};

// Edit states by control id. textEdit erases the entry when it runs the field without the focus,
// so selection and undo history do not outlast the focus.
std::map<int, EditState>& Edits() {
    static std::map<int, EditState> e;
    return e;
}

// Returns 0 for a key that edits nothing. Z and Y count only with Ctrl, since plain letters arrive
// as event text.
int toStbKey(const GuiEvent& e) {
    int shift = e.shift ? STB_TEXTEDIT_K_SHIFT : 0;
    switch (e.key) {
    case Key::Left:
        return (e.ctrl ? STB_TEXTEDIT_K_WORDLEFT : STB_TEXTEDIT_K_LEFT) | shift;
    case Key::Right:
        return (e.ctrl ? STB_TEXTEDIT_K_WORDRIGHT : STB_TEXTEDIT_K_RIGHT) | shift;
    case Key::Up:
        return STB_TEXTEDIT_K_UP | shift;
    case Key::Down:
        return STB_TEXTEDIT_K_DOWN | shift;
    case Key::Home:
        return (e.ctrl ? STB_TEXTEDIT_K_TEXTSTART : STB_TEXTEDIT_K_LINESTART) | shift;
    case Key::End:
        return (e.ctrl ? STB_TEXTEDIT_K_TEXTEND : STB_TEXTEDIT_K_LINEEND) | shift;
    case Key::Delete:
        return STB_TEXTEDIT_K_DELETE;
    case Key::Backspace:
        return STB_TEXTEDIT_K_BACKSPACE;
    case Key::Z:
        return e.ctrl ? (e.shift ? STB_TEXTEDIT_K_REDO : STB_TEXTEDIT_K_UNDO) : 0;
    case Key::Y:
        return e.ctrl ? STB_TEXTEDIT_K_REDO : 0;
    default:
        return 0;
    }
}

// Clipboard shortcuts; true when the key was one of them.
bool clipboardKey(const GuiEvent& e, EditState& s) {
    if (!e.ctrl) return false;
    auto& st = s.stb;
    int lo = std::min(st.select_start, st.select_end),
        hi = std::max(st.select_start, st.select_end);
    if (e.key == Key::A) {
        st.select_start = 0;
        st.select_end = st.cursor = static_cast<int>(s.buffer.text.size());
    } else if ((e.key == Key::C || e.key == Key::X) && hi > lo && !s.buffer.mask) {
        // A masked field does not reach this branch, so its text is not copied out. The copy comes
        // before stb_textedit_cut, which removes the selection.
        platform::clipboard::SetText(
            toUtf8(s.buffer.text.substr(static_cast<size_t>(lo), static_cast<size_t>(hi - lo))));
        if (e.key == Key::X) stb_textedit_cut(&s.buffer, &st);
    } else if (e.key == Key::V) {
        std::u32string pasted = fromUtf8(platform::clipboard::Text());
        if (!pasted.empty())
            stb_textedit_paste(&s.buffer, &st, pasted.data(), static_cast<int>(pasted.size()));
    } else {
        return e.key == Key::C || e.key == Key::X;
    }
    return true;
}

// Handles one event for the focused field; true when the text may have changed.
bool editEvent(EditState& s, Rect r) {
    const auto& e = Ctx().event;
    const GuiStyle& st = *s.buffer.style;
    Vec2 m = gui::MousePosition();
    float px = m.x - r.x - st.padding.left, py = m.y - r.y - st.padding.top;
    if (e.type == EventType::MouseDown) {
        stb_textedit_click(&s.buffer, &s.stb, px, py);
        return false;
    }
    if (e.type == EventType::MouseDrag) {
        stb_textedit_drag(&s.buffer, &s.stb, px, py);
        return false;
    }
    if (e.type != EventType::KeyDown) return false;
    if (!e.text.empty()) {
        for (char32_t c : fromUtf8(e.text))
            stb_textedit_key(&s.buffer, &s.stb, static_cast<int>(c));
        return true;
    }
    if (clipboardKey(e, s)) return true;
    if (s.buffer.multiLine && (e.key == Key::Return || e.key == Key::KeypadEnter)) {
        stb_textedit_key(&s.buffer, &s.stb, U'\n');
        return true;
    }
    if (e.key == Key::Tab || e.key == Key::Return || e.key == Key::KeypadEnter ||
        e.key == Key::Escape)
        return false;  // left to the screen (default actions, closing dialogs)
    int key = toStbKey(e);
    if (key) stb_textedit_key(&s.buffer, &s.stb, key);
    return key != 0;
}

void drawField(Rect r, const EditState* s, const std::string& text, const GuiStyle& style,
               bool hover, bool focused, char32_t mask) {
    const StyleState& state = PickState(style, {hover, false, false, focused});
    DrawBackground(r, style, state);
    std::string visible = text;
    if (mask) visible = toUtf8(std::u32string(fromUtf8(text).size(), mask));
    // A local copy, since the style may be shared. Without word wrap the drawn rows are the ones
    // layoutRow and position assume.
    GuiStyle clipped = style;
    clipped.clipText = true;
    clipped.wordWrap = false;
    if (!s || !focused) {
        DrawText(r, visible, clipped, state.textColor);
        return;
    }
    // Selection and caret on the row of the caret (rows end at line feeds).
    const auto& b = s->buffer;
    const auto& stb = s->stb;
    float lineH = platform::text::LineHeight(style.fontSize, style.bold);
    // Offset of a character index from the content corner. The search starts at index - 1, so a
    // line feed at the index itself still belongs to the row it ends. In "ab\ncd", index 4 finds
    // the feed at 2, the row starts at 3, and the result is the width of "c" and one lineH.
    auto position = [&](int index) {
        size_t lineStart = b.multiLine
                               ? b.text.rfind(U'\n', index > 0 ? static_cast<size_t>(index - 1) : 0)
                               : std::u32string::npos;
        if (index == 0 || lineStart == std::u32string::npos)
            lineStart = 0;
        else
            lineStart += 1;
        size_t row =
            static_cast<size_t>(std::count(b.text.begin(), b.text.begin() + lineStart, U'\n'));
        return Vec2{widthOf(b, lineStart, static_cast<size_t>(index) - lineStart), row * lineH};
    };
    Rect content{r.x + style.padding.left, r.y + style.padding.top,
                 r.width - style.padding.horizontal(), r.height - style.padding.vertical()};
    if (!b.multiLine) content.y = r.y + (r.height - lineH) * 0.5f;
    Color accent = state.outline.value_or(Color{0.55f, 0.7f, 0.9f, 1});
    if (stb.select_start != stb.select_end) {
        int lo = std::min(stb.select_start, stb.select_end),
            hi = std::max(stb.select_start, stb.select_end);
        Vec2 a = position(lo), z = position(hi);
        if (a.y == z.y)
            gui::FillRect({content.x + a.x, content.y + a.y, z.x - a.x, lineH},
                          {accent.r, accent.g, accent.b, 0.35f});
    }
    // content already excludes the padding and position counts from its upper left corner, so the
    // text is drawn without padding or the style's own alignment.
    GuiStyle oneLine = clipped;
    oneLine.padding = {};
    oneLine.alignment = TextAnchor::UpperLeft;
    DrawText(content, visible, oneLine, state.textColor);
    Vec2 caret = position(stb.cursor);
    gui::FillRect({content.x + caret.x, content.y + caret.y + 1, 1.5f, lineH - 2}, state.textColor);
}

std::string textEdit(Rect r, const std::string& text, int maxLength, const Style& styleHandle,
                     bool multiLine, char32_t mask) {
    auto& c = Ctx();
    int id = gui::GetControlId(FocusType::Keyboard);
    RegisterFocusable(id, false);
    const GuiStyle& style = styleHandle ? *styleHandle : *FallbackStyle();
    const auto& e = c.event;
    bool over = MouseOver(r);
    // Handled before focused is computed, so the press that gives the focus also places the caret
    // in the same pass.
    if (e.type == EventType::MouseDown && e.button == 0) {
        if (over && c.enabled) {
            c.keyboardControl = id;
            c.hotControl = id;
            c.mouseClaimed = true;
        } else if (c.keyboardControl == id && !PointerBlocked()) {
            c.keyboardControl = 0;  // a click elsewhere takes the focus away
        }
    }
    bool focused = c.keyboardControl == id;
    std::string result = text;
    EditState* state = nullptr;
    if (focused) {
        auto [it, fresh] = Edits().try_emplace(id);
        state = &it->second;
        if (fresh) stb_textedit_initialize_state(&state->stb, multiLine ? 0 : 1);
        auto& b = state->buffer;
        // Set again in each focused pass, because the pointer refers to a style held by the
        // caller's handle.
        b.style = &style;
        b.multiLine = multiLine;
        b.mask = mask;
        b.maxLength = maxLength;
        // A text area's owner may keep its text without the line feeds at its
        // ends; the edit buffer keeps them so that Return at the end starts a line.
        bool sameButEnds = multiLine && trimLineFeeds(state->lastText) == text;
        // With lastText "ab\n", an incoming "ab" counts as unchanged in a text area, so the new
        // empty row survives; in a single-line field a difference reloads the buffer. The clamp
        // then pulls caret and selection back inside a shorter text.
        if (fresh || (text != state->lastText && !sameButEnds)) {
            b.text = fromUtf8(text);  // the owner changed the text
            if (maxLength > 0 && static_cast<int>(b.text.size()) > maxLength)
                b.text.resize(static_cast<size_t>(maxLength));
            stb_textedit_clamp(&b, &state->stb);
        }
        // A drag counts by hotControl, not by position, so a selection can continue outside the
        // field.
        bool pointer = (e.type == EventType::MouseDown && over) ||
                       (e.type == EventType::MouseDrag && c.hotControl == id);
        if (pointer || e.type == EventType::KeyDown) {
            bool changed = editEvent(*state, r);
            // editEvent returns false for mouse events, hence the separate test. Keys that edit
            // nothing stay available, such as Tab for moving the focus.
            if (changed || pointer) gui::UseEvent();
        }
        result = toUtf8(b.text);
        state->lastText = result;
        c.textFieldFocused = true;
    } else {
        Edits().erase(id);
    }
    // Releases hotControl wherever the pointer is, or later drags would still go to this field.
    if (e.type == EventType::MouseUp && c.hotControl == id) {
        c.hotControl = 0;
        gui::UseEvent();
    }
    if (IsRepaint()) drawField(r, state, result, style, over, focused, mask);
    return result;
}

}  // namespace
}  // namespace gui::detail

namespace gui {

std::string TextField(Rect r, const std::string& text, int maxLength, const Style& style) {
    return detail::textEdit(r, text, maxLength, style, false, 0);
}

// textEdit reads a mask of 0 as plain text, so a zero mask is replaced by '*' to keep the text
// hidden.
std::string PasswordField(Rect r, const std::string& text, char mask, int maxLength,
                          const Style& style) {
    return detail::textEdit(r, text, maxLength, style, false,
                            static_cast<char32_t>(mask ? mask : '*'));
}

std::string TextArea(Rect r, const std::string& text, int maxLength, const Style& style) {
    return detail::textEdit(r, text, maxLength, style, true, 0);
}

}  // namespace gui
