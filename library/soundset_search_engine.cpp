/*
 * Indexes the texts of soundsets a little per frame and answers substring searches from that
 * index. AddSoundset queues an entry; update, run by the scene component, feeds one text of each
 * queued entry through AddKeywordToIndex, which lower-cases it and stores its suffixes in the
 * tree. The tree holds positions in `indexed`, not pointers, and `slots` maps an entry back to its
 * position, so the two must change together. Find lower-cases the term the same way and returns a
 * result that shares the entry list, which is why Clear replaces that list instead of emptying it.
 */
#include "library/soundset_search_engine.h"

#include <algorithm>
#include <functional>
#include <span>

#include "engine/chapter.h"
#include "engine/sound_sample.h"
#include "library/chapter_options.h"
#include "library/library_host.h"

namespace {

// Decodes UTF-8 into UTF-16 code units; a malformed byte becomes U+FFFD.
std::u16string toUtf16(std::string_view s) {
    std::u16string out;
    // Enough for the worst case, since no sequence yields more units than it has bytes.
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        size_t len = 1;
        if (b < 0x80) {
            cp = b;
        } else if ((b >> 5) == 0x6 || (b >> 4) == 0xE || (b >> 3) == 0x1E) {
            len = (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : 4;
            cp = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
            bool ok = i + len <= s.size();
            for (size_t k = 1; ok && k < len; ++k) {
                auto c = static_cast<unsigned char>(s[i + k]);
                if ((c >> 6) != 0x2) ok = false;
                cp = (cp << 6) | (c & 0x3F);
            }
            // Consumes the lead byte alone, so decoding resumes at the very next byte: E2 82 41
            // gives U+FFFD, U+FFFD, "A".
            if (!ok || cp > 0x10FFFF) {
                cp = 0xFFFD;
                len = 1;
            }
        }
        i += len;
        if (cp >= 0x10000) {
            // Splits into a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving D83D and DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// Maps one unit to one unit, so lengths stay the same. Letters outside these ranges, and
// surrogates, pass unchanged and match only as written.
char16_t toLower(char16_t c) {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
    if (c < 0xC0) return c;
    if (c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);  // Latin-1
    if (c >= 0x100 && c <= 0x17F) {                                    // Latin Extended-A
        // Capitals are mostly even here (0x10C to 0x10D), but odd in these two ranges (0x141 to
        // 0x142).
        bool oddPairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        // Letters without a regular pair; the even rule would turn 0x138 into 0x139, a different
        // letter.
        if (c == 0x130 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        if (oddPairs) return (c & 1) ? static_cast<char16_t>(c + 1) : c;
        return (c & 1) ? c : static_cast<char16_t>(c + 1);
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return static_cast<char16_t>(c + 32);  // Greek
    if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 32);                // Cyrillic
    // This block lies 80 below its small letters: 0x401 becomes 0x451.
    if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
    return c;
}

}  // namespace

std::u16string SoundsetSearchEngine::LowerUtf16(std::string_view utf8) {
    std::u16string s = toUtf16(utf8);
    for (char16_t& c : s)
        c = toLower(c);
    return s;
}

// Decides where a key may start, not what it may contain. Surrogates fall through to false, so a
// character beyond U+FFFF starts no key.
bool SoundsetSearchEngine::IsLetterOrDigit(char16_t c) {
    if (c < 0x80)
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (c == 0xAA || c == 0xB5 || c == 0xBA) return true;
    if (c >= 0xC0 && c <= 0x24F) return c != 0xD7 && c != 0xF7;
    if (c >= 0x370 && c <= 0x3FF) return c != 0x37E && c != 0x387 && c != 0x375;
    if (c >= 0x400 && c <= 0x52F) return !(c >= 0x482 && c <= 0x489);
    if (c >= 0x5D0 && c <= 0x5EA) return true;           // Hebrew letters
    if (c >= 0x620 && c <= 0x64A) return true;           // Arabic letters
    if (c >= 0x660 && c <= 0x669) return true;           // Arabic digits
    if (c >= 0x3040 && c <= 0x30FF) return c != 0x30FB;  // kana
    if (c >= 0x4E00 && c <= 0x9FFF) return true;         // CJK ideographs
    if (c >= 0xAC00 && c <= 0xD7A3) return true;         // Hangul syllables
    if (c >= 0xFF10 && c <= 0xFF19) return true;         // full-width digits
    if ((c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A)) return true;
    return false;
}

bool SoundsetSearchResult::Contains(const ChapterOptions* co) const {
    // std::less orders pointers to unrelated objects consistently, which plain < does not promise;
    // sort and search must use the same one.
    std::less<const ChapterOptions*> before;
    if (!distinctSorted) {
        std::vector<bool> seen(entries ? entries->size() : 0);
        for (std::uint32_t slot : slots)
            if (!seen[slot]) {
                seen[slot] = true;
                distinct.push_back((*entries)[slot].get());
            }
        std::sort(distinct.begin(), distinct.end(), before);
        distinctSorted = true;
    }
    return std::binary_search(distinct.begin(), distinct.end(), co, before);
}

SoundsetSearchEngine::SoundsetSearchEngine(platform::Scene* scene)
    : indexed(std::make_shared<std::vector<std::shared_ptr<ChapterOptions>>>()),
      host(std::make_unique<platform::SceneObject>("SoundsetSearchEngine", scene)) {
    host->AddComponent("SoundsetSearchEngine", [this] { update(); });
}

SoundsetSearchEngine::~SoundsetSearchEngine() = default;

std::uint32_t SoundsetSearchEngine::slotOf(const std::shared_ptr<ChapterOptions>& co) {
    // The size before the append is the position the new entry will get. `indexed` owns the entry,
    // so its address cannot be reused by another while it is a key here.
    auto [it, added] = slots.try_emplace(co.get(), static_cast<std::uint32_t>(indexed->size()));
    if (added) indexed->push_back(co);
    return it->second;
}

void SoundsetSearchEngine::AddKeyToIndex(std::u16string_view key,
                                         const std::shared_ptr<ChapterOptions>& co) {
    // The key is stored as given; it has to be lower-cased already or Find will not reach it.
    searchDict.Add(key, slotOf(co));
}

void SoundsetSearchEngine::AddKeywordToIndex(std::string_view keyword,
                                             const std::shared_ptr<ChapterOptions>& co) {
    std::u16string lower = LowerUtf16(keyword);
    // "Old Inn" yields "old inn", "ld inn", "d inn", "inn" and "nn"; the space starts no key and
    // the last "n" is too short.
    for (size_t start = 0; start + 2 <= lower.size(); ++start)
        if (IsLetterOrDigit(lower[start]))
            AddKeyToIndex(std::u16string_view(lower).substr(start), co);
}

SoundsetSearchResult SoundsetSearchEngine::Find(std::string_view key) const {
    SoundsetSearchResult result;
    std::span<const std::uint32_t> found = searchDict.SearchView(LowerUtf16(key));
    // Copied because the view ends with the next Add. An entry can appear repeatedly: "an" matches
    // both "anana" and "ana" of "Banana".
    result.slots.assign(found.begin(), found.end());
    result.entries = indexed;
    return result;
}

void SoundsetSearchEngine::Clear() {
    indexing.clear();
    searchDict.Clear();
    // Results found so far keep the old list of entries.
    indexed = std::make_shared<std::vector<std::shared_ptr<ChapterOptions>>>();
    // Must go along with `indexed`; stale positions would point into the new, empty list.
    slots.clear();
}

void SoundsetSearchEngine::AddSoundset(const std::shared_ptr<ChapterOptions>& co) {
    if (!co || !host->SceneAlive()) return;
    Progress p;
    // Held weakly, so an entry released before its first key is stored simply drops out.
    p.entry = co;
    indexing.push_back(std::move(p));
}

bool SoundsetSearchEngine::indexNext(Progress& p) {
    auto entry = p.entry.lock();
    if (!entry) return false;
    // One running number covers all the lists: with 2 moods and 3 elements, 0 is the title, 1-2
    // the moods, 3-5 the elements and 6 onwards the samples. The lists must keep their lengths
    // meanwhile, or texts are skipped or repeated.
    size_t i = p.step++;
    size_t moods = entry->Moods.size(), elements = entry->Elements.size();
    if (i == 0) {
        AddKeywordToIndex(entry->Title, entry);
        return true;
    }
    i -= 1;
    if (i < moods) {
        AddKeywordToIndex(entry->Moods[i], entry);
        return true;
    }
    i -= moods;
    if (i < elements) {
        AddKeywordToIndex(entry->Elements[i], entry);
        return true;
    }
    i -= elements;
    // The titles are copied once, so a later change of the loaded document does not disturb the
    // count.
    if (!p.samplesTaken) {
        // The samples of the document loaded when their turn comes.
        p.samplesTaken = true;
        if (entry->chapter)
            for (auto& s : entry->chapter->Samples)
                if (s) p.samples.push_back(s->Title);
    }
    if (i < p.samples.size()) {
        AddKeywordToIndex(p.samples[i], entry);
        return true;
    }
    return false;
}

void SoundsetSearchEngine::update() {
    // indexNext calls out to nothing, so the list stays put during the loop.
    size_t kept = 0, finished = 0;
    // Compacts in place and keeps the order; an element moves only once an earlier one has
    // finished, which avoids moving it onto itself.
    for (size_t i = 0; i < indexing.size(); ++i) {
        if (!indexNext(indexing[i]))
            ++finished;
        else if (kept++ != i)
            indexing[kept - 1] = std::move(indexing[i]);
    }
    indexing.resize(kept);
    // The keys are laid out by the first search that needs them, so that an
    // indexing frame only adds keys; once the last entry is done they are
    // laid out and the room kept for growing goes.
    if (indexing.empty() && finished > 0) searchDict.ShrinkToFit();
    // Last, as the hook may call back (a new search, even a Clear or AddSoundset).
    for (size_t i = 0; i < finished; ++i)
        if (library::Host().clearLastSearchTerm) library::Host().clearLastSearchTerm();
}
