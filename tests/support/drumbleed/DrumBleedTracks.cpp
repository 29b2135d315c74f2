/*
 * Builds synthetic drum-microphone tracks from recorded one-shots, keeping the wanted instrument
 * and the bleed as separate stems whose sum is the microphone. A recipe picks a kit, an
 * instrument, a pattern, a tempo and a bleed level; build() lays out timed events per drum,
 * renders them from a cache of files, delays and dulls the bleeding ones, and adds the stems up.
 * From the events it also derives the ground truth: hit onsets and ends, bleed onsets, gaps
 * between hits and peak levels in the detector's band. One seeded random generator is passed
 * through the steps in turn, so changing the order or number of draws changes the tracks. Two
 * recipe sets, on different kits and seeds, feed it.
 */
#include "DrumBleedTracks.h"

#include "dsp/AntiBleed.h"
#include "dsp/Maths.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <random>

namespace drumbleed
{
namespace
{
using keq::pi;

// One recorded hit, mixed to mono and scaled to a peak of 1.
struct OneShot
{
    // Mono and divided by its own peak, so a gain applied later is directly the peak level of the
    // hit. The samples before start are kept; render() shifts the file back by start to
    // compensate.
    std::vector<float> samples;
    int start = 0; // first sample within 40 dB of the peak: where it is heard to start
    int decay = 0; // last sample within 30 dB of the peak
    // The file's own sample rate. Nothing here resamples, so render() rejects a shot whose rate
    // differs from the track's.
    double rate = 0.0;
};

// The one-shots a track draws on; several files of one drum are velocity
// layers or takes, chosen in turn at random.
struct Kit
{
    // Both the directory under kitRoot() and the key that a recipe's kit is matched against in
    // findKit(); shortName is used in track names alone.
    const char* folder;
    const char* shortName;
    // The initialisers in kits() are positional, so this order and the order of the lists there
    // must change together. The lists are file names relative to the folder.
    std::vector<const char*> kick, kickSoft, snare, snareSoft, tom, tom2, hat, ride, crash;
};

const std::vector<Kit>& kits()
{
    // Built once, on the first call, and constant from then on, so the pointers findKit() returns
    // into it stay valid until the process ends.
    static const std::vector<Kit> k = {
        {"ForzeeStereo",
         "forzee",
         {"Kick-3.wav", "Kick-4.wav"},
         {"Kick-1.wav"},
         {"Snare-3.wav", "Snare-4.wav"},
         {"Snare-0.wav", "Snare-1.wav"},
         {"TomLow-3.wav", "TomLow-4.wav"},
         {"TomHigh-3.wav"},
         {"HiHatClosed-2.wav", "HiHatClosed-3.wav", "HiHatClosed-4.wav"},
         {"RideBow-2.wav"},
         {"Crash18-2.wav"}},
        {"BJA_Pacific",
         "bja",
         {"BD_07.aiff", "BD_08.aiff"},
         {"BD_03.aiff"},
         {"SN_07.aiff", "SN_08.aiff"},
         {"SN_02.aiff", "SN_03.aiff"},
         {"TM_07.aiff", "TM_08.aiff"},
         {"TM2_07.aiff"},
         {"HH_06.aiff", "HH_07.aiff", "HH_08.aiff"},
         {"RD_04.aiff"},
         {"RD2_04.aiff"}},
        {"ColomboAcousticDrumkit",
         "colombo",
         {"bassdrum-4mics-br-stereo-normal3.flac"},
         {"bassdrum-4mics-br-stereo-soft2.flac"},
         {"snare-opaque-normal-mic-normal_shot2.flac", "snare-opaque-normal-mic-normal_shot3.flac"},
         {"snare-opaque-2mics_normal-shot1.flac"},
         {"tom-low-1.flac"},
         {"tom-mid-1.flac"},
         {"hihat-closed-1.flac", "hihat-closed-4.flac", "hihat-closed-6.flac"},
         {"crash20i__ride4.flac"},
         {"crash16i__crash1.flac"}},
        // Kept apart: independent checks only, never to tune on.
        {"The Black Pearl 1.0",
         "pearl",
         {"PearlKick-Hard.wav", "PearlKick-Hardest.wav"},
         {"PearlKick-Soft.wav"},
         {"PearlSnare-Hard.wav", "PearlSnare-Hardest.wav"},
         {"PearlSnare-Soft.wav", "PearlSnare-Softest.wav"},
         {"PearlTomFloor-Hard.wav", "PearlTomFloor-Hardest.wav"},
         {"PearlTom1-Hard.wav"},
         {"SabianHatClosed-Med.wav", "SabianHatClosed-Hard.wav", "SabianHatClosed-Hardest.wav"},
         {"PaisteRide-Hard.wav"},
         {"SabianCrash-Hard.wav"}},
        {"Millo_MultiLayered2",
         "millo2",
         {"bd_04.flac", "bd_05.flac"},
         {"bd_01.flac"},
         {"rsnare_04.flac", "rsnare_05.flac"},
         {"rsnare_01.flac", "rsnare_02.flac"},
         {"floortom_03.flac", "floortom_04.flac"},
         {"tom_04.flac"},
         {"hhclosed_03.flac", "hhclosed_04.flac", "hhclosed_05.flac"},
         {"ride_04.flac"},
         {"crash_04.flac"}},
        {"Millo_MultiLayered3",
         "millo3",
         {"bd_03.flac", "bd_04.flac"},
         {"bd_01.flac"},
         {"sd_05.flac", "sd_06.flac"},
         {"sd_01.flac", "sd_02.flac"},
         {"ft_02.flac", "ft_03.flac"},
         {"t1_03.flac"},
         {"hh_02.flac", "hh_03.flac", "hh_04.flac"},
         {"rc_02.flac"},
         {"cc_02.flac"}},
    };
    return k;
}

const Kit* findKit(const std::string& folder)
{
    for (const auto& k : kits())
        if (folder == k.folder)
            return &k;
    // The match is exact, case included. Callers handle null: build() fails with an error,
    // trackName() falls back on the recipe's own text.
    return nullptr;
}

// Read once per process: the benchmark builds dozens of tracks from the same files.
const OneShot* loadOneShot(const std::string& path, std::string& error)
{
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<OneShot>> cache;
    // Held over the reading as well as the lookup, so two threads asking for the same file can't
    // both decode it; the second waits and finds it in the cache.
    const std::lock_guard<std::mutex> guard(lock);
    if (auto it = cache.find(path); it != cache.end())
        return it->second.get();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juce::File(path)));
    if (reader == nullptr || reader->lengthInSamples <= 0)
    {
        // Failures aren't cached: the next call for the same path tries the file again.
        error = "cannot read " + path + " (install hydrogen-drumkits)";
        return nullptr;
    }
    // Crashes ring for many seconds; three are plenty for a bar or two.
    const int n =
        (int) std::min<juce::int64>(reader->lengthInSamples, (juce::int64)(3.0 * reader->sampleRate));
    // Two channels whatever the file has, because the mono mix below takes the mean of channels 0
    // and 1.
    juce::AudioBuffer<float> b(2, n);
    reader->read(&b, 0, n, 0, true, true);
    auto shot = std::make_unique<OneShot>();
    shot->rate = reader->sampleRate;
    shot->samples.resize((size_t) n);
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        shot->samples[(size_t) i] = 0.5f * (b.getSample(0, i) + b.getSample(1, i));
        peak = std::max(peak, std::abs(shot->samples[(size_t) i]));
    }
    // A silent file has no peak to scale to, and the division below would turn its samples into
    // NaN.
    if (!(peak > 0.0f))
    {
        error = path + " is silent";
        return nullptr;
    }
    for (auto& v : shot->samples)
        v /= peak;
    shot->start = 0;
    // Amplitude 0.01 is 40 dB under the peak of 1. Since some sample reaches that peak, the scan
    // stops there at the latest; leading silence or faint noise is skipped this way.
    while (shot->start < n - 1 && std::abs(shot->samples[(size_t) shot->start]) < 0.01f)
        ++shot->start;
    shot->decay = n - 1;
    // Scanned from the back, so a dip in the middle of the tail doesn't end the hit early. 0.0316
    // is 30 dB under the peak, and the result can't fall before the peak itself.
    while (shot->decay > shot->start && std::abs(shot->samples[(size_t) shot->decay]) < 0.0316f)
        --shot->decay;
    // Taken before the move empties shot. The cache owns the object through a unique_ptr and never
    // drops it, so the plain pointer stays good while further files are added.
    auto* result = shot.get();
    cache[path] = std::move(shot);
    return result;
}

