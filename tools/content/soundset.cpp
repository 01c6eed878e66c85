/*
 * Collects a soundset's description in memory while its files are being made, then writes it out
 * as a document. Elements, playlist entries and moods are appended to one shared definition, and
 * icons are painted at once on the calling thread, whereas audio goes to the job pool and leaves a
 * future behind. Finishing collects those futures first, since the durations they bring belong in
 * the document. File errors met on the way are gathered in a list, so the build carries on past a
 * failed icon or sample.
 */
#include "tools/content/soundset.h"

#include <cstdio>

#include "tools/content/audio_file.h"
#include "tools/content/digest.h"
#include "tools/content/document.h"
#include "tools/content/jobs.h"
#include "tools/content/pictures.h"

namespace content {

namespace fs = std::filesystem;

ElementDef& ElementDef::around(double minDeg, double maxDeg, double minM, double maxM) {
    minAngle = minDeg;
    maxAngle = maxDeg;
    minDistance = minM;
    maxDistance = maxM;
    return *this;
}

ElementDef& ElementDef::waits(double minSecs, double maxSecs) {
    minWait = minSecs;
    maxWait = maxSecs;
    return *this;
}

ElementDef& ElementDef::delay(double minSecs, double maxSecs) {
    minStartDelay = minSecs;
    maxStartDelay = maxSecs;
    return *this;
}

ElementDef& ElementDef::play(Order o, bool repeatPlaylist) {
    order = o;
    repeat = repeatPlaylist;
    return *this;
}

SoundsetBuilder::SoundsetBuilder(fs::path chaptersDir, std::string title, std::string slug)
    : dir_(std::move(chaptersDir) / slug) {
    // The initialiser list has already used the slug for dir_, so from here on it can be moved
    // from.
    def_.title = std::move(title);
    def_.slug = std::move(slug);
    std::error_code ec;
    fs::create_directories(dir_ / "a", ec);
    fs::create_directories(dir_ / "e", ec);
    if (ec) errors_.push_back("could not create " + dir_.string() + ": " + ec.message());
}

std::string SoundsetBuilder::sample(const std::string& title, std::function<Signal()> make,
                                    bool is3d) {
    SampleDef s;
    // Within a set only the title varies, so two samples of one title would share a uuid and an
    // audio file.
    s.uuid = nameUuid("quorvane-builtin/" + def_.slug + "/sample/" + title);
    s.title = title;
    s.is3d = is3d;
    // Built-in audio is found by the name "<uuid>" with any extension; ".ogg"
    // also matches the installed layout "<uuid>.<Extension>".
    fs::path file = dir_ / "a" / (s.uuid + ".ogg");
    pending_.push_back(JobPool::shared().submit([make = std::move(make), file] {
        Signal audio = make();
        // Adding 0.5 before the cast rounds to the nearest millisecond: 1.2346 s gives 1235.1,
        // stored as 1235.
        return Written{static_cast<int>(audio.seconds() * 1000.0 + 0.5),
                       writeOggVorbis(file, audio)};
    }));
    // One push per queued job keeps index i the same sample here and in pending_; durationMs stays
    // 0 until finish().
    def_.samples.push_back(s);
    return s.uuid;
}

ElementDef& SoundsetBuilder::element(ElementKind kind, const std::string& title,
                                     const std::string& slug) {
    ElementDef e;
    e.kind = kind;
    e.title = title;
    e.slug = slug;
    def_.elements.push_back(e);
    return def_.elements.back();
}

ElementDef& SoundsetBuilder::music(const std::string& title, const std::string& slug) {
    ElementDef& e = element(ElementKind::Music, title, slug);
    e.bypassPosition = true;
    return e;
}

ElementDef& SoundsetBuilder::sfx(const std::string& title, const std::string& slug) {
    return element(ElementKind::Sfx, title, slug);
}

ElementDef& SoundsetBuilder::oneshot(const std::string& title, const std::string& slug,
                                     const IconTheme& theme, const GlyphPainter& glyph) {
    ElementDef& e = element(ElementKind::Oneshot, title, slug);
    e.bypassPosition = true;
    e.initialGain = 1.0;
    e.iconName = slug;
    for (IconState state : {IconState::Normal, IconState::Hover, IconState::Active}) {
        for (int size : {64, 128}) {
            Canvas c(size, size);
            paintIconButton(c, theme, state, glyph);
            std::string err = c.writePng(dir_ / "e" / iconFileName(slug, state, size));
            if (!err.empty()) errors_.push_back(err);
        }
    }
    return e;
}

void SoundsetBuilder::entries(ElementDef& e, const std::vector<std::string>& sampleUuids,
                              double minGain, double maxGain) {
    for (const std::string& uuid : sampleUuids) {
        EntryDef entry;
        entry.sampleUuid = uuid;
        // The playlist's size before the push numbers the entry from 0, and goes on counting if
        // the same element is given more entries later.
        entry.uuid = nameUuid("quorvane-builtin/" + def_.slug + "/entry/" + e.slug + "/" +
                              std::to_string(e.playlist.size()));
        entry.minGain = minGain;
        entry.maxGain = maxGain;
        e.playlist.push_back(entry);
    }
}

MoodDef& SoundsetBuilder::mood(const std::string& title) {
    def_.moods.push_back(MoodDef{title, {}});
    return def_.moods.back();
}

std::string SoundsetBuilder::finish() {
    for (size_t i = 0; i < pending_.size(); ++i) {
        Written w = pending_[i].get();
        def_.samples[i].durationMs = w.durationMs;
        if (!w.error.empty()) errors_.push_back(w.error);
    }
    pending_.clear();
    // The time is a constant instead of the clock's, so it adds no difference between two runs.
    std::string text = chapterDocument(def_, "2026-12-01T12:00:00Z");
    FILE* f = std::fopen((dir_ / "chapter.xml").c_str(), "wb");
    if (!f) return "could not create " + (dir_ / "chapter.xml").string();
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Buffered bytes may fail to reach the disk only at closing, so fclose counts too. It stands
    // first in the condition so that the file is closed even after a short write.
    ok = std::fclose(f) == 0 && ok;
    return ok ? "" : "could not write " + (dir_ / "chapter.xml").string();
}

}  // namespace content
