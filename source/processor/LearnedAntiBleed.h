#pragma once

#include "analysis/AntiBleedProposal.h"

#include <juce_core/juce_core.h>

class EQProcessor;

// Writes a learned anti-bleed into the "ab_" parameters, each inside its own
// change gesture, switches the section on (last, so the audio never runs a
// half-written setting) and marks the instrument choice as custom. With a
// sidechain-learned proposal the listen mode goes to sidechain. An invalid
// proposal writes nothing.
// The values written are the ones the suggestion's text shows
// (learnedAntiBleedAsShown), never the unrounded ones behind it.
void applyLearnedAntiBleed(EQProcessor& proc, const keq::AntiBleedProposal& proposal);

// The instrument a listen should look for the hits as: the panel's choice
// ("ab_inst"), or keq::unknownInstrument while none was ever picked, so that
// the listen guesses it.
int listenInstrument(const EQProcessor& proc);

// What a learned proposal gains, in a few words: "−21 dB tra i colpi, colpi
// intatti", with the hits that open late ("2 colpi aprono tardi"); or, when
// it cannot help, why.
juce::String learnedGainText(const keq::AntiBleedProposal& proposal);

// How it compares with the instrument's row on the same listen: "riga Cassa:
// −9 dB tra i colpi, colpi intatti"; empty without a row.
juce::String learnedRowText(const keq::AntiBleedProposal& proposal);

// The proposal with the values its text shows rounded as shown: frequencies
// to whole hertz below 1 kHz, to a tenth of a kilohertz (or a whole one) from
// there, the threshold to a whole decibel.
keq::AntiBleedProposal learnedAntiBleedAsShown(const keq::AntiBleedProposal& proposal);

// "strumento 40-100 Hz, zona 150 Hz-20 kHz, soglia -24 dB"
juce::String learnedAntiBleedText(const keq::AntiBleedProposal& proposal);