// One hit of one drum in the arrangement.
struct Event
{
    double time = 0.0; // seconds from the start of the track
    // Relative to a full hit at 0 dB; render() turns 0 dB into a peak of 0.5.
    float levelDb = 0.0f;
    bool soft = false; // played from the soft layer (ghost notes, grace notes)
};

// A drum's part: the steps (sixteenths) it plays in each bar, the bars
// taken in turn.
using Bars = std::vector<std::vector<int>>;

struct Voice
{
    // softFiles may be empty, as for toms and hats; soft events are then played from files.
    std::vector<const char*> files, softFiles;
    std::vector<Event> events;
};

// Lays a part of bars over the track: main hits with a random velocity of
// -3..0 dB, a little human timing.
void play(Voice& v, const Bars& bars, double bpm, double seconds, float levelDb, std::mt19937& random,
          int everyBars = 1, int barOffset = 0)
{
    // A quarter lasts 60 / bpm seconds and holds four sixteenths: at 120 BPM a step is 0.125 s and
    // a bar of 16 steps 2 s.
    const double sixteenth = 15.0 / bpm;
    std::uniform_real_distribution<double> jitter(-0.002, 0.002);
    std::uniform_real_distribution<float> velocity(-3.0f, 0.0f);
    // Silence before the first bar, which leaves room for early jitter and grace notes and gives
    // the track a gap before its first hit. ghosts() and bassLine() use the same 0.3 s, which
    // keeps the parts on one grid.
    const double lead = 0.3;
    for (int bar = 0;; ++bar)
    {
        const double barStart = lead + bar * 16 * sixteenth;
        // The loop has no other end. At 120 BPM and 16 s, bar 7 starts at 14.3 s and is played,
        // while bar 8 would start at 16.3 s and stops it.
        if (barStart > seconds - 0.6)
            break;
        // With everyBars 4 and barOffset 3 the part plays in bars 3, 7, 11 and so on. The second
        // test is needed because a negative multiple of everyBars also has remainder 0.
        if ((bar - barOffset) % everyBars != 0 || bar < barOffset)
            continue;
        // The pattern is chosen by the bar's number in the track, not by how many bars this part
        // has played, so the parts of an arrangement alternate together.
        for (int step : bars[(size_t) bar % bars.size()])
        {
            const double t = barStart + step * sixteenth + jitter(random);
            // Leaves a hit at least half a second to ring before the track ends. The velocity is
            // drawn only for hits that are kept, the jitter for every step.
            if (t < seconds - 0.5)
                v.events.push_back({t, levelDb + velocity(random), false});
        }
    }
}

