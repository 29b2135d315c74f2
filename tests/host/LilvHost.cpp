/*
 * A small LV2 host built on lilv, for driving the plug-in without a full application. World loads
 * the descriptions and finds the plug-in, and Instance creates it with a chosen set of
 * block-length options. Parameter changes are queued as patch messages in an atom sequence, handed
 * over by the next run, and the plug-in's replies are then decoded into told. The plug-in
 * description and the URID map belong to the World, so it has to outlive its Instances. Instance
 * gives the plug-in pointers to its own members, so it must stay at one address.
 */
#include "LilvHost.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace lilvhost
{
// The C callbacks find their object through the handle, which is this address, so a copied or
// moved Uris would still call back into the old one.
Uris::Uris()
{
    mapData.handle = this;
    mapData.map = [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<Uris*>(h)->map(uri); };
    unmapData.handle = this;
    unmapData.unmap = [](LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<Uris*>(h)->unmap(id); };
}

// An id is the position in the list plus one, because LV2 reserves 0 for "no URID". The first URI
// mapped gets 1, and mapping it again finds the same entry. Entries are never removed, so ids stay
// valid.
LV2_URID Uris::map(const char* uri)
{
    for (size_t i = 0; i < uris.size(); ++i)
        if (uris[i] == uri)
            return (LV2_URID) i + 1;
    uris.emplace_back(uri);
    return (LV2_URID) uris.size();
}

// Id 0 and ids not handed out yet give a null pointer.
const char* Uris::unmap(LV2_URID id) const
{
    return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr;
}

World::World()
{
    world = lilv_world_new();
    std::string path = KESSO_LV2_BUNDLE;
    // LV2 requires a bundle URI to end in a slash, since the files inside are resolved relative to
    // it.
    if (path.back() != '/')
        path += '/';
    LilvNode* bundle = lilv_new_file_uri(world, nullptr, path.c_str());
    lilv_world_load_bundle(world, bundle);
    lilv_node_free(bundle);
    findPlugin();
}

// Searches the LV2 path for installed bundles instead of loading the one just built.
World::World(Installed)
{
    world = lilv_world_new();
    lilv_world_load_all(world);
    findPlugin();
}

void World::findPlugin()
{
    LilvNode* uri = lilv_new_uri(world, KESSO_LV2_URI);
    // The plug-in belongs to the world and is not freed separately. It is null when the URI is not
    // found.
    plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
    // The description's own files load on a plug-in's first query; the world
    // queries below need them in already.
    if (plugin != nullptr)
        lilv_plugin_get_num_ports(plugin);
}

World::~World()
{
    lilv_world_free(world);
}

std::string World::parameterUri(const std::string& id) const
{
    return std::string(KESSO_LV2_URI) + ":" + id;
}

// Asks the loaded description for the plug-in's writable parameters and their defaults, without
// creating an instance. Keys are the bare ids: the plug-in's URI followed by ":ab_on" becomes
// "ab_on". The plug-in must have been found.
std::map<std::string, float> World::declaredDefaults() const
{
    std::map<std::string, float> out;
    LilvNode* writable = lilv_new_uri(world, LV2_PATCH__writable);
    LilvNode* deflt = lilv_new_uri(world, LV2_CORE__default);
    LilvNodes* params = lilv_world_find_nodes(world, lilv_plugin_get_uri(plugin), writable, nullptr);
    const std::string prefix = std::string(KESSO_LV2_URI) + ":";
    LILV_FOREACH(nodes, i, params)
    {
        const LilvNode* p = lilv_nodes_get(params, i);
        LilvNode* d = lilv_world_get(world, p, deflt, nullptr);
        // NAN tells a parameter without a declared default from one whose default is 0.
        out[std::string(lilv_node_as_uri(p)).substr(prefix.size())] =
            d != nullptr ? lilv_node_as_float(d) : NAN;
        lilv_node_free(d);
    }
    lilv_nodes_free(params);
    lilv_node_free(deflt);
    lilv_node_free(writable);
    return out;
}

Instance::Instance(World& w, Blocks blocks, double rate) : world(w), sampleRate((float) rate)
{
    // 8192 words of 64 bits make 64 KiB per direction. The word type also gives the 8-byte
    // alignment that atoms need.
    eventsIn.assign(1 << 13, 0);
    eventsOut.assign(1 << 13, 0);
    spare.assign(capacity, 0.0f);
    auto& u = world.uris;
    lv2_atom_forge_init(&forge, u.mapFeature());

    maxBlock = blocks == Blocks::bounded ? 4096 : 1024;
    const LV2_URID intType = u.map(LV2_ATOM__Int), floatType = u.map(LV2_ATOM__Float);
    // The options store addresses of members, not values. The maximum length is left out for
    // nothingSaid, and the minimum is given for bounded alone.
    if (blocks != Blocks::nothingSaid)
        options.push_back({LV2_OPTIONS_INSTANCE, 0, u.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                           intType, &maxBlock});
    if (blocks == Blocks::bounded)
        options.push_back({LV2_OPTIONS_INSTANCE, 0, u.map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t),
                           intType, &minBlock});
    options.push_back(
        {LV2_OPTIONS_INSTANCE, 0, u.map(LV2_PARAMETERS__sampleRate), sizeof(float), floatType, &sampleRate});
    // A zeroed entry ends the list, as the options extension requires.
    options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});

    featureData.push_back({LV2_URID__map, u.mapFeature()});
    featureData.push_back({LV2_URID__unmap, u.unmapFeature()});
    // Taken once the options are complete, since a later push_back could move the array.
    featureData.push_back({LV2_OPTIONS__options, options.data()});
    if (blocks == Blocks::bounded)
        featureData.push_back({LV2_BUF_SIZE__boundedBlockLength, nullptr});
    // The pointers are collected in a second pass for the same reason: featureData must have
    // stopped growing.
    for (auto& f : featureData)
        features.push_back(&f);
    features.push_back(nullptr);

    // Leaving here or after a failed instantiation means no port is connected, so instance must be
    // checked before running.
    if (world.plugin == nullptr)
        return;
    instance = lilv_plugin_instantiate(world.plugin, rate, features.data());
    if (instance == nullptr)
        return;

    // Every port by its symbol; the sidechain stays unconnected (NULL).
    const auto port = [&](const char* symbol)
    {
        LilvNode* s = lilv_new_string(world.world, symbol);
        const LilvPort* p = lilv_plugin_get_port_by_symbol(world.plugin, s);
        lilv_node_free(s);
        if (p == nullptr)
            throw std::runtime_error(std::string("no port ") + symbol);
        return lilv_port_get_index(world.plugin, p);
    };
    lilv_instance_connect_port(instance, port("audio_in_3"), nullptr);
    lilv_instance_connect_port(instance, port("audio_in_4"), nullptr);
    lilv_instance_connect_port(instance, port("in"), eventsIn.data());
    lilv_instance_connect_port(instance, port("out"), eventsOut.data());
    // The plug-in reads and writes these members directly during a run, so latency is current
    // after it and a change to enabled counts from the next one.
    lilv_instance_connect_port(instance, port("latency"), &latency);
    lilv_instance_connect_port(instance, port("freeWheeling"), &freeWheeling);
    lilv_instance_connect_port(instance, port("enabled"), &enabled);
    lilv_instance_activate(instance);
}

