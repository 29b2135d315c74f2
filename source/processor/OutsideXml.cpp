/*
 * Turns bytes from a host or a file into an XmlElement, or into null with a reason. parseStateBlob
 * takes off an eight-byte header and parseOutsideXmlFile loads a file; both then rely on
 * parseOutsideXml, which checks size, encoding and structure, in that order, before the framework
 * parses anything. weighXml stands apart and measures a tree that is already parsed.
 */
#include "OutsideXml.h"

#include "XmlBounds.h"

namespace
{
constexpr juce::uint32 stateMagic = 0x21324356;

bool hasStrayProcessingInstruction(const juce::String& text)
{
    const auto body = text.trimStart();
    // Only the declaration at the very start may be a processing instruction.
    const int from = body.startsWith("<?") ? body.indexOf("?>") : 0;
    if (from < 0)
        return true;
    // The search starts at the end of the declaration, or at 0 without one, so the declaration's
    // own opening is not found again.
    return body.indexOf(from, "<?") >= 0;
}

std::unique_ptr<juce::XmlElement> refuse(juce::String* refusal, const juce::String& why)
{
    // Only a refusal writes the reason; after a success the caller's string keeps its old content,
    // so go by the returned pointer.
    if (refusal != nullptr)
        *refusal = why;
    return nullptr;
}
} // namespace

std::unique_ptr<juce::XmlElement> parseOutsideXml(const void* data, size_t size, juce::String* refusal)
{
    if (data == nullptr || size == 0)
        return refuse(refusal, "it is empty");
    if (size > xmlbounds::maxBytes)
        return refuse(refusal, "it is larger than " + juce::String((int) (xmlbounds::maxBytes >> 20)) +
                                   " MB, far more than any state or sound");

    const auto* bytes = static_cast<const juce::uint8*>(data);
    // UTF-16 is told by its byte order mark and must skip the trimming below: its last character
    // may end in a zero byte that belongs to it.
    const bool utf16 =
        size >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff));
    juce::String text;
    if (utf16)
        text = juce::String::createStringFromData(data, (int) size); // converted, so valid
    else
    {
        // Trailing zero bytes are the container's terminator, not text.
        while (size > 0 && bytes[size - 1] == 0)
            --size;
        // Input of nothing but zero bytes has shrunk to size 0 by now and is refused here.
        if (size == 0 || !juce::CharPointer_UTF8::isValidString(static_cast<const char*>(data), (int) size))
            return refuse(refusal, "it is not UTF-8 text");
        text = juce::String::createStringFromData(data, (int) size);
    }
    if (text.isEmpty())
        return refuse(refusal, "it holds no text");
    if (hasStrayProcessingInstruction(text))
        return refuse(refusal, "it holds a processing instruction inside the document");

    const auto scanned = xmlbounds::scan(text.toRawUTF8(), text.getNumBytesAsUTF8());
    using V = xmlbounds::Scan::Verdict;
    switch (scanned.verdict)
    {
        case V::ok:
            break;
        case V::tooLarge:
            return refuse(refusal, "it is too large");
        case V::doctype:
            return refuse(refusal,
                          "it declares a document type (<!DOCTYPE ...>), which no state or sound has");
        case V::malformed:
            return refuse(refusal, "its XML breaks off or closes elements it never opened");
    }
    // Parses the scan's output, not `text`, or elements the scan dropped would come back.
    auto xml = juce::parseXML(juce::String::fromUTF8(scanned.text.data(), (int) scanned.text.size()));
    if (xml == nullptr)
        return refuse(refusal, "its XML cannot be read");
    return xml;
}

std::unique_ptr<juce::XmlElement> parseStateBlob(const void* data, size_t size, juce::String* refusal)
{
    // Four bytes of magic and four of length come first, so 8 bytes hold no text. This also keeps
    // size - 8 below from wrapping.
    if (data == nullptr || size <= 8)
        return refuse(refusal, "the state is too short");
    const auto* bytes = static_cast<const juce::uint8*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != stateMagic)
        return refuse(refusal, "the state is not in the plug-in's format");
    const size_t length = juce::ByteOrder::littleEndianInt(bytes + 4);
    // With 20 bytes in all, a length of 12 passes and 13 is refused; bytes after the stated length
    // are ignored.
    if (length == 0 || length > size - 8)
        return refuse(refusal, "the state is cut short");
    return parseOutsideXml(bytes + 8, length, refusal);
}

std::unique_ptr<juce::XmlElement> parseOutsideXmlFile(const juce::File& file, juce::int64 maxBytes,
                                                      juce::String* refusal)
{
    if (!file.existsAsFile())
        return refuse(refusal, "it does not exist");
    // The limit of parseOutsideXml still applies afterwards, so a larger maxBytes does not let
    // larger files through.
    if (file.getSize() > maxBytes)
        return refuse(refusal, "it is larger than " + juce::String(maxBytes >> 20) + " MB");
    juce::MemoryBlock content;
    if (!file.loadFileAsData(content))
        return refuse(refusal, "it cannot be read");
    return parseOutsideXml(content.getData(), content.getSize(), refusal);
}

XmlWeight weighXml(const juce::XmlElement& e)
{
    // Iterative: the element may come from anywhere, so no recursion per level.
    XmlWeight w;
    juce::Array<const juce::XmlElement*> todo{&e};
    while (!todo.isEmpty())
    {
        const auto* x = todo.removeAndReturn(todo.size() - 1);
        // Text nodes count as elements too. An element "a" with an attribute "b" set to "cd" adds
        // one element and 1 + 1 + 2 = 4 bytes.
        ++w.elements;
        w.bytes += (size_t) x->getTagName().getNumBytesAsUTF8();
        if (x->isTextElement())
            w.bytes += (size_t) x->getText().getNumBytesAsUTF8();
        for (int i = 0; i < x->getNumAttributes(); ++i)
            w.bytes += (size_t) (x->getAttributeName(i).getNumBytesAsUTF8() +
                                 x->getAttributeValue(i).getNumBytesAsUTF8());
        for (const auto* c : x->getChildIterator())
            todo.add(c);
    }
    return w;
}