// Ghost notes: soft hits 12 to 18 dB under the main ones.
void ghosts(Voice& v, const Bars& bars, double bpm, double seconds, std::mt19937& random)
{
    const double sixteenth = 15.0 / bpm;
    std::uniform_real_distribution<float> level(-18.0f, -12.0f);
    for (int bar = 0;; ++bar)
    {
        const double barStart = 0.3 + bar * 16 * sixteenth;
        if (barStart > seconds - 0.6)
            break;
        for (int step : bars[(size_t) bar % bars.size()])
        {
            // Ghost notes sit exactly on the grid: unlike in play(), the generator is used for
            // their level alone.
            const double t = barStart + step * sixteenth;
            if (t < seconds - 0.5)
                v.events.push_back({t, level(random), true});
        }
    }
}

// A grace note 20 to 30 ms before every main hit: a flam.
void flams(Voice& v, std::mt19937& random)
{
    std::uniform_real_distribution<double> ahead(0.020, 0.030);
    std::uniform_real_distribution<float> level(-12.0f, -9.0f);
    // A copy, since push_back on the vector being walked could move its storage, and the walk
    // would reach the grace notes just added. Those land at the end, out of time order; render()
    // sorts the hits afterwards.
    const auto mains = v.events;
    for (const auto& e : mains)
        if (!e.soft)
            v.events.push_back({e.time - ahead(random), level(random), true});
}

// A first-order low-pass: bleed reaches another microphone duller.
void lowPass(std::vector<float>& x, double cutoff, double rate)
{
    // The pole of a one-pole filter. At 44.1 kHz and 7 kHz a is about 0.37, so each output is 0.63
    // of the input plus 0.37 of the previous output; the two weights add up to 1, which leaves low
    // frequencies at their level.
    const double a = std::exp(-2.0 * pi * cutoff / rate);
    double y = 0.0;
    for (auto& v : x)
        v = (float) (y = (1.0 - a) * v + a * y);
}

