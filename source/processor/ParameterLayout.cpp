#include "ParameterLayout.h"

#include "EQProcessor.h"

#include <cmath>

namespace keq
{
juce::String dbText(float x)
{
    if (std::abs(x) < 0.05f)
        return "0.0 dB";
    return juce::String(x > 0.0f ? "+" : "") + juce::String(x, 1) + " dB";
}

juce::String msText(float x)
{
    return (x < 10.0f ? juce::String(x, 1) : juce::String(x, 0)) + " ms";
}

juce::String pctText(float x)
{
    return juce::String((int) std::nearbyint(x)) + "%";
}

juce::String hzText(float x)
{
    if (x >= 1000.0f)
        return juce::String(x / 1000.0f, x < 10000.0f ? 2 : 1) + " kHz";
    return juce::String((int) std::nearbyint(x)) + " Hz";
}

juce::String plainText(float x)
{
    return juce::String(x, x < 10.0f ? 2 : 1);
}

juce::NormalisableRange<float> logRange(float start, float end)
{
    return juce::NormalisableRange<float>(
        start, end, [](float s, float e, float v) { return s * std::pow(e / s, v); },
        [](float s, float e, float x) { return std::log(x / s) / std::log(e / s); },
        [](float s, float e, float x) { return x < s ? s : std::min(e, x); });
}

const char* const bandSuffixes[numBandParams] = {"on",    "type",  "freq",    "gain",  "q",   "slope",
                                                 "shape", "dyn",   "thr",     "range", "att", "rel",
                                                 "sat",   "drive", "sattype", "auto"};

const char* const globalIds[numGlobalParams] = {
    "out",       "autoamt",   "air",    "bypass",   "ab_on",    "ab_mode", "ab_detlo", "ab_dethi",
    "ab_zonelo", "ab_zonehi", "ab_thr", "ab_scthr", "ab_range", "ab_hold", "ab_rel",   "ab_look"};
} // namespace keq

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using TextFn = juce::String (*)(float);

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
    const char* id;
    const char* name;
    Kind kind;
    float lo, hi, step, def;
    const char* label;
    TextFn text;
    juce::StringArray items;
};

const juce::StringArray typeItems{"Campana", "Scaffale bassi", "Scaffale alti", "Taglio bassi",
                                  "Taglio alti"};
const juce::StringArray slopeItems{"12 dB/ott", "24 dB/ott", "48 dB/ott"};
const juce::StringArray shapeItems{"Airwindows", "12 dB/ott", "24 dB/ott", "48 dB/ott"};
const juce::StringArray satItems{"Valvola", "Nastro", "Caldo"};

std::vector<Row> bandRows(int band)
{
    static const float defaultFreqs[keq::numBands] = {60, 150, 400, 1000, 2500, 5000, 9000, 15000};
    using namespace keq;
    return {
        {"on", "Attiva", Kind::boolean, 0, 1, 0, 0, "", nullptr, {}},
        {"type", "Tipo", Kind::choice, 0, 0, 0, 0, "", nullptr, typeItems},
        {"freq", "Frequenza", Kind::logarithmic, 20, 20000, 0, defaultFreqs[band], "Hz", hzText, {}},
        {"gain", "Guadagno", Kind::linear, -24, 24, 0.01f, 0, "dB", dbText, {}},
        {"q", "Q", Kind::logarithmic, 0.1f, 18, 0, 1, "", plainText, {}},
        {"slope", "Pendenza taglio", Kind::choice, 0, 0, 0, 1, "", nullptr, slopeItems},
        {"shape", "Pendenza campana", Kind::choice, 0, 0, 0, 1, "", nullptr, shapeItems},
        {"dyn", "Dinamica", Kind::boolean, 0, 1, 0, 0, "", nullptr, {}},
        {"thr", "Soglia", Kind::linear, -60, 0, 0.1f, -24, "dB", dbText, {}},
        {"range", "Range", Kind::linear, -24, 24, 0.1f, -6, "dB", dbText, {}},
        {"att", "Attacco", Kind::logarithmic, 0.5f, 200, 0, 10, "ms", msText, {}},
        {"rel", "Rilascio", Kind::logarithmic, 10, 1000, 0, 150, "ms", msText, {}},
        {"sat", "Saturazione", Kind::boolean, 0, 1, 0, 0, "", nullptr, {}},
        {"drive", "Drive", Kind::linear, 0, 100, 0.1f, 35, "%", pctText, {}},
        {"sattype", "Carattere", Kind::choice, 0, 0, 0, 0, "", nullptr, satItems},
        {"auto", "Automatica", Kind::boolean, 0, 1, 0, 0, "", nullptr, {}},
    };
}

