#pragma once

// Close-mic drum tracks built at run time from recorded one-shots of
// Debian's hydrogen-drumkits kits (ForzeeStereo, BJA_Pacific,
// ColomboAcousticDrumkit to tune on, three others to check on; nothing of
// them is copied into the repository):
// one instrument's microphone with the other drums bleeding in, kept as
// separate stems, with the true start of every hit. The drum-bleed benchmark
// and the tests of the learned anti-bleed play them.

#include <string>
#include <vector>

namespace drumbleed
{
enum class Instrument
{
    kick,
    snare,
    tom,
    hat,
    room // a room microphone: every drum, none of them its own
};

const char* instrumentName(Instrument);

// How the own instrument plays, on a grid of sixteenths.
enum class Pattern
{
    groove,  // the instrument's plain part in a rock groove
    doubles, // sixteenth-note doubles (kick), or tom doubles in a fill
    ghosts,  // snare backbeat with ghost notes between
    flams,   // snare backbeat with flams and ghost notes
    eighths, // hi-hat on every eighth: no gaps to close in
    quarters // hi-hat on the quarters: gaps between
};

const char* patternName(Pattern);

// What a track is made of; every track of the set is one of these.
struct TrackRecipe
{
    std::string kit; // a kit folder, e.g. "ForzeeStereo"
    Instrument instrument = Instrument::kick;
    Pattern pattern = Pattern::groove;
    double bpm = 120.0;
    float bleedDb = -12.0f; // the loudest bleeding drum's hits against the own full hits
    bool sidechain = false; // the benchmark connects the sidechain stem
    bool bass = false;      // a bass-like tone bleeds in too (a bass amp near the kick)
    double seconds = 16.0;
    unsigned seed = 1;
    // Only these drums bleed in (cymbals count as hat); empty: all of them.
    std::vector<Instrument> bleedOnly = {};
};

struct Hit
{
    int onset = 0;      // the true start (sample): where the one-shot becomes audible
    int end = 0;        // where it has decayed 30 dB under its peak (or the next hit starts)
    float levelDb = 0;  // its peak against the own full hits
    bool ghost = false; // a ghost note (or a flam's grace note)
};

// A stretch where the own instrument is silent: from the end of one hit to
// 10 ms before the next starts. Only stretches of 30 ms or more.
struct Gap
{
    int from = 0, to = 0;
};

struct Track
{
    TrackRecipe recipe;
    std::string name; // e.g. "forzee-snare-140-flams-b-6"
    double rate = 0.0;
    // Mono stems, all the same length; mic = own + bleed.
    std::vector<float> mic, own, bleed;
    // What a sidechain microphone of the loudest bleeding drum hears: that
    // drum at its own level and the track's instrument 10 dB down.
    std::vector<float> sidechain;
    std::vector<Hit> hits;        // the own instrument's, time order
    std::vector<int> bleedOnsets; // true starts of every bleeding hit, time order
    std::vector<Gap> gaps;
    // The gate key band and the anti-bleed preset row ("Microfono:") of the
    // instrument the microphone is for (room: the kick's, as a user starts).
    float keyLo = 40.0f, keyHi = 100.0f;
    int presetRow = 0;
    // The loudest bleed peak and the quietest own hit in the key band (dB
    // full scale), from the stems: where a gate's threshold goes.
    float loudestBleedKeyDb = -300.0f, quietestHitKeyDb = -300.0f;
};

// The folder of the kits ("/usr/share/hydrogen/data/drumkits").
std::string kitRoot();

// The benchmark's tracks: every kit with kick, snare, tom and hat
// microphones, 90 to 170 BPM, bleed from -24 to 0 dB, doubles, flams and
// ghost notes, a room microphone and a kick with a bass tone in it.
std::vector<TrackRecipe> benchmarkSet();

// The same kinds of tracks from three other kits (The Black Pearl 1.0,
// Millo_MultiLayered2, Millo_MultiLayered3): independent checks of how the
// work generalises. Nothing is ever tuned on them.
std::vector<TrackRecipe> independentSet();

// Builds one track; false with the reason when a one-shot cannot be read.
bool build(const TrackRecipe& recipe, Track& out, std::string& error);

// The name build() gives a recipe.
std::string trackName(const TrackRecipe& recipe);
} // namespace drumbleed
