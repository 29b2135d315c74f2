#pragma once

#include "analysis/AntiBleedProposal.h"

#include <juce_core/juce_core.h>

class EQProcessor;

// Writes a learned anti-bleed into the "ab_" parameters, each inside its own
// change gesture, switches the section on (last, so the audio never runs a
// half-written setting). The instrument choice is kept; while none was ever
// picked, the row the listen guessed becomes it. The zone
// split becomes the untouched one. With a sidechain-learned proposal the
// listen mode goes to sidechain and the learned level relation is kept. The
// bleed on the other side, when there is one, goes into the first free band
// (applySecondSide). An invalid proposal writes nothing. Returns the band the
// other side went into, or -1.
// The values written are the ones the suggestion's text shows
// (learnedAntiBleedAsShown), never the unrounded ones behind it.
int applyLearnedAntiBleed(EQProcessor& proc, const keq::AntiBleedProposal& proposal);

// Writes the other side's bleed into the first free band: a high shelf at its
// lower edge when it reaches the top, a low shelf at its upper edge when it
// reaches the bottom, else a bell over it; no gain of its own, dynamics keyed
// "Tra i colpi" with the proposal's reduction (at most the band's 24 dB) and
// times close to the section's. Returns the band, or -1 when no band is free
// or there is no other side.
int applySecondSide(EQProcessor& proc, const keq::AntiBleedProposal& proposal);

// The other side in a few words for the "Suggerito" line and the tool:
// "sopra 6-20 kHz: banda 3 tra i colpi" when it goes (or went) into band
// index 2, "sopra 6-20 kHz resta: nessuna banda libera" when band is -1;
// empty without another side.
juce::String secondSideText(const keq::AntiBleedProposal& proposal, int band);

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
