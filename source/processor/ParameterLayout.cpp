/*
 * Builds the plug-in's whole parameter set and holds the texts and conversions that go with it.
 * makeLayout takes table rows from bandRows and globalRows, and addRow turns each row into a JUCE
 * parameter with the row's range, default and text function. The ID tables, the row lists and the
 * two enums run in parallel by position, so an entry added or moved in one must be matched in the
 * others. In the opposite direction decodeBand turns one band's plain values into a Band. Creation
 * order and IDs matter beyond this code, since hosts and saved states find parameters by them.
 */
#include "ParameterLayout.h"

#include <cmath>

namespace keq
{
juce::String dbText(float x)
{
    // Values that would round to zero get a fixed text, otherwise 0.04 would read "+0.0 dB" and
    // -0.04 "-0.0 dB". From 0.05 on, a positive value carries an explicit plus sign.
    if (std::abs(x) < 0.05f)
        return "0.0 dB";
    return juce::String(x > 0.0f ? "+" : "") + juce::String(x, 1) + " dB";
}

juce::String msText(float x)
{
    // The threshold tests the unrounded value, so 9.96 still takes the one-decimal branch and
    // reads "10.0 ms".
    return (x < 10.0f ? juce::String(x, 1) : juce::String(x, 0)) + " ms";
}

juce::String pctText(float x)
{
    // In the default rounding mode nearbyint sends ties to the even number: 2.5 reads "2%" and 3.5
    // reads "4%".
    return juce::String((int) std::nearbyint(x)) + "%";
}

juce::String plainText(float x)
{
    return juce::String(x, x < 10.0f ? 2 : 1);
}

juce::NormalisableRange<float> logRange(float start, float end)
{
    // The three functions are from 0..1, to 0..1 and snap. Equal steps of the slider multiply the
    // value by equal ratios: for 20..20000 the middle, 0.5, gives 20 * 1000^0.5, about 632. Both
    // ends must be above zero and differ, or the division and the logarithms break down. The snap
    // function just clamps to the ends.
    return juce::NormalisableRange<float>(
        start, end, [](float s, float e, float v) { return s * std::pow(e / s, v); },
        [](float s, float e, float x) { return std::log(x / s) / std::log(e / s); },
        [](float s, float e, float x) { return x < s ? s : std::min(e, x); });
}

// Indexed by BandParam, so the order must follow the enum. The strings become part of the
// parameter IDs, and changing one cuts saved states off from that parameter. Some differ from
// their enumerator: isAuto is "auto", satType is "sattype".
const char* const bandSuffixes[numBandParams] = {"on",    "type",  "freq",    "gain",  "q",    "slope",
                                                 "shape", "dyn",   "thr",     "range", "att",  "rel",
                                                 "sat",   "drive", "sattype", "auto",  "chan", "trig"};

// Indexed by GlobalParam through idOf. These are complete IDs, used without a prefix.
const char* const globalIds[numGlobalParams] = {
    "out",       "autoamt",   "air",    "bypass",   "ab_on",    "ab_mode", "ab_detlo", "ab_dethi",
    "ab_zonelo", "ab_zonehi", "ab_thr", "ab_scthr", "ab_range", "ab_hold", "ab_rel",   "ab_look"};

juce::String bandParamId(int band, BandParam p)
{
    // Band 0 with BandParam::isAuto looks up "auto" and gives "b1_auto".
    return bandParamId(band, bandSuffixes[(int) p]);
}

juce::String bandParamId(int band, const char* suffix)
{
    return "b" + juce::String(band + 1) + "_" + suffix;
}

const std::array<const char*, 8>& antiBleedPresetIds()
{
    using G = GlobalParam;
    // Of the anti-bleed globals, abOn, abMode, abScThr and abLook are left out, so a preset
    // written through this list leaves those four as they are.
    static const std::array<const char*, 8> ids{idOf(G::abDetLo),  idOf(G::abDetHi), idOf(G::abZoneLo),
                                                idOf(G::abZoneHi), idOf(G::abThr),   idOf(G::abRange),
                                                idOf(G::abHold),   idOf(G::abRel)};
    return ids;
}

const juce::StringArray& typeChoices()
{
    // An item's position is the value the parameter carries, and decodeBand casts it straight into
    // Band::type. Reordering the items, or inserting one before the end, would change what stored
    // values mean; the same goes for the other choice lists.
    static const juce::StringArray items{"Campana", "Scaffale bassi", "Scaffale alti", "Taglio bassi",
                                         "Taglio alti"};
    return items;
}

const juce::StringArray& slopeChoices()
{
    static const juce::StringArray items{"12 dB/ott", "24 dB/ott", "48 dB/ott"};
    return items;
}

const juce::StringArray& shapeChoices()
{
    // Index 0 is not a slope here, so the dB entries sit one higher than in slopeChoices: 1 means
    // 12 dB/ott here but 24 dB/ott there.
    static const juce::StringArray items{"Airwindows", "12 dB/ott", "24 dB/ott", "48 dB/ott"};
    return items;
}

const juce::StringArray& satTypeChoices()
{
    static const juce::StringArray items{"Valvola", "Nastro", "Caldo"};
    return items;
}

const juce::StringArray& chanChoices()
{
    static const juce::StringArray items{"Stereo", "Centro", "Lati", "Sinistro", "Destro"};
    return items;
}

const juce::StringArray& trigChoices()
{
    static const juce::StringArray items{"Propria", "Sidechain", "Tra i colpi"};
    return items;
}

bool isAppendedBandParam(const juce::String& id)
{
    // Tests the pattern without checking the band number: "b3_trig" matches, while "bypass" starts
    // with b but ends in neither "_chan" nor "_trig". Parameters appended to the enum later are
    // covered through numBandParams.
    for (int k = firstAppendedBandParam; k < numBandParams; ++k)
        if (id.startsWithChar('b') && id.endsWith(juce::String("_") + bandSuffixes[k]))
            return true;
    return false;
}

// Expects plain values, not normalised ones: a frequency in Hz, a choice as its index. Nothing is
// clamped here. A new BandParam needs a line of its own below to reach the Band.
Band decodeBand(const std::array<float, numBandParams>& plain)
{
    const auto at = [&plain](BandParam p) { return plain[(size_t) p]; };
    // Switches arrive as 0 or 1 in a float, so the midpoint separates them.
    const auto flag = [&at](BandParam p) { return at(p) > 0.5f; };
    Band k;
    k.on = flag(BandParam::on);
    k.type = (int) at(BandParam::type);
    k.freq = at(BandParam::freq);
    k.gain = at(BandParam::gain);
    k.q = at(BandParam::q);
    k.slope = (int) at(BandParam::slope);
    k.shape = (int) at(BandParam::shape);
    k.dyn = flag(BandParam::dyn);
    k.thr = at(BandParam::thr);
    k.range = at(BandParam::range);
    k.att = at(BandParam::att);
    k.rel = at(BandParam::rel);
    k.sat = flag(BandParam::sat);
    k.drive = at(BandParam::drive);
    k.satType = (int) at(BandParam::satType);
    k.isAuto = flag(BandParam::isAuto);
    k.chan = (int) at(BandParam::chan);
    k.trig = (int) at(BandParam::trig);
    return k;
}
} // namespace keq

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using TextFn = juce::String (*)(float);

