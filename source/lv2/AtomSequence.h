#pragma once

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>

#include <cstdint>
#include <cstring>

namespace kessolv2
{
// Appends the events of from, moved by offset frames, to the sequence to,
// whose buffer holds capacity bytes in all (its atom header included); the
// events that do not fit are left out.
inline void appendEvents(LV2_Atom_Sequence* to, uint32_t capacity, const LV2_Atom_Sequence* from,
                         uint32_t offset)
{
    for (const auto* ev = lv2_atom_sequence_begin(&from->body);
         !lv2_atom_sequence_is_end(&from->body, from->atom.size, ev); ev = lv2_atom_sequence_next(ev))
    {
        const uint32_t size = (uint32_t) sizeof(LV2_Atom_Event) + ev->body.size;
        if (sizeof(LV2_Atom) + to->atom.size + lv2_atom_pad_size(size) > capacity)
            return;
        auto* at = reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<char*>(&to->body) + to->atom.size);
        std::memcpy(at, ev, size);
        at->time.frames += offset;
        to->atom.size += lv2_atom_pad_size(size);
    }
}
} // namespace kessolv2
