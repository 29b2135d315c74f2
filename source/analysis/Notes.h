#pragma once

#include <string>

namespace keq
{
// The equal-tempered note nearest to a frequency, with A4 = 440 Hz and
// sharps for the black keys (MIDI 60 is C4).
struct Note
{
    int midi = 69;
    int cents = 0;      // -50 .. +50, how far the frequency lies from the note
    bool valid = false; // false for zero, negative or non-finite frequencies
};

Note nearestNote(double hz);

// "F#3", or empty for an invalid note.
std::string noteName(const Note&);

// "F#3 −29" (cents signed, a true minus sign, UTF-8); "F#3 +0" on the note;
// empty when the frequency has no note.
std::string noteText(double hz);

// The frequency of a note number: 440 * 2^((midi - 69) / 12).
double noteHz(int midi);

// The frequency of the note nearest to hz; hz itself when it has no note.
double snapToNote(double hz);

// The same, kept to the notes within [lo, hi] (a band's frequency range):
// the nearest note inside it when the nearest of all lies outside.
double snapToNote(double hz, double lo, double hi);
} // namespace keq
