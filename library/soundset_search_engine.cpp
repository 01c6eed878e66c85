#include "library/soundset_search_engine.h"

#include <algorithm>
#include <functional>
#include <span>

#include "engine/chapter.h"
#include "engine/sound_sample.h"
#include "library/chapter_options.h"
#include "library/library_host.h"
#include "platform/unicode.h"

namespace {

bool isLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The code point starting at `at` (a lone surrogate stands for itself).
char32_t codePointAt(std::u16string_view s, size_t at) {
    char16_t c = s[at];
    if (c >= 0xD800 && c <= 0xDBFF && at + 1 < s.size() && isLowSurrogate(s[at + 1]))
        return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(s[at + 1]) - 0xDC00);
    return c;
}

}  // namespace

std::u16string SoundsetSearchEngine::LowerUtf16(std::string_view utf8) {
    std::u16string s = platform::CaselessUtf16(utf8);
    // Which language a text is in is not known, so the Turkish and Azeri
    // pairs (I with ı, İ with i) cannot be told from the others: every i,
    // dotted or dotless, is the same letter here. Folding gives İ as an i
    // with a combining dot above, which an i shows anyway.
    size_t kept = 0;
    for (char16_t c : s) {
        if (c == u'\u0307' && kept > 0 && s[kept - 1] == u'i') continue;
        s[kept++] = c == u'\u0131' ? u'i' : c;
    }
    s.resize(kept);
    return s;
}

bool SoundsetSearchEngine::IsLetterOrDigit(char32_t c) {
    return platform::IsLetterOrDigit(c);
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
    std::u16string_view text = lower;
    // A key starts at a whole character: never inside a surrogate pair.
    for (size_t start = 0; start + 2 <= text.size(); ++start)
        if (!isLowSurrogate(text[start]) && IsLetterOrDigit(codePointAt(text, start)))
            AddKeyToIndex(text.substr(start), co);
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
