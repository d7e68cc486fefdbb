/*
 * Renders the host's audio blocks and exchanges state with the other threads around each one.
 * prepareToPlay must come first, as it sets the sample rate and sizes the engine and scratch
 * buffers. processBlock then takes what is waiting (programs, learned controllers, a sequence,
 * touches), copies settings and transport into the engine, renders sub-blocks with MIDI handled
 * between them, and writes the output and meters. Other threads are met through atomics, a touch
 * queue and a gate that is tried but not waited for.
 */
#include "KeyboardScales.h"
#include "Platform.h"
#include "SubBlocks.h"
#include "Transport.h"
#include "VantorProcessor.h"

#include <cmath>

namespace
{
constexpr int kOversamplingFactors[3] = { 1, 2, 4 };
constexpr float kLfoABeats[6] = { 1.0f, 2.0f, 4.0f, 8.0f, 16.0f, 32.0f };
constexpr float kLfoBBeats[6] = { 0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f };
constexpr float kPulserBeats[6] = { 1.0f, 0.5f, 1.0f / 3.0f, 0.25f, 1.0f / 6.0f, 0.125f };
constexpr float kSmoothing = 0.25f; // per sub-block
constexpr int kScratchMargin = 64;

// Rounds, then clamps to the table: with a count of 6, 2.6 gives 3 and 5.7 gives 5. The value must
// be finite, which settingValue ensures for its callers.
int nearestIndex (float value, int count) noexcept
{
    return (int) juce::jlimit (0L, (long) count - 1, std::lround (value));
}

// Set by every block on the thread that renders it: the host's audio threads, however many.
thread_local bool rendersHere = false;
} // namespace

// The mark is not cleared once set, so a thread counts from its first block onwards, between
// blocks too.
bool VantorProcessor::isAudioThread() const noexcept
{
    if (!rendersHere)
        return false;

    // Asked only here: JUCE guards the message thread's id with a lock of its own. A program that
    // renders on its message thread loads there as anywhere else off the audio thread.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager == nullptr || !messageManager->isThisTheMessageThread();
}

float VantorProcessor::settingValue (int row) const noexcept
{
    // A value that is not a number (a broken host or state) reads as the default, so nothing
    // non-finite reaches the engine or an integer conversion.
    const auto& spec = settingSpecs()[(size_t) row];
    const float value = settingValues[(size_t) row]->load (std::memory_order_relaxed);
    return std::isfinite (value) ? juce::jlimit (spec.min, spec.max, value) : spec.defaultValue;
}

int VantorProcessor::requestedOversampling() const noexcept
{
    const float quality = settingValue (Setting::quality);
    const int q = quality >= 2.0f ? 2 : (quality >= 1.0f ? 1 : 0); // truncated toward zero
    return kOversamplingFactors[q];
}

// Uses the stored rate and block size, so prepareToPlay must have set both. It also runs inside
// processBlock, when the factor changes or the output stops being finite.
void VantorProcessor::prepareEngine (int factor)
{
    engine.prepare (currentSampleRate, preparedBlockSize, factor);
}

void VantorProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    currentSampleRate = sampleRate;
    preparedBlockSize = juce::jmax (64, samplesPerBlock);
    prepareEngine (requestedOversampling());

    // Smoothing starts at the present values, so the first block does not glide from stale ones.
    for (int i = 0; i < kNumPanelParams; ++i)
        smoothedValues[i] = rawValues[i]->load (std::memory_order_relaxed);

    // The margin lets a block slightly larger than announced fit without allocating. The input
    // buffer is twice as long because it holds left and right one after the other.
    const auto scratchSize = (size_t) (preparedBlockSize + kScratchMargin);
    scratchL.assign (scratchSize, 0.0f);
    scratchR.assign (scratchSize, 0.0f);
    scratchIn.assign (2 * scratchSize, 0.0f);
}

