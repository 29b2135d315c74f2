// Host-supplied state blobs: a host may hand back anything (a truncated
// project, another plug-in's chunk, a file damaged on disk).

#include "ProcessorFixture.h"
#include "processor/OutsideXml.h"

#include <cstddef>
#include <cstdint>

namespace
{
// The blob is one the processor must take: the container holds XML whose root
// is our tree type, in any letter case.
bool acceptable(const uint8_t* data, size_t size)
{
    if (size <= 8 || size > (size_t) std::numeric_limits<int>::max())
        return false;
    const auto xml = parseStateBlob(data, size);
    return xml != nullptr && xml->getTagName().equalsIgnoreCase("KessoMorvaneEQ");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;
    auto& f = ProcessorFixture::get();
    f.processor.setStateInformation(data, (int) size);

    const bool taken = acceptable(data, size);
    if (!taken)
        FUZZ_CHECK(f.state() == f.baseline); // a refused blob leaves every byte of the state as it was
    f.checkSane();
    if (taken)
        f.reset();
    return 0;
}
