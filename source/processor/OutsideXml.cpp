#include "OutsideXml.h"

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
    return body.indexOf(from, "<?") >= 0;
}
} // namespace

std::unique_ptr<juce::XmlElement> parseOutsideXml(const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > (size_t) std::numeric_limits<int>::max())
        return nullptr;

    const auto* bytes = static_cast<const juce::uint8*>(data);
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
        if (size == 0 || !juce::CharPointer_UTF8::isValidString(static_cast<const char*>(data), (int) size))
            return nullptr;
        text = juce::String::createStringFromData(data, (int) size);
    }
    if (text.isEmpty() || hasStrayProcessingInstruction(text))
        return nullptr;
    return juce::parseXML(text);
}

std::unique_ptr<juce::XmlElement> parseStateBlob(const void* data, size_t size)
{
    if (data == nullptr || size <= 8)
        return nullptr;
    const auto* bytes = static_cast<const juce::uint8*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != stateMagic)
        return nullptr;
    const size_t length = juce::ByteOrder::littleEndianInt(bytes + 4);
    if (length == 0 || length > size - 8)
        return nullptr;
    return parseOutsideXml(bytes + 8, length);
}
