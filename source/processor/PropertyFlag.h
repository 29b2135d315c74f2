#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

// A yes/no property of a state tree, mirrored for the audio thread, which must
// not read the tree. It follows the tree when a restored state replaces it.
class PropertyFlag : private juce::ValueTree::Listener
{
  public:
    PropertyFlag(juce::ValueTree& treeToWatch, const juce::Identifier& name) : tree(treeToWatch), id(name)
    {
        tree.addListener(this);
        refresh();
    }
    ~PropertyFlag() override { tree.removeListener(this); }

    bool get() const { return value.load(std::memory_order_relaxed); }

  private:
    void refresh() { value.store((bool) tree.getProperty(id, false), std::memory_order_relaxed); }
    void valueTreePropertyChanged(juce::ValueTree& changed, const juce::Identifier& name) override
    {
        if (name == id && changed == tree)
            refresh();
    }
    void valueTreeRedirected(juce::ValueTree&) override { refresh(); }

    juce::ValueTree& tree;
    const juce::Identifier id;
    std::atomic<bool> value{false};

    JUCE_DECLARE_NON_COPYABLE(PropertyFlag)
};
