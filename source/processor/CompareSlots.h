#pragma once

#include "SettingSnapshot.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Two complete settings to compare, A and B. The live one is the processor's
// current parameters; only the other one is held here. The host's bypass is
// not part of a slot: comparing two settings must not switch the plug-in off.
class CompareSlots : private juce::AsyncUpdater
{
  public:
    explicit CompareSlots(juce::AudioProcessorValueTreeState&);
    ~CompareSlots() override;

    int live() const { return liveSlot; }
    const SettingSnapshot& other() const { return stored; }

    // Makes slot (0 = A, 1 = B) live: the current setting goes into the other
    // slot and the chosen one is written through change gestures.
    void select(int slot);
    // A into B: with A live, B becomes a copy of the current setting; with B
    // live, A's values are written into it.
    void copyAToB();

    // For the edit history: puts back a live index and the other slot as they were.
    void restore(int liveIndex, const SettingSnapshot& otherSlot);
    // Both slots hold the current setting, A live (a fresh instance or an old
    // state without slots).
    void reset();

    // The saved form: a child of the state tree, written into a copy of the
    // tree and taken out of a restored one before it replaces the live tree.
    static const juce::Identifier treeType;
    juce::ValueTree toTree() const;
    // Reads a saved slot; values missing, unknown or not numbers keep the live
    // setting's. An invalid tree means an old state: reset(). Called from any
    // thread (hosts restore states from their own): off the message thread the
    // slot is taken over on the message thread, where everything else reads it.
    void fromTree(const juce::ValueTree&);

    // Drops a slot fromTree() left for the message thread; with the message
    // thread held (or on it), no read is then running or still to come.
    void cancelPendingRead() { cancelPendingUpdate(); }

    // Parameter indices a slot leaves alone.
    const std::vector<int>& skipped() const { return skip; }

  private:
    void read(const juce::ValueTree&);
    void handleAsyncUpdate() override;

    juce::CriticalSection pendingLock;
    juce::ValueTree pending;
    juce::AudioProcessorValueTreeState& apvts;
    int liveSlot = 0;
    SettingSnapshot stored;
    std::vector<int> skip;
};
