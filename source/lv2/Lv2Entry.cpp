// The plug-in's LV2 entry point, in front of the framework's own (renamed at
// compile time, see cmake/Lv2.cmake). The framework's run() copies every audio
// input port without looking at it, so a host that leaves the optional
// sidechain ports unconnected (as LV2 allows) would make it read from NULL; it
// also refuses hosts that do not bound the block length, and then assumes no
// block is ever longer than the prepared one. Nothing outside its run() can
// change either, and it ignores a host's patch:Get, so this layer does four
// things and nothing else:
//   - an unconnected audio input reads silence of our own;
//   - a host without bufs:boundedBlockLength or bufs:maxBlockLength still
//     instantiates (the framework is told a block length of our choosing);
//   - a block longer than that is run in pieces, with the events the pieces
//     send merged into the host's output sequence;
//   - a patch:Get makes the processor tell every value again.
// The framework's instance handle is handed out unchanged, so its state
// interface and its editor (which reaches the instance directly) keep working;
// what this layer keeps per instance sits in a fixed table keyed by that handle.

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include "lv2/AtomSequence.h"
#include "processor/EQProcessor.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// lv2.h has just declared the framework's entry point under the name the
// build gives it; from here on the name is ours again.
#ifndef lv2_descriptor
#error "the framework's LV2 entry point must be renamed for this file (cmake/Lv2.cmake)"
#endif
#undef lv2_descriptor
#define KESSO_FRAMEWORK_LV2_DESCRIPTOR kesso_framework_lv2_descriptor

namespace
{
// The wrapper's port order: audio inputs (main pair, then the sidechain
// pair), audio outputs, then the event input and output. The host tests
// check this layout against the bundle's description.
constexpr uint32_t numAudioInputs = 4;
constexpr uint32_t numAudioOutputs = 2;
constexpr uint32_t eventInputPort = numAudioInputs + numAudioOutputs;
constexpr uint32_t eventOutputPort = eventInputPort + 1;
constexpr uint32_t latencyPort = eventOutputPort + 1;
constexpr uint32_t numPortsKept = latencyPort + 1;

// Used when the host names no block length at all.
constexpr int32_t fallbackBlockLength = 4096;
// The pieces' events wait here; the description asks hosts for less than this.
constexpr uint32_t scratchEventBytes = 1u << 16;

struct Instance
{
    LV2_Handle inner = nullptr;
    uint32_t blockLength = 0;
    std::vector<float> silence;
    void* hostPorts[numPortsKept] = {};
    std::vector<uint64_t> scratch; // 8-byte aligned event sequence
    EQProcessor* processor = nullptr;
    LV2_URID sequenceType = 0, objectType = 0, blankType = 0, patchGet = 0;