Instance::~Instance()
{
    if (instance != nullptr)
    {
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
}

// An empty id turns the message into a Get without a property, which asks for all values. The
// answers appear in told after a run.
void Instance::askForValues()
{
    setParameter({}, 0.0f);
}

// Queues a change for the start of the next block. Several calls before one run share a sequence
// and keep their order, so the last value for an id arrives last.
void Instance::setParameter(const std::string& id, float value)
{
    auto& u = world.uris;
    if (!setPending)
    {
        // The first message after a run starts the buffer afresh, discarding events already
        // delivered.
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(eventsIn.data()),
                                  eventsIn.size() * sizeof(uint64_t));
        // This frame dies with the call, so the forge must not keep its address.
        LV2_Atom_Forge_Frame seq;
        lv2_atom_forge_sequence_head(&forge, &seq, 0);
        // Left open: further sets append, run() closes it.
        forge.stack = nullptr;
        setPending = true;
    }
    lv2_atom_forge_frame_time(&forge, 0);
    LV2_Atom_Forge_Frame obj;
    if (id.empty())
        lv2_atom_forge_object(&forge, &obj, 0, u.map(LV2_PATCH__Get));
    else
    {
        lv2_atom_forge_object(&forge, &obj, 0, u.map(LV2_PATCH__Set));
        lv2_atom_forge_key(&forge, u.map(LV2_PATCH__property));
        lv2_atom_forge_urid(&forge, u.map(world.parameterUri(id).c_str()));
        lv2_atom_forge_key(&forge, u.map(LV2_PATCH__value));
        lv2_atom_forge_float(&forge, value);
    }
    lv2_atom_forge_pop(&forge, &obj);
    // The sequence's size: everything written after its header.
    auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(eventsIn.data());
    // With the frame detached the forge no longer updates this size. One Set takes 72 bytes after
    // the 16-byte sequence header, so the offset is 88 and the size 80, without the 8-byte atom
    // header.
    seq->atom.size = (uint32_t) (forge.offset - sizeof(LV2_Atom));
}

