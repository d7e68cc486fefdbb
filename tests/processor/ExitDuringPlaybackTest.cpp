#include "../support/Patience.h"
#include "ProcessorTestAccess.h"
#include "VantorProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

// A host may call exit while its audio thread is still rendering: exit then runs every static
// destructor under the running audio thread. Whatever the audio thread reads must survive them.
namespace
{
std::atomic<bool> armed{ false };
std::atomic<long> blocksRendered{ 0 };
VantorProcessor* playing = nullptr; // never deleted, as a host that exits leaves it

// The settings table as it read before exit.
SettingSpec settingsBefore[Setting::count];
constexpr size_t kReusedSizes = 512;
void* reused[kReusedSizes]; // kept, so the leak check sees them held

// Ends the child with a code of its own and says why: the death test shows what the child wrote.
[[noreturn]] void fail (int code, const char* why)
{
    std::fputs (why, stderr);
    std::fflush (stderr);
    _exit (code);
}

// Registered before any of the program's own static objects is made, so exit calls it after it has
// destroyed all of them: the audio thread renders whole blocks with every one of them gone.
void renderAfterStaticDestructors()
{
    if (!armed.load())
        return;

    // Whatever else still runs during exit allocates too: memory freed by the destructors is handed
    // out again and overwritten, here with a pattern, so a table read after its end no longer reads
    // the same even without the address sanitizer.
    for (size_t i = 0; i < kReusedSizes; ++i)
        if ((reused[i] = std::malloc (16 * (i + 1))) != nullptr)
            std::memset (reused[i], 0xa5, 16 * (i + 1));

    const auto start = blocksRendered.load();
    if (!vantor::test::waitUntil ([start] { return blocksRendered.load() >= start + 2; }))
        fail (3, "the audio thread stopped rendering during exit\n");

    const auto& specs = settingSpecs();
    if (specs.size() != (size_t) Setting::count ||
        std::memcmp (specs.data(), settingsBefore, sizeof (settingsBefore)) != 0)
        fail (4, "the settings table changed under the audio thread during exit\n");
}

__attribute__ ((constructor (101))) void registerFirst()
{
    std::atexit (renderAfterStaticDestructors);
}

// A player's block with the mod wheel moving too.
juce::MidiBuffer playingBlock (int block)
{
    auto midi = vantor::test::playingBlock (block);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, block % 128), 400);
    return midi;
}

[[noreturn]] void exitWhileRendering()
{
    armed = true;
    playing = new VantorProcessor();
    playing->prepareToPlay (48000.0, 512);
    for (int d : { 1, 2, 4, 5 })
        playing->editorInput.droneKeys[d].store (1);
    std::memcpy (settingsBefore, settingSpecs().data(), sizeof (settingsBefore));

    std::thread (
        []
        {
            juce::AudioBuffer<float> buffer (2, 512);
            for (int block = 0;; ++block)
            {
                auto midi = playingBlock (block);
                playing->processBlock (buffer, midi);
                ++blocksRendered;
            }
        })
        .detach();

    if (!vantor::test::waitUntil ([] { return blocksRendered.load() >= 4; }))
        fail (2, "the audio thread rendered nothing\n");
    std::exit (0);
}
} // namespace

TEST (ExitDuringPlayback, TheAudioThreadReadsNothingThatExitDestroys)
{
    // A fresh process, so that the processor's static objects are first made after the exit step.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (exitWhileRendering(), testing::ExitedWithCode (0), "");
}