// Selects the JUCE parameter class in addRow and thereby which Row fields count. The linear and
// logarithmic kinds both become float parameters and differ in their range.
enum class Kind
{
    boolean,
    choice,
    linear,
    logarithmic
};

// One row of the parameter table. Band rows are built for each of the eight
// bands by one loop; global rows once.
struct Row
{
    // A bare suffix such as "freq" in a band row, which makeLayout replaces with the full ID; the
    // complete ID in a global row.
    const char* id;
    const char* name;
    Kind kind;
    // lo and hi are read for the two float kinds, step for linear alone. def is a plain value, not
    // normalised: for a choice the item index, for a boolean anything above 0.5 means on.
    float lo, hi, step, def;
    const char* label;
    // Must be set for linear and logarithmic rows, because the text callback calls it unchecked;
    // null in the others.
    TextFn text;
    juce::StringArray items;
};

const char* suffix(keq::BandParam p)
{
    return keq::bandSuffixes[(int) p];
}

// The rows must stand in BandParam order: makeLayout takes row k and gives it the ID of BandParam
// k, so a swapped pair would put one parameter's range and name under the other's ID. The band
// number, from 0, affects nothing but the default frequency.
std::vector<Row> bandRows(int band)
{
    static const float defaultFreqs[keq::numBands] = {60, 150, 400, 1000, 2500, 5000, 9000, 15000};
    using namespace keq;
    return {
        {suffix(BandParam::on), "Attiva", Kind::boolean, 0, 1, 0, 0, "", nullptr, {}},
        {suffix(BandParam::type), "Tipo", Kind::choice, 0, 0, 0, 0, "", nullptr, typeChoices()},
        {suffix(BandParam::freq),
         "Frequenza",
         Kind::logarithmic,
         20,
         20000,
         0,
         defaultFreqs[band],
         "Hz",
         hzText<float>,
         {}},
        {suffix(BandParam::gain), "Guadagno", Kind::linear, -24, 24, 0.01f, 0, "dB", dbText, {}},
        {suffix(BandParam::q), "Q", Kind::logarithmic, 0.1f, 18, 0, 1, "", plainText, {}},
        {suffix(BandParam::slope), "Pendenza taglio", Kind::choice, 0, 0, 0, 1, "", nullptr, slopeChoices()},
        {suffix(BandParam::shape), "Pendenza campana", Kind::choice, 0, 0, 0, 1, "", nullptr, shapeChoices()},
        {suffix(BandParam::dyn), "Dinamica", Kind::boolean, 0, 1, 0, 0, "", nullptr, {}},
        {suffix(BandParam::thr), "Soglia", Kind::linear, -60, 0, 0.1f, -24, "dB", dbText, {}},
        {suffix(BandParam::range), "Range", Kind::linear, -24, 24, 0.1f, -6, "dB", dbText, {}},
        {suffix(BandParam::att), "Attacco", Kind::logarithmic, 0.5f, 200, 0, 10, "ms", msText, {}},
        {suffix(BandParam::rel), "Rilascio", Kind::logarithmic, 10, 1000, 0, 150, "ms", msText, {}},
        {suffix(BandParam::sat), "Saturazione", Kind::boolean, 0, 1, 0, 0, "", nullptr, {}},
        {suffix(BandParam::drive), "Drive", Kind::linear, 0, 100, 0.1f, 35, "%", pctText, {}},
        {suffix(BandParam::satType), "Carattere", Kind::choice, 0, 0, 0, 0, "", nullptr, satTypeChoices()},
        {suffix(BandParam::isAuto), "Automatica", Kind::boolean, 0, 1, 0, 0, "", nullptr, {}},
        {suffix(BandParam::chan), "Canali", Kind::choice, 0, 0, 0, 0, "", nullptr, chanChoices()},
        {suffix(BandParam::trig), "Innesco", Kind::choice, 0, 0, 0, 0, "", nullptr, trigChoices()},
    };
}

