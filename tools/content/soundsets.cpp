// The built-in soundsets: what each one holds and how its layers behave.
#include "tools/content/soundsets.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "tools/content/pictures.h"
#include "tools/content/sounds.h"

namespace content {

namespace fs = std::filesystem;

namespace {

// Queues `count` takes ("<title> 1", "<title> 2", ...), take i made by
// make(seed + 101 i, i), and returns their uuids.
std::vector<std::string> takes(SoundsetBuilder& b, const std::string& title, int count, bool is3d,
                               const std::function<Signal(std::uint64_t, int)>& make,
                               std::uint64_t seed) {
    // Titles count from 1 but takes from 0. With seed 20 and three takes the seeds are 20, 121 and
    // 222, clear of the 30, 131 and 232 of a neighbour ten higher. The lambda copies make and its
    // seed, because the job may run after this call has returned.
    std::vector<std::string> uuids;
    for (int i = 0; i < count; ++i)
        uuids.push_back(b.sample(
            title + " " + std::to_string(i + 1),
            [make, i, s = seed + 101 * static_cast<std::uint64_t>(i)] { return make(s, i); },
            is3d));
    return uuids;
}

// The same for sounds whose takes differ by their seed alone.
std::vector<std::string> variants(SoundsetBuilder& b, const std::string& title, int count,
                                  bool is3d, const std::function<Signal(std::uint64_t)>& make,
                                  std::uint64_t seed) {
    // The wrapper drops the take number that takes() passes, and holds its own copy of make for
    // the same reason as there.
    return takes(
        b, title, count, is3d, [make](std::uint64_t s, int) { return make(s); }, seed);
}

// Every music and sound-effect element appears in every mood, so switching
// moods within the soundset always leaves exactly the layers the mood names.
void setMood(SoundsetBuilder& b, const std::string& title,
             const std::vector<std::pair<std::string, double>>& playing) {
    // Only elements added so far are visited, so a soundset has to define all its elements before
    // its first mood.
    MoodDef& m = b.mood(title);
    for (const ElementDef& e : b.def().elements) {
        if (e.kind == ElementKind::Oneshot) continue;
        // A layer starts out silent at its initial volume, and a match below overrides both. In
        // the tavern's "Quiet evening" the crowd is written as 0.7 and not playing, while the
        // hearth gets 0.7 and plays, in place of its initial 0.85.
        ParamDef p{e.slug, e.initialGain, false};
        for (const auto& [slug, volume] : playing) {
            // A slug that matches no element is passed over without an error, so a misspelt one
            // leaves its layer silent. If a slug is listed twice, the later volume counts.
            if (slug == e.slug) {
                p.volume = volume;
                p.plays = true;
            }
        }
        m.params.push_back(p);
    }
}

// What every built-in soundset says about itself.
SoundsetDef& describe(SoundsetBuilder& b, std::vector<std::string> tags) {
    // The reference points into the builder, so the caller can go on to set reverbs through it for
    // as long as the builder lives.
    SoundsetDef& d = b.def();
    d.credits = "Sounds and pictures synthesised by the Quorvane content generator.";
    d.categorySlug = "fantasy";
    d.categoryTitle = "Fantasy";
    d.tags = std::move(tags);
    return d;
}

// How loud a bed is as a file, LUFS. The player plays an element alone at
// its initial volume (0.7, about -6 dB) and a near 3D source loses a dB or
// two more; beds made to these levels play alone within a few LU of each
// other, so that none is masked when a mood sets them side by side.
constexpr double kMusicLufs = -19.0;
constexpr double kBedLufs = -19.0;
constexpr double kNearBedLufs = -18.0;  // mono beds placed a few metres away
// Fires crackle: their snaps stand 20 dB and more over their loudness, and
// levelling them higher would flatten the snaps in the limiter. They start
// at a higher volume instead, so that alone they play about as loud as the
// other beds.
constexpr double kFireLufs = -23.0;
// The figures given here, 0.7 as -6 dB and 1.12 as +2 dB, both fit 40 log10(volume), which puts
// 0.85 at about -2.8 dB. A fire then plays near -23 - 2.8 = -25.8 LUFS, against about -25.2 for a
// bed made at -19 and played at 0.7.
constexpr double kFireInitialGain = 0.85;

// Works on its own copy and hands it back, so a sample's lambda can wrap a generator call in a
// single expression.
Signal atLufs(Signal s, double lufs) {
    normaliseLufs(s, lufs, -2.0);
    return s;
}

// One-shots by what they mean to a game master: their loudest 400 ms as a
// file, LUFS. The player plays one-shots 12 dB down at its default one-shot
// volume, and moods sit at about -20 LUFS: a big event lands about 5 LU over
// a mood (with its entry gain, below), a small one about 1 LU over it.
constexpr double kBigLufs = -5.0;
constexpr double kMediumLufs = -6.0;
constexpr double kSmallLufs = -7.5;
// Entry gain of big events: +2 dB at the player's default one-shot volume;
// at full one-shot volume their -3 dBFS peaks still stay under -1 dBFS.
constexpr double kBigGain = 1.12;

// One-shots are made dense enough to stand out of a mood (sustained ones, a
// roar or a gong, take more limiting than sharp ones), then levelled.
Signal punchy(const Signal& s, double lufs, double crestDb = 7.0, double drive = 0.0) {
    // Levelling has to come last, as shaping the sound changes the loudness that levelOneshot
    // sets. Sharp sounds such as the coin purse keep the default crest and drive; the sustained
    // roar goes down to a crest of 3.5 with a drive of 3.
    Signal out = finishOneshot(s, 0.3, crestDb, drive);
    levelOneshot(out, lufs);
    return out;
}

// Lifts the band around `hz` by `gainDb`: the ear (and a loudness meter)
// weighs the low body of a roar or a grinding slab little, its bite a lot,
// so a dark one-shot carries over a mood without a louder peak.
Signal withBite(Signal s, double hz, double gainDb) {
    // The filtered band is added on top of the untouched signal, so only the part above unity gain
    // is needed. For 6 dB the gain is about 1.995 and extra is 0.995, which nearly doubles the
    // centre of the band; 0 dB gives extra 0 and changes nothing.
    const double extra = dbToGain(gainDb) - 1.0;
    for (int ch = 0; ch < s.channels; ++ch) {
        // The filter remembers earlier samples, so each channel starts with a fresh one; sharing
        // it would carry the end of one channel into the start of the next.
        Biquad band = Biquad::bandpass(hz, 0.8);
        for (int f = 0; f < s.frames(); ++f) {
            float v = s.at(f, ch);
            s.at(f, ch) = v + static_cast<float>(extra * band.process(v));
        }
    }
    return s;
}

SoundsetDef done(SoundsetBuilder& b, std::vector<std::string>& errors) {
    // finish() has to run before the builder's errors are copied, because it is what collects the
    // failures of the sample jobs. It also fills in the durations that the returned definition
    // carries.
    std::string err = b.finish();
    // Appends, so one list can gather the errors of several soundsets in turn.
    errors.insert(errors.end(), b.errors().begin(), b.errors().end());
    if (!err.empty()) errors.push_back(err);
    // Returned by value: the copy outlives the builder, which is a local of the calling build
    // function.
    return b.def();
}

ReverbDef reverb(const std::string& name, double room, double roomHf, double decay, double hfRatio,
                 double reflections, double reflectionsDelay, double reverbDelay, double diffusion,
                 double density, double nearLevel, double farLevel, double nearM, double farM) {
    // Levels are in hundredths of a decibel, as I3DL2 has them, so a room of -1000 is -10 dB;
    // decay and delays are in seconds, diffusion and density in percent. The dry level, the
    // low-frequency room level and the reference frequency are not parameters here and keep their
    // defaults.
    ReverbDef r;
    r.name = name;
    r.room = room;
    r.roomHf = roomHf;
    r.decayTime = decay;
    r.decayHfRatio = hfRatio;
    r.reflectionsLevel = reflections;
    r.reflectionsDelay = reflectionsDelay;
    r.reverbDelay = reverbDelay;
    r.diffusion = diffusion;
    r.density = density;
    r.nearReverbLevel = nearLevel;
    r.farReverbLevel = farLevel;
    r.nearReverbDistance = nearM;
    r.farReverbDistance = farM;
    return r;
}

}  // namespace

// Adds music, then positioned and ambient sounds, then one-shots, and last the moods, which need
// the full element list. Synthesis runs on the job pool meanwhile, and done() waits for it.
SoundsetDef buildTavern(const fs::path& chaptersDir, std::vector<std::string>& errors) {
    SoundsetBuilder b(chaptersDir, "The Stormy Tankard", "stormy-tavern");
    SoundsetDef& d = describe(b, {"tavern", "storm", "inn"});
    // A low wooden room: short, warm, the highs soaked up by the timber.
    d.defaultReverb =
        reverb("Tavern room", -1000, -900, 1.1, 0.6, -900, 0.008, 0.012, 90, 100, -1200, 0, 1, 12);
    // The distant thunder below asks for this preset by name, so the two strings have to change
    // together.
    d.reverbs = {reverb("Storm outside", -1400, -1600, 3.5, 0.5, -1800, 0.03, 0.05, 100, 80, -800,
                        600, 5, 40)};

    const std::vector<Chord> tuneA = {{62, 65, 69}, {60, 64, 67}, {58, 62, 65}, {57, 61, 64},
                                      {62, 65, 69}, {65, 69, 72}, {60, 64, 67}, {57, 61, 64}};
    const std::vector<Chord> tuneB = {{65, 69, 72}, {60, 64, 67}, {62, 65, 69}, {58, 62, 65},
                                      {55, 58, 62}, {62, 65, 69}, {58, 62, 65}, {57, 61, 64}};
    const std::vector<int> jig = {0, 1, 2, 3, 1, 2, 3, 2};
    // crossfade(4) stores a wait of -4 for both bounds, the equal negative pair that asks for a
    // cross-fade, so calling waits() afterwards would undo it.
    auto& lute = b.music("Hearthside lute", "hearthside-lute").play(Order::InOrder).crossfade(4);
    // A braced list is evaluated from left to right, so tune A is queued and listed before tune B,
    // and the in-order playlist follows that. The lambdas capture copies of the chords and the
    // picking pattern, as they run on a worker.
    b.entries(lute,
              {b.sample(
                   "Hearthside lute A",
                   [=] { return atLufs(pluckedMusic(tuneA, 92, jig, 1), kMusicLufs); }, false),
               b.sample(
                   "Hearthside lute B",
                   [=] { return atLufs(pluckedMusic(tuneB, 92, jig, 2), kMusicLufs); }, false)},
              0.95, 1.0);
    // With a single take and the default repeat, the cross-fade blends the pad's end into its own
    // beginning.
    auto& pad = b.music("Warm evening pad", "warm-evening-pad").crossfade(4);
    b.entries(
        pad,
        {b.sample(
            "Warm evening pad",
            [] {
                return atLufs(
                    padMusic(
                        {{50, 53, 57, 60}, {46, 50, 53, 57}, {43, 50, 55, 58}, {45, 52, 57, 61}},
                        32, 0.4, 3),
                    kMusicLufs);
            },
            false)},
        1.0, 1.0);

    auto& rain = b.sfx("Rain on the shutters", "rain").play(Order::Shuffle).crossfade(4);
    // sfx() leaves positioning on, unlike music(), so a stereo bed that surrounds the listener has
    // to turn it off itself.
    rain.bypassPosition = true;
    // The rain generator wants the take number as well as a seed, so this calls takes() directly:
    // seeds 10, 111 and 212 go with takes 0, 1 and 2.
    b.entries(
        rain,
        takes(
            b, "Rain on the shutters", 3, false,
            [](std::uint64_t s, int take) { return atLufs(rainTexture(20, take, s), kBedLufs); },
            10),
        0.9, 1.0);
    // Thunder is an occasional event, not a bed: it may come from any side, 6 to 15 m away, with
    // 10 to 30 s between claps and a first delay of 3 to 10 s. Its takes are not brought to a bed
    // level.
    auto& thunderEl = b.sfx("Distant thunder", "distant-thunder")
                          .play(Order::Random)
                          .around(-180, 180, 6, 15)
                          .waits(10, 30)
                          .delay(3, 10)
                          .withReverb("Storm outside");
    b.entries(
        thunderEl,
        variants(
            b, "Distant thunder", 3, true, [](std::uint64_t s) { return thunder(false, s); }, 20),
        0.8, 1.0);
    // The gusts have positive waits and so leave gaps of 3 to 10 s, and each take is mono, so that
    // the player can place it and move it at 2.5 m/s.
    auto& wind = b.sfx("Wind at the window", "wind")
                     .play(Order::Shuffle)
                     .around(-180, 180, 4, 10)
                     .waits(3, 10)
                     .moving(2.5);
    b.entries(wind,
              variants(
                  b, "Wind gust", 3, true, [](std::uint64_t s) { return windGust(6, 500, s); }, 30),
              0.7, 1.0);
    // Equal bounds pin the fire to one spot, 30 degrees round and 2.5 m away, so that takes fading
    // into each other stay in the same place. The name ends in El because a plain `hearth` would
    // hide the generator called in the lambda.
    auto& hearthEl = b.sfx("Crackling hearth", "hearth").around(30, 30, 2.5, 2.5).crossfade(4);
    hearthEl.initialGain = kFireInitialGain;
    b.entries(hearthEl,
              variants(
                  b, "Hearth fire", 3, true,
                  [](std::uint64_t s) { return atLufs(hearth(16, s), kFireLufs); }, 40),
              0.95, 1.0);
    // The common room full: a bed of its own, all round the listener.
    auto& crowdEl = b.sfx("Common-room crowd", "crowd").play(Order::Shuffle).crossfade(4);
    crowdEl.bypassPosition = true;
    // The length matters to crowd(): it starts laughs between 6.5 s and 9 s before the end, here
    // 6.5 to 11 s, so 15.5 s or less would leave no room for them. At 20 s it makes two or three
    // laughs, as 20 / 9 is 2.2 and 20 / 6 is 3.3.
    b.entries(crowdEl,
              variants(
                  b, "Common-room crowd", 3, false,
                  [](std::uint64_t s) { return atLufs(crowd(20, 24, s), kBedLufs); }, 70),
              0.95, 1.0);
    // Overlapping lets a new clink start while an earlier one still rings.
    auto& mugs = b.sfx("Clinking mugs", "mugs")
                     .play(Order::Shuffle)
                     .around(-120, 120, 2, 8)
                     .waits(2, 8)
                     .overlapping();
    // Mugs belong to the bustle of the room: no louder than its murmur.
    b.entries(mugs,
              variants(
                  b, "Mugs", 4, true,
                  [](std::uint64_t s) {
                      // Clinks are short, so they are levelled by their loudest moment, as
                      // one-shots are, and not by the measure used for beds.
                      Signal m = clinks(s);
                      levelOneshot(m, -16.0);
                      return m;
                  },
                  50),
              0.5, 0.9);

    // One theme serves all six buttons of the set: base, light and accent colour, in that order.
    IconTheme theme{0x6b3a1f, 0xf3e2c4, 0xffc35a};
    // The compiler may evaluate the button and its sample in either order. That is harmless, since
    // elements and samples go to separate lists and the entry is added only after both exist.
    // Equal gains make each press equally loud.
    b.entries(b.oneshot("Door slam", "door-slam", theme, glyph::door),
              {b.sample(
                  "Door slam", [] { return punchy(doorSlam(60), kBigLufs, 6.0); }, false)},
              kBigGain, kBigGain);
    // The close variant of the generator behind the distant thunder, picked by `true`. The bite
    // goes in before punchy(), so that the limiting and the final level take the lifted band into
    // account.
    b.entries(b.oneshot("Thunderclap", "thunderclap", theme, glyph::bolt),
              {b.sample(
                  "Thunderclap",
                  [] { return punchy(withBite(thunder(true, 61), 2500, 6), kBigLufs, 4.0, 2.5); },
                  false)},
              kBigGain, kBigGain);
    b.entries(b.oneshot("Tavern bell", "tavern-bell", theme, glyph::bell),
              {b.sample(
                  "Tavern bell", [] { return punchy(bell(1100, 3.5, 62), kMediumLufs); }, false)},
              1, 1);
    b.entries(b.oneshot("Coin purse", "coin-purse", theme, glyph::coins),
              {b.sample(
                  "Coin purse", [] { return punchy(coins(63), kSmallLufs); }, false)},
              1, 1);
    b.entries(b.oneshot("Chair scrape", "chair-scrape", theme, glyph::chair),
              {b.sample(
                  "Chair scrape", [] { return punchy(chairScrape(64), kSmallLufs, 5.5); }, false)},
              1, 1);
    // Several takes in shuffled order keep repeated rolls from sounding alike; the other one-shots
    // of this set have a single take.
    auto& diceEl = b.oneshot("Dice roll", "dice-roll", theme, glyph::dice).play(Order::Shuffle);
    diceEl.isGlobal = true;  // offered with every soundset
    b.entries(diceEl,
              variants(
                  b, "Dice roll", 3, false,
                  [](std::uint64_t s) { return punchy(diceRoll(s), kSmallLufs, 6.0); }, 65),
              1, 1);

    // These volumes replace the initial ones, so the fire's raised starting volume has no effect
    // on a mood that names it.
    setMood(b, "Quiet evening", {{"hearthside-lute", 0.85}, {"hearth", 0.7}, {"rain", 0.55}});
    setMood(b, "Busy common room",
            {{"hearthside-lute", 0.7},
             {"crowd", 0.85},
             {"hearth", 0.55},
             {"mugs", 0.75},
             {"rain", 0.5}});
    // The lute, the crowd and the mugs are not listed and so are written as not playing, which
    // stops them when the mood changes from the busy room to the storm.
    setMood(b, "The storm rages",
            {{"warm-evening-pad", 0.55},
             {"rain", 1.0},
             {"distant-thunder", 1.0},
             {"wind", 1.0},
             {"hearth", 0.45}});
    // No music is named, yet both music elements are still written to this mood, as silent.
    setMood(b, "Just the storm", {{"rain", 0.92}, {"distant-thunder", 1.0}, {"wind", 0.9}});
    return done(b, errors);
}

// Follows the same order as the tavern: elements first, moods after them, and done() last to wait
// for the audio.
SoundsetDef buildForest(const fs::path& chaptersDir, std::vector<std::string>& errors) {
    SoundsetBuilder b(chaptersDir, "Moonlit Forest", "night-forest");
    SoundsetDef& d = describe(b, {"forest", "night", "wilderness"});
    // Open air: little reflection, a short dry tail that fades with distance.
    d.defaultReverb = reverb("Open forest", -2500, -1800, 1.5, 0.5, -2600, 0.03, 0.04, 80, 60,
                             -2000, -600, 2, 40);
    // The brook refers to this preset by its name.
    d.reverbs = {
        reverb("Ravine", -1500, -1200, 2.2, 0.6, -1400, 0.02, 0.03, 90, 80, -1200, 200, 2, 30)};

    auto& pad = b.music("Moonlit pad", "moonlit-pad").crossfade(4);
    b.entries(
        pad,
        {b.sample(
            "Moonlit pad",
            [] {
                return atLufs(
                    padMusic(
                        {{57, 64, 67, 71}, {53, 57, 60, 64}, {48, 55, 62, 64}, {55, 59, 62, 64}},
                        32, 0.35, 5),
                    kMusicLufs);
            },
            false)},
        1.0, 1.0);
    // Both harp tunes share this pattern, and each lambda captures its own copy of it.
    const std::vector<int> arpeggio = {0, 2, 1, 3, 2, -1, 1, -1};
    const std::vector<Chord> harpA = {{57, 60, 64}, {53, 57, 60}, {48, 55, 60}, {55, 59, 62},
                                      {57, 60, 64}, {52, 55, 59}, {53, 57, 60}, {55, 59, 62}};
    const std::vector<Chord> harpB = {{53, 57, 60}, {55, 59, 62}, {57, 60, 64}, {52, 55, 59},
                                      {53, 57, 60}, {48, 55, 60}, {50, 53, 57}, {52, 56, 59}};
    // Shuffled, as the two tunes need no fixed order, whereas the tavern's lute plays its pair in
    // sequence.
    auto& harp = b.music("Night harp", "night-harp").play(Order::Shuffle).crossfade(4);
    b.entries(
        harp,
        {b.sample(
             "Night harp A",
             [=] { return atLufs(pluckedMusic(harpA, 72, arpeggio, 6), kMusicLufs); }, false),
         b.sample(
             "Night harp B",
             [=] { return atLufs(pluckedMusic(harpB, 72, arpeggio, 7), kMusicLufs); }, false)},
        0.95, 1.0);

    auto& leaves = b.sfx("Wind in the leaves", "leaves").play(Order::Shuffle).crossfade(4);
    // Stereo leaves surround the listener, so they bypass positioning as the tavern's rain does.
    leaves.bypassPosition = true;
    b.entries(leaves,
              variants(
                  b, "Wind in the leaves", 2, false,
                  [](std::uint64_t s) { return atLufs(leavesTexture(20, s), kBedLufs); }, 110),
              0.9, 1.0);
    // Short waits of 0.5 to 2.5 s together with overlapping let several crickets sound at once,
    // each from its own direction.
    auto& cricketsEl = b.sfx("Crickets", "crickets")
                           .play(Order::Random)
                           .around(-180, 180, 3, 10)
                           .waits(0.5, 2.5)
                           .overlapping();
    b.entries(cricketsEl,
              variants(
                  b, "Crickets", 3, true, [](std::uint64_t s) { return crickets(4, s); }, 120),
              0.7, 1.0);
    auto& owlEl =
        b.sfx("Owl", "owl").play(Order::Random).around(-180, 180, 10, 20).waits(8, 25).delay(4, 12);
    // The generator takes nothing but a seed, so it can be passed by name without a lambda. This
    // works only because the element's variable is called owlEl; a local `owl` would hide the
    // function.
    b.entries(owlEl, variants(b, "Owl", 2, true, owl, 130), 0.7, 1.0);
    // Fixed at -40 degrees and 4 m, so the stream stays put across its cross-fades. Being mono and
    // placed, it is made at -18 LUFS, 1 dB over the stereo beds, to make up for its distance.
    auto& brookEl =
        b.sfx("Forest brook", "brook").around(-40, -40, 4, 4).crossfade(4).withReverb("Ravine");
    b.entries(brookEl,
              variants(
                  b, "Forest brook", 3, true,
                  [](std::uint64_t s) { return atLufs(brook(16, s), kNearBedLufs); }, 140),
              0.95, 1.0);
    // Rare and on the move: 5 to 15 s apart, 3 to 8 m away and travelling at 1.5 m/s. No delay is
    // set, so the start delay stays 0.
    auto& rustleEl = b.sfx("Something in the undergrowth", "undergrowth")
                         .play(Order::Shuffle)
                         .around(-180, 180, 3, 8)
                         .waits(5, 15)
                         .moving(1.5);
    b.entries(rustleEl, variants(b, "Undergrowth", 3, true, rustle, 150), 0.6, 1.0);

    IconTheme theme{0x1f4a3a, 0xdbeee0, 0x9fe0ff};
    // A howl is sustained, so it gets a lower crest of 5 dB, where the branch crack below keeps
    // the default of 7.
    b.entries(b.oneshot("Wolf howl", "wolf-howl", theme, glyph::howl),
              {b.sample(
                  "Wolf howl", [] { return punchy(wolfHowl(160), kBigLufs, 5.0); }, false)},
              kBigGain, kBigGain);
    b.entries(b.oneshot("Branch crack", "branch-crack", theme, glyph::branch),
              {b.sample(
                  "Branch crack", [] { return punchy(branchCrack(161), kMediumLufs); }, false)},
              1, 1);
    b.entries(b.oneshot("Wings overhead", "wings", theme, glyph::wings),
              {b.sample(
                  "Wings overhead", [] { return punchy(wings(162), kMediumLufs, 5.5); }, false)},
              1, 1);
    b.entries(b.oneshot("Fairy chime", "fairy-chime", theme, glyph::sparkle),
              {b.sample(
                  "Fairy chime", [] { return punchy(chime(163), kMediumLufs); }, false)},
              1, 1);
    b.entries(b.oneshot("Hunting horn", "hunting-horn", theme, glyph::horn),
              {b.sample(
                  "Hunting horn", [] { return punchy(horn(164), kBigLufs, 4.5); }, false)},
              kBigGain, kBigGain);

    setMood(b, "Still night",
            {{"moonlit-pad", 0.8}, {"leaves", 0.62}, {"crickets", 0.75}, {"brook", 0.6}});
    setMood(b, "Creatures stir",
            {{"night-harp", 0.85},
             {"crickets", 0.75},
             {"owl", 0.95},
             {"undergrowth", 0.8},
             {"leaves", 0.55}});
    // Two music elements play side by side here; both were made at the same loudness, so the
    // volumes alone set their balance.
    setMood(b, "Enchanted glade",
            {{"moonlit-pad", 0.75}, {"night-harp", 0.7}, {"brook", 0.62}, {"crickets", 0.75}});
    setMood(b, "Windy night", {{"leaves", 1.0}, {"owl", 0.95}, {"moonlit-pad", 0.62}});
    return done(b, errors);
}

// Built in the same order as the other two sets, with the moods after the last element.
SoundsetDef buildDungeon(const fs::path& chaptersDir, std::vector<std::string>& errors) {
    SoundsetBuilder b(chaptersDir, "The Deep Halls", "deep-dungeon");
    SoundsetDef& d = describe(b, {"dungeon", "cave", "underground"});
    // Wet stone: strong early reflections and a long, bright tail.
    d.defaultReverb = reverb("Stone cavern", -600, -200, 4.5, 1.1, -400, 0.02, 0.035, 100, 100,
                             -300, 1500, 1, 25);
    // Both the chains and the tunnel wind refer to this preset by name.
    d.reverbs = {reverb("Narrow tunnel", -800, -500, 2.5, 0.9, -600, 0.01, 0.02, 100, 100, -500,
                        900, 1, 15)};

    // A cross-fade of 5 s is stored as waits of -5 and -5, and joins the drone's single take to
    // itself.
    auto& drone = b.music("Abyssal drone", "abyssal-drone").crossfade(5);
    b.entries(
        drone,
        {b.sample(
            "Abyssal drone", [] { return atLufs(droneMusic(38, 36, 8), kMusicLufs); }, false)},
        1.0, 1.0);
    auto& choir = b.music("Cavern choir", "cavern-choir").crossfade(5);
    b.entries(
        choir,
        {b.sample(
            "Cavern choir",
            [] {
                return atLufs(
                    choirMusic(
                        {{50, 57, 62, 65}, {46, 53, 58, 62}, {43, 50, 55, 58}, {45, 52, 57, 61}},
                        36, 9),
                    kMusicLufs);
            },
            false)},
        1.0, 1.0);

    auto& drips = b.sfx("Water drips", "drips")
                      .play(Order::Shuffle)
                      .around(-180, 180, 2, 12)
                      .waits(0.7, 3.5)
                      .overlapping();
    // Five takes, the most of any element here, because drips come often; their seeds are 210,
    // 311, 412, 513 and 614.
    b.entries(drips, variants(b, "Water drip", 5, true, drip, 210), 0.5, 1.0);
    auto& chainsEl = b.sfx("Distant chains", "chains")
                         .play(Order::Random)
                         .around(-180, 180, 8, 15)
                         .waits(10, 30)
                         .delay(5, 15)
                         .withReverb("Narrow tunnel");
    b.entries(chainsEl, variants(b, "Chains", 2, true, chains, 220), 0.8, 1.0);
    // Pinned just left or right of straight ahead at 1.8 m, and started at the fire volume because
    // its file is made at the quieter fire level, like the tavern's hearth.
    auto& torchEl = b.sfx("Torch", "torch").around(-8, -8, 1.8, 1.8).crossfade(4);
    torchEl.initialGain = kFireInitialGain;
    b.entries(torchEl,
              variants(
                  b, "Torch", 3, true,
                  [](std::uint64_t s) { return atLufs(torch(14, s), kFireLufs); }, 230),
              0.95, 1.0);
    auto& rumbleEl = b.sfx("Deep rumble", "rumble").crossfade(4);
    rumbleEl.bypassPosition = true;
    // Made at -18 LUFS, 1 dB over the other stereo beds, though it is not placed in the room; the
    // moods below hold it at 0.6 and 0.65.
    b.entries(rumbleEl,
              variants(
                  b, "Deep rumble", 2, false,
                  [](std::uint64_t s) { return atLufs(rumble(20, s), kNearBedLufs); }, 240),
              0.9, 1.0);
    auto& ratsEl = b.sfx("Scurrying rats", "rats")
                       .play(Order::Shuffle)
                       .around(-180, 180, 3, 6)
                       .waits(6, 18)
                       .moving(3);
    b.entries(ratsEl, variants(b, "Rats", 3, true, rats, 250), 0.5, 0.8);
    // No order is given, so the two takes alternate in the default order, with a pause of 1 to 4 s
    // between them.
    auto& windEl = b.sfx("Tunnel wind", "tunnel-wind")
                       .around(-180, 180, 6, 12)
                       .waits(1, 4)
                       .moving(1)
                       .withReverb("Narrow tunnel");
    b.entries(
        windEl,
        variants(
            b, "Tunnel wind", 2, true, [](std::uint64_t s) { return windGust(8, 260, s); }, 260),
        0.8, 1.0);

    IconTheme theme{0x3a3440, 0xe6dccd, 0xff8a3a};
    // A lift of 4 dB at 2200 Hz adds 0.585 of the band to the roar before it is limited and
    // levelled.
    b.entries(b.oneshot("Monster roar", "monster-roar", theme, glyph::claws),
              {b.sample(
                  "Monster roar",
                  [] { return punchy(withBite(roar(270), 2200, 4), kBigLufs, 3.5, 3.0); }, false)},
              kBigGain, kBigGain);
    b.entries(b.oneshot("Iron gate", "iron-gate", theme, glyph::gate),
              {b.sample(
                  "Iron gate", [] { return punchy(ironGate(271), kMediumLufs, 4.5, 2.0); }, false)},
              1, 1);
    // The strongest lift in the file: 8 dB is a gain of about 2.51, so 1.51 times the band is
    // added to the dark grinding sound.
    b.entries(b.oneshot("Stone door", "stone-door", theme, glyph::archway),
              {b.sample(
                  "Stone door",
                  [] { return punchy(withBite(stoneDoor(272), 2500, 8), kMediumLufs, 3.5, 3.0); },
                  false)},
              1, 1);
    b.entries(b.oneshot("Gong", "gong", theme, glyph::gong),
              {b.sample(
                  "Gong", [] { return punchy(gong(273), kMediumLufs, 4.0, 1.5); }, false)},
              1, 1);
    b.entries(
        b.oneshot("Falling rocks", "falling-rocks", theme, glyph::rocks),
        {b.sample(
            "Falling rocks", [] { return punchy(fallingRocks(274), kBigLufs, 5.0, 2.0); }, false)},
        kBigGain, kBigGain);
    b.entries(b.oneshot("Rattling bones", "rattling-bones", theme, glyph::bones),
              {b.sample(
                  "Rattling bones", [] { return punchy(bones(275), kMediumLufs, 6.0); }, false)},
              1, 1);

    setMood(b, "Exploring the halls",
            {{"abyssal-drone", 0.87}, {"drips", 0.9}, {"torch", 0.7}, {"tunnel-wind", 0.8}});
    setMood(b, "Something stirs",
            {{"abyssal-drone", 0.88},
             {"chains", 1.0},
             {"rats", 0.65},
             {"rumble", 0.6},
             {"drips", 0.8}});
    setMood(b, "Flooded cavern", {{"cavern-choir", 0.95}, {"drips", 0.9}, {"tunnel-wind", 0.65}});
    // The only dungeon mood with both music elements, each turned down from the volume it has when
    // playing without the other.
    setMood(b, "Lair of the beast",
            {{"cavern-choir", 0.7},
             {"abyssal-drone", 0.72},
             {"rumble", 0.65},
             {"chains", 1.0},
             {"torch", 0.55}});
    return done(b, errors);
}

// The list is built once, on the first call, and lives until the program ends, so callers may keep
// the reference. Each recipe pairs the function that builds a soundset with the one that paints
// its picture; a new soundset needs both.
const std::vector<SoundsetRecipe>& builtinSoundsets() {
    static const std::vector<SoundsetRecipe> recipes = {
        {buildTavern, paintTavern}, {buildForest, paintForest}, {buildDungeon, paintDungeon}};
    return recipes;
}

}  // namespace content
