#pragma once
// A mood: a named arrangement of a soundset, which elements play and how loud.
// Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/element_parameter.h"

class Chapter;

class Mood {
public:
    virtual ~Mood() = default;

    // Finds a loaded soundset by slug, for parameters that name another
    // soundset. By default the conductor's loaded soundsets; unset, such
    // parameters stay unbound.
    static std::function<Chapter*(std::string_view slug)> loadedChapterLookup;

    // ---- Document fields ----
    std::string Title;
    std::vector<std::shared_ptr<ElementParameter>> ElementParameters;
    bool isAdHoc = false;
    bool isCustom = false;  // made by the user, stored with the custom settings

    // ---- Run-time state ----
    Chapter* chapter = nullptr;  // back reference

    // ---- Operations ----
    // Binds the mood to `chapter`; parameters of this soundset (ChapterSlug
    // empty or its slug) are bound to it, others to their loaded soundset
    // when there is one, else they stay unbound.
    virtual void Init(Chapter* chapter);
    virtual void Update() {}
    // Applies every parameter in order (logged); parameters of another
    // soundset that were unbound are bound first, if it is loaded now.
    virtual void Start();
    // Stops every element a parameter addresses, whatever its Plays (logged).
    virtual void Stop();
    virtual Chapter* GetChapter() const { return chapter; }
    // An "Ad-Hoc Mood" of `chapter` holding a snapshot of what plays now.
    virtual void InitAdHoc(Chapter* chapter);
    // Replaces the parameters with a snapshot: every music and sound-effect
    // element of the dynamic soundset and of the mood's own soundset, and
    // the active ones of the other loaded soundsets. One-shots never.
    virtual void UpdateAdHoc();

private:
    // Binds `p`, a parameter of another soundset, to it when it is loaded.
    static void bindOther(ElementParameter& p);
};
