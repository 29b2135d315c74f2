#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

// XML that arrives from outside (host state blobs, sound files from other
// machines). The framework's parser reads past the end of text that is not
// valid UTF-8 and can loop forever on a processing instruction inside an
// element that is never closed, so such text is refused before parsing.
// Returns null for anything refused or unparsable.
std::unique_ptr<juce::XmlElement> parseOutsideXml(const void* data, size_t size);

// The framework's XML-in-binary state container (magic, text length, text,
// zero byte), read strictly: a length that runs past the data means the blob
// was cut short, and a cut blob is refused rather than half restored.
std::unique_ptr<juce::XmlElement> parseStateBlob(const void* data, size_t size);
