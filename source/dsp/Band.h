#pragma once

namespace keq
{
// One band decoded from its parameters. The member defaults are the record's
// own; they differ from the parameter defaults only for freq.
struct Band
{
    bool on = false;
    int type = 0; // 0 bell, 1 low shelf, 2 high shelf, 3 low cut, 4 high cut
    float freq = 1000.0f;
    float gain = 0.0f;
    float q = 1.0f;
    int slope = 1; // cuts: 0/1/2 = 12/24/48 dB per octave
    int shape = 1; // bells: 0 Airwindows, 1/2/3 = 12/24/48 dB per octave
    bool dyn = false;
    float thr = -24.0f;
    float range = -6.0f;
    float att = 10.0f;
    float rel = 150.0f;
    bool sat = false;
    float drive = 35.0f;
    int satType = 0; // 0 Valvola, 1 Nastro, 2 Caldo
    bool isAuto = false;
    int chan = 0; // channels::stereo, mid, side, left, right
    int trig = 0; // trigger::own, sidechain, betweenHits
    // How the saturation makes its harmonics (harmonics::folded, clean). Not
    // a parameter: the state carries it beside them.
    int harmonics = 0;
};

constexpr int numBands = 8;

namespace bandType
{
constexpr int bell = 0, lowShelf = 1, highShelf = 2, lowCut = 3, highCut = 4;
}

// Whether a band of this type has a gain (bells and shelves; cuts have none).
constexpr bool hasGain(int type)
{
    return type == bandType::bell || type == bandType::lowShelf || type == bandType::highShelf;
}

// Which signal of a stereo input a band shapes: both channels, the mid
// (L + R) / 2, the side (L - R) / 2, or one channel.
namespace channels
{
constexpr int stereo = 0, mid = 1, side = 2, left = 3, right = 4;
constexpr int count = 5;
} // namespace channels

// What a dynamic band's detector follows: its own band signal, the sidechain
// band-passed the same way, or the anti-bleed's verdict that the track is
// between hits.
namespace trigger
{
constexpr int own = 0, sidechain = 1, betweenHits = 2;
constexpr int count = 3;
} // namespace trigger

// The two harmonic generators. The folded one weighs each harmonic by the
// band's set frequency alone, so whatever the band signal carries far above it
// folds back from Nyquist; sessions and sounds saved before the clean one
// existed keep it, so that they sound as they were. The clean one weighs each
// harmonic by the frequency of the signal it is made from and follows that
// signal's amplitude without ripple, so that no harmonic it makes lies past
// Nyquist.
namespace harmonics
{
constexpr int folded = 0, clean = 1;
} // namespace harmonics

// The global values handed to the band design with every band.
struct Settings
{
    Band bands[numBands];
    float outDb = 0.0f;
    float autoAmt = 1.0f; // fraction, "autoamt" / 100
    float air = 0.25f;    // fraction, "air" / 100
};

// One biquad section, a0 normalised to 1.
struct BQ
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};
} // namespace keq
