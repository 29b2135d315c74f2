// Writes the sessions (state blobs as a host saves them) and sound files of
// tests/data/render-check, which scripts/render-check.sh renders through
// kesso-render --state and --sound-file. They stand for what users saved with
// the anti-bleed on: their renders must never change unless on purpose, so
// existing files are never rewritten.

#include "presets/PresetFiles.h"
#include "processor/EQProcessor.h"
#include "support/PlainValue.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <utility>

namespace
{
using Values = std::initializer_list<std::pair<const char*, float>>;

bool setAll(EQProcessor& p, Values values)
{
    bool ok = true;
    for (const auto& [id, v] : values)
        if (!testsupport::trySetPlain(p, id, v))
        {
            std::fprintf(stderr, "no parameter %s\n", id);
            ok = false;
        }
    return ok;
}

struct Fixture
{
    const char* name;
    int instrument; // "ab_inst"
    Values live;
    Values otherSlot; // when not empty: slot A holds these and B is live
};

// The instrument rows as the panel writes them, so the sessions hold what a
// user who picked "Microfono: ..." saved.
#define KICK_ROW                                                                                             \
    {"ab_detlo", 40}, {"ab_dethi", 100}, {"ab_zonelo", 150}, {"ab_zonehi", 20000}, {"ab_thr", -24},          \
        {"ab_range", -18}, {"ab_hold", 80},                                                                  \
    {                                                                                                        \
        "ab_rel", 40                                                                                         \
    }
#define SNARE_ROW                                                                                            \
    {"ab_detlo", 170}, {"ab_dethi", 350}, {"ab_zonelo", 3500}, {"ab_zonehi", 20000}, {"ab_thr", -22},        \
        {"ab_range", -15}, {"ab_hold", 150},                                                                 \
    {                                                                                                        \
        "ab_rel", 60                                                                                         \
    }
#define TOM_ROW                                                                                              \
    {"ab_detlo", 60}, {"ab_dethi", 160}, {"ab_zonelo", 20}, {"ab_zonehi", 20000}, {"ab_thr", -20},           \
        {"ab_range", -24}, {"ab_hold", 120},                                                                 \
    {                                                                                                        \
        "ab_rel", 200                                                                                        \
    }
#define HAT_ROW                                                                                              \
    {"ab_detlo", 7000}, {"ab_dethi", 16000}, {"ab_zonelo", 100}, {"ab_zonehi", 5000}, {"ab_thr", -30},       \
        {"ab_range", -12}, {"ab_hold", 60}, {"ab_rel", 50},                                                  \
    {                                                                                                        \
        "ab_mode", 1                                                                                         \
    }

const Fixture fixtureList[] = {
    // The track itself detects.
    {"kick-own", 0, {KICK_ROW, {"ab_on", 1}, {"ab_look", 2}}, {}},
    {"snare-own", 1, {SNARE_ROW, {"ab_on", 1}, {"ab_look", 1}}, {}},
    {"tom-own", 2, {TOM_ROW, {"ab_on", 1}, {"ab_look", 3}}, {}},
    // A gate on the whole sound, no lookahead, a custom setting.
    {"gate-own",
     4,
     {{"ab_on", 1},
      {"ab_detlo", 150},
      {"ab_dethi", 400},
      {"ab_zonelo", 20},
      {"ab_zonehi", 20000},
      {"ab_thr", -28},
      {"ab_range", -30},
      {"ab_hold", 40},
      {"ab_rel", 80},
      {"ab_look", 0}},
     {}},
    // The sidechain detects.
    {"kick-sc", 0, {KICK_ROW, {"ab_on", 1}, {"ab_mode", 1}, {"ab_scthr", -36}, {"ab_look", 2}}, {}},
    {"hat-sc", 3, {HAT_ROW, {"ab_on", 1}, {"ab_look", 3}}, {}},
    // Bands on beside the anti-bleed: bands keyed between the hits and by the
    // sidechain, dynamics, saturation, colour, AUTO, a mid-only band.
    {"snare-sc-bands",
     1,
     {SNARE_ROW,         {"ab_on", 1},      {"ab_mode", 1},  {"ab_scthr", -40}, {"ab_look", 2},
      {"b1_on", 1},      {"b1_type", 3},    {"b1_freq", 80}, {"b1_slope", 2},   {"b2_on", 1},
      {"b2_freq", 200},  {"b2_gain", 3},    {"b2_shape", 0}, {"b3_on", 1},      {"b3_freq", 900},
      {"b3_gain", 0},    {"b3_dyn", 1},     {"b3_thr", -40}, {"b3_range", -6},  {"b3_trig", 2},
      {"b4_on", 1},      {"b4_freq", 5000}, {"b4_gain", 1},  {"b4_dyn", 1},     {"b4_thr", -30},
      {"b4_range", -5},  {"b4_trig", 1},    {"b5_on", 1},    {"b5_freq", 3000}, {"b5_sat", 1},
      {"b5_sattype", 1}, {"b5_drive", 60},  {"b7_on", 1},    {"b7_type", 2},    {"b7_freq", 9000},
      {"b7_gain", -2},   {"air", 30},       {"out", -1}},
     {}},
    {"kick-own-bands",
     0,
     {KICK_ROW,        {"ab_on", 1},       {"ab_look", 2},    {"b1_on", 1},      {"b1_type", 1},
      {"b1_freq", 60}, {"b1_gain", 4},     {"b2_on", 1},      {"b2_freq", 350},  {"b2_gain", -5},
      {"b2_q", 4},     {"b2_shape", 2},    {"b2_dyn", 1},     {"b2_thr", -30},   {"b2_range", -8},
      {"b2_trig", 2},  {"b3_on", 1},       {"b3_auto", 1},    {"b3_freq", 2500}, {"b3_gain", 2},
      {"b4_on", 1},    {"b4_chan", 1},     {"b4_freq", 4000}, {"b4_gain", 3},    {"b8_on", 1},
      {"b8_type", 4},  {"b8_freq", 12000}, {"b8_slope", 1},   {"autoamt", 70}},
     // A/B: the slot not heard holds another take on the same kick.
     {{"ab_on", 1}, {"ab_range", -30}, {"b1_on", 1}, {"b1_freq", 90}, {"b1_gain", -3}}},
};

bool makeFixture(const juce::File& dir, const Fixture& f)
{
    const auto blob = dir.getChildFile(juce::String(f.name) + ".state");
    const auto sound = dir.getChildFile(juce::String(f.name) + ".kessosuono");
    if (blob.exists() || sound.exists())
    {
        std::printf("kept %s\n", f.name);
        return true;
    }
    EQProcessor p;
    if (f.otherSlot.size() > 0)
    {
        if (!setAll(p, f.otherSlot))
            return false;
        p.compareSlots.select(1);
    }
    if (!setAll(p, f.live))
        return false;
    p.apvts.state.setProperty("ab_inst", f.instrument, nullptr);

    juce::MemoryBlock state;
    p.getStateInformation(state);
    if (!blob.replaceWithData(state.getData(), state.getSize()))
        return false;
    // The sound goes through the real save into the (redirected) user folder.
    if (!kessopresets::save(p, "Kesso-Morvane EQ", f.name) ||
        !kessopresets::soundFile("Kesso-Morvane EQ", f.name).copyFileTo(sound))
        return false;
    std::printf("wrote %s (%d bytes of state)\n", f.name, (int) state.getSize());
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    const juce::File dir = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile(argv[1])
                                    : juce::File(KESSO_TEST_DATA).getChildFile("render-check");
    char pattern[] = "/tmp/kesso-render-fixtures-XXXXXX";
    const char* home = mkdtemp(pattern);
    if (home == nullptr)
        return 1;
    setenv("HOME", home, 1);
    bool ok = true;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        dir.createDirectory();
        for (const auto& f : fixtureList)
            ok = makeFixture(dir, f) && ok;
    }
    juce::File(home).deleteRecursively();
    return ok ? 0 : 1;
}
