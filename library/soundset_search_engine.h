#pragma once
// The soundset search: an index from text fragments to catalogue entries,
// built from each soundset's title, mood and element names and, for loaded
// soundsets, its sample titles. Every suffix (of two or more characters,
// starting with a letter or digit of any script) of every case-folded text
// is a key, so a prefix search finds every text containing the term, in any
// case. Indexing takes one text
// per entry per frame. Main thread only.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "library/ternary_tree.h"
#include "platform/scene.h"

class ChapterOptions;

// The entries a search found: once per matching key, in the index's order.
// It owns what it lists, so it stays valid and unchanged while the index
// grows, is cleared or is destroyed. Main thread only.
class SoundsetSearchResult {
public:
    using Entry = std::shared_ptr<ChapterOptions>;
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = const Entry*;
        using reference = const Entry&;
        const_iterator() = default;
        reference operator*() const { return (*entries)[*slot]; }
        pointer operator->() const { return &(*entries)[*slot]; }
        const_iterator& operator++() {
            ++slot;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++slot;
            return old;
        }
        bool operator==(const const_iterator& other) const { return slot == other.slot; }

    private:
        friend class SoundsetSearchResult;
        const_iterator(const std::vector<Entry>* e, const std::uint32_t* s) : entries(e), slot(s) {}
        const std::vector<Entry>* entries = nullptr;
        const std::uint32_t* slot = nullptr;
    };

    SoundsetSearchResult() = default;
    size_t size() const { return slots.size(); }
    bool empty() const { return slots.empty(); }
    const Entry& operator[](size_t i) const { return (*entries)[slots[i]]; }
    const_iterator begin() const { return {entries.get(), slots.data()}; }
    const_iterator end() const { return {entries.get(), slots.data() + slots.size()}; }
    // Whether `co` is listed at least once. The first call sorts the distinct
    // entries (at most one per indexed soundset); later ones are a binary search.
    bool Contains(const ChapterOptions* co) const;

private:
    friend class SoundsetSearchEngine;
    // The entries indexed when the search ran, by position; shared with the
    // engine, which only appends to it until it is cleared.
    std::shared_ptr<const std::vector<Entry>> entries;
    std::vector<std::uint32_t> slots;                     // positions in `entries`
    mutable std::vector<const ChapterOptions*> distinct;  // sorted; filled by Contains
    mutable bool distinctSorted = false;
};

class SoundsetSearchEngine {
public:
    // The indexing runs in a per-frame component of `scene`.
    explicit SoundsetSearchEngine(platform::Scene* scene = platform::Scene::Current());
    ~SoundsetSearchEngine();
    SoundsetSearchEngine(const SoundsetSearchEngine&) = delete;
    SoundsetSearchEngine& operator=(const SoundsetSearchEngine&) = delete;

    // Keys to the indexed entries, as positions in `indexed`.
    TernaryTree<std::uint32_t> searchDict;

    // Starts indexing `co`, one text per frame from the next frame on: its
    // Title, each mood name, each element name, then (if it holds a document
    // by then) each sample title. The frame after its last text, the soundset
    // list's remembered term is forgotten so the term is searched again.
    void AddSoundset(const std::shared_ptr<ChapterOptions>& co);
    // Adds every suffix of the lower-cased `keyword` that is two or more
    // characters long and starts with a letter or digit.
    void AddKeywordToIndex(std::string_view keyword, const std::shared_ptr<ChapterOptions>& co);
    void AddKeyToIndex(std::u16string_view key, const std::shared_ptr<ChapterOptions>& co);
    // The entries matching `key` (UTF-8), once per matching key; empty for an
    // empty key. A walk down the tree and a copy of the positions found; the
    // frame's indexing has laid out its keys before the interface searches.
    SoundsetSearchResult Find(std::string_view key) const;
    // Empties the index and stops the indexing still running.
    void Clear();
    // Entries still being indexed.
    int Pending() const { return static_cast<int>(indexing.size()); }

    // The UTF-16 form of UTF-8 text that keys and terms are compared in:
    // case-folded for every script (platform::CaselessUtf16), with the
    // dotted and dotless i of Turkish as one letter.
    static std::u16string LowerUtf16(std::string_view utf8);
    // A letter or decimal digit of any script: what a key may start with.
    static bool IsLetterOrDigit(char32_t c);

private:
    // One entry's indexing: which text comes next.
    struct Progress {
        std::weak_ptr<ChapterOptions> entry;
        size_t step = 0;  // 0: title, then moods, elements, samples
        std::vector<std::string> samples;
        bool samplesTaken = false;
    };
    // Indexes the next text of `p`; false once it has none left (that step
    // indexes nothing: the entry is done).
    bool indexNext(Progress& p);
    // Once per frame: the next text of every entry being indexed, then the
    // layout of the keys added, then the hook of each entry that finished.
    void update();
    // The position of `co` in `indexed`, adding it on first sight.
    std::uint32_t slotOf(const std::shared_ptr<ChapterOptions>& co);

    std::shared_ptr<std::vector<std::shared_ptr<ChapterOptions>>> indexed;
    std::unordered_map<const ChapterOptions*, std::uint32_t> slots;
    std::unique_ptr<platform::SceneObject> host;
    std::vector<Progress> indexing;  // in the order they were added
};