// A small room: four combs and two all-passes, half dry.
void room(std::vector<float>& x, double rate)
{
    const double combMs[] = {29.7, 37.1, 41.1, 43.7};
    const double rt60 = 0.9;
    std::vector<double> wet(x.size(), 0.0);
    for (double ms : combMs)
    {
        const int d = (int) (ms * 0.001 * rate);
        // Feedback for a fall of 60 dB in rt60, whatever the delay. The 29.7 ms comb gets about
        // 0.80, or 2 dB a pass, and makes some 30 passes in 0.9 s. Longer delays make fewer passes
        // and so lose more in each.
        const double g = std::pow(10.0, -3.0 * ms * 0.001 / rt60);
        std::vector<double> buf((size_t) d, 0.0);
        int idx = 0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            // The sample written d steps ago, read before its slot is overwritten. Only this
            // delayed value goes to wet, so the direct sound isn't in it and comes from the dry
            // half of the final mix.
            const double y = buf[(size_t) idx];
            buf[(size_t) idx] = x[i] + g * y;
            idx = (idx + 1) % d;
            wet[i] += 0.25 * y;
        }
    }
    for (double ms : {5.0, 1.7})
    {
        const int d = (int) (ms * 0.001 * rate);
        const double g = 0.7;
        std::vector<double> buf((size_t) d, 0.0);
        int idx = 0;
        for (auto& w : wet)
        {
            const double delayed = buf[(size_t) idx];
            const double in = w + g * delayed;
            buf[(size_t) idx] = in;
            idx = (idx + 1) % d;
            // With the feedback above this makes an all-pass: it smears the echoes of the combs in
            // time without changing the level of any frequency. It works in place, the second pass
            // taking the output of the first.
            w = delayed - g * in;
        }
    }
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) (0.5 * x[i] + 0.8 * wet[i]);
}

struct Rendered
{
    std::vector<float> signal;
    std::vector<Hit> hits;
};

// A voice's events mixed into a mono signal delayMs late, each hit's peak
// at levelDb under 0.5 (about -6 dBFS for the own full hits).
bool render(const Kit& kit, const Voice& v, double rate, int length, double delayMs, std::mt19937& random,
            Rendered& out, std::string& error)
{
    out.signal.assign((size_t) length, 0.0f);
    out.hits.clear();
    for (const auto& e : v.events)
    {
        // Which file is played is drawn here, at rendering, after the timing and levels of the
        // events have been drawn.
        const auto& files = e.soft && !v.softFiles.empty() ? v.softFiles : v.files;
        const auto* file = files[std::uniform_int_distribution<size_t>(0, files.size() - 1)(random)];
        const auto* shot = loadOneShot(kitRoot() + "/" + kit.folder + "/" + file, error);
        if (shot == nullptr)
            return false;
        // Mixing a file of another rate sample by sample would shift its pitch and length, so the
        // track is refused instead.
        if (shot->rate != rate)
        {
            error = std::string(file) + " is not at the kit's rate";
            return false;
        }
        // For example, an event at -3 dB peaks at 0.5 * 0.708 = 0.354, about -9 dBFS. Overlapping
        // hits add up and can go above that.
        const float gain = 0.5f * std::pow(10.0f, e.levelDb / 20.0f);
        // The first audible sample, not the start of the file, lands on the event's time. at can
        // be negative for a file with a long lead-in, which is why p is checked at both ends
        // below.
        const int at = (int) std::lround((e.time + delayMs * 0.001) * rate) - shot->start;
        for (size_t i = 0; i < shot->samples.size(); ++i)
        {
            const long p = (long) at + (long) i;
            if (p >= 0 && p < length)
                out.signal[(size_t) p] += gain * shot->samples[i];
        }
        Hit h;
        // This equals the event's time plus the delay, in samples, so the onset is exact and not
        // detected from the audio.
        h.onset = at + shot->start;
        // Still the shot's full decay, which may run past the next hit or the end of the track;
        // build() cuts it for the own hits.
        h.end = at + shot->decay;
        h.levelDb = e.levelDb;
        h.ghost = e.soft;
        out.hits.push_back(h);
    }
    // Events may be out of order, with ghosts and grace notes appended after the main hits, while
    // the ends and gaps in build() rely on rising onsets.
    std::sort(out.hits.begin(), out.hits.end(), [](const Hit& a, const Hit& b) { return a.onset < b.onset; });
    return true;
}

// A bass guitar's low notes, one per quarter, sustained until the next.
std::vector<float> bassLine(double rate, int length, double bpm, float levelDb, std::vector<int>& onsets)
{
    std::vector<float> x((size_t) length, 0.0f);
    const double notes[] = {41.2, 41.2, 55.0, 61.7, 73.4, 55.0, 49.0, 41.2};
    const double quarter = 60.0 / bpm;
    const double amp = 0.5 * std::pow(10.0, levelDb / 20.0) / 1.9; // the harmonics' sum peaks near 1.9
    for (int k = 0;; ++k)
    {
        const double t0 = 0.3 + k * quarter;
        const int start = (int) (t0 * rate), stop = std::min(length, (int) ((t0 + quarter) * rate));
        // No note starts in the last half second. The test is on the start alone, so the last note
        // may be cut short by the end of the track.
        if (start >= length - (int) (0.5 * rate))
            break;
        // Appended to what the caller's list already holds, which therefore has to be sorted
        // afterwards.
        onsets.push_back(start);
        const double f = notes[k % 8];
        for (int i = start; i < stop; ++i)
        {
            const double t = (i - start) / rate;
            const double left = (stop - i) / rate;
            // A 5 ms attack, a decay with a time constant of 0.5 s and a 10 ms fade before the
            // next note. The fades bring each note in from zero and out to zero, so the jumps in
            // pitch and phase between notes make no click.
            const double env = std::min(1.0, t / 0.005) * std::exp(-t / 0.5) * std::min(1.0, left / 0.01);
            double s = 0.0;
            for (int h = 1; h <= 6; ++h)
                s += std::sin(2.0 * pi * f * h * t) / h;
            x[(size_t) i] += (float) (amp * env * s);
        }
    }
    return x;
}

