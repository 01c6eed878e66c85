/*
 * Runs the soundset inspector inside the test process and checks what it prints and returns. Most
 * tests build a Chapter in memory, turn it into XML with WriteChapterDocument and put it in a
 * scratch folder, with audio files in the subfolder "a". inspect() then clears both string streams
 * before it calls the tool, so `out` and `err` describe the latest call only. A document that can
 * be read gives status 0 and a report, however many warnings it holds; one that can't gives status
 * 2 and a single line in `err`. The last test goes through the command-line entry instead.
 */
#include "app/tools/soundset_inspect.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "engine/chapter_xml.h"
#include "platform/clip.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

class SoundsetInspect : public ::testing::Test {
protected:
    testsupport::ScratchDir scratch;
    // Members are initialized in the order of their declaration, so `scratch` must stay above
    // `dir`, which takes its path from it.
    fs::path dir = scratch.Path();
    void SetUp() override { fs::create_directories(dir / "a"); }

    void write(const fs::path& file, const std::string& text) {
        // Binary mode keeps audio bytes and line ends as they are on each platform. The temporary
        // stream closes at the end of the statement, so the file is complete before the tool opens
        // it.
        std::ofstream(file, std::ios::binary) << text;
    }

    int inspect(const fs::path& path) {
        out.str("");
        err.str("");
        return tools::InspectSoundset(path, out, err);
    }

    // A soundset with one of each fault: an entry naming no sample, a mood
    // parameter naming no element, and a sample whose audio is missing.
    std::string document() {
        Chapter c;
        c.Title = "Harbour";
        c.Slug = "harbour";
        c.InitialGain = 0.75f;
        auto gulls = std::make_shared<SoundSample>();
        gulls->Uuid = "gulls";
        gulls->Title = "Gulls";
        gulls->Extension = "ogg";
        gulls->Duration = 4000;
        auto bell = std::make_shared<SoundSample>();
        bell->Uuid = "bell";
        bell->Extension = "quor";
        auto waves = std::make_shared<SoundSample>();
        waves->Uuid = "waves";
        waves->Extension = "ogg";
        c.Samples = {gulls, bell, waves};
        auto sfx = std::make_shared<SFXElement>();
        sfx->Slug = "birds";
        sfx->Title = "Birds";
        for (const char* file : {"gulls", "crows"}) {
            auto entry = std::make_shared<PlaylistEntry>();
            entry->SampleFile = file;
            entry->Uuid = std::string("e-") + file;
            sfx->Playlist.push_back(entry);
        }
        c.SfxElements = {sfx};
        auto mood = std::make_shared<Mood>();
        mood->Title = "Morning";
        for (const char* slug : {"birds", "fog-horn"}) {
            auto p = std::make_shared<ElementParameter>();
            p->ElementSlug = slug;
            p->Plays = true;
            p->Volume = 0.5f;
            mood->ElementParameters.push_back(p);
        }
        // This parameter names an element that the chapter lacks, but its ChapterSlug points to
        // another soundset. It is therefore reported as such and doesn't count as a warning.
        auto other = std::make_shared<ElementParameter>();
        other->ElementSlug = "thunder";
        other->ChapterSlug = "storm";
        mood->ElementParameters.push_back(other);
        c.Moods = {mood};
        return engine::WriteChapterDocument(c);
    }

    std::ostringstream out, err;
};

TEST_F(SoundsetInspect, FolderReportsContentAndWarnings) {
    write(dir / "chapter.xml", document());
    // waves.ogg is left out on purpose. With the entry "crows" and the parameter "fog-horn", that
    // makes the three warnings expected below.
    write(dir / "a" / "gulls.ogg", "x");
    write(dir / "a" / "bell.ogg", "x");  // a built-in style name: any extension counts
    ASSERT_EQ(inspect(dir), 0) << err.str();
    const std::string text = out.str();
    for (const char* part :
         {"Soundset \"Harbour\"", "Slug: harbour", "Gain: 0.75",
          "Music elements: 0, sound-effect elements: 1, one-shots: 0, samples: 3, moods: 1",
          "\"Morning\"", "birds: plays at 0.5", "storm/thunder: stops (another soundset",
          "sound effect \"birds\" (\"Birds\")",
          "entry \"e-gulls\" -> sample \"gulls\" \"Gulls\" (ogg, 4000 ms)",
          "entry \"e-crows\" -> no sample \"crows\"", "Warnings: 3",
          "mood \"Morning\": parameter names no element \"fog-horn\"",
          "element \"birds\" entry \"e-crows\": SampleFile \"crows\" names no sample",
          "sample \"waves\" (\"\"): audio file a/waves.ogg is missing"}) {
        SCOPED_TRACE(part);
        EXPECT_NE(text.find(part), std::string::npos) << text;
    }
    // A sample whose file is there must not be listed as missing. The same goes for "bell" on the
    // next line, whose Extension is "quor" while the file on disk ends in .ogg.
    EXPECT_EQ(text.find("\"gulls\" (\"Gulls\"): audio"), std::string::npos);
    EXPECT_EQ(text.find("\"bell\""), std::string::npos);
    EXPECT_TRUE(err.str().empty());
}

