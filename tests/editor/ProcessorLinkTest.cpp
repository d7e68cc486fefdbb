// The editor's link to the processor: values by row, writes with their own gesture or inside an open
// one, MIDI learn and the panel colour.
#include "ProcessorLink.h"
#include "PanelParams.h"
#include "Settings.h"
#include "VantorProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using qd::ProcessorLink;

// Records the host's gestures and values in the order they come.
struct HostLog : juce::AudioProcessorListener
{
    // Each entry is a verb and a parameter index in arrival order, so one vector comparison checks
    // which events came, for which parameter and in what sequence.
    std::vector<juce::String> events;

    // The value itself is dropped: the tests that read the log check order and grouping, not
    // amounts.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        events.push_back ("value " + juce::String (index));
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ("begin " + juce::String (index));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ("end " + juce::String (index));
    }
};

struct LinkFixture : testing::Test
{
    // The processor keeps a plain pointer to the log. As the log is declared after the processor
    // it is destroyed first, so the destructor has to unregister it before either member goes.
    LinkFixture() { processor.addListener (&log); }
    ~LinkFixture() override { processor.removeListener (&log); }

    VantorProcessor processor;
    HostLog log;
};

TEST_F (LinkFixture, ReadsByRowAndLeavesRowsWithoutAParameterAtZero)
{
    ProcessorLink link (processor);
    processor.setParameterById ("d1_volt", 0.8f);
    processor.setParameterById ("kb_bpm", 140.0f);
    EXPECT_NEAR (link.panel (Param::d1_volt), 0.8f, 1e-6f);
    EXPECT_NEAR (link.setting (Setting::kb_bpm), 140.0f, 1e-3f);
    // The rows just outside each end of the table: -1 and the first index past the last row. Both
    // must read as 0 with no parameter, not index out of bounds.
    for (int row : { -1, kNumPanelParams })
    {
        EXPECT_EQ (link.panel (row), 0.0f);
        EXPECT_EQ (link.panelParameter (row), nullptr);
    }
    for (int row : { -1, (int) Setting::count })
    {
        EXPECT_EQ (link.setting (row), 0.0f);
        EXPECT_EQ (link.settingParameter (row), nullptr);
    }
    EXPECT_EQ (link.settingParameter (Setting::kb_bpm)->getParameterID(), "kb_bpm");
}

TEST_F (LinkFixture, AWriteCarriesItsOwnGestureUnlessOneIsOpen)
{
    ProcessorLink link (processor);
    // The position in paramIds is expected to equal the index the host listener receives, which is
    // what lets the log be compared with it.
    const int volt = processor.paramIds.indexOf ("d1_volt");
    const int bpm = processor.paramIds.indexOf ("kb_bpm");

    link.writePanel (Param::d1_volt, 0.3f);
    link.writeSetting (Setting::kb_bpm, 100.0f);
    const auto v = juce::String (volt), b = juce::String (bpm);
    // Two single writes give two closed groups of three events, with the first gesture ended
    // before the second begins.
    EXPECT_EQ (log.events, (std::vector<juce::String>{ "begin " + v, "value " + v, "end " + v, "begin " + b,
                                                       "value " + b, "end " + b }));

    log.events.clear();
    link.beginGesture (link.panelParameter (Param::d1_volt));
    link.beginGesture (link.panelParameter (Param::d1_volt)); // opened once only
    link.writePanel (Param::d1_volt, 0.4f);
    link.writePanel (Param::d1_volt, 0.5f);
    // The first call ends the gesture that both writes shared; the second finds nothing open and
    // must add no further "end".
    link.endGestures();
    link.endGestures();
    EXPECT_EQ (log.events,
               (std::vector<juce::String>{ "begin " + v, "value " + v, "value " + v, "end " + v }));

    // A row without a parameter writes nothing; a link that goes away ends what it held open.
    log.events.clear();
    link.writePanel (-1, 1.0f);
    link.writeSetting (Setting::count, 1.0f);
    EXPECT_TRUE (log.events.empty());
    {
        // The inner scope destroys this link before the log is read. Nothing ends the gesture
        // explicitly, so the "end" can only come from the link going away.
        ProcessorLink held (processor);
        held.beginGesture (held.settingParameter (Setting::kb_bpm));
    }
    EXPECT_EQ (log.events, (std::vector<juce::String>{ "begin " + b, "end " + b }));
}

TEST_F (LinkFixture, LearnArmsItsTargetAndFindsTheLowestController)
{
    ProcessorLink link (processor);
    const int drift = ProcessorLink::parameterIndexOfSetting (findSetting ("drift"));
    ASSERT_EQ (processor.paramIds[drift], "drift");
    EXPECT_EQ (ProcessorLink::parameterIndexOfSetting (-1), -1);

    EXPECT_FALSE (link.learning());
    link.learn (drift);
    EXPECT_TRUE (link.learning());
    EXPECT_EQ (processor.midiLearn.target.load(), drift);

    EXPECT_EQ (link.learnedController (drift), -1);
    // The slot is the controller number and its content the parameter index. The higher slot is
    // filled first, so finding 21 shows that the lowest number wins and not the earliest
    // assignment.
    processor.midiLearn.ccMap[40].store (drift);
    processor.midiLearn.ccMap[21].store (drift);
    EXPECT_EQ (link.learnedController (drift), 21);
    EXPECT_EQ (link.learnedController (-1), -1);
    // Both slots have to be cleared: if only 21 were, the next lookup would give 40 and not -1.
    link.forget (drift);
    EXPECT_EQ (link.learnedController (drift), -1);
    link.forget (-1); // nothing to forget
}

TEST_F (LinkFixture, PanelColourIsAnIndexIntoFourPalettes)
{
    ProcessorLink link (processor);
    EXPECT_EQ (link.panelColour(), 0);
    processor.setParameterById ("panel", 3.0f);
    EXPECT_EQ (link.panelColour(), 3);

    EXPECT_EQ (ProcessorLink::palette (0).sheet, juce::Colour (0xffe6d8c4));
    EXPECT_EQ (ProcessorLink::palette (2).sheet, juce::Colour (0xffd99a22));
    EXPECT_EQ (ProcessorLink::palette (1).ink, juce::Colour (0xffeeece6));
    // An index outside 0 to 3 is clamped to the nearer end: 9 gives palette 3 and -4 gives palette
    // 0.
    EXPECT_EQ (ProcessorLink::palette (9).sheet, ProcessorLink::palette (3).sheet);
    EXPECT_EQ (ProcessorLink::palette (-4).sheet, ProcessorLink::palette (0).sheet);
}
} // namespace
