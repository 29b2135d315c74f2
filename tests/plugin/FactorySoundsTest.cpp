/*
 * Checks the built-in sounds as data and along the three ways one is loaded: loadFactory, a menu
 * result given to the preset button, and the command line tool. The table tests walk all entries
 * and compare names, bands, reset values and summed gain with the limits a sound must keep. The
 * menu and tool tests store a user sound called Tom scuro, the name of a factory one, and follow
 * which of the two each request reaches.
 */
#include "presets/FactorySounds.h"
#include "dsp/AntiBleedPresets.h"
#include "dsp/Response.h"
#include "presets/PresetButton.h"
#include "presets/PresetFiles.h"
#include "presets/PresetMenu.h"
#include "processor/EQProcessor.h"
#include "processor/ParameterLayout.h"
#include "support/RenderTool.h"
#include "support/TempHome.h"
#include "support/TestParams.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <random>
#include <set>

using namespace kessopresets;

namespace
{
const juce::String plugin = "Kesso-Morvane EQ";

float plain(EQProcessor& p, const juce::String& id)
{
    // Gives the parameter in its real units, not 0 to 1. JUCE returns null for an unknown id, so
    // id must be one from the layout.
    return p.apvts.getRawParameterValue(id)->load();
}

bool isCut(int type)
{
    return type == keq::bandType::lowCut || type == keq::bandType::highCut;
}

// The sound's own writing in a processor that held something else before.
void loadOver(EQProcessor& p, int index)
{
    // Dirties what a sound has to reset: a band, the output gain and the target. The fixed latency
    // property is set for the opposite reason, because it belongs to the session and must survive
    // the load.
    testsupport::setBand(p, 7, {{"on", 1}, {"gain", 9}, {"auto", 1}});
    testsupport::setPlain(p, "out", -5);
    p.apvts.state.setProperty("target", 2, nullptr);
    p.apvts.state.setProperty(EQProcessor::fixedLatencyProperty, 1, nullptr);
    ASSERT_TRUE(loadFactory(p, index));
}
} // namespace

TEST(FactorySounds, CoverEveryDrumMicrophoneUnderNamesOfTheirOwn)
{
    const auto& sounds = factorySounds();
    ASSERT_GE(sounds.size(), 10u);
    std::set<juce::String> names;
    // One row per anti-bleed preset and a last one for microphones without a preset, the overheads
    // and the room.
    int rows[keq::numAntiBleedPresets + 1] = {};
    for (const auto& s : sounds)
    {
        const auto name = juce::String::fromUTF8(s.name);
        EXPECT_TRUE(names.insert(name).second) << "twice: " << s.name;
        // The tool and the menu take the name as it is: no file-name fixes.
        EXPECT_EQ(name, name.trim()) << s.name;
        EXPECT_FALSE(name.startsWithIgnoreCase(factoryPrefix)) << s.name;
        EXPECT_GE(s.bands.size(), 3u) << s.name;
        EXPECT_LE(s.bands.size(), (size_t) keq::numBands) << s.name;
        ASSERT_GE(s.instrument, 0);
        ASSERT_LE(s.instrument, keq::numAntiBleedPresets);
        ++rows[s.instrument];
    }
    EXPECT_GE(rows[0], 2) << "kick inside and outside";
    EXPECT_GE(rows[1], 2) << "snare top and bottom";
    EXPECT_GE(rows[2], 2) << "rack and floor tom";
    EXPECT_GE(rows[keq::hiHatPreset], 1);
    EXPECT_GE(rows[keq::numAntiBleedPresets], 2) << "overheads and room";
    EXPECT_EQ(findFactory(factoryNames()[3]), 3);
    EXPECT_EQ(findFactory("nessuno"), -1);
    EXPECT_EQ(findFactory(factoryNames()[3].toLowerCase()), -1) << "names are exact";
}