TEST_F(SoundsetInspect, TextOfTheDocumentCannotDriveTheTerminal) {
    Chapter c;
    c.Title = "Harbour\x1b]0;owned\x07";
    // The literal is split because a hex escape takes in all hex digits that follow: written in
    // one piece, the "b" of "bour" would become part of the escape.
    c.Slug = "har\x01"
             "bour";
    auto mood = std::make_shared<Mood>();
    mood->Title = "\x1b[31mMorning";
    auto p = std::make_shared<ElementParameter>();
    p->ElementSlug = "fog\x1b[2Jhorn";
    mood->ElementParameters.push_back(p);
    c.Moods = {mood};
    write(dir / "chapter.xml", engine::WriteChapterDocument(c));
    ASSERT_EQ(inspect(dir), 0) << err.str();
    const std::string text = out.str();
    for (const char* part : {"Soundset \"Harbour?]0;owned?\"", "Slug: har?bour", "\"?[31mMorning\"",
                             "fog?[2Jhorn: stops", "parameter names no element \"fog?[2Jhorn\""}) {
        SCOPED_TRACE(part);
        EXPECT_NE(text.find(part), std::string::npos) << text;
    }
    // The cast matters where char is signed: a byte of 0x80 or more would be negative and fail the
    // comparison, although only control characters below 0x20 are meant. A newline is the one such
    // character allowed.
    for (char ch : text)
        EXPECT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 0x20) << int(ch);
}

TEST_F(SoundsetInspect, RefusedOrClampedFieldsAndWrongDurationsAreCountedWarnings) {
    Chapter c;
    c.Title = c.Slug = "odd";
    auto sample = [&](const std::string& uuid, int durationMs, double realSecs) {
        auto s = std::make_shared<SoundSample>();
        s->Uuid = s->Title = uuid;
        s->Extension = "wav";
        s->Duration = durationMs;
        c.Samples.push_back(s);
        // At 8000 samples a second in one channel, 2 s makes 16000 values. The file's real length
        // is thus known exactly and can be set against the declared Duration.
        std::vector<float> pcm(static_cast<std::size_t>(realSecs * 8000), 0.25f);
        auto wav = platform::EncodeAudio(pcm, 1, 8000, platform::AudioFormat::Wave);
        write(dir / "a" / (uuid + ".wav"), std::string(wav.bytes.begin(), wav.bytes.end()));
        return s;
    };
    sample("tenhours", 36000000, 2);
    sample("close", 2500, 2);  // within a second: no warning
    sample("unknown", 0, 2);   // no Duration: nothing to compare
    // The Duration agrees with the audio here, so the URL is the only thing to warn about. It is
    // set after the file is written but before the document is, which is what counts.
    sample("web", 2000, 2)->URL = "http://127.0.0.1:9/x";
    auto sfx = std::make_shared<SFXElement>();
    sfx->Slug = "drips";
    // Both fields get the same extreme value and each is reported by itself. With the URL, the NaN
    // gain and the ten-hour Duration, that makes five warnings.
    sfx->MinTriggerWait = sfx->MaxTriggerWait = -1e30f;
    auto entry = std::make_shared<PlaylistEntry>();
    entry->Uuid = "e1";
    // The entry names a sample that exists, so that no "names no sample" warning changes the
    // count.
    entry->SampleFile = "close";
    entry->MinGain = std::numeric_limits<float>::quiet_NaN();
    entry->MaxGain = 1;
    sfx->Playlist.push_back(entry);
    c.SfxElements = {sfx};
    write(dir / "chapter.xml", engine::WriteChapterDocument(c));
    ASSERT_EQ(inspect(dir), 0) << err.str();
    const std::string text = out.str();
    for (const char* part :
         {"Warnings: 5", "sample \"web\": URL ignored", "element \"drips\": MinTriggerWait",
          "element \"drips\": MaxTriggerWait", "entry \"e1\": MinGain NaN",
          "sample \"tenhours\" (\"tenhours\"): Duration 36000000 ms, but the audio is 2 s long"}) {
        SCOPED_TRACE(part);
        EXPECT_NE(text.find(part), std::string::npos) << text;
    }
}

TEST_F(SoundsetInspect, DocumentPathWithoutAudioFolder) {
    fs::remove_all(dir / "a");
    write(dir / "harbour.xml", document());
    // The file need not be called chapter.xml when its own path is given. Without the folder "a"
    // the audio isn't checked, so the warning for "waves" drops out and two of the three remain.
    ASSERT_EQ(inspect(dir / "harbour.xml"), 0);
    EXPECT_NE(out.str().find("Audio files: not checked"), std::string::npos);
    EXPECT_NE(out.str().find("Warnings: 2"), std::string::npos) << out.str();
}

TEST_F(SoundsetInspect, UnreadableDocumentsGiveOneLineAndStatus2) {
    struct Case {
        const char* name;
        std::string text;  // empty: no file at all
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"missing", "", "cannot read"},
        {"truncated", document().substr(0, 200), "the XML is malformed"},
        {"float holding letters", "<Chapter>\n<InitialGain>half</InitialGain></Chapter>",
         "line 2, element \"InitialGain\": \"half\" is not a valid xs:float value"},
        {"wrong root", "<Manifest/>", "root element must be \"Chapter\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a document, so "missing" really has none and no case reads the
        // text of another. Removing a file that isn't there is no error.
        fs::remove(dir / "chapter.xml");
        if (!c.text.empty()) write(dir / "chapter.xml", c.text);
        EXPECT_EQ(inspect(dir), 2);
        const std::string e = err.str();
        EXPECT_NE(e.find(c.expected), std::string::npos) << e;
        // The first newline must also be the last character, which rules out a second line as well
        // as a missing line end.
        EXPECT_EQ(e.find('\n'), e.size() - 1) << "one line";
        EXPECT_TRUE(out.str().empty());
    }
}

TEST_F(SoundsetInspect, ToolArguments) {
    // The first argument is the command's own name. A missing subcommand, an unknown one and a
    // path that doesn't exist all end in status 2.
    EXPECT_EQ(tools::RunSoundsetTool({"soundset"}), 2);
    EXPECT_EQ(tools::RunSoundsetTool({"soundset", "check", "x"}), 2);
    EXPECT_EQ(tools::RunSoundsetTool({"soundset", "inspect", (dir / "none").string()}), 2);
}

}  // namespace