void add(std::vector<float>& dest, const std::vector<float>& x, float gain = 1.0f)
{
    // Stops at the shorter of the two, so dest never grows.
    for (size_t i = 0; i < dest.size() && i < x.size(); ++i)
        dest[i] += gain * x[i];
}

std::vector<float> keyBand(const std::vector<float>& x, double lo, double hi, double rate)
{
    // The anti-bleed's own detector filter, so the levels measured on the result are those its
    // detector band sees. A fresh one per signal, as the filter carries state from sample to
    // sample.
    keq::AntiBleed::DetectorBand band;
    band.setEdges(lo, hi, rate);
    band.clear();
    std::vector<float> y(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = (float) band.filter(x[i]);
    return y;
}

float peakDb(const std::vector<float>& x, int from, int to)
{
    float peak = 0.0f;
    // The range is clipped to the signal, so a window running past the end is allowed; an empty
    // range gives the floor.
    for (int i = std::max(0, from); i < std::min((int) x.size(), to); ++i)
        peak = std::max(peak, std::abs(x[(size_t) i]));
    // The small constant keeps the logarithm finite: silence reads -240 dB.
    return 20.0f * std::log10(peak + 1e-12f);
}

std::string dbText(float db)
{
    const int v = (int) std::lround(db);
    return v == 0 ? "0" : std::to_string(v);
}
} // namespace

const char* instrumentName(Instrument i)
{
    // Without a default case compilers can warn when a new instrument has no name here.
    switch (i)
    {
        case Instrument::kick:
            return "kick";
        case Instrument::snare:
            return "snare";
        case Instrument::tom:
            return "tom";
        case Instrument::hat:
            return "hat";
        case Instrument::room:
            return "room";
    }
    return "?";
}

const char* patternName(Pattern p)
{
    switch (p)
    {
        case Pattern::groove:
            return "groove";
        case Pattern::doubles:
            return "doubles";
        case Pattern::ghosts:
            return "ghosts";
        case Pattern::flams:
            return "flams";
        case Pattern::eighths:
            return "eighths";
        case Pattern::quarters:
            return "quarters";
    }
    return "?";
}

std::string kitRoot()
{
    return "/usr/share/hydrogen/data/drumkits";
}

std::string trackName(const TrackRecipe& s)
{
    const auto* kit = findKit(s.kit);
    // For example "forzee-kick-120-groove-b-12" for 120 BPM and bleed at -12 dB. Tempo and bleed
    // are rounded, and seed and length are left out, so recipes differing only in those share a
    // name.
    std::string n = std::string(kit != nullptr ? kit->shortName : s.kit.c_str()) + "-" +
                    instrumentName(s.instrument) + "-" + std::to_string((int) std::lround(s.bpm)) + "-" +
                    patternName(s.pattern) + "-b" + dbText(s.bleedDb);
    for (auto drum : s.bleedOnly)
        n += std::string("-") + instrumentName(drum);
    if (s.bass)
        n += "-bass";
    if (s.sidechain)
        n += "-sc";
    return n;
}