// A factory sound is a whole setting: what it does not set is at its default,
// whatever the processor held before; the microphone row is the panel's row.
TEST(FactorySounds, LoadTheirBandsAndMicrophoneRowOverWhateverWasThere)
{
    const auto& sounds = factorySounds();
    for (int i = 0; i < (int) sounds.size(); ++i)
    {
        const auto& s = sounds[(size_t) i];
        EQProcessor p;
        loadOver(p, i);
        for (int b = 0; b < keq::numBands; ++b)
        {
            const auto band = p.currentBand(b);
            // Bands past the sound's own list must be off, including band 7 that loadOver switched
            // on, unless the sound itself has eight or more.
            if (b >= (int) s.bands.size())
            {
                EXPECT_FALSE(band.on) << s.name << " band " << b + 1;
                continue;
            }
            const auto& f = s.bands[(size_t) b];
            EXPECT_TRUE(band.on) << s.name;
            EXPECT_FALSE(band.isAuto) << s.name;
            EXPECT_EQ(band.type, f.type) << s.name;
            EXPECT_NEAR(band.freq, f.freq, 0.01f * f.freq) << s.name;
            // form has two meanings: the slope for cut filters, the shape for the other types.
            EXPECT_EQ(isCut(f.type) ? band.slope : band.shape, f.form) << s.name;
            EXPECT_EQ(band.dyn, f.dyn) << s.name;
        }
        EXPECT_FLOAT_EQ(plain(p, "out"), 0.0f) << s.name;
        EXPECT_EQ((int) p.apvts.state.getProperty("ab_inst", -1), s.instrument) << s.name;
        EXPECT_EQ((int) p.apvts.state.getProperty("target", 0), 0) << s.name;
        // The fallback of 0 makes a lost property fail; for the target above, a missing property
        // counts as 0 and passes.
        EXPECT_EQ((int) p.apvts.state.getProperty(EQProcessor::fixedLatencyProperty, 0), 1)
            << s.name << ": the session's latency choice stays";
        EXPECT_EQ(plain(p, "ab_on") > 0.5f, s.antiBleed) << s.name;
        if (s.instrument < keq::numAntiBleedPresets)
        {
            const auto values = keq::antiBleedPresets()[(size_t) s.instrument].values();
            const auto& ids = keq::antiBleedPresetIds();
            // One per cent plus 0.01, so that a preset value of 0 still has some room: 200 may be
            // off by 2.01, 0 by 0.01.
            for (size_t k = 0; k < ids.size(); ++k)
                EXPECT_NEAR(plain(p, ids[k]), values[k], 0.01f * std::abs(values[k]) + 0.01f)
                    << s.name << " " << ids[k];
            EXPECT_EQ(plain(p, "ab_mode") > 0.5f, s.instrument == keq::hiHatPreset) << s.name;
        }
    }
}

// Starting points, not finished mixes: no boost over +6 dB and no cut under
// -9 dB from the bells and shelves together, with every dynamic band at its
// full range; only the cut filters go further.
TEST(FactorySounds, EveryMoveStaysAStartingPoint)
{
    const auto& sounds = factorySounds();
    for (int i = 0; i < (int) sounds.size(); ++i)
    {
        EQProcessor p;
        ASSERT_TRUE(loadFactory(p, i));
        double lo = 0.0, hi = 0.0, loAt = 0.0, hiAt = 0.0;
        // 48 points per octave; 20 Hz to 20 kHz is just under ten octaves, which makes 479 points.
        for (double f = 20.0; f <= 20000.0; f *= std::pow(2.0, 1.0 / 48.0))
        {
            double db = 0.0;
            for (int b = 0; b < keq::numBands; ++b)
            {
                const auto band = p.currentBand(b);
                if (!band.on || isCut(band.type))
                    continue;
                // The full reach of a dynamic band is its gain and range added with their signs:
                // -3 with a range of -4 counts as -7. The bands' decibels are then summed, which
                // is the same as multiplying their responses in series.
                const double gain = band.gain + (band.dyn ? band.range : 0.0f);
                db += 20.0 * std::log10(std::abs(keq::response(band, gain, f, 48000.0)));
            }
            if (db < lo)
                lo = db, loAt = f;
            if (db > hi)
                hi = db, hiAt = f;
        }
        EXPECT_LE(hi, 6.0) << sounds[(size_t) i].name << " at " << hiAt << " Hz";
        EXPECT_GE(lo, -9.0) << sounds[(size_t) i].name << " at " << loAt << " Hz";
    }
}