std::vector<Row> globalRows()
{
    using namespace keq;
    return {
        {"out", "Uscita", Kind::linear, -24, 24, 0.01f, 0, "dB", dbText, {}},
        {"autoamt", "Quantit\xc3\xa0 auto", Kind::linear, 0, 150, 0.1f, 100, "%", pctText, {}},
        {"air", "Colore Airwindows", Kind::linear, 0, 100, 0.1f, 25, "%", pctText, {}},
        {"bypass", "Bypass", Kind::boolean, 0, 1, 0, 0, "", nullptr, {}},
        {"ab_on", "Anti-rientro", Kind::boolean, 0, 1, 0, 0, "", nullptr, {}},
        {"ab_mode", "Anti-rientro ascolto", Kind::choice, 0, 0, 0, 0, "", nullptr,
         juce::StringArray{"Solo questo microfono", "Sidechain"}},
        {"ab_detlo", "Anti-rientro strumento da", Kind::logarithmic, 20, 20000, 0, 40, "Hz", hzText, {}},
        {"ab_dethi", "Anti-rientro strumento a", Kind::logarithmic, 20, 20000, 0, 100, "Hz", hzText, {}},
        {"ab_zonelo", "Anti-rientro zona da", Kind::logarithmic, 20, 20000, 0, 150, "Hz", hzText, {}},
        {"ab_zonehi", "Anti-rientro zona a", Kind::logarithmic, 20, 20000, 0, 20000, "Hz", hzText, {}},
        {"ab_thr", "Anti-rientro soglia", Kind::linear, -60, 0, 0.1f, -24, "dB", dbText, {}},
        {"ab_scthr", "Anti-rientro soglia sidechain", Kind::linear, -60, 0, 0.1f, -30, "dB", dbText, {}},
        {"ab_range", "Anti-rientro riduzione", Kind::linear, -48, 0, 0.1f, -18, "dB", dbText, {}},
        {"ab_hold", "Anti-rientro tenuta", Kind::logarithmic, 5, 500, 0, 80, "ms", msText, {}},
        {"ab_rel", "Anti-rientro rilascio", Kind::logarithmic, 5, 1000, 0, 40, "ms", msText, {}},
        {"ab_look", "Anti-rientro anticipo", Kind::choice, 0, 0, 0, 2, "", nullptr,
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
            layout.add(std::make_unique<juce::AudioParameterChoice>(pid, name, row.items, (int) row.def));
            break;
        case Kind::linear:
        case Kind::logarithmic:
        {
            auto range = row.kind == Kind::linear ? juce::NormalisableRange<float>(row.lo, row.hi, row.step)
                                                  : keq::logRange(row.lo, row.hi);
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

juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
{
    Layout layout;
    for (int b = 0; b < keq::numBands; ++b)
        for (const auto& row : bandRows(b))
            addRow(layout, row, EQProcessor::pid(b, row.id), "Banda " + juce::String(b + 1) + " " + row.name);
    for (const auto& row : globalRows())
        addRow(layout, row, row.id, juce::String::fromUTF8(row.name));
    return layout;
}