// Processes one block: delivers the queued events, connects the audio buffers, runs, and decodes
// the replies. If a maximum block length was announced, n must not exceed it.
void Instance::run(const float* left, const float* right, float* outLeft, float* outRight, int n,
                   const float* scLeft, const float* scRight)
{
    auto& u = world.uris;
    if (!setPending)
    {
        // With nothing queued, an empty sequence replaces the previous events, which would
        // otherwise be delivered again.
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(eventsIn.data());
        seq->atom.type = u.map(LV2_ATOM__Sequence);
        seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
        seq->body.unit = 0;
        seq->body.pad = 0;
    }
    setPending = false;
    auto* out = reinterpret_cast<LV2_Atom_Sequence*>(eventsOut.data());
    // An LV2 output port starts as a Chunk whose size is the room available, here 65536 - 8 =
    // 65528 bytes. The plug-in replaces both when it writes its sequence.
    out->atom.type = u.map(LV2_ATOM__Chunk);
    out->atom.size = (uint32_t) (eventsOut.size() * sizeof(uint64_t) - sizeof(LV2_Atom));

    // Connected anew for each block because the caller's buffers may differ. The casts are needed
    // because the call takes non-const pointers, for inputs too. A null sidechain pointer leaves
    // that port unconnected.
    lilv_instance_connect_port(instance, 0, const_cast<float*>(left));
    lilv_instance_connect_port(instance, 1, const_cast<float*>(right));
    lilv_instance_connect_port(instance, 2, const_cast<float*>(scLeft));
    lilv_instance_connect_port(instance, 3, const_cast<float*>(scRight));
    lilv_instance_connect_port(instance, 4, outLeft);
    lilv_instance_connect_port(instance, 5, outRight);
    lilv_instance_run(instance, (uint32_t) n);
    readOutput();
}

void Instance::readOutput()
{
    auto& u = world.uris;
    // Both results describe the last run alone, so values wanted later must be copied out before
    // the next.
    told.clear();
    messagesLastRun = 0;
    const auto* seq = reinterpret_cast<const LV2_Atom_Sequence*>(eventsOut.data());
    // Still a Chunk means the plug-in wrote no sequence, so there is nothing to walk.
    if (seq->atom.type != u.map(LV2_ATOM__Sequence))
        return;
    const LV2_URID object = u.map(LV2_ATOM__Object), set = u.map(LV2_PATCH__Set);
    const LV2_URID property = u.map(LV2_PATCH__property), value = u.map(LV2_PATCH__value);
    const std::string prefix = std::string(KESSO_LV2_URI) + ":";
    LV2_ATOM_SEQUENCE_FOREACH(seq, ev)
    {
        // Counts all events, including those skipped below as something other than a parameter
        // change.
        ++messagesLastRun;
        if (ev->body.type != object)
            continue;
        const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
        if (obj->body.otype != set)
            continue;
        const LV2_Atom* p = nullptr;
        const LV2_Atom* v = nullptr;
        // Properties not found leave their pointer null. The final 0 ends the argument list.
        lv2_atom_object_get(obj, property, &p, value, &v, 0);
        if (p == nullptr || v == nullptr || p->type != u.map(LV2_ATOM__URID) ||
            v->type != u.map(LV2_ATOM__Float))
            continue;
        const char* uri = u.unmap(reinterpret_cast<const LV2_Atom_URID*>(p)->body);
        // Strips the prefix to get the bare id. If one run reports an id twice, the later value
        // stays.
        if (uri != nullptr && std::strncmp(uri, prefix.c_str(), prefix.size()) == 0)
            told[uri + prefix.size()] = reinterpret_cast<const LV2_Atom_Float*>(v)->body;
    }
}

namespace
{
const void* portValue(const char* symbol, void* user, uint32_t* size, uint32_t* type)
{
    auto* self = static_cast<Instance*>(user);
    // Static because the returned pointer must stay valid after the return. The next call
    // overwrites it.
    static float value;
    if (std::strcmp(symbol, "enabled") == 0)
        value = self->enabled;
    else if (std::strcmp(symbol, "freeWheeling") == 0)
        value = 0.0f;
    else
    {
        *size = 0;
        // A null pointer with size 0 means that no value is offered for this port.
        return nullptr;
    }
    *size = sizeof(float);
    *type = self->world.uris.map(LV2_ATOM__Float);
    return &value;
}

// Only enabled is taken back from a state; other ports, freeWheeling among them, keep what they
// have.
void setPortValue(const char* symbol, void* user, const void* value, uint32_t, uint32_t)
{
    if (std::strcmp(symbol, "enabled") == 0)
        static_cast<Instance*>(user)->enabled = *static_cast<const float*>(value);
}
} // namespace

// Collects port values through portValue and the plug-in's own properties through its state
// interface. The null directories mean no place is offered for files. The caller owns the result
// and must free it.
LilvState* Instance::saveState()
{
    return lilv_state_new_from_instance(world.plugin, instance, world.uris.mapFeature(), nullptr, nullptr,
                                        nullptr, nullptr, portValue, this,
                                        LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
}

// Port values go through setPortValue into this object, so the plug-in sees a restored enabled at
// the next run.
void Instance::restoreState(const LilvState* state)
{
    lilv_state_restore(state, instance, setPortValue, this, 0, features.data());
}
} // namespace lilvhost
