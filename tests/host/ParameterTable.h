/*
 * Builds the list of 160 parameters, and a set of value texts, that host tests compare with what a
 * loaded plug-in reports. expectedParameters expands two tables of band rows into eight bands each
 * and puts the global rows between them, so the position in the result matters as much as the
 * content. normalised turns a plain value into 0..1 according to the parameter's kind, and
 * expectedTexts refers to parameters by their id in that same list.
 */
#pragma once

// The parameter set as a host must see it, written out independently of the
// product's own table so that a reordered, renamed or re-ranged parameter
// shows up as a difference.

#include <cmath>
#include <string>
#include <vector>

namespace hosttest
{
// Selects the mapping in normalised: logarithmic uses a ratio of logarithms, the other three share
// one straight line from start to end.
enum class Kind
{
    boolean,
    choice,
    linear,
    logarithmic
};

struct ParamSpec
{
    std::string id;
    std::string name;
    Kind kind;
    float start, end; // plain range; choices run 0..items-1
    // In the order of the choice's values, so items[x] labels plain value x; empty for the other
    // kinds.
    std::vector<std::string> items = {};
};

inline std::vector<ParamSpec> expectedParameters()
{
    // A band parameter without its band number, which addBands puts into both the id and the name.
    struct Row
    {
        const char* suffix;
        const char* name;
        Kind kind;
        float start, end;
        std::vector<std::string> items = {};
    };
    // Row order is the order inside each band. With 16 rows, b1_on lands at index 0, b2_on at 16
    // and b8_auto at 127.
    const Row band[] = {
        {"on", "Attiva", Kind::boolean, 0, 1},
        {"type",
         "Tipo",
         Kind::choice,
         0,
         4,
         {"Campana", "Scaffale bassi", "Scaffale alti", "Taglio bassi", "Taglio alti"}},
        {"freq", "Frequenza", Kind::logarithmic, 20, 20000},
        {"gain", "Guadagno", Kind::linear, -24, 24},
        {"q", "Q", Kind::logarithmic, 0.1f, 18},
        {"slope", "Pendenza taglio", Kind::choice, 0, 2, {"12 dB/ott", "24 dB/ott", "48 dB/ott"}},
        {"shape",
         "Pendenza campana",
         Kind::choice,
         0,
         3,
         {"Airwindows", "12 dB/ott", "24 dB/ott", "48 dB/ott"}},
        {"dyn", "Dinamica", Kind::boolean, 0, 1},
        {"thr", "Soglia", Kind::linear, -60, 0},
        {"range", "Range", Kind::linear, -24, 24},
        {"att", "Attacco", Kind::logarithmic, 0.5f, 200},
        {"rel", "Rilascio", Kind::logarithmic, 10, 1000},
        {"sat", "Saturazione", Kind::boolean, 0, 1},
        {"drive", "Drive", Kind::linear, 0, 100},
        {"sattype", "Carattere", Kind::choice, 0, 2, {"Valvola", "Nastro", "Caldo"}},
        {"auto", "Automatica", Kind::boolean, 0, 1},
    };
    // These take indices 128 to 143. The escaped bytes in one name are UTF-8 for à, so names must
    // be decoded as UTF-8 before they are compared.
    const ParamSpec globals[] = {
        {"out", "Uscita", Kind::linear, -24, 24},
        {"autoamt", "Quantit\xc3\xa0 auto", Kind::linear, 0, 150},
        {"air", "Colore Airwindows", Kind::linear, 0, 100},
        {"bypass", "Bypass", Kind::boolean, 0, 1},
        {"ab_on", "Anti-rientro", Kind::boolean, 0, 1},
        {"ab_mode", "Anti-rientro ascolto", Kind::choice, 0, 1, {"Solo questo microfono", "Sidechain"}},
        {"ab_detlo", "Anti-rientro strumento da", Kind::logarithmic, 20, 20000},
        {"ab_dethi", "Anti-rientro strumento a", Kind::logarithmic, 20, 20000},
        {"ab_zonelo", "Anti-rientro zona da", Kind::logarithmic, 20, 20000},
        {"ab_zonehi", "Anti-rientro zona a", Kind::logarithmic, 20, 20000},
        {"ab_thr", "Anti-rientro soglia", Kind::linear, -60, 0},
        {"ab_scthr", "Anti-rientro soglia sidechain", Kind::linear, -60, 0},
        {"ab_range", "Anti-rientro riduzione", Kind::linear, -48, 0},
        {"ab_hold", "Anti-rientro tenuta", Kind::logarithmic, 5, 500},
        {"ab_rel", "Anti-rientro rilascio", Kind::logarithmic, 5, 1000},
        {"ab_look", "Anti-rientro anticipo", Kind::choice, 0, 3, {"0 ms", "2 ms", "5 ms", "10 ms"}},
    };
    // Band parameters added after the first release, behind everything older.
    const Row appended[] = {
        {"chan", "Canali", Kind::choice, 0, 4, {"Stereo", "Centro", "Lati", "Sinistro", "Destro"}},
        {"trig", "Innesco", Kind::choice, 0, 2, {"Propria", "Sidechain", "Tra i colpi"}},
    };
    std::vector<ParamSpec> all;
    auto addBands = [&all](const auto& rows)
    {
        // The band is the outer loop, which keeps all rows of one band together. Row "freq" in
        // band 3 becomes id b3_freq with the name "Banda 3 Frequenza".
        for (int b = 1; b <= 8; ++b)
            for (const auto& r : rows)
                all.push_back({"b" + std::to_string(b) + "_" + r.suffix,
                               "Banda " + std::to_string(b) + " " + r.name, r.kind, r.start, r.end, r.items});
    };
    addBands(band);
    for (const auto& g : globals)
        all.push_back(g);
    // Indices 144 to 159: b1_chan, b1_trig, b2_chan and so on. Adding these rows to the first
    // table instead would shift every parameter from b2_on onwards.
    addBands(appended);
    return all;
}

// The 0..1 value the plug-in maps to the plain value x.
inline float normalised(const ParamSpec& p, float x)
{
    // Needs x, start and end above 0, and start different from end. In 20..20000, x = 200 gives
    // log(10) / log(1000) = 1/3.
    if (p.kind == Kind::logarithmic)
        return std::log(x / p.start) / std::log(p.end / p.start);
    // Gain 0 in -24..24 gives 24 / 48 = 0.5; choice 1 in 0..4 gives 0.25.
    return (x - p.start) / (p.end - p.start);
}

struct TextCase
{
    const char* id;
    // In the parameter's own unit, or the item's index for a choice; it has to be mapped to 0..1
    // before a host can ask for its text.
    float plain;
    const char* text;
};

// Values away from every rounding edge, so the 0..1 round trip cannot move
// them across one.
inline std::vector<TextCase> expectedTexts()
{
    return {
        {"b1_freq", 60.0f, "60 Hz"},      {"b2_freq", 2500.0f, "2.50 kHz"}, {"b8_freq", 15000.0f, "15.0 kHz"},
        {"b1_gain", 3.5f, "+3.5 dB"},     {"b1_gain", -12.0f, "-12.0 dB"},  {"b1_gain", 0.0f, "0.0 dB"},
        {"b3_q", 0.71f, "0.71"},          {"b3_q", 12.0f, "12.0"},          {"b4_att", 2.5f, "2.5 ms"},
        {"b4_rel", 150.0f, "150 ms"},     {"b5_drive", 35.0f, "35%"},       {"b6_thr", -24.0f, "-24.0 dB"},
        {"b1_type", 0.0f, "Campana"},     {"b1_type", 4.0f, "Taglio alti"}, {"b2_slope", 2.0f, "48 dB/ott"},
        {"b2_shape", 0.0f, "Airwindows"}, {"b7_sattype", 1.0f, "Nastro"},   {"out", -6.0f, "-6.0 dB"},
        {"autoamt", 100.0f, "100%"},      {"ab_mode", 1.0f, "Sidechain"},   {"ab_zonelo", 150.0f, "150 Hz"},
        {"ab_hold", 80.0f, "80 ms"},      {"ab_look", 3.0f, "10 ms"},
    };
}
} // namespace hosttest
