/*
 * Hosts the LV2 stereo gate through lilv and runs audio through it offline. load finds and starts
 * the plug-in and ties its control ports to floats held in Impl, so set and latency merely write
 * and read those floats, and the plug-in sees a new value at its next run. Audio pointers are
 * connected afresh for each block inside run. The calls therefore go load, set, run, then latency.
 */
#include "LspGate.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace drumbleed
{
namespace
{
constexpr const char* gateUri = "http://lsp-plug.in/plugins/lv2/gate_stereo";
constexpr int maxBlock = 1024;
// In bytes, 131072 for each atom port; load divides by 8 to get 16384 elements of uint64_t.
constexpr size_t atomCapacity = 1 << 17;
} // namespace

struct LspGate::Impl
{
    // Both are owned here. The instance comes from a plug-in the world describes, so the
    // destructor frees it before the world.
    LilvWorld* world = nullptr;
    LilvInstance* instance = nullptr;
    std::vector<std::string> uris;
    // The plug-in is handed pointers to these two, and the map's handle points at the Impl itself.
    // They are therefore members of an object that stays at one place on the heap, not locals of
    // load.
    LV2_URID_Map map{};
    LV2_Feature mapFeature{};
    std::map<std::string, uint32_t> controlIndex;
    // One float per port, indexed by port number. The plug-in keeps the addresses, so the vector
    // must not be resized once the ports are connected.
    std::vector<float> controls;
    std::vector<uint32_t> audioIn, audioOut, atomIn, atomOut;
    int latencyPort = -1;
    // Atom sequences, kept 8-byte aligned as LV2 asks.
    std::vector<std::vector<uint64_t>> atomBuffers;
    LV2_URID sequenceType = 0, chunkType = 0;

    // An id is the position in uris plus one, because LV2 reserves 0 for "no id". load maps the
    // sequence type first and the chunk type second, so they get 1 and 2; asking again for a known
    // URI returns the same id.
    LV2_URID mapUri(const char* uri)
    {
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return (LV2_URID) i + 1;
        uris.emplace_back(uri);
        return (LV2_URID) uris.size();
    }

    ~Impl()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
        if (world != nullptr)
            lilv_world_free(world);
    }
};

// Defined here because Impl is incomplete in the header, where unique_ptr could not delete it.
LspGate::~LspGate() = default;