namespace
{
// The same kinds of tracks from three kits, seeds from firstSeed on.
std::vector<TrackRecipe> setFrom(const char* const (&folders)[3], unsigned firstSeed)
{
    // Ten rows by three kits, plus the four tracks added by hand below: 34 recipes, with
    // consecutive seeds.
    std::vector<TrackRecipe> set;
    // Per kit: tempo and bleed vary so that together they span 90..170 BPM
    // and -24..0 dB.
    const struct
    {
        Instrument instrument;
        Pattern pattern;
        double bpm[3];
        float bleed[3];
        bool sidechain;
    } rows[] = {
        {Instrument::kick, Pattern::groove, {120, 110, 128}, {-12, -18, -24}, false},
        {Instrument::kick, Pattern::doubles, {160, 150, 170}, {-6, -10, -6}, false},
        {Instrument::kick, Pattern::groove, {96, 104, 92}, {0, 0, 0}, false},
        {Instrument::snare, Pattern::ghosts, {100, 92, 108}, {-14, -20, -10}, false},
        {Instrument::snare, Pattern::flams, {140, 132, 124}, {-6, -8, -4}, false},
        {Instrument::snare, Pattern::ghosts, {120, 116, 96}, {0, 0, 0}, false},
        {Instrument::tom, Pattern::groove, {90, 98, 112}, {-18, -24, -12}, false},
        {Instrument::tom, Pattern::doubles, {130, 120, 144}, {-6, -3, -8}, false},
        {Instrument::hat, Pattern::eighths, {120, 100, 136}, {-10, -6, -14}, true},
        {Instrument::hat, Pattern::quarters, {100, 124, 90}, {-12, -8, -16}, true},
    };
    unsigned seed = firstSeed;
    for (const auto& r : rows)
        for (int k = 0; k < 3; ++k)
        {
            // Fields not set here, such as bass and the length, keep the recipe's defaults.
            TrackRecipe s;
            s.kit = folders[k];
            s.instrument = r.instrument;
            s.pattern = r.pattern;
            s.bpm = r.bpm[k];
            s.bleedDb = r.bleed[k];
            s.sidechain = r.sidechain;
            s.seed = seed++;
            set.push_back(s);
        }
    // The sidechain connected on a kick and a snare microphone.
    set.push_back({folders[2], Instrument::kick, Pattern::doubles, 165, -6, true, false, 16.0, seed++});
    // These initialisers are positional: after the bleed level come the sidechain flag, the bass
    // flag, the length in seconds and the seed.
    set.push_back({folders[0], Instrument::snare, Pattern::ghosts, 112, -8, true, false, 16.0, seed++});
    // What a gate in time cannot help: a room microphone, and a bass amp in a kick microphone.
    set.push_back({folders[0], Instrument::room, Pattern::groove, 110, 0, false, false, 16.0, seed++});
    set.push_back({folders[1], Instrument::kick, Pattern::groove, 105, -6, false, true, 16.0, seed++});
    return set;
}
} // namespace

std::vector<TrackRecipe> benchmarkSet()
{
    const char* const folders[] = {"ForzeeStereo", "BJA_Pacific", "ColomboAcousticDrumkit"};
    // Seeds 1 to 34; the independent set takes 101 to 134, so no seed is shared between them.
    return setFrom(folders, 1);
}

std::vector<TrackRecipe> independentSet()
{
    const char* const folders[] = {"The Black Pearl 1.0", "Millo_MultiLayered2", "Millo_MultiLayered3"};
    return setFrom(folders, 101);
}