void VantorProcessor::readSettings() noexcept
{
    // The ways a setting is read, as the table's reading column names them.
    const auto value = [this] (int row) { return settingValue (row); };
    const auto on = [this] (int row) { return settingValue (row) > 0.5f; };
    const auto index = [this] (int row) { return (int) std::lround (settingValue (row)); };
    // The stored value counts from 0 and the shortest length is 2, so a value of 6 means 8 steps.
    const auto sequenceLength = [this] (int row) { return (int) std::lround (settingValue (row)) + 2; };
    const auto lfoACycle = [this] (int row) { return kLfoABeats[nearestIndex (settingValue (row), 6)]; };
    const auto lfoBCycle = [this] (int row) { return kLfoBBeats[nearestIndex (settingValue (row), 6)]; };
    const auto pulserCycle = [this] (int row) { return kPulserBeats[nearestIndex (settingValue (row), 6)]; };
    const auto gain = [this] (int row)
    {
        const float decibels = settingValue (row);
        // -100 dB and below is exact silence; above that, 0 dB gives 1 and -20 dB gives 0.1.
        return decibels > -100.0f ? std::pow (10.0f, 0.05f * decibels) : 0.0f;
    };

#define VANTOR_READ_settings(field, how) engine.settings.field = how
#define VANTOR_READ_keyboard(field, how) engine.keyboard.field = how
#define VANTOR_READ_processorOnly(row)
#define VANTOR_READ_SETTING(id, name, steps, min, max, defaultValue, choices, global, unit, reading)         \
    VANTOR_READ_##reading (Setting::id);
    // Each table row expands to one assignment. A reading of settings (x, on) pastes into
    // "engine.settings.x = on" followed by the row's id in brackets, which calls the lambda of
    // that name; processorOnly rows expand to nothing. A new way of reading therefore needs a
    // lambda here with the name the table uses.
    VANTOR_SETTINGS (VANTOR_READ_SETTING)
#undef VANTOR_READ_SETTING
#undef VANTOR_READ_processorOnly
#undef VANTOR_READ_keyboard
#undef VANTOR_READ_settings
}

void VantorProcessor::takeTouchEvents() noexcept
{
    // The scope hands its slots back to the queue when it is destroyed, so each event must be used
    // before this method returns.
    const auto scope = touchFifo.read (touchFifo.getNumReady());
    scope.forEach (
        [this] (int slot)
        {
            const auto event = touchEvents[slot];
            if (event.plate < 0 || event.plate >= (int) std::size (plateNotes))
                return;

            auto& keys = engine.keyboard;
            int note = plateNote (keys.scale, keys.root, event.plate);
            auto& remembered = plateNotes[event.plate];

            if (!(event.pressure >= 0.0f)) // a release; NaN counts as one too
            {
                // The scale or root may have changed since the press. Releasing the remembered
                // note ends the one that was started, where the freshly computed note could leave
                // it sounding.
                if (remembered > kNoPlateNote)
                    note = remembered;
                keys.noteOff (note);
                remembered = kNoPlateNote;
            }
            else
            {
                keys.noteOn (note, event.pressure, event.plate >= 6);
                remembered = note;
            }
        });
}

void VantorProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;
    const double start = vantor::platform::highResolutionMillis();

    const int n = buffer.getNumSamples();
    // Leaves before anything is taken, so waiting input is kept for the next block that has
    // samples.
    if (n < 1)
        return;

    rendersHere = true;
    wasBypassed = false;

    takeParkedProgram();
    if (wrapperType == wrapperType_VST3)
        reportChangedValues (true);

    const int factor = requestedOversampling();
    // A new quality takes effect at a block boundary, before anything is rendered with the old
    // factor.
    if (factor != engine.oversampling)
        prepareEngine (factor);

    if (scratchL.size() < (size_t) n)
    {
        scratchL.resize ((size_t) n, 0.0f);
        scratchR.resize ((size_t) n, 0.0f);
    }

    if (!midiMessages.isEmpty())
        meters.midiActivity.store (true);

    // MIDI learn: a controller captured during the last block takes over its target now.
    const int learned = learnedCc.exchange (-1);
    const int target = midiLearn.target.load();
    if (learned >= 0 && learned < kNumControllers && target >= 0 && target < paramIds.size())
    {
        // Frees any controller already on this target, so that one target has one controller. If
        // controller 7 held target 5 and controller 20 was captured, entry 7 becomes -1 and entry
        // 20 becomes 5. The compare leaves entries for other targets alone.
        for (auto& slot : midiLearn.ccMap)
        {
            int expected = target;
            slot.compare_exchange_strong (expected, -1);
        }
        midiLearn.ccMap[learned].store (target);
    }

    // Comes before takeTouchEvents, which turns plates into notes with the keyboard's current
    // scale and root.
    readSettings();

    for (int j = 0; j < kNumJacks; ++j)
        engine.controls.jackSources[j] = (int8_t) patchBay.jackSources[j].load (std::memory_order_relaxed);
    for (int k = 0; k < 4; ++k)
        engine.controls.orbShade[k] = editorInput.orbShade[k].load (std::memory_order_relaxed);

    const float joyX = rawValues[Param::joy_x]->load (std::memory_order_relaxed);
    const float joyY = rawValues[Param::joy_y]->load (std::memory_order_relaxed);
    // Maps 0..1 to -1..1 and turns the vertical axis over, so y = 0 gives 1 and y = 1 gives -1. A
    // non-finite position reads as the centre.
    engine.controls.joystickX = std::isfinite (joyX) ? 2.0f * joyX - 1.0f : 0.0f;
    engine.controls.joystickY = std::isfinite (joyY) ? 1.0f - 2.0f * joyY : 0.0f;

    // Swapping in 0 consumes the command, so one request toggles recording once.
    if (editorInput.command.exchange (0) == 1)
        engine.keyboard.setRecording (!engine.keyboard.seqRecord);

    // A sequence a load handed over is taken through the patch gate, and published before it is no
    // longer pending: a state read under the gate sees it on one side or the other, never neither.
    // While another thread holds the gate, the next block takes it.
    if (int32_t open = kGateOpen;
        editorInput.keySeqPending.load() >= 0 && patchGate.compare_exchange_strong (open, kGateAudio))
    {
        // Read again now that the gate is held, because the value may have changed between the
        // first check and taking the gate.
        const int pendingSteps = editorInput.keySeqPending.load();
        if (pendingSteps >= 0)
        {
            std::array<int32_t, TouchKeyboard::kSequenceSlots> steps{};
            for (size_t i = 0; i < steps.size(); ++i)
                steps[i] = editorInput.keySeq[i].load (std::memory_order_relaxed);
            engine.keyboard.loadSequence (steps, pendingSteps);
            meters.recordedSteps.store (engine.keyboard.seqCount);
            for (size_t i = 0; i < std::size (meters.recordedSequence); ++i)
                meters.recordedSequence[i].store (engine.keyboard.seqSteps[i], std::memory_order_relaxed);
            editorInput.keySeqPending.store (-1);
        }
        patchGate.store (kGateOpen);
    }

    takeTouchEvents();

    const auto timing = resolveTransport (readPlayHead (getPlayHead()), beatPosition, n, currentSampleRate);
    // Carried over as the starting position handed to the next block's transport.
    beatPosition = timing.nextBeatPosition;
    engine.controls.bpm = timing.bpm;

    // The engine reads the input as n left samples, then n right samples.
    const float* inL = nullptr;
    const float* inR = nullptr;
    const auto* inputBus = getBus (true, 0);
    const int inputChannels = inputBus != nullptr ? inputBus->getNumberOfChannels() : 0;
    // Input is used only when the buffer really has the channels the bus declares; otherwise the
    // engine gets null pointers.
    if (inputChannels > 0 && buffer.getNumChannels() >= inputChannels)
    {
        if (scratchIn.size() < 2 * (size_t) n)
            scratchIn.resize (2 * (size_t) n, 0.0f);

        const auto input = getBusBuffer (buffer, true, 0);
        const float* sourceL = input.getReadPointer (0);
        // A mono input feeds both sides.
        const float* sourceR = input.getReadPointer (input.getNumChannels() > 1 ? 1 : 0);
        for (int i = 0; i < n; ++i)
        {
            // Bad samples become silence one by one, so they cannot upset the engine's state.
            scratchIn[(size_t) i] = std::isfinite (sourceL[i]) ? sourceL[i] : 0.0f;
            scratchIn[(size_t) (n + i)] = std::isfinite (sourceR[i]) ? sourceR[i] : 0.0f;
        }
        inL = scratchIn.data();
        inR = scratchIn.data() + n;
    }

    const auto handleEvent = [this] (const juce::MidiMessageMetadata& event)
    {
        // Channel messages are all the instrument reads; anything longer (SysEx) would make the
        // message allocate and is skipped.
        if (event.numBytes <= 3)
            handleMidi (juce::MidiMessage (event.data, event.numBytes, (double) event.samplePosition));
    };

    const auto renderSubBlock = [&] (int from, int to)
    {
        // Read again for each sub-block, so drone keys changed by MIDI earlier in the block count
        // at once. Either source alone holds a gate open.
        for (int d = 1; d <= 6; ++d)
            engine.controls.droneGate[d] =
                (editorInput.droneKeys[d].load (std::memory_order_relaxed) != 0 || midiDroneKeys[d] != 0) ? 1
                                                                                                          : 0;

        for (int i = 0; i < kNumPanelParams; ++i)
        {
            const float raw = rawValues[i]->load (std::memory_order_relaxed);
            // Continuous parameters close a quarter of the remaining gap per sub-block: going from
            // 0 to 1 they pass 0.25, 0.4375 and about 0.58. Stepped ones jump, as values in
            // between would mean nothing.
            float s = kPanelParams[i].isContinuous()
                          ? smoothedValues[i] + (raw - smoothedValues[i]) * kSmoothing
                          : raw;
            // Without this, one NaN would stay in the smoothed value for good, since each step
            // builds on the last.
            if (!std::isfinite (s))
                s = std::isfinite (raw) ? raw : 0.0f;
            smoothedValues[i] = s;
            engine.controls.params[i] = s;
        }

        // The beat position at this sub-block's first sample: at 120 bpm and 48000 Hz, sample 240
        // lies 0.01 beats after the block's start.
        engine.controls.ppq = from * timing.beatsPerSample + timing.ppqStart;
        engine.render (scratchL.data() + from, scratchR.data() + from, inL != nullptr ? inL + from : nullptr,
                       inR != nullptr ? inR + from : nullptr, to - from);
    };

    forEachSubBlock (midiMessages, n, kMaxSubBlock, handleEvent, renderSubBlock);
    midiMessages.clear();

    // A block that is not finite never reaches the host; the engine starts afresh for the next one.
    float sum = 0.0f;
    // One sum tests the whole block, as a NaN or infinity in any sample leaves the total
    // non-finite.
    for (int i = 0; i < n; ++i)
        sum += scratchL[(size_t) i] + scratchR[(size_t) i];
    if (!std::isfinite (sum))
    {
        std::fill_n (scratchL.begin(), n, 0.0f);
        std::fill_n (scratchR.begin(), n, 0.0f);
        prepareEngine (engine.oversampling);
    }

    const auto* outputBus = getBus (false, 0);
    // The smaller count wins, so no channel is written that the bus or the buffer lacks.
    const int outputChannels =
        juce::jmin (outputBus != nullptr ? outputBus->getNumberOfChannels() : 0, buffer.getNumChannels());
    if (outputChannels >= 2)
    {
        buffer.copyFrom (0, 0, scratchL.data(), n);
        buffer.copyFrom (1, 0, scratchR.data(), n);
    }
    else if (outputChannels == 1)
    {
        // Mono takes half of each side, so equal left and right keep their level.
        float* mono = buffer.getWritePointer (0);
        juce::FloatVectorOperations::copyWithMultiply (mono, scratchL.data(), 0.5f, n);
        juce::FloatVectorOperations::addWithMultiply (mono, scratchR.data(), 0.5f, n);
    }
    // The host's buffer may still hold input here, which would otherwise be heard as output.
    for (int channel = outputChannels; channel < buffer.getNumChannels(); ++channel)
        buffer.clear (channel, 0, n);

    publishMeters();
    if (wrapperType == wrapperType_VST3)
        reportChangedValues (false);
    tellHostOnceBlockRan();

    const double elapsedSeconds = (vantor::platform::highResolutionMillis() - start) * 0.001;
    // The share of the block's own duration spent rendering: 2 ms for 480 samples at 48000 Hz is
    // 0.2. The meter moves a tenth of the way towards it each block, and a non-finite value is
    // left out because the average would never recover from it.
    const float load = (float) (elapsedSeconds / (n / currentSampleRate));
    if (std::isfinite (load))
        meters.cpuLoad.store (load * 0.1f + meters.cpuLoad.load (std::memory_order_relaxed) * 0.9f);
}

