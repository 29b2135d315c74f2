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

// A number kept as a property of a state tree, mirrored for the audio thread
// the same way, read from the tree by the function the rest of the processor
// reads it with (so that both agree on an absent or damaged value).
class PropertyNumber : private juce::ValueTree::Listener
{
  public:
    using Reader = double (*)(const juce::ValueTree&);
    PropertyNumber(juce::ValueTree& treeToWatch, const juce::Identifier& name, Reader reader)
        : tree(treeToWatch), id(name), read(reader)
    {
        tree.addListener(this);
        refresh();
    }
    ~PropertyNumber() override { tree.removeListener(this); }

    double get() const { return value.load(std::memory_order_relaxed); }

  private:
    void refresh() { value.store(read(tree), std::memory_order_relaxed); }
    void valueTreePropertyChanged(juce::ValueTree& changed, const juce::Identifier& name) override
    {
        if (name == id && changed == tree)
            refresh();
    }
    void valueTreeRedirected(juce::ValueTree&) override { refresh(); }

    juce::ValueTree& tree;
    const juce::Identifier id;
    const Reader read;
    std::atomic<double> value{0.0};

    JUCE_DECLARE_NON_COPYABLE(PropertyNumber)
};
