#pragma once
// The soundset search: an index from text fragments to catalogue entries,
// built from each soundset's title, mood and element names and, for loaded
// soundsets, its sample titles. Every suffix (of two or more characters,
// starting with a letter or digit) of every lower-cased text is a key, so a
// prefix search finds every text containing the term. Indexing runs as one
// stepped task per entry, one text per frame. Main thread only.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "library/ternary_tree.h"
#include "platform/scene.h"

class ChapterOptions;

class SoundsetSearchEngine {
public:
    // The indexing tasks run on a scene object of `scene`.
    explicit SoundsetSearchEngine(platform::Scene* scene = platform::Scene::Current());
    ~SoundsetSearchEngine();
    SoundsetSearchEngine(const SoundsetSearchEngine&) = delete;
    SoundsetSearchEngine& operator=(const SoundsetSearchEngine&) = delete;

    // Keys to the indexed entries, as positions in `indexed`.
    TernaryTree<std::uint32_t> searchDict;

    // Starts indexing `co`, one text per frame: its Title, each mood name,
    // each element name, then (if it holds a document by then) each sample
    // title. When done, the soundset list's remembered term is forgotten so
    // the term is searched again.
    void AddSoundset(const std::shared_ptr<ChapterOptions>& co);
    // Adds every suffix of the lower-cased `keyword` that is two or more
    // characters long and starts with a letter or digit.
    void AddKeywordToIndex(std::string_view keyword, const std::shared_ptr<ChapterOptions>& co);
    void AddKeyToIndex(std::u16string_view key, const std::shared_ptr<ChapterOptions>& co);
    // The entries matching `key` (UTF-8), once per matching key; empty for an empty key.
    std::vector<std::shared_ptr<ChapterOptions>> Find(std::string_view key) const;
    // The same into `out` (cleared first) as plain pointers, valid until the
    // next Clear(): no reference counting, no allocation once `out` has grown.
    void FindInto(std::string_view key, std::vector<ChapterOptions*>& out) const;
    // Empties the index and stops the indexing still running.
    void Clear();
    // Entries still being indexed.
    int Pending() const { return static_cast<int>(tasks.size()); }

    // Lower-cased UTF-16 of UTF-8 text (invariant: ASCII, Latin-1, Latin
    // Extended-A, Greek and Cyrillic letters).
    static std::u16string LowerUtf16(std::string_view utf8);
    static bool IsLetterOrDigit(char16_t c);

private:
    // The position of `co` in `indexed`, adding it on first sight.
    std::uint32_t slotOf(const std::shared_ptr<ChapterOptions>& co);

    std::vector<std::shared_ptr<ChapterOptions>> indexed;  // kept alive while indexed
    std::unordered_map<const ChapterOptions*, std::uint32_t> slots;
    mutable std::vector<std::uint32_t> scratch;  // FindInto's keys
    std::unique_ptr<platform::SceneObject> host;
    std::map<std::uint64_t, platform::TaskId> tasks;  // by serial of AddSoundset
    std::uint64_t nextSerial = 1;
};