    // Kept alive for the framework, which reads them while it instantiates.
    std::vector<LV2_Feature> featureCopies;
    std::vector<const LV2_Feature*> features;
    std::vector<LV2_Options_Option> options;
    int32_t blockLengthOption = 0;
};

struct Slot
{
    std::atomic<LV2_Handle> key{nullptr};
    std::atomic<Instance*> instance{nullptr};
};
constexpr int numSlots = 1024;
Slot slots[numSlots];

Instance* find(LV2_Handle handle)
{
    for (auto& s : slots)
        if (s.key.load(std::memory_order_acquire) == handle)
            return s.instance.load(std::memory_order_acquire);
    return nullptr;
}

bool remember(LV2_Handle handle, Instance* instance)
{
    for (auto& s : slots)
    {
        LV2_Handle expected = nullptr;
        if (s.key.compare_exchange_strong(expected, handle, std::memory_order_acq_rel))
        {
            s.instance.store(instance, std::memory_order_release);
            return true;
        }
    }
    return false;
}

void forget(LV2_Handle handle)
{
    for (auto& s : slots)
        if (s.key.load(std::memory_order_acquire) == handle)
        {
            s.instance.store(nullptr, std::memory_order_release);
            s.key.store(nullptr, std::memory_order_release);
        }
}

const LV2_Descriptor& framework()
{
    return *KESSO_FRAMEWORK_LV2_DESCRIPTOR(0);
}

const void* featureData(const LV2_Feature* const* features, const char* uri)
{
    if (features != nullptr)
        for (auto* f = features; *f != nullptr; ++f)
            if (std::strcmp((*f)->URI, uri) == 0)
                return (*f)->data;
    return nullptr;
}

// The value of a numeric option, or 0 when absent or of another type.
int64_t numericOption(const LV2_Options_Option* options, const LV2_URID_Map& map, const char* key)
{
    if (options == nullptr)
        return 0;
    const LV2_URID k = map.map(map.handle, key);
    const LV2_URID intType = map.map(map.handle, LV2_ATOM__Int);
    const LV2_URID longType = map.map(map.handle, LV2_ATOM__Long);
    const LV2_URID floatType = map.map(map.handle, LV2_ATOM__Float);
    const LV2_URID doubleType = map.map(map.handle, LV2_ATOM__Double);
    for (auto* o = options; o->key != 0 || o->value != nullptr; ++o)
    {
        if (o->key != k || o->value == nullptr)
            continue;
        if (o->type == intType && o->size == sizeof(int32_t))
            return *static_cast<const int32_t*>(o->value);
        if (o->type == longType && o->size == sizeof(int64_t))
            return *static_cast<const int64_t*>(o->value);
        if (o->type == floatType && o->size == sizeof(float))
            return (int64_t) * static_cast<const float*>(o->value);
        if (o->type == doubleType && o->size == sizeof(double))
            return (int64_t) * static_cast<const double*>(o->value);
    }
    return 0;
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char* bundle,
                       const LV2_Feature* const* features)
{
    const auto* map = static_cast<const LV2_URID_Map*>(featureData(features, LV2_URID__map));
    if (map == nullptr)
        return nullptr; // the framework needs it as much as we do

    auto inst = std::make_unique<Instance>();
    const auto* hostOptions =
        static_cast<const LV2_Options_Option*>(featureData(features, LV2_OPTIONS__options));
    int64_t length = numericOption(hostOptions, *map, LV2_BUF_SIZE__maxBlockLength);
    const bool hostBoundsBlocks = length > 0;
    if (!hostBoundsBlocks)
        length = numericOption(hostOptions, *map, LV2_BUF_SIZE__nominalBlockLength);
    if (length <= 0)
        length = fallbackBlockLength;
    length = std::min<int64_t>(length, 1 << 20);
    inst->blockLength = (uint32_t) length;
    inst->blockLengthOption = (int32_t) length;

    // The framework reads the block length from the options and insists on
    // the bounded-block feature; a host that gave neither gets both here.
    if (hostOptions != nullptr)
        for (auto* o = hostOptions; o->key != 0 || o->value != nullptr; ++o)
            inst->options.push_back(*o);
    if (!hostBoundsBlocks)
        inst->options.push_back({LV2_OPTIONS_INSTANCE, 0, map->map(map->handle, LV2_BUF_SIZE__maxBlockLength),
                                 sizeof(int32_t), map->map(map->handle, LV2_ATOM__Int),
                                 &inst->blockLengthOption});
    inst->options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});

    for (auto* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp((*f)->URI, LV2_OPTIONS__options) != 0 &&
            std::strcmp((*f)->URI, LV2_BUF_SIZE__boundedBlockLength) != 0)
            inst->featureCopies.push_back(**f);
    inst->featureCopies.push_back({LV2_OPTIONS__options, inst->options.data()});
    inst->featureCopies.push_back({LV2_BUF_SIZE__boundedBlockLength, nullptr});
    for (auto& f : inst->featureCopies)
        inst->features.push_back(&f);
    inst->features.push_back(nullptr);

    inst->silence.assign(inst->blockLength, 0.0f);
    inst->scratch.assign(scratchEventBytes / sizeof(uint64_t), 0);

    inst->sequenceType = map->map(map->handle, LV2_ATOM__Sequence);
    inst->objectType = map->map(map->handle, LV2_ATOM__Object);
    inst->blankType = map->map(map->handle, LV2_ATOM__Blank);
    inst->patchGet = map->map(map->handle, LV2_PATCH__Get);

    EQProcessor::takeLastLv2Instance();
    LV2_Handle inner = framework().instantiate(&framework(), rate, bundle, inst->features.data());
    if (inner == nullptr)
        return nullptr;
    inst->inner = inner;
    inst->processor = EQProcessor::takeLastLv2Instance();
    // Until the host connects them, the audio inputs read silence.
    for (uint32_t p = 0; p < numAudioInputs; ++p)
        framework().connect_port(inner, p, inst->silence.data());
    if (!remember(inner, inst.get()))
    {
        framework().cleanup(inner);
        return nullptr;
    }
    inst.release();
    return inner;
}

