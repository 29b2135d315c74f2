#include "EQProcessor.h"

#include "OutsideXml.h"
#include "ParameterLayout.h"

#include <cmath>
#include <unordered_set>

// Saving and restoring the state: the whole one with both A/B slots, and a
// sound, the live setting only.

void EQProcessor::getStateInformation(juce::MemoryBlock& dest)
{
    auto state = apvts.copyState();
    harmonics.writeTo(state);
    state.appendChild(compareSlots.toTree(), nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary(*xml, dest);
}

void EQProcessor::getCurrentProgramStateInformation(juce::MemoryBlock& dest)
{
    auto state = apvts.copyState();
    harmonics.writeTo(state);
    if (auto xml = state.createXml())
        copyXmlToBinary(*xml, dest);
}

void EQProcessor::setStateInformation(const void* data, int size)
{
    if (restoreState(data, size, true))
        history.stateReplaced();
}

void EQProcessor::setCurrentProgramStateInformation(const void* data, int size)
{
    if (restoreState(data, size, false))
        history.stateReplaced();
}

void EQProcessor::keepKnownAndBoundedChildren(juce::XmlElement& root) const
{
    // What this version does not know (a newer version's extra data, or
    // junk) is carried along into the next save, but only within a budget,
    // so a state flooded with it neither grows nor slows every later load.
    constexpr int budgetElements = 256;
    constexpr size_t budgetBytes = 64 * 1024;
    std::unordered_set<juce::String> known;
    for (auto* p : getParameters())
        if (auto* rp = dynamic_cast<juce::RangedAudioParameter*>(p))
            known.insert(rp->getParameterID());
    std::unordered_set<juce::String> seen;
    XmlWeight spent;
    juce::Array<juce::XmlElement*> drop;
    for (auto* c : root.getChildIterator())
    {
        if (c->hasTagName(CompareSlots::treeType.toString()))
            continue;
        if (c->hasTagName("PARAM") && known.count(c->getStringAttribute("id")) > 0)
        {
            // Only the first entry of a parameter is ever read; the rest
            // would only slow every lookup of the restore.
            if (!seen.insert(c->getStringAttribute("id")).second)
                drop.add(c);
            continue;
        }
        const auto w = weighXml(*c);
        if (spent.elements + w.elements > budgetElements || spent.bytes + w.bytes > budgetBytes)
            drop.add(c);
        else
        {
            spent.elements += w.elements;
            spent.bytes += w.bytes;
        }
    }
    for (auto* c : drop)
        root.removeChildElement(c, true);
}

bool EQProcessor::restoreState(const void* data, int size, bool withSlots)
{
    if (size <= 8)
        return false;
    auto xml = parseStateBlob(data, (size_t) size);
    if (xml == nullptr)
        return false;
    const auto type = apvts.state.getType().toString();
    if (!xml->getTagName().equalsIgnoreCase(type))
        return false;
    xml->setTagName(type);
    keepKnownAndBoundedChildren(*xml);
    auto tree = juce::ValueTree::fromXml(*xml);
    if (!tree.isValid())
        return false;

    // The slots travel beside the parameters but never stay in the live tree,
    // where a sound saved later would carry them along.
    const auto slots = tree.getChildWithName(CompareSlots::treeType);
    for (auto c = slots; c.isValid(); c = tree.getChildWithName(CompareSlots::treeType))
        tree.removeChild(c, nullptr);

    // A value that is not a number would reach the audio path as NaN: such an
    // entry counts as missing.
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto child = tree.getChild(i);
        if (child.hasType("PARAM") && !std::isfinite((double) child.getProperty("value")))
            tree.removeChild(i, nullptr);
    }

    // A tree that lacks some parameter (an older or foreign session) must not
    // silently reset it: it keeps the value it has now. The exception are the
    // parameters appended since the first release: a session saved before
    // them sounded as their defaults do.
    for (auto* p : getParameters())
        if (auto* rp = dynamic_cast<juce::RangedAudioParameter*>(p))
            if (!tree.getChildWithProperty("id", rp->getParameterID()).isValid())
            {
                const float normalised =
                    keq::isAppendedBandParam(rp->getParameterID()) ? rp->getDefaultValue() : rp->getValue();
                tree.appendChild(juce::ValueTree("PARAM", {{"id", rp->getParameterID()},
                                                           {"value", rp->convertFrom0to1(normalised)}}),
                                 nullptr);
            }
    const WholeChange change(*this);
    apvts.replaceState(tree);
    // After the parameters: a saturation switched on by the restore is not
    // one the user switched on again.
    harmonics.readFrom(tree);
    if (withSlots)
        compareSlots.fromTree(slots);
    if (wrapperType == wrapperType_LV2)
        announceValuesToHost();
    return true;
}
