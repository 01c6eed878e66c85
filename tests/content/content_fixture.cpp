/*
 * Reads the built-in content for the tests, from the catalogue to the documents it lists, and
 * decodes single audio files on request. The catalogue and the soundsets are loaded on first use
 * into objects that are never freed, so all tests share one copy and references to it stay valid.
 * Failures are kept as text in the results, for the tests to report.
 */
#include "tests/content/content_fixture.h"

#include <sndfile.h>

#include "engine/chapter_xml.h"
#include "platform/files.h"

namespace content_test {

std::vector<platform::XmlNode> Children(platform::XmlNode node, std::string_view name) {
    std::vector<platform::XmlNode> out;
    for (auto c = node.FirstChild(); c; c = c.NextSibling())
        if (c.Name() == name) out.push_back(c);
    return out;
}

std::string ChildText(platform::XmlNode node, std::string_view name) {
    auto list = Children(node, name);
    // An absent child and an empty one look the same to the caller.
    if (list.empty()) return "";
    std::string scratch;
    return std::string(list.front().Text(scratch));
}

const Catalogue& LoadCatalogue() {
    static Catalogue* cat = [] {
        auto* c = new Catalogue;
        auto text = platform::LoadResourceText("Chapters/chapterlist");
        platform::XmlError err;
        if (!text)
            c->error = "no built-in resource Chapters/chapterlist";
        else if (!c->doc.Parse(*text, &err))
            c->error = err.ToString();
        return c;
    }();
    return *cat;
}

const std::vector<BuiltinSoundset>& LoadSoundsets() {
    static auto* list = [] {
        auto* v = new std::vector<BuiltinSoundset>;
        const Catalogue& cat = LoadCatalogue();
        auto chapters = cat.error.empty() ? Children(cat.doc.Root(), "Chapters")
                                          : std::vector<platform::XmlNode>{};
        if (chapters.empty()) return v;
        for (auto entry : Children(chapters.front(), "ChapterOptions")) {
            BuiltinSoundset s;
            s.slug = ChildText(entry, "Slug");
            auto text = platform::LoadResourceText("Chapters/" + s.slug + "/chapter");
            if (!text)
                s.error = "no built-in document for " + s.slug;
            else
                s.chapter = engine::ReadChapterDocument(*text, &s.error);
            if (s.chapter) s.chapter->Init(nullptr);  // binds entries to their samples
            // A soundset that failed is added too, with a null chapter and its error, which keeps
            // the list in step with the catalogue's entries.
            v->push_back(std::move(s));
        }
        return v;
    }();
    return *list;
}

Decoded DecodeAudio(const fs::path& file) {
    Decoded d;
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (!f) {
        // There is no handle after a failed open, and libsndfile gives that error for a null one.
        d.error = file.string() + ": " + sf_strerror(nullptr);
        return d;
    }
    d.channels = info.channels;
    d.sampleRate = info.samplerate;
    d.data.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    d.frames = static_cast<long>(sf_readf_float(f, d.data.data(), info.frames));
    // The header's frame count sized the buffer, but the read may deliver less. If 90 of 100
    // stereo frames arrive, 200 floats shrink to 180.
    d.data.resize(static_cast<size_t>(d.frames) * static_cast<size_t>(info.channels));
    sf_close(f);
    d.ok = d.frames > 0;
    if (!d.ok) d.error = file.string() + ": no audio frames";
    return d;
}

}  // namespace content_test
