#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>

// The main of every JUCE-level test program: this thread is the message thread (the parameter tree
// and the test hosts need one), and HOME points at a throw-away folder so that nothing a test, the
// plug-in or the program does can reach the user's files.
int main (int argc, char** argv)
{
    const auto home = juce::File::createTempFile ("home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    home.deleteRecursively();
    return result;
}
