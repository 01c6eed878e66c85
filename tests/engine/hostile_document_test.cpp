// Soundset documents that try to read files outside their folder or carry
// numbers the engine cannot play: read through the document loader, then
// played and rendered. Each is refused or clamped with its warning.

#include <gtest/gtest.h>

#include <sstream>

#include "engine/chapter_xml.h"
#include "platform/log.h"
#include "tests/engine/audio_rig.h"

namespace enginetest {
namespace {

// Every file the samples asked the request queue for, from the load log lines.
std::vector<std::string> loadedAddresses(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream lines(log);
    const std::string marker = "preload: loading from URL: ";
    for (std::string line; std::getline(lines, line);) {
        auto at = line.find(marker);
        // Keeps everything after the marker up to the end of the line, so an address containing
        // spaces stays whole.
        if (at != std::string::npos) out.push_back(line.substr(at + marker.size()));
    }
    return out;
}

std::shared_ptr<PlaylistEntry> entryFor(const std::string& sample, float gain = 1) {
    auto pe = std::make_shared<PlaylistEntry>();
    // The warnings name an entry by this id, which is why the table further down looks for
    // "entry-good".
    pe->Uuid = "entry-" + sample;
    pe->SampleFile = sample;
    // Equal limits fix the gain, so the level in the mix does not depend on a random draw.
    pe->MinGain = pe->MaxGain = gain;
    return pe;
}

std::shared_ptr<SFXElement> sfx(const std::string& slug, std::vector<std::string> samples) {
    auto e = std::make_shared<SFXElement>();
    e->Slug = e->Title = slug;
    e->InitialGain = 1;
    e->RepeatPlaylist = true;
    // One second between the end of an entry and the next start. Together with a clip of 2 s this
    // gives a start about every 3 s.
    e->MinTriggerWait = e->MaxTriggerWait = 1;
    e->MinDistance = e->MaxDistance = 2;
    for (auto& s : samples)
        e->Playlist.push_back(entryFor(s));
    return e;
}

// The default of 2000 ms matches the 2 s files written by the test. Only the case that lies about
// its length passes another value.
std::shared_ptr<SoundSample> sample(const std::string& uuid, int durationMs = 2000) {
    auto s = std::make_shared<SoundSample>();
    s->Uuid = s->Title = uuid;
    s->Extension = "wav";
    s->Duration = durationMs;
    return s;
}

TEST(PlainFileName, OnlyNamesThatStayInTheirFolder) {
    // A single dot inside a name is fine, but two dots in a row are refused wherever they stand,
    // as are both kinds of slash. The row with the zero byte gives its length explicitly, because
    // a plain literal would end at that byte and read as just "a".
    const std::pair<std::string, bool> rows[] = {
        {"4f1c-99ab", true},
        {"rain.loop", true},
        {"", false},
        {"..", false},
        {"../x", false},
        {"a/b", false},
        {"a\\b", false},
        {std::string("a\0b", 3), false},
        {"/etc/passwd", false},
        {"x..y", false},
    };
    for (auto& [name, plain] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(engine::IsPlainFileName(name), plain);
    }
}

TEST(FilePathOverride, ExtensionComesFromTheFileNameOnly) {
    const std::pair<const char*, const char*> rows[] = {
        {"/m/x.OGG", "ogg"},
        {"/m/noext", "wav"},         // kept: the whole path is no extension
        {"/m/dir.v2/noext", "wav"},  // a dot in a folder name is not one either
        {"/m/.hidden", "wav"},
    };
    for (auto& [path, ext] : rows) {
        SCOPED_TRACE(path);
        SoundSample s;
        // Set beforehand so that the rows without a usable extension can show that the old value
        // is kept.
        s.Extension = "wav";
        s.FilePathOverride = path;
        // Init is the step that derives the extension from the path, so the override has to be set
        // before it.
        s.Init(nullptr);
        EXPECT_EQ(s.Extension, ext);
    }
}

class HostileDocument : public AudioRig {};

TEST_F(HostileDocument, IsRefusedOrClampedWithWarningsAndReadsNothingOutsideItsFolder) {
    // The second folder lies next to the soundset's and holds a real, playable file. Reading it
    // would therefore succeed and show up in the load log, instead of failing merely because
    // nothing was there.
    const fs::path set = dir / "set", elsewhere = dir / "elsewhere";
    fs::create_directories(set / "a");
    fs::create_directories(elsewhere);
    auto writeWav = [](const fs::path& p, double secs) {
        auto bytes = sineFile(secs, platform::AudioFormat::Wave);
        platform::WriteFileAtomic(
            p, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    };
    writeWav(set / "a" / "good.wav", 2);
    writeWav(set / "a" / "long.wav", 2);
    writeWav(elsewhere / "secret.wav", 2);
    // A file of the same name as the sample with the absolute path, so that the sample has
    // something to play from its own folder once the override is ignored.
    writeWav(set / "a" / "abs.wav", 2);
    // The name itself is harmless and lies in the right folder, but it leads to a device that
    // never ends. It can only be caught by looking at the kind of file, not at the name.
    fs::create_symlink("/dev/zero", set / "a" / "dev.wav");

    Chapter doc;
    doc.Title = doc.Slug = "hostile";
    doc.InitialGain = 1;
    auto abs = sample("abs");
    abs->FilePathOverride = (elsewhere / "secret.wav").string();
    auto web = sample("web");
    web->URL = "http://127.0.0.1:9/steal";
    web->VersionString = "v9";
    // The long sample claims 36000000 ms, which is ten hours, while its file lasts 2 s.
    doc.Samples = {sample("good"),
                   sample("long", 36000000),
                   abs,
                   sample("dev"),
                   web,
                   sample("../elsewhere/secret")};
    auto waits = sfx("waits", {"good"});
    // A negative wait means an overlap with the entry before, so this value asks for an overlap
    // far longer than any clip.
    waits->MinTriggerWait = waits->MaxTriggerWait = -1e30f;
    auto gains = sfx("gains", {"good"});
    gains->InitialGain = 1e38f;
    gains->Playlist[0]->MinGain = std::numeric_limits<float>::quiet_NaN();
    gains->Playlist[0]->MaxGain = std::numeric_limits<float>::infinity();
    auto positions = sfx("positions", {"good"});
    positions->MinDistance = std::numeric_limits<float>::quiet_NaN();
    positions->MaxDistance = std::numeric_limits<float>::infinity();
    positions->MaxAngle = -std::numeric_limits<float>::infinity();
    auto tenHours = sfx("tenhours", {"long"});
    doc.SfxElements = {waits, gains, positions, tenHours,
                       sfx("hostile", {"abs", "dev", "web", "../elsewhere/secret"})};

    platform::LogCapture log;
    std::string error;
    std::vector<std::string> warnings;
    // Written out and read back, so the values pass through the loader like those of any document,
    // and the warnings collected are the loader's own.
    auto loaded = engine::ReadChapterDocument(engine::WriteChapterDocument(doc), &error, &warnings);
    ASSERT_TRUE(loaded) << error;
    std::string all;
    // Joined into one text, so the table below can search for each message without depending on
    // their order or number.
    for (auto& w : warnings)
        all += w + "\n";
    const std::pair<const char*, const char*> expected[] = {
        {"absolute FilePathOverride", "sample \"abs\": FilePathOverride ignored"},
        {"URL of a soundset sample", "sample \"web\": URL ignored"},
        {"VersionString of a soundset sample", "sample \"web\": VersionString ignored"},
        {"../ in a Uuid", "sample \"../elsewhere/secret\" refused"},
        {"-1e30 waits", "element \"waits\": MinTriggerWait"},
        {"1e38 gain", "element \"gains\": InitialGain"},
        {"NaN gain", "entry \"entry-good\": MinGain NaN"},
        {"INF gain", "entry \"entry-good\": MaxGain INF"},
        {"NaN position", "element \"positions\": MinDistance NaN"},
        {"INF position", "element \"positions\": MaxDistance INF"},
        {"-INF angle", "element \"positions\": MaxAngle -INF"},
    };
    for (auto& [name, text] : expected) {
        SCOPED_TRACE(name);
        EXPECT_NE(all.find(text), std::string::npos) << all;
    }

    FolderEntry setEntry;
    setEntry.dir = set.string();
    loaded->Init(&setEntry);
    int longStarts = 0;
    // Subscribed after Init and before the first Play, so that no start is missed by the count.
    loaded->getSample("long")->On(
        "started", EventHandler::Function(this, &longStarts,
                                          [&](EventBase*, const EventParams*) { ++longStarts; }));
    for (auto& e : loaded->Elements()) {
        elements.push_back(e);
        e->Play(0, false);
    }
    std::vector<float> mix;
    // Both limits stand for 20 s: 200 blocks of 0.1 s, or 20 x kRate frames with two values each.
    for (int i = 0; i < 200 && mix.size() < 20u * kRate * 2; ++i) {
        auto block = Run(0.1);
        mix.insert(mix.end(), block.begin(), block.end());
        // Files load in real time while the clock is virtual. Waiting until no sound is pending
        // keeps the 20 s from passing before the clips have arrived.
        RunUntil([&] {
            for (auto& e : elements)
                if (!e->pendingSounds.empty()) return false;
            return true;
        });
    }
    // A single NaN or infinity in a gain or position would spread into the mix, so every value is
    // checked and the first bad one ends the test.
    for (float v : mix)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_GT(rms(mix, 0, 0, 20), 0.05);
    // A 2 s clip and a 1 s wait fit between six and seven times into 20 s, so five leaves some
    // room. With the claimed ten hours there would be just one start.
    EXPECT_GE(longStarts, 5);  // scheduled from the 2 s clip, not the 10 h Duration

    EXPECT_TRUE(log.Contains("dev.wav: not a regular file")) << log.Text();
    std::string inside = QuorvaneUtils::FILE_URL_PREFIX + (set / "a").string() + "/";
    auto addresses = loadedAddresses(log.Text());
    // Without this check the loop below would pass on an empty list and prove nothing.
    EXPECT_FALSE(addresses.empty());
    for (auto& address : addresses)
        EXPECT_TRUE(address.starts_with(inside)) << address;
    // setEntry is declared after the chapter and so is destroyed before it. The options pointer is
    // cleared while both still exist.
    loaded->chapterOptions = nullptr;
    for (auto& e : elements)
        e->Halt();
    elements.clear();
}

}  // namespace
}  // namespace enginetest