bool build(const TrackRecipe& recipe, Track& t, std::string& error)
{
    // Starts from an empty track, so nothing of an earlier build is left in t. When build()
    // returns false, t may be half filled and error says why.
    t = Track();
    t.recipe = recipe;
    t.name = trackName(recipe);
    const auto* kit = findKit(recipe.kit);
    if (kit == nullptr)
    {
        error = "no kit " + recipe.kit + " among those the tracks use";
        return false;
    }
    {
        // The kit's first kick file sets the sample rate of the whole track; render() then holds
        // every other file to it.
        const auto* probe = loadOneShot(kitRoot() + "/" + kit->folder + "/" + kit->kick[0], error);
        if (probe == nullptr)
            return false;
        t.rate = probe->rate;
    }
    const double rate = t.rate, bpm = recipe.bpm, sec = recipe.seconds;
    const int length = (int) (sec * rate);
    // One generator for everything. The bleed level takes no part in the draws, so two recipes
    // differing only in it get the same performance with quieter or louder bleed.
    std::mt19937 random(recipe.seed * 7919u + 17u);

    // Steps are sixteenths counted from 0, so 4 and 12 are the second and fourth beats. With two
    // bars in a list, even bars of the track play the first and odd ones the second.
    const Bars kickGroove = {{0, 8, 10}, {0, 3, 8, 11}};
    const Bars kickDoubles = {{0, 1, 8, 9}, {0, 1, 6, 8, 9, 14, 15}};
    const Bars backbeat = {{4, 12}};
    const Bars eighths = {{0, 2, 4, 6, 8, 10, 12, 14}};
    const Bars quarters = {{0, 4, 8, 12}};
    const Bars tomGroove = {{0, 6, 10}, {2, 8, 12, 14}};
    const Bars tomDoubles = {{0, 1, 8, 9}, {4, 5, 6, 12, 13}};
    const Bars fill = {{12, 13, 14, 15}};

    auto voice = [&](const std::vector<const char*>& files, const std::vector<const char*>& soft = {})
    {
        Voice v;
        v.files = files;
        v.softFiles = soft;
        return v;
    };

    // The own instrument.
    Voice own = voice(kit->kick, kit->kickSoft);
    // own already holds the kick, which serves the kick and the room microphone; the other cases
    // replace it before playing.
    switch (recipe.instrument)
    {
        case Instrument::kick:
        case Instrument::room:
            play(own, recipe.pattern == Pattern::doubles ? kickDoubles : kickGroove, bpm, sec, 0.0f, random);
            break;
        case Instrument::snare:
            own = voice(kit->snare, kit->snareSoft);
            play(own, backbeat, bpm, sec, 0.0f, random);
            if (recipe.pattern == Pattern::flams)
            {
                flams(own, random);
                ghosts(own, {{7, 10}, {9, 15}}, bpm, sec, random);
            }
            else if (recipe.pattern == Pattern::ghosts)
                ghosts(own, {{7, 10, 15}, {2, 7, 9, 14}}, bpm, sec, random);
            break;
        case Instrument::tom:
            own = voice(kit->tom);
            play(own, recipe.pattern == Pattern::doubles ? tomDoubles : tomGroove, bpm, sec, 0.0f, random);
            break;
        case Instrument::hat:
            own = voice(kit->hat);
            play(own, recipe.pattern == Pattern::quarters ? quarters : eighths, bpm, sec, 0.0f, random);
            break;
    }

    // The drums that bleed in, the loudest first, at their level in this microphone.
    struct Part
    {
        Voice v;
        float db;
    };
    // The order matters: the first part kept becomes the sidechain signal below.
    std::vector<Part> parts;
    const float b = recipe.bleedDb;
    // Every part draws its timing from the generator, kept or not, so a
    // track with some of its bleed left out keeps the rest as it was.
    auto part = [&](Instrument drum, Voice v, const Bars& bars, float db, int everyBars = 1, int offset = 0)
    {
        play(v, bars, bpm, sec, 0.0f, random, everyBars, offset);
        const auto& only = recipe.bleedOnly;
        if (only.empty() || std::find(only.begin(), only.end(), drum) != only.end())
            parts.push_back({std::move(v), db});
    };
    switch (recipe.instrument)
    {
        case Instrument::kick:
            // With a bass in the recipe the bleed level belongs to the bass, and the drums are set
            // from a fixed -12 dB instead.
            part(Instrument::snare, voice(kit->snare), backbeat, recipe.bass ? -12.0f : b);
            part(Instrument::hat, voice(kit->hat), eighths, (recipe.bass ? -12.0f : b) - 8.0f);
            part(Instrument::tom, voice(kit->tom2), fill, (recipe.bass ? -12.0f : b) - 4.0f, 4, 3);
            break;
        case Instrument::snare:
            part(Instrument::kick, voice(kit->kick), kickGroove, b);
            part(Instrument::hat, voice(kit->hat), eighths, b - 2.0f);
            part(Instrument::tom, voice(kit->tom), fill, b - 6.0f, 4, 3);
            break;
        case Instrument::tom:
            part(Instrument::snare, voice(kit->snare), backbeat, b);
            part(Instrument::kick, voice(kit->kick), kickGroove, b - 4.0f);
            // Ride and crash go under Instrument::hat, so a bleedOnly list keeps or drops them
            // together.
            part(Instrument::hat, voice(kit->ride), quarters, b - 3.0f);
            part(Instrument::hat, voice(kit->crash), {{0}}, b - 2.0f, 4, 0);
            break;
        case Instrument::hat:
            part(Instrument::snare, voice(kit->snare), backbeat, b);
            part(Instrument::kick, voice(kit->kick), kickGroove, b - 10.0f);
            part(Instrument::tom, voice(kit->tom), fill, b - 6.0f, 4, 3);
            break;
        case Instrument::room:
            // The room uses fixed levels: recipe.bleedDb has no effect on its sound.
            part(Instrument::snare, voice(kit->snare), backbeat, 0.0f);
            part(Instrument::hat, voice(kit->hat), eighths, -6.0f);
            part(Instrument::tom, voice(kit->tom), fill, -3.0f, 4, 3);
            part(Instrument::hat, voice(kit->crash), {{0}}, -6.0f, 4, 0);
            break;
    }

    // Bleed travels half a metre and loses its top; into the room every
    // drum (the own one too) arrives from a distance.
    const bool isRoom = recipe.instrument == Instrument::room;
    const double bleedDelayMs = isRoom ? 6.0 : 1.5;
    const double bleedCutoff = recipe.instrument == Instrument::hat ? 12000.0 : 7000.0;

    Rendered ownRender;
    // Rendered after all parts have drawn their timing and before any of them draws its files, so
    // the own stem is the same whichever bleed is left out.
    if (!render(*kit, own, rate, length, isRoom ? bleedDelayMs : 0.0, random, ownRender, error))
        return false;
    t.own = ownRender.signal;
    t.hits = ownRender.hits;
    t.bleed.assign((size_t) length, 0.0f);
    t.sidechain.assign((size_t) length, 0.0f);
    const int bleedDelay = (int) std::lround(bleedDelayMs * 0.001 * rate);
    for (size_t p = 0; p < parts.size(); ++p)
    {
        // The drum close up, then as it reaches this microphone: the same
        // takes, lower, later and duller.
        Rendered r;
        if (!render(*kit, parts[p].v, rate, length, 0.0, random, r, error))
            return false;
        // The sidechain microphone hears the loudest bleeding drum.
        if (p == 0)
            t.sidechain = r.signal;
        std::vector<float> far((size_t) length, 0.0f);
        const float gain = std::pow(10.0f, parts[p].db / 20.0f);
        // At 44.1 kHz 1.5 ms is 66 samples; those before it stay silent. The onsets recorded below
        // are moved by the same amount so that they match what is heard.
        for (int i = bleedDelay; i < length; ++i)
            far[(size_t) i] = gain * r.signal[(size_t) (i - bleedDelay)];
        if (!isRoom)
            lowPass(far, bleedCutoff, rate);
        add(t.bleed, far);
        for (const auto& h : r.hits)
            if (h.onset + bleedDelay < length)
                t.bleedOnsets.push_back(h.onset + bleedDelay);
    }
    // The sidechain microphone hears the own instrument too, 10 dB down. It is filled whether or
    // not the recipe connects it.
    add(t.sidechain, t.own, std::pow(10.0f, -10.0f / 20.0f));
    if (recipe.bass)
        add(t.bleed, bassLine(rate, length, bpm, b, t.bleedOnsets));
    if (isRoom)
    {
        // Each stem goes through the room by itself. The room is linear, so their sum is the same
        // as the room applied to the mix, and it must run before mic is added up.
        room(t.own, rate);
        room(t.bleed, rate);
    }
    std::sort(t.bleedOnsets.begin(), t.bleedOnsets.end());

    t.mic.resize((size_t) length);
    for (int i = 0; i < length; ++i)
        t.mic[(size_t) i] = t.own[(size_t) i] + t.bleed[(size_t) i];

    // Each hit lasts until it has decayed 30 dB or the next one starts.
    for (size_t i = 0; i + 1 < t.hits.size(); ++i)
        t.hits[i].end = std::min(t.hits[i].end, t.hits[i + 1].onset);
    for (auto& h : t.hits)
        h.end = std::min(h.end, length);
    // At 44.1 kHz the margin is 441 samples and the shortest gap 1323. With a decay that ends 60
    // ms before the next onset, the gap is 50 ms and counts; with 35 ms it would be 25 ms and is
    // dropped.
    const int margin = (int) (0.010 * rate), minGap = (int) (0.030 * rate);
    int from = 0;
    for (const auto& h : t.hits)
    {
        if (h.onset - margin - from >= minGap)
            t.gaps.push_back({from, h.onset - margin});
        // Never moves back, so a hit ending earlier than one before it can't reopen a stretch
        // already covered.
        from = std::max(from, h.end);
    }
    if (length - from >= minGap)
        t.gaps.push_back({from, length});

    const struct
    {
        float lo, hi;
    } keys[] = {{40, 100}, {170, 350}, {60, 160}, {7000, 16000}};
    // Used as the index into keys, so the rows there must stay in this order. The kick and the
    // room microphone share row 0.
    t.presetRow = recipe.instrument == Instrument::snare ? 1
                  : recipe.instrument == Instrument::tom ? 2
                  : recipe.instrument == Instrument::hat ? 3
                                                         : 0;
    t.keyLo = keys[t.presetRow].lo;
    t.keyHi = keys[t.presetRow].hi;
    // Filtered over the full length and measured in windows afterwards, so a hit's window carries
    // the filter's state and any ringing from before it.
    const auto keyOwn = keyBand(t.own, t.keyLo, t.keyHi, rate),
               keyBleed = keyBand(t.bleed, t.keyLo, t.keyHi, rate);
    t.loudestBleedKeyDb = peakDb(keyBleed, 0, length);
    // An upper bound to take the minimum from; it stays at 0 when there are no hits.
    t.quietestHitKeyDb = 0.0f;
    for (const auto& h : t.hits)
        t.quietestHitKeyDb =
            std::min(t.quietestHitKeyDb, peakDb(keyOwn, h.onset, h.onset + (int) (0.03 * rate)));
    return true;
}
} // namespace drumbleed
