#pragma once

// A small LV2 host on the library most Linux hosts are built on: it loads the
// built bundle, instantiates it with the features a test chooses, connects
// ports as the test says and reads what the plug-in tells the host.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lilvhost
{
class Uris
{
  public:
    Uris();
    LV2_URID map(const char* uri);
    const char* unmap(LV2_URID id) const;
    LV2_URID_Map* mapFeature() { return &mapData; }
    LV2_URID_Unmap* unmapFeature() { return &unmapData; }

  private:
    std::vector<std::string> uris;
    LV2_URID_Map mapData;
    LV2_URID_Unmap unmapData;
};

// The loaded bundle.
struct World
{
    World();
    // The plug-in as installed: the bundles on the LV2 path, not the build's.
    struct Installed
    {
    };
    explicit World(Installed);
    ~World();
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    Uris uris;

    // Each parameter the plug-in lets a host write, by its short name
    // ("b1_freq"), with the default its description declares.
    std::map<std::string, float> declaredDefaults() const;
    std::string parameterUri(const std::string& id) const;

  private:
    void findPlugin();
};

// What a host offers about block lengths.
enum class Blocks
{
    bounded,     // bufs:boundedBlockLength and a maximum of 4096
    maximumOnly, // a maximum of 1024 only, and longer blocks all the same
    nothingSaid  // no block length at all
};

class Instance
{
  public:
    static constexpr int capacity = 8192;

    Instance(World& w, Blocks blocks, double rate = 48000.0);
    ~Instance();
    bool ok() const { return instance != nullptr; }

    // Audio: the main pair; the sidechain stays unconnected unless given.
    // mono feeds both main inputs from one buffer.
    void run(const float* left, const float* right, float* outLeft, float* outRight, int n,
             const float* scLeft = nullptr, const float* scRight = nullptr);
    // The plug-in's state through its state interface (caller frees it).
    LilvState* saveState();
    void restoreState(const LilvState* state);

    // Queues a patch:Set for the next run.
    void setParameter(const std::string& id, float value);
    // Queues a patch:Get (of every property) for the next run.
    void askForValues();
    float enabled = 1.0f; // the host's own enable port
    float latency = -1.0f;

    // What the plug-in told the host during the last run: parameter id -> value.
    std::map<std::string, float> told;
    int messagesLastRun = 0;

    LilvInstance* instance = nullptr;
    World& world;

  private:
    void readOutput();
    std::vector<uint64_t> eventsIn, eventsOut;
    LV2_Atom_Forge forge;
    std::vector<LV2_Feature> featureData;
    std::vector<const LV2_Feature*> features;
    std::vector<LV2_Options_Option> options;
    int32_t maxBlock = 0, minBlock = 1;
    float sampleRate = 48000.0f;
    float freeWheeling = 0.0f;
    std::vector<float> spare;
    bool setPending = false;
};
} // namespace lilvhost
