#include "VantorProcessor.h"

VantorProcessor::VantorProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Audio In (Ext / Preamp)", juce::AudioChannelSet::stereo(), false)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

juce::AudioProcessorEditor* VantorProcessor::createEditor() { return new juce::GenericAudioProcessorEditor (*this); }

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new VantorProcessor(); }
