#include "BarsTestSupport.h"
#include "LowerBarNx.h"
#include "ValueTexts.h"

namespace
{
using namespace vantor::bars;
using vantor::test::ProcessorFixture;

struct ScreenStatusBar
    : ::testing::Test
    , ProcessorFixture
{
    ScreenStatusBar() { bar.setSize (1527, 30); }

    juce::Colour lightColour() { return snapshot (bar).getPixelAt (364, 15); }

    // Pixels of the cartridges cell that differ from the bar's background.
    juce::Image cartridgesCell() { return snapshot (bar).getClippedImage ({ 560, 0, 260, 30 }).createCopy(); }

    qd::LowerBarNx bar{ processor };
};

TEST_F (ScreenStatusBar, MidiLightComesOnAfterANoteAndGoesDarkThreeTicksLater)
{
    ShownView shown (bar);
    bar.poll();
    EXPECT_FALSE (bar.isMidiLightOn());
    EXPECT_EQ (lightColour(), juce::Colour (0xff3a3a3e));

    note (60, 100);
    // The bar's own timer finds it (on a busy machine it may tick more than once before this sees it).
    ASSERT_TRUE (pumpUntil ([&] { return bar.isMidiLightOn(); }));
    EXPECT_EQ (lightColour(), juce::Colour (0xffff5a3c));
    EXPECT_FALSE (processor.meters.midiActivity.load());

    // The count-down, with the ticks given by hand: the bar's timer runs only while the message loop
    // does, and nothing here runs it. A tick that finds the note lights it for three more.
    note (62, 100);
    bar.poll();
    for (int tick = 0; tick < 3; ++tick)
    {
        EXPECT_TRUE (bar.isMidiLightOn()) << tick;
        bar.poll();
    }
    EXPECT_FALSE (bar.isMidiLightOn());
    EXPECT_EQ (lightColour(), juce::Colour (0xff3a3a3e));

    // A block without MIDI leaves it dark.
    render (512);
    bar.poll();
    EXPECT_FALSE (bar.isMidiLightOn());
}

TEST_F (ScreenStatusBar, ShowsTheCartridgesAfterAChange)
{
    const auto names = panelChoices (Param::fx_cart_l);
    ASSERT_GT (names.size(), 5);
    processor.setParameterById ("fx_cart_l", 1.0f);
    processor.setParameterById ("fx_cart_r", 4.0f);
    bar.poll();
    EXPECT_EQ (bar.cartridgesText(), names[1] + " / " + names[4]);
    const auto before = cartridgesCell();

    processor.setParameterById ("fx_cart_r", 5.0f);
    bar.poll();
    EXPECT_EQ (bar.cartridgesText(), names[1] + " / " + names[5]);
    const auto after = cartridgesCell();
    int differing = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 260; ++x)
            differing += before.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, 20);

    // A value outside the list leaves its side empty.
    vantor::test::setRawValue (processor, "fx_cart_l", 40.0f);
    EXPECT_EQ (bar.cartridgesText(), " / " + names[5]);
}

TEST_F (ScreenStatusBar, KeysCpuAndVersionTexts)
{
    processor.setParameterById ("kb_mode", 1.0f);
    processor.setParameterById ("kb_scale", 2.0f);
    processor.setParameterById ("kb_root", 9.0f);
    EXPECT_EQ (bar.keysText(), "Arpeggiator  Dorian A");

    const std::pair<float, const char*> loads[] = { { 0.1234f, "CPU 12.3 %" },
                                                    { 0.0f, "CPU 0.0 %" },
                                                    { 1.5f, "CPU 150.0 %" } };
    for (auto& [load, text] : loads)
    {
        processor.meters.cpuLoad.store (load);
        EXPECT_EQ (bar.cpuText(), text);
    }
    EXPECT_EQ (qd::LowerBarNx::versionText(), "Vantor 1.0.3  Halvane");
}
} // namespace