// Each row brings its own ID, so the order here does not decide which ID a row gets, but it does
// set the order in which the globals are created and so their host indices. Names may hold UTF-8
// bytes, as in the auto amount's, and makeLayout decodes them.
std::vector<Row> globalRows()
{
    using namespace keq;
    return {
        {idOf(GlobalParam::out), "Uscita", Kind::linear, -24, 24, 0.01f, 0, "dB", dbText, {}},
        {idOf(GlobalParam::autoAmt),
         "Quantit\xc3\xa0 auto",
         Kind::linear,
         0,
         150,
         0.1f,
         100,
         "%",
         pctText,
         {}},
        {idOf(GlobalParam::air), "Colore Airwindows", Kind::linear, 0, 100, 0.1f, 25, "%", pctText, {}},
        {idOf(GlobalParam::bypass), "Bypass", Kind::boolean, 0, 1, 0, 0, "", nullptr, {}},
        {idOf(GlobalParam::abOn), "Anti-rientro", Kind::boolean, 0, 1, 0, 0, "", nullptr, {}},
        {idOf(GlobalParam::abMode), "Anti-rientro ascolto", Kind::choice, 0, 0, 0, 0, "", nullptr,
         juce::StringArray{"Solo questo microfono", "Sidechain"}},
        {idOf(GlobalParam::abDetLo),
         "Anti-rientro strumento da",
         Kind::logarithmic,
         20,
         20000,
         0,
         40,
         "Hz",
         hzText<float>,
         {}},
        {idOf(GlobalParam::abDetHi),
         "Anti-rientro strumento a",
         Kind::logarithmic,
         20,
         20000,
         0,
         100,
         "Hz",
         hzText<float>,
         {}},
        {idOf(GlobalParam::abZoneLo),
         "Anti-rientro zona da",
         Kind::logarithmic,
         20,
         20000,
         0,
         150,
         "Hz",
         hzText<float>,
         {}},
        {idOf(GlobalParam::abZoneHi),
         "Anti-rientro zona a",
         Kind::logarithmic,
         20,
         20000,
         0,
         20000,
         "Hz",
         hzText<float>,
         {}},
        {idOf(GlobalParam::abThr), "Anti-rientro soglia", Kind::linear, -60, 0, 0.1f, -24, "dB", dbText, {}},
        {idOf(GlobalParam::abScThr),
         "Anti-rientro soglia sidechain",
         Kind::linear,
         -60,
         0,
         0.1f,
         -30,
         "dB",
         dbText,
         {}},
        {idOf(GlobalParam::abRange),
         "Anti-rientro riduzione",
         Kind::linear,
         -48,
         0,
         0.1f,
         -18,
         "dB",
         dbText,
         {}},
        {idOf(GlobalParam::abHold),
         "Anti-rientro tenuta",
         Kind::logarithmic,
         5,
         500,
         0,
         80,
         "ms",
         msText,
         {}},
        {idOf(GlobalParam::abRel),
         "Anti-rientro rilascio",
         Kind::logarithmic,
         5,
         1000,
         0,
         40,
         "ms",
         msText,
         {}},
        {idOf(GlobalParam::abLook), "Anti-rientro anticipo", Kind::choice, 0, 0, 0, 2, "", nullptr,
         juce::StringArray{"0 ms", "2 ms", "5 ms", "10 ms"}},
    };
}

