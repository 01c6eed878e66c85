#pragma once
// One element setting of a mood: which element, at what volume, playing or not.

#include <memory>
#include <string>

class Chapter;
class Element;
class EventBase;

class ElementParameter {
public:
    virtual ~ElementParameter() = default;

    // ---- Document fields ----
    std::string ElementSlug;
    float Volume = 0;
    bool Plays = false;
    // The soundset whose element is meant; empty: the mood's own soundset.
    std::string ChapterSlug;

    // ---- Operations ----
    // Binds the parameter to `chapter` and sets ChapterSlug to its slug; null unbinds it.
    virtual void Init(Chapter* chapter);
    // The soundset it is bound to, not owned: null when unbound or once that
    // soundset was released.
    Chapter* GetChapter() const;
    // Plays: ramps the element's slider to Volume over 3 s and starts it
    // after its own start delay; otherwise stops it. Unbound parameters and
    // missing elements are skipped.
    virtual void Apply();
    // Stops the element.
    virtual void UnApply();

    // The bound soundset's element with that slug, or null (also when unbound).
    Element* getElement(const std::string& slug) const;

private:
    // ---- Run-time state ----
    Chapter* chapter = nullptr;
    std::weak_ptr<EventBase> chapterRef;  // set when the soundset is shared-owned
    bool chapterTracked = false;
};