std::unique_ptr<LspGate> LspGate::load(double rate, std::string& error)
{
    auto gate = std::unique_ptr<LspGate>(new LspGate());
    // From here on an early return frees whatever was set up so far through Impl's destructor,
    // which skips what is still null.
    gate->impl = std::make_unique<Impl>();
    auto& m = *gate->impl;
    m.world = lilv_world_new();
    lilv_world_load_all(m.world);
    LilvNode* uri = lilv_new_uri(m.world, gateUri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(m.world), uri);
    lilv_node_free(uri);
    if (plugin == nullptr)
    {
        error = std::string(gateUri) + " is not installed (apt-get install lsp-plugins-lv2)";
        return nullptr;
    }
    m.map.handle = &m;
    m.map.map = [](LV2_URID_Map_Handle h, const char* u) { return static_cast<Impl*>(h)->mapUri(u); };
    m.mapFeature = {LV2_URID__map, &m.map};
    m.sequenceType = m.mapUri(LV2_ATOM__Sequence);
    m.chunkType = m.mapUri(LV2_ATOM__Chunk);
    // The feature list ends with a null pointer, as LV2 asks.
    const LV2_Feature* features[] = {&m.mapFeature, nullptr};
    m.instance = lilv_plugin_instantiate(plugin, rate, features);
    if (m.instance == nullptr)
    {
        error = std::string(gateUri) + " would not start";
        return nullptr;
    }

    LilvNode* audioClass = lilv_new_uri(m.world, LILV_URI_AUDIO_PORT);
    LilvNode* controlClass = lilv_new_uri(m.world, LILV_URI_CONTROL_PORT);
    LilvNode* atomClass = lilv_new_uri(m.world, LV2_ATOM__AtomPort);
    LilvNode* inputClass = lilv_new_uri(m.world, LILV_URI_INPUT_PORT);
    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    std::vector<float> mins(ports), maxs(ports), defaults(ports);
    lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defaults.data());
    // Sized before the loop, which gives the plug-in addresses inside it.
    m.controls.assign(ports, 0.0f);
    m.atomBuffers.resize(ports);
    for (uint32_t i = 0; i < ports; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        const bool input = lilv_port_is_a(plugin, port, inputClass);
        const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        if (lilv_port_is_a(plugin, port, audioClass))
            (input ? m.audioIn : m.audioOut).push_back(i);
        else if (lilv_port_is_a(plugin, port, controlClass))
        {
            // lilv reports NaN for a port without a default; such a port starts at 0.
            m.controls[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
            m.controlIndex[symbol] = i;
            if (symbol == "out_latency")
                m.latencyPort = (int) i;
            lilv_instance_connect_port(m.instance, i, &m.controls[i]);
        }
        else if (lilv_port_is_a(plugin, port, atomClass))
        {
            m.atomBuffers[i].assign(atomCapacity / sizeof(uint64_t), 0);
            (input ? m.atomIn : m.atomOut).push_back(i);
            lilv_instance_connect_port(m.instance, i, m.atomBuffers[i].data());
        }
        else
            lilv_instance_connect_port(m.instance, i, nullptr);
    }
    lilv_node_free(audioClass);
    lilv_node_free(controlClass);
    lilv_node_free(atomClass);
    lilv_node_free(inputClass);
    // run uses exactly the first two ports of each direction, as left and right in port order.
    if (m.audioIn.size() != 2 || m.audioOut.size() != 2)
    {
        error = std::string(gateUri) + " is not a stereo plug-in";
        return nullptr;
    }
    lilv_instance_activate(m.instance);
    return gate;
}

bool LspGate::set(const std::string& symbol, float value)
{
    const auto it = impl->controlIndex.find(symbol);
    if (it == impl->controlIndex.end())
        return false;
    impl->controls[it->second] = value;
    return true;
}

// 2500 samples go through as blocks of 1024, 1024 and 452. The gate's state carries on from block
// to block and from call to call, which is what lets a caller send silence ahead of the track.
void LspGate::run(const float* inL, const float* inR, float* outL, float* outR, int n)
{
    auto& m = *impl;
    for (int done = 0; done < n;)
    {
        const int len = std::min(maxBlock, n - done);
        // An empty input sequence, and room for whatever the plug-in tells its UI.
        for (uint32_t p : m.atomIn)
        {
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(m.atomBuffers[p].data());
            seq->atom.type = m.sequenceType;
            seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
            seq->body.unit = 0;
            seq->body.pad = 0;
        }
        for (uint32_t p : m.atomOut)
        {
            auto* atom = reinterpret_cast<LV2_Atom*>(m.atomBuffers[p].data());
            atom->type = m.chunkType;
            atom->size = (uint32_t) (atomCapacity - sizeof(LV2_Atom));
        }
        lilv_instance_connect_port(m.instance, m.audioIn[0], const_cast<float*>(inL + done));
        lilv_instance_connect_port(m.instance, m.audioIn[1], const_cast<float*>(inR + done));
        lilv_instance_connect_port(m.instance, m.audioOut[0], outL + done);
        lilv_instance_connect_port(m.instance, m.audioOut[1], outR + done);
        lilv_instance_run(m.instance, (uint32_t) len);
        done += len;
    }
}

int LspGate::latency() const
{
    // The plug-in writes this port while it runs, so before the first run it holds only the
    // default. Without such a port the latency counts as 0.
    return impl->latencyPort >= 0 ? (int) impl->controls[(size_t) impl->latencyPort] : 0;
}
} // namespace drumbleed
