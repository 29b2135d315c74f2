/*
 * Checks XML text in one pass over its bytes, before any tree is built, and returns a copy without
 * the elements that exceed the depth or count limits. scan hops from one '<' to the next,
 * following depth as tags open and close, and copies the stretches between cuts. Oversized text, a
 * doctype or broken markup ends the scan with a verdict and no text.
 */
#include "XmlBounds.h"

#include <cstring>

namespace xmlbounds
{
namespace
{
bool startsWith(const char* p, const char* end, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return (size_t) (end - p) >= n && std::memcmp(p, prefix, n) == 0;
}

// The first byte after the closing marker, or null when the text ends first.
const char* after(const char* p, const char* end, const char* marker)
{
    const size_t n = std::strlen(marker);
    for (; (size_t) (end - p) >= n; ++p)
        if (std::memcmp(p, marker, n) == 0)
            return p + n;
    return nullptr;
}

// The byte after a tag's '>', skipping quoted attribute values, which may hold
// '>' themselves; null when the text ends inside the tag.
const char* afterTag(const char* p, const char* end)
{
    char quote = 0;
    for (; p < end; ++p)
    {
        if (quote != 0)
        {
            if (*p == quote)
                quote = 0;
        }
        else if (*p == '"' || *p == '\'')
            quote = *p;
        else if (*p == '>')
            return p + 1;
    }
    return nullptr;
}
} // namespace

Scan scan(const char* text, size_t size)
{
    Scan s;
    if (size > maxBytes)
    {
        s.verdict = Scan::Verdict::tooLarge;
        return s;
    }
    const char* const begin = text;
    const char* const end = text + size;
    const char* kept = begin; // start of the text not yet copied
    const char* cutFrom = nullptr;
    int cutDepth = 0; // depth of the element being cut, 0 while none is
    int depth = 0, elements = 0;
    s.text.reserve(size);

    // Clears the partial copy, so a failed scan never hands out half a document.
    const auto fail = [&s](Scan::Verdict v)
    {
        s.verdict = v;
        s.text.clear();
        return s;
    };
    // Copies what lies between the last cut and from, then resumes at to, so the range between
    // them is left out.
    const auto cut = [&](const char* from, const char* to)
    {
        s.text.append(kept, from);
        kept = to;
        ++s.cutElements;
    };

    for (const char* p = begin; p < end;)
    {
        p = static_cast<const char*>(std::memchr(p, '<', (size_t) (end - p)));
        if (p == nullptr)
            break;
        const char* next = nullptr;
        // Comments and CDATA must be tested before the bare "<!", which would otherwise refuse
        // them as a doctype. Both are skipped whole, as a '<' inside them opens no element.
        if (startsWith(p, end, "<!--"))
            next = after(p + 4, end, "-->");
        else if (startsWith(p, end, "<![CDATA["))
            next = after(p + 9, end, "]]>");
        else if (startsWith(p, end, "<?"))
            next = after(p + 2, end, "?>");
        else if (startsWith(p, end, "<!"))
            return fail(Scan::Verdict::doctype);
        else if (startsWith(p, end, "</"))
        {
            next = afterTag(p + 2, end);
            if (next == nullptr || depth == 0)
                return fail(Scan::Verdict::malformed);
            // Depth inside a cut element is greater than cutDepth, so equality means this tag
            // closes the cut element itself. The whole subtree goes as one cut.
            if (cutDepth == depth)
            {
                cut(cutFrom, next);
                cutDepth = 0;
            }
            --depth;
        }
        else
        {
            next = afterTag(p + 1, end);
            if (next == nullptr)
                return fail(Scan::Verdict::malformed);
            // The byte before '>' marks a self-closing tag, which never raises depth.
            const bool empty = next[-2] == '/';
            const int level = depth + 1;
            if (level > s.deepest)
                s.deepest = level;
            // Elements inside a cut are not counted, though they still raise depth and deepest.
            if (cutDepth == 0)
            {
                ++elements;
                // The root always stays: without it there is no document.
                const bool drop = level > 1 && (level > maxDepth || elements > maxElements);
                if (drop && empty)
                    cut(p, next);
                else if (drop)
                {
                    cutFrom = p;
                    cutDepth = level;
                }
            }
            if (!empty)
                depth = level;
        }
        if (next == nullptr)
            return fail(Scan::Verdict::malformed);
        p = next;
    }
    // The text ended inside an element being cut. kept still points before it, so the append below
    // would bring it back.
    if (cutDepth != 0)
        return fail(Scan::Verdict::malformed);
    s.text.append(kept, end);
    return s;
}
} // namespace xmlbounds
