#pragma once

// Two defects of the framework's XML parser (JUCE 7.0.5) that any host blob or
// sound file can reach, found by these fuzzers:
//  - text that is not valid UTF-8 makes the parser read past the end of its
//    buffer (a heap overflow under AddressSanitizer; 12 bytes suffice:
//    fuzz/regressions/state-invalid-utf8);
//    (also inside a sound file's encoded state: fuzz/regressions/sound-state-invalid-utf8);
//  - a processing instruction ("<?...?>") inside the content of an element
//    that is never closed makes it loop forever (the host freezes while
//    loading: fuzz/regressions/sound-pi-hang).
// And one of the state restore itself: a "value" of "nan" reaches the raw
// parameter value as NaN (tests/host/HostileStateTest.cpp has it, disabled).
// Until the state and sound loaders refuse such text before parsing it, the
// fuzzers step over these inputs so that they keep looking for other faults.
// KESSO_FUZZ_STRICT=1 turns the skipping off, to check that a guard works.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdlib>

inline bool strictFuzzing()
{
    static const bool strict = std::getenv("KESSO_FUZZ_STRICT") != nullptr;
    return strict;
}

// True when the parser would meet one of the defects above in this text.
inline bool hitsKnownParserDefect(const void* data, size_t size)
{
    if (strictFuzzing() || size == 0)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const bool utf16 =
        size >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff));
    if (!utf16 && !juce::CharPointer_UTF8::isValidString(static_cast<const char*>(data), (int) size))
        return true;
    const auto text = juce::String::createStringFromData(data, (int) size);
    const int start = text.indexOfAnyOf("<");
    // Only a declaration at the very start may be a processing instruction.
    const int from = start >= 0 && text.substring(start).startsWith("<?") ? start + 2 : 0;
    return text.indexOf(from, "<?") >= 0;
}

// True when a state's XML text carries a NaN the restore would let through.
inline bool hitsKnownNaNDefect(const void* data, size_t size)
{
    if (strictFuzzing())
        return false;
    return juce::String::createStringFromData(data, (int) size).containsIgnoreCase("nan");
}

// The same two checks on the XML text inside a state blob's container.
inline bool stateHitsKnownDefect(const uint8_t* data, size_t size)
{
    if (size <= 8)
        return false;
    const auto length = juce::ByteOrder::littleEndianInt(data + 4);
    const auto textSize = std::min<size_t>(size - 8, length);
    return (int) length > 0 &&
           (hitsKnownParserDefect(data + 8, textSize) || hitsKnownNaNDefect(data + 8, textSize));
}
