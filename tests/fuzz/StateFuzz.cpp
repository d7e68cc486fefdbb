// Host state: any block a host hands back, read by setStateInformation.

#include "FuzzSupport.h"

using namespace vantor::fuzz;

namespace
{
juce::MemoryBlock save (VantorProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& p = processor();

    // An input that is not already a state block is taken as the state's XML text, so the fuzzer
    // spends its time on the document rather than on finding the header.
    juce::MemoryBlock block;
    if (size >= 4 && std::memcmp (data, "VC2!", 4) == 0)
    {
        block.append (data, size);
    }
    else
    {
        juce::MemoryOutputStream out (block, false);
        out.write ("VC2!", 4);
        out.writeInt ((int) size);
        out.write (data, size);
        out.writeByte (0);
    }

    p.setStateInformation (block.getData(), (int) block.getSize());
    checkParameters (p);

    // Restoring what was saved changes nothing.
    const auto saved = save (p);
    p.setStateInformation (saved.getData(), (int) saved.getSize());
    check (save (p) == saved, "restore, save and restore changed the state");

    checkRenders (p);
    return 0;
}