// Members are built in the order declared and destroyed in reverse: the temporary home is there
// before the processor and the button, and the button goes before the processor it was given. The
// destructor body runs ahead of all that, so the processor is still alive when its current name is
// forgotten.
class FactoryMenu : public ::testing::Test
{
  protected:
    ~FactoryMenu() override { forgetCurrentName(processor); }

    void saveUserSound(const juce::String& name, const juce::String& target)
    {
        // The text in target is a marker. It is saved with the sound, so reading it back tells
        // whether the user's sound or the factory one was loaded last.
        processor.apvts.state.setProperty("target", target, nullptr);
        ASSERT_TRUE(save(processor, plugin, name));
    }

    juce::String target() const { return processor.apvts.state["target"].toString(); }

    TempHome home;
    EQProcessor processor;
    Button button{processor, plugin};
};

// A user's sound and a factory sound of one name stay two sounds: each item
// loads its own, and the actions of the user's never reach the factory one.
TEST_F(FactoryMenu, AFactorySoundIsCurrentReadOnlyAndKeptApartFromTheUsersOfTheSameName)
{
    const auto factory = factoryNames();
    const int tom = factory.indexOf("Tom scuro");
    ASSERT_GE(tom, 0);
    saveUserSound("Tom scuro", "mio");
    const auto file = folderFor(plugin).getChildFile("Tom scuro.kessosuono");
    // Kept as text to compare later; a deleted file would read as empty, so one comparison covers
    // both overwriting and removal.
    const auto stored = file.loadFileAsString();
    int loads = 0;
    button.onLoad = [&] { ++loads; };

    const auto names = listSounds(plugin);
    // A result is the section's first id plus the row, so the names given must be the list the
    // menu was built from.
    button.handleMenuResult(menuId::firstFactory + tom, names, current(processor));
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(current(processor).name, "Tom scuro");
    EXPECT_TRUE(current(processor).factory);
    EXPECT_NE(target(), "mio");
    EXPECT_TRUE(processor.currentBand(0).on);

    juce::StringArray items;
    const auto menu = buildMenu(current(processor), names, factory);
    // The iterator stays on the top level unless told to enter submenus, so the items found here
    // are directly in the menu.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        items.add(juce::String(it.getItem().itemID) + ":" + it.getItem().text +
                  (it.getItem().isTicked ? " [x]" : ""));
    EXPECT_EQ(items[0], "0:Suono: Tom scuro (Fabbrica)");
    EXPECT_FALSE(items.joinIntoString("|").contains("Sovrascrivi")) << items.joinIntoString("|");
    EXPECT_FALSE(items.joinIntoString("|").contains("Elimina")) << items.joinIntoString("|");
    EXPECT_TRUE(items.contains(juce::String(menuId::firstFactory + tom) + ":Tom scuro [x]"));
    EXPECT_TRUE(items.contains(juce::String(menuId::firstSound) + ":Tom scuro"))
        << "the user's is not ticked";

    // Even a stale result naming the actions leaves the user's file alone.
    button.handleMenuResult(menuId::overwrite, names, current(processor));
    button.handleMenuResult(menuId::remove, names, current(processor));
    EXPECT_EQ(file.loadFileAsString(), stored);
    EXPECT_TRUE(current(processor).factory);

    button.handleMenuResult(menuId::firstSound + names.indexOf("Tom scuro"), names, current(processor));
    EXPECT_EQ(target(), "mio");
    EXPECT_EQ(current(processor).name, "Tom scuro");
    EXPECT_FALSE(current(processor).factory);
    // Two for the two sounds chosen; overwrite and remove in between caused no load.
    EXPECT_EQ(loads, 2);

    button.handleMenuResult(menuId::firstFactory + factory.size(), names, current(processor));
    EXPECT_EQ(target(), "mio") << "an item past the factory list loads nothing";
}

