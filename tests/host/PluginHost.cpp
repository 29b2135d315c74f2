/*
 * Loads the built plug-in through JUCE's VST3 or LV2 hosting and runs audio through it. One lazily
 * created format manager serves all loads; loadPlugin scans the bundle, creates the first plug-in
 * found and prepares it, after which processThrough can feed it blocks. shutdownHost destroys the
 * manager, and a later load would create a new one.
 */
#include "PluginHost.h"

namespace hosttest
{
namespace
{
// Held by pointer so that shutdownHost can destroy the manager at a chosen moment instead of
// leaving it to static destruction at exit.
std::unique_ptr<juce::AudioPluginFormatManager>& managerSlot()
{
    static std::unique_ptr<juce::AudioPluginFormatManager> manager;
    return manager;
}

juce::AudioPluginFormatManager& manager()
{
    auto& m = managerSlot();
    if (m == nullptr)
    {
        m = std::make_unique<juce::AudioPluginFormatManager>();
        // The manager takes ownership of the formats added to it.
        m->addFormat(new juce::VST3PluginFormat());
        m->addFormat(new juce::LV2PluginFormat());
    }
    return *m;
}

juce::AudioPluginFormat* find(const juce::String& name)
{
    auto& m = manager();
    for (int i = 0; i < m.getNumFormats(); ++i)
        if (m.getFormat(i)->getName() == name)
            return m.getFormat(i);
    return nullptr;
}
} // namespace

const char* formatName(Format f)
{
    return f == Format::vst3 ? "VST3" : "LV2";
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin(Format f, double rate, int block, juce::String& error,
                                                      bool allBuses)
{
    auto* format = find(formatName(f));
    if (format == nullptr)
    {
        error = "format missing";
        return nullptr;
    }
    juce::OwnedArray<juce::PluginDescription> found;
    if (f == Format::vst3)
        format->findAllTypesForFile(found, KESSO_VST3_BUNDLE);
    else
    {
        // The bundle's folder joins the formats' world first; the plug-in is
        // then addressed by its URI.
        const auto folder = juce::File(KESSO_LV2_BUNDLE).getParentDirectory();
        format->searchPathsForPlugins(juce::FileSearchPath(folder.getFullPathName()), false, false);
        format->findAllTypesForFile(found, KESSO_LV2_URI);
    }
    if (found.isEmpty())
    {
        error = "no plug-in found in the bundle";
        return nullptr;
    }
    auto instance = manager().createPluginInstance(*found[0], rate, block, error);
    if (instance == nullptr)
        return nullptr;
    // This host connects the ports of enabled buses only; most tests want the
    // sidechain's connected too, as jalv and Ardour do.
    if (f == Format::lv2 && allBuses)
        instance->enableAllBuses();
    // Comes after the buses are settled, so that the plug-in is prepared with its final channel
    // count.
    instance->setRateAndBufferSizeDetails(rate, block);
    instance->prepareToPlay(rate, block);
    return instance;
}

void shutdownHost()
{
    managerSlot().reset();
}

void pump(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

void processThrough(juce::AudioPluginInstance& p, float* left, float* right, int n)
{
    // At least two channels, because left and right are copied in and out even if the plug-in has
    // fewer. A stereo input plus a stereo sidechain makes four, and the extra ones stay silent.
    const int channels = std::max({p.getTotalNumInputChannels(), p.getTotalNumOutputChannels(), 2});
    juce::AudioBuffer<float> buffer(channels, n);
    buffer.clear();
    buffer.copyFrom(0, 0, left, n);
    buffer.copyFrom(1, 0, right, n);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    std::copy(buffer.getReadPointer(0), buffer.getReadPointer(0) + n, left);
    std::copy(buffer.getReadPointer(1), buffer.getReadPointer(1) + n, right);
}
} // namespace hosttest
