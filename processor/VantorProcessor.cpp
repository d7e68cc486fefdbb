/*
 * Builds the processor and carries changes from the host and the editor into it. Construction ties
 * the parameter tables to the tree's values, sizes the buffers, loads the presets and starts the
 * messenger last. Afterwards the setters go through the parameter objects found here, while
 * touches travel through a queue and MIDI mappings through atomics.
 */
#include "VantorProcessor.h"

#include "VantorEditor.h"

#include <cmath>
#include <cstring>

VantorProcessor::VantorProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Audio In (Ext / Preamp)", juce::AudioChannelSet::stereo(), false)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "Vantor", createLayout())
{
    // The panel rows come first and the settings after them, so a panel index is also an index
    // into paramIds and parameterObjects.
    for (int i = 0; i < kNumPanelParams; ++i)
    {
        rawValues[i] = parameters.getRawParameterValue (kPanelParams[i].id);
        paramIds.add (kPanelParams[i].id);
    }

    for (const auto& spec : settingSpecs())
    {
        settingValues.push_back (parameters.getRawParameterValue (spec.id));
        paramIds.add (spec.id);
    }

    for (int i = 0; i < kNumParameters; ++i)
        parameterObjects[i] = parameters.getParameter (paramIds[i]);

    std::fill (std::begin (plateNotes), std::end (plateNotes), kNoPlateNote);

    // The engine is constructed prepared for these figures; the buffers match it, so a block that
    // arrives before prepareToPlay renders like any other.
    const auto scratchSize = (size_t) (preparedBlockSize + 64);
    scratchL.assign (scratchSize, 0.0f);
    scratchR.assign (scratchSize, 0.0f);
    scratchIn.assign (2 * scratchSize, 0.0f);

    // The shared half of the weak reference is made here, once: notifications from host threads
    // then only copy it.
    juce::WeakReference<VantorProcessor>{ this };

    library.loadFactory();
    library.rescanUser();
    {
        // keptLists needs this lock. It is let go before loadPreset, because a patch change takes
        // programLock itself and a std::mutex cannot be locked twice by one thread.
        const std::lock_guard<std::mutex> lock (programLock);
        adoptPresetList();
    }
    if (!presets()->empty())
        loadPreset (0);
    // The host has been told nothing yet; the values as they are count as reported.
    for (int i = 0; i < kNumParameters; ++i)
        reportedValues[i] = parameterObjects[i] != nullptr ? parameterObjects[i]->getValue() : 0.0f;

    startMessenger();
}

VantorProcessor::~VantorProcessor()
{
    // The messenger uses the parameters, the presets and the weak reference: it stops first.
    stopMessengerThread();
    // From here on, weak references still held elsewhere read as null.
    masterReference.clear();
}

juce::AudioProcessorEditor* VantorProcessor::createEditor()
{
    return new VantorEditor (*this);
}

bool VantorProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto monoOrStereo = [] (const juce::AudioChannelSet& set)
    { return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo(); };

    const auto output = layouts.getMainOutputChannelSet();
    const auto input = layouts.getMainInputChannelSet();
    // The input may be switched off, as it is by default; a disabled output is refused.
    return monoOrStereo (output) && (input.isDisabled() || monoOrStereo (input));
}

float VantorProcessor::getSetting (const char* id) const
{
    const int row = findSetting (id);
    return row >= 0 ? settingValues[(size_t) row]->load (std::memory_order_relaxed) : 0.0f;
}

namespace
{
void setPlainValue (juce::RangedAudioParameter* parameter, float plainValue)
{
    if (parameter == nullptr || !std::isfinite (plainValue))
        return;

    const auto& range = parameter->getNormalisableRange();
    // Snapping comes first, in plain units; the host is then given the 0..1 form.
    parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (plainValue)));
}
} // namespace

void VantorProcessor::setPanelParameter (int panelIndex, float plainValue)
{
    // Rows from kNumPanelParams on are settings, which this bound keeps out of reach.
    if (panelIndex >= 0 && panelIndex < kNumPanelParams)
        setPlainValue (parameterObjects[panelIndex], plainValue);
}

void VantorProcessor::setParameterById (const juce::String& id, float plainValue)
{
    setPlainValue (parameters.getParameter (id), plainValue);
}

void VantorProcessor::pushTouch (int plate, float pressure)
{
    // One slot lies in either the first or the second block, and in neither when the queue is
    // full. The event becomes visible to the reader when scope is destroyed, after it has been
    // stored. AbstractFifo allows a single writer, hence one calling thread.
    const auto scope = touchFifo.write (1);
    if (scope.blockSize1 > 0)
        touchEvents[scope.startIndex1] = { plate, pressure };
    else if (scope.blockSize2 > 0)
        touchEvents[scope.startIndex2] = { plate, pressure };
}

void VantorProcessor::clearMidiLearn (const juce::String& paramId)
{
    const int index = paramIds.indexOf (paramId);
    if (index < 0)
        return;

    for (auto& slot : midiLearn.ccMap)
    {
        // Set anew for each slot, since a failed exchange overwrites it with the slot's content.
        // The exchange clears a slot only while it still holds this index, so a controller the
        // audio thread maps elsewhere meanwhile keeps its new target.
        int expected = index;
        slot.compare_exchange_strong (expected, -1);
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VantorProcessor();
}
