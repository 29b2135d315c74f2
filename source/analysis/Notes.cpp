/*
 * Converts frequencies to equal-tempered notes, note text and back. The text and snapping
 * functions all start from nearestNote and check its valid flag before using the number.
 */
#include "analysis/Notes.h"

#include <cmath>

namespace keq
{
Note nearestNote(double hz)
{
    Note n;
    // Far outside any band's range the note number would overflow an int.
    if (!std::isfinite(hz) || hz <= 0.0 || hz > 1.0e9 || hz < 1.0e-3)
        return n;
    const double semis = 69.0 + 12.0 * std::log2(hz / 440.0);
    const double nearest = std::round(semis);
    n.midi = (int) nearest;
    // Measured from the rounded note: 450 Hz gives semis of about 69.39, so note 69 and +39 cents.
    n.cents = (int) std::lround(100.0 * (semis - nearest));
    n.valid = true;
    return n;
}

std::string noteName(const Note& n)
{
    if (!n.valid)
        return {};
    static const char* const names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Floor division keeps the octave right below MIDI 0.
    const int octave = (n.midi >= 0 ? n.midi / 12 : (n.midi - 11) / 12) - 1;
    // Stays within 0 to 11 for negative numbers too: midi -1 has octave -2 and pitch 11, a B.
    const int pitch = n.midi - 12 * (octave + 1);
    return std::string(names[pitch]) + std::to_string(octave);
}

std::string noteText(double hz)
{
    const Note n = nearestNote(hz);
    if (!n.valid)
        return {};
    const char* sign = n.cents < 0 ? "\xe2\x88\x92" : "+";
    return noteName(n) + " " + sign + std::to_string(std::abs(n.cents));
}

double noteHz(int midi)
{
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

double snapToNote(double hz)
{
    const Note n = nearestNote(hz);
    return n.valid ? noteHz(n.midi) : hz;
}
double snapToNote(double hz, double lo, double hi)
{
    const Note n = nearestNote(hz);
    if (!n.valid)
        return hz;
    int midi = n.midi;
    // Checking the next note first keeps the climb from passing hi: 90 Hz with lo 100 goes from 42
    // to 44, about 103.8 Hz.
    while (noteHz(midi) < lo && noteHz(midi + 1) <= hi)
        ++midi;
    while (noteHz(midi) > hi && noteHz(midi - 1) >= lo)
        --midi;
    return noteHz(midi);
}
} // namespace keq
