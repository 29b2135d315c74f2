/*
 * Keeps the setting that is not live and exchanges it with the processor's parameters. Switching
 * captures the live setting before the stored one is applied over it; saving writes the stored
 * slot as a tree. Restoring may start on a host's thread: the tree is then parked under a lock and
 * read later on the message thread, where the slot itself is used. Reading starts from the live
 * setting, so the parameters must already hold their restored values by then.
 */
#include "CompareSlots.h"

#include "HarmonicsChoice.h"
#include "MatchReference.h"

#include <cmath>
#include <unordered_map>

const juce::Identifier CompareSlots::treeType{"AB_SLOTS"};

namespace
{
const juce::Identifier liveId{"live"}, paramType{"PARAM"}, idId{"id"}, valueId{"value"};
}

CompareSlots::CompareSlots(juce::AudioProcessorValueTreeState& s) : apvts(s)
{
    const auto& params = apvts.processor.getParameters();
    auto* bypass = apvts.getParameter("bypass");
    // The bypass is kept as an index because setting::apply() takes the parameters to leave alone
    // in that form.
    for (int i = 0; i < params.size(); ++i)
        if (bypass != nullptr && params[i] == bypass)
            skip.push_back(i);
    stored = setting::capture(apvts);
}

CompareSlots::~CompareSlots()
{
    // A queued update would otherwise reach an object already destroyed.
    cancelPendingUpdate();
}

void CompareSlots::reset()
{
    liveSlot = 0;
    stored = setting::capture(apvts);
}

void CompareSlots::select(int slot)
{
    slot = juce::jlimit(0, 1, slot);
    if (slot == liveSlot)
        return;
    // The order matters: stored is copied out before the capture overwrites it, and the capture
    // comes before apply() changes the parameters it reads. The live index moves first too, so
    // whoever reacts to the parameter changes already sees the new slot.
    auto next = stored;
    stored = setting::capture(apvts);
    liveSlot = slot;
    setting::apply(apvts, next, skip);
}

void CompareSlots::copyAToB()
{
    // With A live, stored is B, so the copy changes nothing audible. With B live, stored is A and
    // has to be written into the parameters.
    if (liveSlot == 0)
        stored = setting::capture(apvts);
    else
        setting::apply(apvts, stored, skip);
}

// Touches no parameter; the caller has to put the live setting back itself.
void CompareSlots::restore(int liveIndex, const SettingSnapshot& otherSlot)
{
    liveSlot = juce::jlimit(0, 1, liveIndex);
    stored = otherSlot;
}

// The live slot appears as an index only, since its values are the parameters themselves.
juce::ValueTree CompareSlots::toTree() const
{
    juce::ValueTree t(treeType);
    t.setProperty(liveId, liveSlot, nullptr);
    t.setProperty(setting::abInst, stored.abInst, nullptr);
    t.setProperty(setting::target, stored.target, nullptr);
    t.setProperty(setting::abSplit, stored.abSplit, nullptr);
    t.setProperty(setting::abScRatio, stored.abScRatio, nullptr);
    for (int b = 0; b < keq::numBands; ++b)
        t.setProperty(HarmonicsChoice::propertyOf(b), stored.harmonics[(size_t) b], nullptr);
    const auto& params = apvts.processor.getParameters();
    // Values are saved in the parameter's own units and under its ID, not as a 0 to 1 position
    // under an index, so read() does not depend on the order of the parameters.
    for (int i = 0; i < params.size() && i < (int) stored.values.size(); ++i)
        if (auto* rp = dynamic_cast<juce::RangedAudioParameter*>(params[i]))
            t.appendChild(
                juce::ValueTree(paramType, {{idId, rp->getParameterID()},
                                            {valueId, rp->convertFrom0to1(stored.values[(size_t) i])}}),
                nullptr);
    return t;
}

void CompareSlots::fromTree(const juce::ValueTree& t)
{
    // Without a message loop at all (a command-line tool) there is no other thread to meet.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        // An older tree still waiting for the message thread would otherwise be read after this
        // one and replace it.
        cancelPendingUpdate();
        read(t);
        return;
    }
    {
        // The copy detaches the parked tree from the caller's, which shares its data by reference.
        // The "NONE" marker is valid but of another type, so read() stops right after its reset().
        const juce::ScopedLock lock(pendingLock);
        // An old state arrives as an invalid tree; a marker keeps it apart
        // from "nothing pending".
        pending = t.isValid() ? t.createCopy() : juce::ValueTree("NONE");
    }
    // Calls made before the message thread gets round to it merge into one update, and the last
    // tree parked wins.
    triggerAsyncUpdate();
}

void CompareSlots::handleAsyncUpdate()
{
    juce::ValueTree t;
    {
        const juce::ScopedLock lock(pendingLock);
        // The swap empties pending and keeps the lock short; read() then runs without it, so a
        // host thread never waits for the parsing.
        std::swap(t, pending);
    }
    if (t.isValid())
        read(t);
}

void CompareSlots::read(const juce::ValueTree& t)
{
    // Fills the slot with the live setting first, so whatever the tree lacks keeps a usable value.
    reset();
    if (!t.isValid() || !t.hasType(treeType))
        return;
    liveSlot = setting::property(t, liveId, 1);
    stored.abInst = setting::property(t, setting::abInst, 4);
    stored.target = setting::property(t, setting::target, matchref::targetIndex);
    // A slot saved before the split was kept holds the split of the setting
    // it came with, the live one's.
    if (t.hasProperty(setting::abSplit))
        stored.abSplit = setting::property(t, setting::abSplit, 1);
    stored.abScRatio = setting::scRatio(t);
    // A slot saved before it kept the generators holds those of the setting
    // it came with, the live one's.
    for (int b = 0; b < keq::numBands; ++b)
        if (t.hasProperty(HarmonicsChoice::propertyOf(b)))
            stored.harmonics[(size_t) b] =
                HarmonicsChoice::kindOf(t.getProperty(HarmonicsChoice::propertyOf(b)));
    // One pass over the saved entries, however many a damaged state holds.
    const auto& params = apvts.processor.getParameters();
    std::unordered_map<juce::String, int> index;
    // Only ranged parameters enter the index, which is what makes the static_cast further down
    // valid.
    for (int i = 0; i < params.size() && i < (int) stored.values.size(); ++i)
        if (auto* rp = dynamic_cast<juce::RangedAudioParameter*>(params[i]))
            index[rp->getParameterID()] = i;
    std::vector<bool> seen(stored.values.size(), false);
    for (const auto& child : t)
    {
        if (!child.hasType(paramType) || !child.hasProperty(valueId))
            continue;
        const auto it = index.find(child.getProperty(idId).toString());
        if (it == index.end() || seen[(size_t) it->second])
            continue;
        // Marked before the value is checked, so the first entry for a parameter decides: if it is
        // not finite the live value stays, even when a later duplicate holds a good number.
        seen[(size_t) it->second] = true;
        const double v = (double) child.getProperty(valueId);
        auto* rp = static_cast<juce::RangedAudioParameter*>(params[it->second]);
        // An infinity or NaN is passed over, and the limit keeps the stored position within 0 to 1
        // whatever number was saved.
        if (std::isfinite(v))
            stored.values[(size_t) it->second] = juce::jlimit(0.0f, 1.0f, rp->convertTo0to1((float) v));
    }
}
