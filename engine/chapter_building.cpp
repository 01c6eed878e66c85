// Adding and removing samples, elements and moods after the document was read.

#include "engine/chapter.h"

#include <algorithm>

// Adds objects to a live soundset and takes elements out again. Adding appends to the list, runs
// Init with this soundset and, for elements and samples, subscribes to their events. Removing goes
// through removeFrom, which finds the element by address and passes it to detachElement to be
// silenced and unlinked; an element not in the list is left alone. AddElement and RemoveElement
// choose the list by run-time type.
template <class List> void Chapter::removeFrom(List& list, const Element* e) {
    auto found =
        std::find_if(list.begin(), list.end(), [e](auto& item) { return item.get() == e; });
    if (found == list.end()) return;
    // Held until it is detached: the list may own the last reference.
    std::shared_ptr<Element> element = *found;
    list.erase(found);
    detachElement(*element);
}

void Chapter::detachElement(Element& e) {
    // Out of the lists, Stop and Halt no longer reach it: it falls silent now.
    e.Halt();
    // Unsubscribing follows the halt, so an event raised by halting is still relayed.
    e.Off("started", EventHandler::Of<&Chapter::OnElementStarted>(this));
    e.Off("stopped", EventHandler::Of<&Chapter::OnElementStopped>(this));
    // An element since handed to another soundset keeps that reference.
    if (e.chapter == this) e.chapter = nullptr;
    for (auto& entry : e.Playlist)
        if (entry->chapter == this) entry->chapter = nullptr, entry->Sample = nullptr;
}

void Chapter::AddSample(std::shared_ptr<SoundSample> s) {
    Samples.push_back(s);
    s->Init(this);
    subscribeSample(*s);
}

template <class List, class E> void Chapter::addElementTo(List& list, const std::shared_ptr<E>& e) {
    list.push_back(e);
    // Init runs before subscribing, so on a first addition events raised during Init are not
    // relayed.
    e->Init(this);
    subscribeElement(*e);
}

void Chapter::AddSfxElement(std::shared_ptr<SFXElement> e) {
    addElementTo(SfxElements, e);
}
void Chapter::AddOneshotElement(std::shared_ptr<OneshotElement> e) {
    addElementTo(OneshotElements, e);
}
void Chapter::AddMusicElement(std::shared_ptr<MusicElement> e) {
    addElementTo(MusicElements, e);
}

void Chapter::AddElement(std::shared_ptr<Element> e) {
    // A null pointer fails all three casts and is ignored.
    if (auto sfx = std::dynamic_pointer_cast<SFXElement>(e))
        AddSfxElement(sfx);
    else if (auto oneshot = std::dynamic_pointer_cast<OneshotElement>(e))
        AddOneshotElement(oneshot);
    else if (auto music = std::dynamic_pointer_cast<MusicElement>(e))
        AddMusicElement(music);
}

void Chapter::RemoveSfxElement(const Element* e) {
    removeFrom(SfxElements, e);
}
void Chapter::RemoveOneshotElement(const Element* e) {
    removeFrom(OneshotElements, e);
}
void Chapter::RemoveMusicElement(const Element* e) {
    removeFrom(MusicElements, e);
}

void Chapter::RemoveElement(const Element* e) {
    if (dynamic_cast<const SFXElement*>(e))
        RemoveSfxElement(e);
    else if (dynamic_cast<const OneshotElement*>(e))
        RemoveOneshotElement(e);
    else if (dynamic_cast<const MusicElement*>(e))
        RemoveMusicElement(e);
}

void Chapter::AddMood(std::shared_ptr<Mood> m) {
    Moods.push_back(m);
    // Moods need no subscription: the soundset listens only to elements and samples.
    m->Init(this);
}