// The kind column of the meter table picks the transfer: level rows go through mirror, latch rows
// through latch. It runs after rendering, so the meters describe the block just made.
void VantorProcessor::publishMeters() noexcept
{
#define VANTOR_PUBLISH_level(name) vantor::mirror (meters.name, engine.meters.name);
#define VANTOR_PUBLISH_latch(name) vantor::latch (meters.name, engine.meters.name);
#define VANTOR_PUBLISH_METER(kind, type, name, extent) VANTOR_PUBLISH_##kind (name)
    VANTOR_ENGINE_METERS (VANTOR_PUBLISH_METER)
#undef VANTOR_PUBLISH_METER
#undef VANTOR_PUBLISH_latch
#undef VANTOR_PUBLISH_level
    vantor::mirror (meters.droneGate, engine.controls.droneGate);

    meters.seqRecording.store (engine.keyboard.seqRecord ? 1 : 0);
    meters.recordedSteps.store (engine.keyboard.seqCount);
    for (size_t i = 0; i < std::size (meters.recordedSequence); ++i)
        meters.recordedSequence[i].store (engine.keyboard.seqSteps[i], std::memory_order_relaxed);

    for (int p = 0; p < 12; ++p)
        meters.plateHeld[p].store (plateNotes[p] > kNoPlateNote ? 1 : 0);
}

void VantorProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    rendersHere = true;
    takeParkedProgram();
    if (wrapperType == wrapperType_VST3)
        reportChangedValues (true);
    buffer.clear();

    // Notes are released on the first bypassed block only; processBlock resets the flag, so the
    // next bypass releases again. MIDI drone keys are zeroed too, because note-offs arriving
    // during bypass are discarded below and would leave them held.
    if (!wasBypassed)
    {
        engine.keyboard.releaseAll();
        std::fill (std::begin (midiDroneKeys), std::end (midiDroneKeys), uint8_t{ 0 });
        wasBypassed = true;
    }

    midiMessages.clear();
    if (wrapperType == wrapperType_VST3)
        reportChangedValues (false);
    tellHostOnceBlockRan();
}
