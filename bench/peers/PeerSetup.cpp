#include "PeerSetup.h"

#include <cmath>

namespace peers
{
namespace
{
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
        m->addFormat(new juce::LV2PluginFormat());
    }
    return *m;
}

void setPlain(EQProcessor& p, const juce::String& id, float v)
{
    auto* param = p.apvts.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(v));
}

// Ports are addressed by symbol; enumerations by their label, the rest by value.
bool setPort(juce::AudioPluginInstance& p, const juce::String& symbol, const juce::String& value,
             juce::String& error)
{
    for (auto* param : p.getParameters())
        if (auto* hosted = dynamic_cast<juce::AudioPluginInstance::HostedParameter*>(param))
            if (hosted->getParameterID() == "sym:" + symbol)
            {
                hosted->setValueNotifyingHost(hosted->getValueForText(value));
                return true;
            }
    error = p.getName() + " has no port \"" + symbol + "\"";
    return false;
}
} // namespace

double octavesForQ(double q)
{
    return 2.0 / std::log(2.0) * std::asinh(1.0 / (2.0 * q));
}

std::unique_ptr<EQProcessor> makeOurs(double rate, int block, OurBells kind)
{
    auto p = std::make_unique<EQProcessor>();
    for (int b = 0; b < 8; ++b)
    {
        setPlain(*p, EQProcessor::pid(b, "on"), 1);
        setPlain(*p, EQProcessor::pid(b, "type"), 0);
        setPlain(*p, EQProcessor::pid(b, "shape"), kind == OurBells::steep48 ? 3 : 0);
        setPlain(*p, EQProcessor::pid(b, "dyn"), kind == OurBells::dynamic ? 1 : 0);
        setPlain(*p, EQProcessor::pid(b, "freq"), bands[b].freq);
        setPlain(*p, EQProcessor::pid(b, "gain"), bands[b].gainDb);
        setPlain(*p, EQProcessor::pid(b, "q"), bandQ);
    }
    p->setRateAndBufferSizeDetails(rate, block);
    p->prepareToPlay(rate, block);
    return p;
}

std::unique_ptr<juce::AudioPluginInstance> loadLv2(const juce::String& uri, double rate, int block,
                                                   juce::String& error)
{
    auto& m = manager();
    auto* format = m.getFormat(0);
    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile(found, uri);
    if (found.isEmpty())
    {
        error = "no LV2 plug-in " + uri + " installed";
        return nullptr;
    }
    auto instance = m.createPluginInstance(*found[0], rate, block, error);
    if (instance == nullptr)
        return nullptr;
    instance->enableAllBuses();
    instance->setRateAndBufferSizeDetails(rate, block);
    instance->prepareToPlay(rate, block);
    return instance;
}

bool setUpLsp(juce::AudioPluginInstance& p, juce::String& error)
{
    // IIR mode, analysis off: the equaliser alone, as ours runs.
    if (!setPort(p, "mode", "IIR", error) || !setPort(p, "fft", "Off", error))
        return false;
    for (int i = 0; i < 8; ++i)
    {
        const juce::String n(i);
        const auto linearGain = std::pow(10.0, bands[i].gainDb / 20.0);
        if (!setPort(p, "ft_" + n, "Bell", error) || !setPort(p, "fm_" + n, "RLC (BT)", error) ||
            !setPort(p, "s_" + n, "x1", error) || !setPort(p, "f_" + n, juce::String(bands[i].freq), error) ||
            !setPort(p, "g_" + n, juce::String(linearGain, 6), error) ||
            !setPort(p, "q_" + n, juce::String(bandQ), error))
            return false;
    }
    return true;
}

bool setUpFil4(juce::AudioPluginInstance& p, juce::String& error)
{
    // Its eight sections: high-pass, low shelf, four bells, high shelf and
    // low-pass. Only six take a gain, and the bells' ranges stop at 2, 4, 10
    // and 20 kHz: the low shelf takes the 60 Hz band, the bells 150 Hz to
    // 2.5 kHz, the high shelf 5 kHz, and the two passes sit at the ends of
    // the audio range so that they run without shaping it. Its "enable" port
    // is the host's bypass switch and keeps its default (processing).
    const auto bw = juce::String(octavesForQ(bandQ), 4);
    const std::pair<const char*, juce::String> ports[] = {
        {"gain", "0"},       {"HighPass", "1"}, {"HPfreq", "20"}, {"HPQ", "0.7"},     {"LowPass", "1"},
        {"LPfreq", "20000"}, {"LPQ", "0.7"},    {"LSsec", "1"},   {"LSfreq", "60"},   {"LSq", "1"},
        {"LSgain", "4"},     {"sec1", "1"},     {"freq1", "150"}, {"q1", bw},         {"gain1", "-3"},
        {"sec2", "1"},       {"freq2", "400"},  {"q2", bw},       {"gain2", "3"},     {"sec3", "1"},
        {"freq3", "1000"},   {"q3", bw},        {"gain3", "-4"},  {"sec4", "1"},      {"freq4", "2500"},
        {"q4", bw},          {"gain4", "2"},    {"HSsec", "1"},   {"HSfreq", "5000"}, {"HSq", "1"},
        {"HSgain", "-2"}};
    for (const auto& [symbol, value] : ports)
        if (!setPort(p, symbol, value, error))
            return false;
    return true;
}

void shutdown()
{
    managerSlot().reset();
}
} // namespace peers
