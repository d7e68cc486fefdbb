/*
 * Exercises what the processor shares with its editor: the cable list and the jack table derived
 * from it, the two change callbacks, and the preset name. Callbacks run at once on the message
 * thread and are posted from other threads, so the tests pump messages before they count calls.
 */
#include "Jacks.h"
#include "PresetTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using vantor::test::pumpMessagesUntil;
using vantor::test::runPostedCalls;

// When two cables enter one input, the later in the list wins, so d1_cvin gets lfob_out. Cables
// with an end outside the jack table stay in the list but leave the table at 255, meaning no
// source.
TEST (EditorBridge, CablesGiveEachInputTheLastSourcePatchedIntoIt)
{
    VantorProcessor p;
    std::vector<Cable> cables{ { Jack::lfoa_out, Jack::d1_cvin, "red" },
                               { Jack::lfob_out, Jack::d1_cvin, "blue" },
                               { Jack::seq_gateout, Jack::ega_gate, "green" },
                               { 70, Jack::d2_cvin, "out of the table" },
                               { Jack::lfoa_out, -1, "nowhere" } };
    p.setCables (std::move (cables));
    EXPECT_TRUE (cables.empty());
    EXPECT_EQ (p.patchBay.cables.size(), 5u) << "the list is kept as it was given";

    for (int j = 0; j < kNumJacks; ++j)
    {
        const int expected =
            j == Jack::d1_cvin ? Jack::lfob_out : (j == Jack::ega_gate ? Jack::seq_gateout : 255);
        EXPECT_EQ (p.patchBay.jackSources[j].load(), expected) << kJacks[j].id;
    }

    p.setCables ({});
    for (const auto& source : p.patchBay.jackSources)
        EXPECT_EQ (source.load(), 255);
}

TEST (EditorBridge, NotificationsReachTheEditorOnTheMessageThreadOnly)
{
    auto p = std::make_unique<VantorProcessor>();
    int cableCalls = 0, presetCalls = 0;
    bool onMessageThread = true;
    p->onCablesChanged = [&]
    {
        ++cableCalls;
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
    };
    p->onPresetChanged = [&] { ++presetCalls; };

    // On the message thread the call comes at once.
    p->setCables ({ { Jack::lfoa_out, Jack::d1_cvin, "red" } });
    EXPECT_EQ (cableCalls, 1);
    p->loadPreset (1);
    EXPECT_EQ (presetCalls, 1);
    EXPECT_EQ (cableCalls, 2);

    // From another thread it is posted, and runs on the message thread.
    std::thread host ([&] { p->loadPreset (2); });
    host.join();
    // The loading thread has already finished, so a count still at 1 proves that it did not run
    // the callback itself.
    EXPECT_EQ (presetCalls, 1);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return presetCalls == 2 && cableCalls == 3; }));
    EXPECT_TRUE (onMessageThread);

    // A post that arrives after the editor emptied the callbacks finds nothing to call.
    std::thread again ([&] { p->loadPreset (3); });
    again.join();
    // The posted call has to look at the callbacks when it runs, not copy them when it is posted.
    p->onPresetChanged = nullptr;
    p->onCablesChanged = nullptr;
    ASSERT_TRUE (runPostedCalls()) << "the post has run";
    EXPECT_EQ (presetCalls, 2);
    EXPECT_EQ (cableCalls, 3);

    // One that arrives after the processor is gone does nothing either.
    p->onPresetChanged = [&] { ++presetCalls; };
    std::thread last ([&] { p->loadPreset (4); });
    last.join();
    // The post is still waiting when the processor dies, so it must be able to tell that its
    // target is gone.
    p.reset();
    ASSERT_TRUE (runPostedCalls()) << "the post has run";
    EXPECT_EQ (presetCalls, 2);
}

TEST (EditorBridge, PresetNameIsCopiedUnderItsLock)
{
    VantorProcessor p;
    const auto evening = juce::String::fromUTF8 ("Évening ☾");
    EXPECT_EQ (p.getPresetName(), "Init");
    p.setPresetName (evening);
    EXPECT_EQ (p.getPresetName(), evening);

    std::thread writer (
        [&]
        {
            for (int i = 0; i < 2000; ++i)
                p.setPresetName (i % 2 == 0 ? "even name" : "an odd name");
        });
    // Reads race with the writer, and each must return one whole name. The evening name is allowed
    // because the first reads may come before any write.
    for (int i = 0; i < 2000; ++i)
    {
        const auto name = p.getPresetName();
        EXPECT_TRUE (name == "even name" || name == "an odd name" || name == evening) << name;
    }
    writer.join();
}
