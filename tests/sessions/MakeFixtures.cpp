// Writes the state blobs and sound files of tests/data/fixtures as the
// current version saves them, each with the values it must restore to. Run
// once per version that adds fixtures; existing fixtures are never rewritten,
// since their whole point is to stay as an older version wrote them.

#include "presets/PresetFiles.h"
#include "processor/EQProcessor.h"
#include "support/FixtureValues.h"
#include "support/PlainValue.h"

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace
{
void setPlain(EQProcessor& p, const juce::String& id, float v)
{
    if (!testsupport::trySetPlain(p, id, v))
        std::fprintf(stderr, "no parameter %s\n", id.toRawUTF8());
}

// A kick close-mic session: low bell and cut, a dynamic resonance dip, a
// saturated presence band, anti-bleed against the snare on a 5 ms lookahead.
void kickSession(EQProcessor& p)
{
    const struct
    {
        const char* id;
        float v;
    } values[] = {
        {"b1_on", 1},       {"b1_type", 3},     {"b1_freq", 32},     {"b1_slope", 2},     {"b2_on", 1},
        {"b2_freq", 62},    {"b2_gain", 4.5f},  {"b2_q", 1.4f},      {"b2_shape", 0},     {"b3_on", 1},
        {"b3_freq", 340},   {"b3_gain", -5.2f}, {"b3_q", 6.5f},      {"b3_dyn", 1},       {"b3_thr", -31.5f},
        {"b3_range", -8},   {"b3_att", 3.2f},   {"b3_rel", 220},     {"b4_on", 1},        {"b4_freq", 3800},
        {"b4_gain", 3},     {"b4_sat", 1},      {"b4_drive", 62.5f}, {"b4_sattype", 2},   {"b5_type", 2},
        {"b5_freq", 11000}, {"b5_gain", -2},    {"b8_on", 1},        {"b8_type", 4},      {"b8_freq", 16500},
        {"b8_slope", 0},    {"b6_auto", 1},     {"b6_on", 1},        {"b6_gain", -1.7f},  {"b6_freq", 820},
        {"out", -1.5f},     {"autoamt", 80},    {"air", 40},         {"ab_on", 1},        {"ab_mode", 1},
        {"ab_detlo", 45},   {"ab_dethi", 110},  {"ab_zonelo", 180},  {"ab_zonehi", 9000}, {"ab_thr", -27},
        {"ab_scthr", -33},  {"ab_range", -24},  {"ab_hold", 120},    {"ab_rel", 60},      {"ab_look", 2},
    };
    for (const auto& v : values)
        setPlain(p, v.id, v.v);
    p.apvts.state.setProperty("ab_inst", 1, nullptr);
}

// Every parameter at the top of its range, then every other one at the
// bottom: the edges old sessions are most likely to hit after a range change.
void extremes(EQProcessor& p)
{
    int i = 0;
    for (auto* param : p.getParameters())
        param->setValueNotifyingHost(i++ % 2 == 0 ? 1.0f : 0.0f);
    p.apvts.state.setProperty("ab_inst", 4, nullptr);
}

void writeValues(EQProcessor& p, const juce::File& f)
{
    juce::String text;
    for (auto* param : p.getParameters())
    {
        auto* rp = dynamic_cast<juce::RangedAudioParameter*>(param);
        text << rp->getParameterID() << " "
             << juce::String(p.apvts.getRawParameterValue(rp->getParameterID())->load(), 7) << "\n";
    }
    for (int i = 0; i < p.apvts.state.getNumProperties(); ++i)
    {
        const auto name = p.apvts.state.getPropertyName(i);
        text << "@" << name.toString() << " " << p.apvts.state.getProperty(name).toString() << "\n";
    }
    f.replaceWithText(text);
}

bool makeFixture(const juce::String& name, const std::function<void(EQProcessor&)>& setUp)
{
    const auto dir = fixtures::folder();
    const auto blob = dir.getChildFile(name + ".state"), sound = dir.getChildFile(name + ".kessosuono");
    if (blob.exists() || sound.exists())
    {
        std::printf("kept %s\n", name.toRawUTF8());
        return true;
    }
    EQProcessor p;
    setUp(p);
    juce::MemoryBlock state;
    p.getStateInformation(state);
    if (!blob.replaceWithData(state.getData(), state.getSize()))
        return false;
    writeValues(p, dir.getChildFile(name + ".values"));

    // The sound file goes through the real save into the (redirected) user
    // folder, then is copied beside the blob.
    if (!kessopresets::save(p, "Kesso-Morvane EQ", name))
        return false;
    if (!kessopresets::soundFile("Kesso-Morvane EQ", name).copyFileTo(sound))
        return false;
    std::printf("wrote %s (%d bytes of state)\n", name.toRawUTF8(), (int) state.getSize());
    return true;
}
} // namespace

int main()
{
    char pattern[] = "/tmp/kesso-fixtures-XXXXXX";
    const char* home = mkdtemp(pattern);
    if (home == nullptr)
        return 1;
    setenv("HOME", home, 1);
    bool ok = true;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        fixtures::folder().createDirectory();
        ok = makeFixture("v1.0-default", [](EQProcessor&) {}) &&
             makeFixture("v1.0-kick-session", kickSession) && makeFixture("v1.0-extremes", extremes);
    }
    juce::File(home).deleteRecursively();
    return ok ? 0 : 1;
}
