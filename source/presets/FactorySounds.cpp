/*
 * Holds a fixed table of drum sounds and turns an entry into a state blob the processor can take.
 * Small builders compose each entry's bands, and valuesOf flattens the entry into a map from
 * parameter ID to plain value. factoryState then walks the processor's own parameters, takes each
 * value from that map or else the parameter's default, and writes them as XML under the live
 * state's root tag. loadFactory hands the result back to the processor. A sound is identified by
 * its place in the table, so findFactory, factoryNames and loadFactory have to share one order.
 */
#include "presets/FactorySounds.h"

#include "dsp/AntiBleedPresets.h"
#include "processor/EQProcessor.h"
#include "processor/ParameterLayout.h"
#include "processor/SettingSnapshot.h"

#include <map>

namespace kessopresets
{
namespace
{
using FB = FactoryBand;

// These numbers go into the band's type parameter unchanged, so they have to stay equal to its
// choice indices. valuesOf also relies on lowCut and highCut to tell cuts from the other types.
constexpr int bell = 0, lowShelf = 1, highShelf = 2, lowCut = 3, highCut = 4;
// bell shapes and cut slopes
constexpr int flank12 = 1, flank24 = 2, slope12 = 0, slope24 = 1;
// Used as an instrument number; valuesOf copies a microphone row only for a number that is a valid
// index into keq::antiBleedPresets().
constexpr int custom = 4;

// Gain and q keep the FactoryBand defaults, 0 dB and 1.
FB cut(int type, float freq, int slope)
{
    FB b;
    b.type = type;
    b.freq = freq;
    // form is read by type: 1 means slope24 here but flank12 on a bell, so the two sets of
    // constants must not be mixed.
    b.form = slope;
    return b;
}

// Also builds shelves; their form ends up in the shape parameter just as a bell's does.
FB band(int type, float freq, float gain, float q, int shape = flank12)
{
    FB b;
    b.type = type;
    b.freq = freq;
    b.gain = gain;
    b.q = q;
    b.form = shape;
    return b;
}

// A cut that deepens by range on the loud hits only: the box or ring of a
// drum grows with how hard it is struck.
FB dynamicCut(float freq, float gain, float q, float thr, float range)
{
    // gain is the cut at rest and range is added on top: -5 dB with a range of -3 reaches -8 dB at
    // most once the zone passes thr. Both must be negative for the cut to deepen.
    auto b = band(bell, freq, gain, q, flank24);
    b.dyn = true;
    b.thr = thr;
    b.range = range;
    b.att = 5.0f;
    b.rel = 120.0f;
    return b;
}

// Takes the band by value and returns the changed copy, so it can wrap a band() call inside the
// table.
FB saturated(FB b, int character, float drive)
{
    b.sat = true;
    b.satType = character;
    b.drive = drive;
    return b;
}

// Every move stays a starting point: boosts up to +5 dB, cuts (with their
// dynamic range) to -8 dB, steeper only as a cut filter.
std::vector<FactorySound> makeSounds()
{
    // The order here is the sound's index everywhere else, and the order of the bands is their
    // band number in the equaliser. The last member, air, may be left out and is then 25; only the
    // radio sound sets its own.
    return {
        {"Cassa dentro - battente",
         "microfono dentro la cassa: battente chiaro, meno scatola",
         0,
         true,
         {cut(lowCut, 30.0f, slope24), band(bell, 62.0f, 3.0f, 1.1f),
          dynamicCut(380.0f, -5.0f, 1.6f, -30.0f, -3.0f), band(bell, 3800.0f, 4.0f, 1.2f),
          cut(highCut, 14000.0f, slope12)}},
        {"Cassa fuori - sub",
         "microfono fuori dalla cassa: sub pieno e rotondo",
         0,
         false,
         {cut(lowCut, 25.0f, slope24), band(lowShelf, 70.0f, 3.0f, 1.0f), band(bell, 250.0f, -4.0f, 1.2f),
          band(bell, 2500.0f, -2.0f, 1.0f), cut(highCut, 8000.0f, slope12)}},
        {"Rullante sopra - corpo e schiocco",
         "microfono sopra il rullante: corpo, schiocco, meno rimbombo",
         1,
         false,
         {cut(lowCut, 80.0f, slope12), band(bell, 200.0f, 3.0f, 1.2f),
          dynamicCut(520.0f, -3.0f, 1.5f, -30.0f, -3.0f), band(bell, 5000.0f, 3.0f, 0.9f),
          band(highShelf, 10000.0f, 2.0f, 1.0f)}},
        {"Rullante sotto - cordiera",
         "microfono sotto il rullante: la cordiera senza il fango della cassa",
         1,
         false,
         {cut(lowCut, 180.0f, slope24), band(bell, 420.0f, -4.0f, 1.2f), band(bell, 6500.0f, 3.0f, 0.8f),
          band(highShelf, 11000.0f, 2.0f, 1.0f), cut(highCut, 16000.0f, slope12)}},
        {"Tom alto - attacco",
         "tom alto: corpo, attacco, meno scatola e piatti",
         2,
         true,
         {cut(lowCut, 60.0f, slope24), band(bell, 140.0f, 3.0f, 1.2f),
          dynamicCut(550.0f, -5.0f, 1.4f, -30.0f, -3.0f), band(bell, 4000.0f, 3.0f, 1.0f),
          cut(highCut, 10000.0f, slope12)}},
        {"Tom basso - profondo",
         "tom basso (timpano): fondo profondo, attacco, meno scatola",
         2,
         true,
         {cut(lowCut, 40.0f, slope24), band(bell, 85.0f, 3.0f, 1.1f),
          dynamicCut(400.0f, -5.0f, 1.3f, -30.0f, -3.0f), band(bell, 3500.0f, 3.0f, 1.0f),
          cut(highCut, 9000.0f, slope12)}},
        {"Hi-hat - pulito",
         "microfono dell'hi-hat: via il rullante sotto, meno asprezza sui colpi forti",
         3,
         false,
         {cut(lowCut, 300.0f, slope24), band(bell, 600.0f, -3.0f, 1.0f),
          dynamicCut(4000.0f, -2.0f, 1.5f, -30.0f, -3.0f), band(highShelf, 10000.0f, 2.0f, 1.0f)}},
        {"Panoramici - piatti aperti",
         "coppia sopra la batteria: piatti aperti, meno fango e durezza",
         custom,
         false,
         {cut(lowCut, 90.0f, slope12), band(bell, 350.0f, -3.0f, 0.9f),
          dynamicCut(2800.0f, -2.0f, 1.2f, -28.0f, -2.0f), band(highShelf, 12000.0f, 3.0f, 1.0f)}},
        {"Stanza - corpo",
         "microfoni d'ambiente: corpo caldo, piatti un po' indietro",
         custom,
         false,
         {cut(lowCut, 45.0f, slope24), band(bell, 120.0f, 2.0f, 0.8f), band(bell, 450.0f, -4.0f, 1.0f),
          band(highShelf, 7000.0f, -3.0f, 1.0f), cut(highCut, 14000.0f, slope12)}},
        {"Cassa anni 70 - smorzata",
         "carattere: cassa morbida e scura, con un po' di valvola",
         0,
         true,
         {cut(lowCut, 35.0f, slope24), saturated(band(bell, 90.0f, 3.0f, 1.0f), 0, 30.0f),
          band(bell, 500.0f, -6.0f, 0.8f), cut(highCut, 5000.0f, slope12)}},
        {"Rullante grasso - nastro",
         "carattere: rullante spesso, col corpo saturato dal nastro",
         1,
         false,
         {cut(lowCut, 70.0f, slope12), saturated(band(bell, 180.0f, 4.0f, 1.0f), 1, 40.0f),
          band(bell, 1000.0f, -2.0f, 1.0f), band(highShelf, 8000.0f, -2.0f, 1.0f),
          cut(highCut, 12000.0f, slope12)}},
        {"Tom scuro",
         "carattere: tom rotondo e scuro, senza attacco",
         2,
         true,
         {cut(lowCut, 50.0f, slope24), band(bell, 100.0f, 3.0f, 1.0f), band(bell, 700.0f, -4.0f, 1.0f),
          band(highShelf, 5000.0f, -4.0f, 1.0f)}},
        {"Batteria lo-fi - radio",
         "carattere: tutta la batteria come da una radiolina",
         custom,
         false,
         {cut(lowCut, 250.0f, slope24), saturated(band(bell, 1200.0f, 5.0f, 1.2f), 0, 55.0f),
          cut(highCut, 4500.0f, slope24)},
         40.0f},
    };
}

// Writing an ID a second time replaces the earlier value, so the order of calls in valuesOf
// matters.
void put(std::map<juce::String, float>& values, int b, keq::BandParam p, float v)
{
    values[keq::bandParamId(b, p)] = v;
}

// Collects only what the sound decides, in plain units such as Hz and dB. An ID missing from the
// map is not an error: factoryState gives that parameter its default.
std::map<juce::String, float> valuesOf(const FactorySound& s)
{
    using keq::BandParam;
    std::map<juce::String, float> v;
    // Bands past keq::numBands are dropped, and bands the sound doesn't use get no entry at all.
    for (int b = 0; b < (int) s.bands.size() && b < keq::numBands; ++b)
    {
        const auto& f = s.bands[(size_t) b];
        const bool isCut = f.type == lowCut || f.type == highCut;
        put(v, b, BandParam::on, 1.0f);
        put(v, b, BandParam::type, (float) f.type);
        put(v, b, BandParam::freq, f.freq);
        put(v, b, BandParam::gain, isCut ? 0.0f : f.gain);
        put(v, b, BandParam::q, f.q);
        // One form feeds one of two parameters. cut(lowCut, 30, slope24) has type 3 and form 1, so
        // slope becomes 1 and shape is left to its default.
        put(v, b, isCut ? BandParam::slope : BandParam::shape, (float) f.form);
        put(v, b, BandParam::dyn, f.dyn ? 1.0f : 0.0f);
        put(v, b, BandParam::thr, f.thr);
        // A static band gets a range of 0 whatever the struct holds, so no leftover movement is
        // stored with it.
        put(v, b, BandParam::range, f.dyn ? f.range : 0.0f);
        put(v, b, BandParam::att, f.att);
        put(v, b, BandParam::rel, f.rel);
        put(v, b, BandParam::sat, f.sat ? 1.0f : 0.0f);
        put(v, b, BandParam::drive, f.drive);
        put(v, b, BandParam::satType, (float) f.satType);
    }
    v[keq::idOf(keq::GlobalParam::air)] = s.air;
    v[keq::idOf(keq::GlobalParam::abOn)] = s.antiBleed ? 1.0f : 0.0f;
    if (s.instrument >= 0 && s.instrument < keq::numAntiBleedPresets)
    {
        // ids and rowValues are parallel: entry i of one belongs to entry i of the other, and
        // rowValues needs at least as many entries as ids.
        const auto& row = keq::antiBleedPresets()[(size_t) s.instrument];
        const auto& ids = keq::antiBleedPresetIds();
        const auto rowValues = row.values();
        for (size_t i = 0; i < ids.size(); ++i)
            v[ids[i]] = rowValues[i];
        // Comes after the row's values so that it wins should the row carry the same ID.
        if (s.instrument == keq::hiHatPreset)
            v[keq::idOf(keq::GlobalParam::abMode)] = 1.0f;
    }
    return v;
}
} // namespace

const std::vector<FactorySound>& factorySounds()
{
    // Built on the first call and kept until the program ends, so references to the table stay
    // valid. Initialising a local static is thread-safe in C++.
    static const auto sounds = makeSounds();
    return sounds;
}

juce::StringArray factoryNames()
{
    juce::StringArray names;
    for (const auto& s : factorySounds())
        names.add(juce::String::fromUTF8(s.name));
    return names;
}

// The comparison is case-sensitive and the first match wins, so names in the table should be
// unique.
int findFactory(const juce::String& name)
{
    const auto& sounds = factorySounds();
    for (size_t i = 0; i < sounds.size(); ++i)
        if (name == juce::String::fromUTF8(sounds[i].name))
            return (int) i;
    return -1;
}

// out is written only at the very end; on a false return it still holds what the caller passed in.
bool factoryState(juce::AudioProcessor& p, int index, juce::MemoryBlock& out)
{
    const auto& sounds = factorySounds();
    if (index < 0 || index >= (int) sounds.size())
        return false;
    const auto& sound = sounds[(size_t) index];

    // The processor's own live tree gives the root's name and the choices
    // that belong to the session rather than to a sound.
    juce::MemoryBlock live;
    p.getCurrentProgramStateInformation(live);
    const auto liveXml = juce::AudioProcessor::getXmlFromBinary(live.getData(), (int) live.getSize());
    if (liveXml == nullptr)
        return false;

    // Starts from an empty root instead of a copy of the live tree, so none of the present
    // parameter values leak into the sound.
    juce::XmlElement root(liveXml->getTagName());
    const auto fixedLatency = juce::String(EQProcessor::fixedLatencyProperty);
    if (liveXml->hasAttribute(fixedLatency))
        root.setAttribute(fixedLatency, liveXml->getStringAttribute(fixedLatency));
    // The row's number is stored as an attribute of the root, while the values of that row travel
    // as ordinary parameters below.
    root.setAttribute(setting::abInst.toString(), sound.instrument);

    const auto values = valuesOf(sound);
    // Driven by the processor's parameters, not by the map: each ranged one gets a PARAM element,
    // and a map entry that matches no parameter is ignored.
    for (auto* param : p.getParameters())
        if (auto* rp = dynamic_cast<juce::RangedAudioParameter*>(param))
        {
            const auto id = rp->getParameterID();
            const auto found = values.find(id);
            // The trip through 0..1 and back brings a table value into the parameter's range and
            // onto its steps. The default is already normalised, so it needs only the way back to
            // plain units.
            const float plain = found != values.end() ? rp->convertFrom0to1(rp->convertTo0to1(found->second))
                                                      : rp->convertFrom0to1(rp->getDefaultValue());
            auto* e = root.createNewChildElement("PARAM");
            e->setAttribute("id", id);
            e->setAttribute("value", plain);
        }
    juce::AudioProcessor::copyXmlToBinary(root, out);
    return true;
}

bool loadFactory(juce::AudioProcessor& p, int index)
{
    juce::MemoryBlock state;
    if (!factoryState(p, index, state))
        return false;
    // Reached only with a complete blob, so a failure above leaves the processor's setting alone.
    p.setCurrentProgramStateInformation(state.getData(), (int) state.getSize());
    p.updateHostDisplay();
    return true;
}
} // namespace kessopresets