void addRow(Layout& layout, const Row& row, const juce::String& id, const juce::String& name)
{
    const juce::ParameterID pid{id, 1};
    switch (row.kind)
    {
        case Kind::boolean:
            layout.add(std::make_unique<juce::AudioParameterBool>(pid, name, row.def > 0.5f));
            break;
        case Kind::choice:
            // The default is an index into the items: abLook's 2 selects "5 ms".
            layout.add(std::make_unique<juce::AudioParameterChoice>(pid, name, row.items, (int) row.def));
            break;
        case Kind::linear:
        case Kind::logarithmic:
        {
            auto range = row.kind == Kind::linear ? juce::NormalisableRange<float>(row.lo, row.hi, row.step)
                                                  : keq::logRange(row.lo, row.hi);
            // The text callback outlives the row, which belongs to a temporary vector in
            // makeLayout. Copying the function pointer and capturing it by value keeps the
            // callback from referring to the row.
            const TextFn text = row.text;
            auto attributes =
                juce::AudioParameterFloatAttributes().withLabel(row.label).withStringFromValueFunction(
                    [text](float v, int) { return text(v); });
            layout.add(std::make_unique<juce::AudioParameterFloat>(pid, name, range, row.def, attributes));
            break;
        }
    }
}
} // namespace

// With eight bands the order is: 16 older parameters per band at indices 0 to 127, the 16 globals
// at 128 to 143, then chan and trig of each band from 144. So "b2_on" is 16, "out" is 128 and
// "b2_chan" is 146. A parameter inserted before the end would shift the index of those after it.
juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
{
    Layout layout;
    // The band rows in two passes around the globals: the appended ones last.
    auto addBands = [&layout](int from, int to)
    {
        for (int b = 0; b < keq::numBands; ++b)
        {
            const auto rows = bandRows(b);
            for (int k = from; k < to; ++k)
                addRow(layout, rows[(size_t) k], keq::bandParamId(b, (keq::BandParam) k),
                       "Banda " + juce::String(b + 1) + " " + rows[(size_t) k].name);
        }
    };
    addBands(0, keq::firstAppendedBandParam);
    for (const auto& row : globalRows())
        addRow(layout, row, row.id, juce::String::fromUTF8(row.name));
    addBands(keq::firstAppendedBandParam, keq::numBandParams);
    return layout;
}