void connectPort(LV2_Handle handle, uint32_t port, void* data)
{
    auto* inst = find(handle);
    if (inst != nullptr && port < numPortsKept)
    {
        inst->hostPorts[port] = data;
        if (port < numAudioInputs && data == nullptr)
            data = inst->silence.data();
    }
    framework().connect_port(handle, port, data);
}

void connectAudio(const Instance& inst, uint32_t offset)
{
    for (uint32_t p = 0; p < numAudioInputs + numAudioOutputs; ++p)
    {
        auto* base = static_cast<float*>(inst.hostPorts[p]);
        float* at = base != nullptr ? base + offset : nullptr;
        if (p < numAudioInputs && base == nullptr)
            at = const_cast<float*>(inst.silence.data());
        framework().connect_port(inst.inner, p, at);
    }
}

void runPieces(Instance& inst, uint32_t frames)
{
    auto* hostOut = static_cast<LV2_Atom_Sequence*>(inst.hostPorts[eventOutputPort]);
    const uint32_t hostCapacity = hostOut != nullptr ? (uint32_t) sizeof(LV2_Atom) + hostOut->atom.size : 0;
    auto* scratch = reinterpret_cast<LV2_Atom_Sequence*>(inst.scratch.data());

    for (uint32_t done = 0; done < frames;)
    {
        const uint32_t n = std::min(inst.blockLength, frames - done);
        connectAudio(inst, done);
        if (done > 0)
        {
            // The host's events went to the first piece.
            framework().connect_port(inst.inner, eventInputPort, nullptr);
            scratch->atom.size = scratchEventBytes - (uint32_t) sizeof(LV2_Atom);
            framework().connect_port(inst.inner, eventOutputPort, scratch);
        }
        framework().run(inst.inner, n);
        if (done > 0 && hostOut != nullptr)
            kessolv2::appendEvents(hostOut, hostCapacity, scratch, done);
        done += n;
    }

    connectAudio(inst, 0);
    framework().connect_port(inst.inner, eventInputPort, inst.hostPorts[eventInputPort]);
    framework().connect_port(inst.inner, eventOutputPort, inst.hostPorts[eventOutputPort]);
}

bool asksForValues(const Instance& inst)
{
    const auto* in = static_cast<const LV2_Atom_Sequence*>(inst.hostPorts[eventInputPort]);
    if (in == nullptr || in->atom.type != inst.sequenceType)
        return false;
    for (const auto* ev = lv2_atom_sequence_begin(&in->body);
         !lv2_atom_sequence_is_end(&in->body, in->atom.size, ev); ev = lv2_atom_sequence_next(ev))
    {
        if (ev->body.type != inst.objectType && ev->body.type != inst.blankType)
            continue;
        if (reinterpret_cast<const LV2_Atom_Object*>(&ev->body)->body.otype == inst.patchGet)
            return true;
    }
    return false;
}

// The wrapper writes the latency port from the processor's reported latency,
// which the framework's processor keeps in a plain field: set from the message
// thread, it would be read here on the audio thread at the same time. In the
// LV2 build the processor therefore never sets it, and the port gets the
// latency the audio path has just worked out, from this thread.
void tellLatency(const Instance& inst)
{
    if (auto* port = static_cast<float*>(inst.hostPorts[latencyPort]);
        port != nullptr && inst.processor != nullptr)
        *port = (float) inst.processor->latencyForHost();
}

void run(LV2_Handle handle, uint32_t frames)
{
    auto* inst = find(handle);
    if (inst != nullptr && inst->processor != nullptr && asksForValues(*inst))
        inst->processor->requestValueAnnouncement();
    if (inst == nullptr || frames <= inst->blockLength)
        framework().run(handle, frames);
    else
        runPieces(*inst, frames);
    if (inst != nullptr)
        tellLatency(*inst);
}

void cleanup(LV2_Handle handle)
{
    auto* inst = find(handle);
    forget(handle);
    framework().cleanup(handle);
    delete inst;
}

void activate(LV2_Handle handle)
{
    if (framework().activate != nullptr)
        framework().activate(handle);
}

void deactivate(LV2_Handle handle)
{
    if (framework().deactivate != nullptr)
        framework().deactivate(handle);
}

const void* extensionData(const char* uri)
{
    return framework().extension_data(uri);
}
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    if (index != 0 || KESSO_FRAMEWORK_LV2_DESCRIPTOR(0) == nullptr)
        return nullptr;
    static const LV2_Descriptor descriptor{framework().URI, instantiate, connectPort,  activate, run,
                                           deactivate,      cleanup,     extensionData};
    return &descriptor;
}
