#pragma once

#include <cstddef>
#include <string>

// The outer shape of XML that arrives from outside, checked by a flat scan
// before any recursive parser (the framework's, the value tree's, the
// writer's) walks it: those recurse once per level of nesting, so a document
// nested a few thousand levels deep overflows a host's audio or message
// thread's stack, and a flood of elements costs time and memory far beyond
// anything the plug-in ever wrote.
namespace xmlbounds
{
// Our own documents nest three levels (state, A/B slots, entry); a
// newer version's extra data gets room to spare, and even a sanitiser's
// frames for this many levels stay far inside a 512 KB thread.
inline constexpr int maxDepth = 48;
// Every element past this many is dropped: our state holds some four hundred.
inline constexpr int maxElements = 20000;
// Text beyond this is refused whole: a sound file is limited to 32 MB.
inline constexpr size_t maxBytes = 40u * 1024u * 1024u;

struct Scan
{
    enum class Verdict
    {
        ok,
        tooLarge,
        doctype,   // a document type declaration: it could name outside files or expand entities
        malformed, // markup that breaks off before its end, or more closings than openings
    };
    Verdict verdict = Verdict::ok;
    int deepest = 0;     // the deepest nesting seen, cut parts included
    int cutElements = 0; // elements dropped, whole with their content, for depth or count
    std::string text;    // the document without the cut elements
};

// Scans UTF-8 text. The kept text parses to the same tree as the original
// would, minus the elements nested deeper than maxDepth and those beyond the
// first maxElements.
Scan scan(const char* text, size_t size);
} // namespace xmlbounds