// The tool finds both sections by name, the user's first, and lists them.
class FactoryTool : public testsupport::RenderScratch
{
  protected:
    FactoryTool() : RenderScratch("kesso-factory-test-") {}
};

TEST_F(FactoryTool, SoundsByNameFindTheUsersFirstAndTheFactoryByPrefix)
{
    using testsupport::runTool;
    const auto home = dir.getChildFile("home");
    // Spelled out by hand, so the test also pins the folder and file layout that the tool reads.
    const auto folder = home.getChildFile(".config/Application Support/Kesso/Kesso-Morvane EQ Suoni");
    ASSERT_TRUE(folder.createDirectory());
    {
        EQProcessor p;
        testsupport::setBand(p, 2, {{"on", 1}, {"gain", 5}, {"freq", 3000}});
        juce::MemoryBlock state;
        p.getCurrentProgramStateInformation(state);
        juce::XmlElement root(rootTag);
        root.setAttribute("plugin", plugin);
        root.setAttribute("name", "Tom scuro");
        root.addTextElement(state.toBase64Encoding());
        ASSERT_TRUE(root.writeTo(folder.getChildFile("Tom scuro.kessosuono")));
    }

    const auto listed = runTool({"sounds"}, home);
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    juce::StringArray expected;
    for (const auto& n : factoryNames())
        expected.add("fabbrica\t" + n);
    expected.add("utente\tTom scuro");
    EXPECT_EQ(listed.output.trimEnd(), expected.joinIntoString("\n"));

    // A noise burst: the three renders differ only by the sound chosen.
    juce::AudioBuffer<float> noise(1, 24000);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-0.3f, 0.3f);
    for (int i = 0; i < noise.getNumSamples(); ++i)
        noise.setSample(0, i, d(rng));
    const auto in = dir.getChildFile("in.wav");
    {
        // The writer must be gone before the tool reads the file, as its destructor completes the
        // WAV header; the block ends where it does for that.
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream>(in);
        std::unique_ptr<juce::AudioFormatWriter> w(wav.createWriterFor(stream.get(), 48000.0, 1, 24, {}, 0));
        ASSERT_NE(w, nullptr);
        // The writer owns the stream once it has been created. Releasing it after the null check
        // leaves the stream with the unique_ptr if creation fails.
        stream.release();
        ASSERT_TRUE(w->writeFromAudioSampleBuffer(noise, 0, noise.getNumSamples()));
    }
    const auto render = [&](const juce::String& sound, const char* out)
    {
        const auto r = runTool({"render", in.getFullPathName(), "-o", path(out), "--sound", sound}, home);
        EXPECT_EQ(r.exitCode, 0) << sound << ": " << r.output;
        juce::MemoryBlock data;
        dir.getChildFile(out).loadFileAsData(data);
        return data;
    };
    const auto users = render("Tom scuro", "user.wav");
    const auto factory = render("fabbrica:Tom scuro", "factory.wav");
    const auto other = render("Cassa dentro - battente", "other.wav");
    const auto prefixed = render("fabbrica:Cassa dentro - battente", "prefixed.wav");
    EXPECT_NE(users, factory);
    EXPECT_EQ(other, prefixed) << "without a user's sound of that name the factory one is found";

    const auto missing =
        runTool({"render", in.getFullPathName(), "-o", path("x.wav"), "--sound", "fabbrica:Kick"}, home);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.output.contains("no factory sound named \"Kick\"")) << missing.output;
    // A name that is not found must end the run before any output, so no x.wav may be left behind.
    EXPECT_FALSE(dir.getChildFile("x.wav").exists());
}
