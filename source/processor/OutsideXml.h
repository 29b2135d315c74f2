#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

// XML that arrives from outside (host state blobs, sound files from other
// machines). The framework's parser reads past the end of text that is not
// valid UTF-8, can loop forever on a processing instruction inside an element
// that is never closed, recurses once per level of nesting and would read the
// files a document type declaration names; so the text is checked by a flat
// scan first (XmlBounds.h), elements nested too deep or past the element
// budget are dropped, and a document type declaration is refused. Only text
// in memory is ever handed to the framework's parser.
// Returns null for anything refused or unparsable, with the reason in
// `refusal` when one is given.
std::unique_ptr<juce::XmlElement> parseOutsideXml(const void* data, size_t size,
                                                  juce::String* refusal = nullptr);

// The framework's XML-in-binary state container (magic, text length, text,
// zero byte), read strictly: a length that runs past the data means the blob
// was cut short, and a cut blob is refused rather than half restored.
std::unique_ptr<juce::XmlElement> parseStateBlob(const void* data, size_t size,
                                                 juce::String* refusal = nullptr);

// Reads a whole file into memory and parses it as outside XML; files larger
// than maxBytes are refused unread.
std::unique_ptr<juce::XmlElement> parseOutsideXmlFile(const juce::File& file, juce::int64 maxBytes,
                                                      juce::String* refusal = nullptr);

// Size of an element and everything inside it, in elements and in bytes of
// names, attributes and text, for keeping what a reader does not know within
// a budget.
struct XmlWeight
{
    int elements = 0;
    size_t bytes = 0;
};
XmlWeight weighXml(const juce::XmlElement& e);
