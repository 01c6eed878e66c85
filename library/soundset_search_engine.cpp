#include "library/soundset_search_engine.h"

#include "engine/chapter.h"
#include "engine/sound_sample.h"
#include "library/chapter_options.h"
#include "library/library_host.h"

namespace {

// Decodes UTF-8 into UTF-16 code units; a malformed byte becomes U+FFFD.
std::u16string toUtf16(std::string_view s) {
    std::u16string out;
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
            if (!ok || cp > 0x10FFFF) {
                cp = 0xFFFD;
                len = 1;
            }
        }
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

char16_t toLower(char16_t c) {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
    if (c < 0xC0) return c;
    if (c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);  // Latin-1
    if (c >= 0x100 && c <= 0x17F) {                                    // Latin Extended-A
        bool oddPairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (c == 0x130 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        if (oddPairs) return (c & 1) ? static_cast<char16_t>(c + 1) : c;
        return (c & 1) ? c : static_cast<char16_t>(c + 1);
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return static_cast<char16_t>(c + 32);  // Greek
    if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 32);                // Cyrillic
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

SoundsetSearchEngine::SoundsetSearchEngine(platform::Scene* scene)
    : host(std::make_unique<platform::SceneObject>("SoundsetSearchEngine", scene)) {}

SoundsetSearchEngine::~SoundsetSearchEngine() = default;

std::uint32_t SoundsetSearchEngine::slotOf(const std::shared_ptr<ChapterOptions>& co) {
    auto [it, added] = slots.try_emplace(co.get(), static_cast<std::uint32_t>(indexed.size()));
    if (added) indexed.push_back(co);
    return it->second;
}

void SoundsetSearchEngine::AddKeyToIndex(std::u16string_view key,
                                         const std::shared_ptr<ChapterOptions>& co) {
    searchDict.Add(key, slotOf(co));
}

void SoundsetSearchEngine::AddKeywordToIndex(std::string_view keyword,
                                             const std::shared_ptr<ChapterOptions>& co) {
    std::u16string lower = LowerUtf16(keyword);
    for (size_t start = 0; start + 2 <= lower.size(); ++start)
        if (IsLetterOrDigit(lower[start]))
            AddKeyToIndex(std::u16string_view(lower).substr(start), co);
}

std::vector<std::shared_ptr<ChapterOptions>>
SoundsetSearchEngine::Find(std::string_view key) const {
    scratch.clear();
    searchDict.SearchInto(LowerUtf16(key), scratch);
    std::vector<std::shared_ptr<ChapterOptions>> out;
    out.reserve(scratch.size());
    for (std::uint32_t slot : scratch)
        out.push_back(indexed[slot]);
    return out;
}

void SoundsetSearchEngine::FindInto(std::string_view key, std::vector<ChapterOptions*>& out) const {
    out.clear();
    scratch.clear();
    searchDict.SearchInto(LowerUtf16(key), scratch);
    for (std::uint32_t slot : scratch)
        out.push_back(indexed[slot].get());
}

void SoundsetSearchEngine::Clear() {
    for (auto& [serial, task] : tasks)
        host->StopTask(task);
    tasks.clear();
    searchDict.Clear();
    indexed.clear();
    slots.clear();
}

void SoundsetSearchEngine::AddSoundset(const std::shared_ptr<ChapterOptions>& co) {
    if (!co || !host->SceneAlive()) return;
    struct Progress {
        std::weak_ptr<ChapterOptions> entry;
        size_t step = 0;  // 0: title, then moods, elements, samples
        std::vector<std::string> samples;
        bool samplesTaken = false;
    };
    auto progress = std::make_shared<Progress>();
    progress->entry = co;
    std::uint64_t serial = nextSerial++;
    auto finish = [this, serial] {
        tasks.erase(serial);
        if (library::Host().clearLastSearchTerm) library::Host().clearLastSearchTerm();
        return platform::Wait::Finished();
    };
    platform::TaskId id = host->StartTask([this, progress, finish]() -> platform::Wait {
        auto entry = progress->entry.lock();
        if (!entry) return finish();
        size_t i = progress->step++;
        size_t moods = entry->Moods.size(), elements = entry->Elements.size();
        if (i == 0) {
            AddKeywordToIndex(entry->Title, entry);
            return platform::Wait::Frame();
        }
        i -= 1;
        if (i < moods) {
            AddKeywordToIndex(entry->Moods[i], entry);
            return platform::Wait::Frame();
        }
        i -= moods;
        if (i < elements) {
            AddKeywordToIndex(entry->Elements[i], entry);
            return platform::Wait::Frame();
        }
        i -= elements;
        if (!progress->samplesTaken) {
            // The samples of the document loaded when their turn comes.
            progress->samplesTaken = true;
            if (entry->chapter)
                for (auto& s : entry->chapter->Samples)
                    if (s) progress->samples.push_back(s->Title);
        }
        if (i < progress->samples.size()) {
            AddKeywordToIndex(progress->samples[i], entry);
            return platform::Wait::Frame();
        }
        return finish();
    });
    tasks[serial] = id;
}
