#include "BinaryData.h"
#include "Platform.h"
#include "SafeParsing.h"
#include "VantorProcessor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>

namespace
{
constexpr float kCaptureTolerance = 0.0001f;
// How often the program loader looks for a change requested on the audio thread: short enough
// that a program chosen from the host sounds at once, long enough to cost nothing.
constexpr auto kProgramLoaderPoll = std::chrono::milliseconds (4);

bool isFactoryPresetResource (const juce::String& resourceName)
{
    const auto trimmed = resourceName.trimCharactersAtStart ("_");
    return resourceName.endsWith ("_json") && juce::CharacterFunctions::isDigit (trimmed[0]) &&
           juce::CharacterFunctions::isDigit (trimmed[1]);
}

// The whole file as text, or nothing when it is not a regular file (a pipe would block the
// reader forever) or is larger than any preset.
std::optional<juce::String> readPresetFile (const juce::File& file)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file (file.getFullPathName().toStdString(), error))
        return std::nullopt;

    juce::FileInputStream stream (file);
    if (!stream.openedOk())
        return std::nullopt;

    juce::MemoryOutputStream content;
    if (content.writeFromInputStream (stream, vantor::kMaxDocumentBytes + 1) > vantor::kMaxDocumentBytes)
        return std::nullopt;

    return content.toString();
}

// The file name a preset is saved under: legal on every system and never hidden, since hidden
// files in the folder are leftovers of interrupted saves.
juce::String presetFileName (const juce::String& presetName)
{
    auto name = juce::File::createLegalFileName (presetName).trimCharactersAtStart (". ");
    return name.trim().isEmpty() ? juce::String ("Preset") : name;
}

juce::String withCrLf (const juce::String& text)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8() + 4096);
    juce::juce_wchar previous = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '\n' && previous != '\r')
            result << '\r';
        result << juce::String::charToString (c);
        previous = c;
    }
    return result;
}

} // namespace

std::shared_ptr<const VantorProcessor::PresetList> VantorProcessor::presets() const
{
    return std::atomic_load (&presetList);
}

void VantorProcessor::publishPresets (std::shared_ptr<const PresetList> list)
{
    std::atomic_store (&presetList, std::move (list));
}

juce::File VantorProcessor::userPresetFolder()
{
    const auto base = vantor::platform::applicationDataFolder();
    if (base == juce::File())
        return {};
    return base.getChildFile ("Halvane/Vantor/Presets");
}

void VantorProcessor::loadFactoryPresets()
{
    juce::StringArray names;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        if (isFactoryPresetResource (BinaryData::namedResourceList[i]))
            names.add (BinaryData::namedResourceList[i]);
    names.sort (true);

    auto list = std::make_shared<PresetList> (*presets());
    for (const auto& resourceName : names)
    {
        int size = 0;
        const char* data = BinaryData::getNamedResource (resourceName.toRawUTF8(), size);
        const auto text = data != nullptr && size > 0 ? juce::String::fromUTF8 (data, size) : juce::String();
        const auto json = vantor::parseJsonSafely (text);

        PresetEntry entry;
        entry.name = json.hasProperty ("name") ? json["name"].toString() : resourceName;
        entry.category = json["category"].toString();
        entry.json = json;
        entry.isFactory = true;
        list->push_back (std::move (entry));
    }
    publishPresets (std::move (list));
}

void VantorProcessor::rescanUserPresets()
{
    auto list = std::make_shared<PresetList>();
    for (const auto& entry : *presets())
        if (entry.isFactory)
            list->push_back (entry);

    const auto folder = userPresetFolder();
    if (folder.isDirectory())
    {
        auto files =
            folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*");
        files.removeIf ([] (const juce::File& f)
                        { return f.isHidden() || !f.getFileExtension().equalsIgnoreCase (".json"); });
        std::sort (files.begin(), files.end(),
                   [] (const juce::File& a, const juce::File& b)
                   {
                       const int order = a.getFullPathName().compareIgnoreCase (b.getFullPathName());
                       return order != 0 ? order < 0 : a.getFullPathName() < b.getFullPathName();
                   });

        for (const auto& file : files)
        {
            const auto text = readPresetFile (file);
            if (!text)
                continue;

            const auto json = vantor::parseJsonSafely (*text);
            if (!json.isObject() && !json.isArray())
                continue;

            PresetEntry entry;
            entry.name =
                json.hasProperty ("name") ? json["name"].toString() : file.getFileNameWithoutExtension();
            entry.category = "User";
            entry.json = json;
            entry.isFactory = false;
            entry.file = file.getFullPathName();
            list->push_back (std::move (entry));
        }
    }

    publishPresets (std::move (list));
}

void VantorProcessor::loadPreset (int index)
{
    const auto list = presets();
    if ((size_t) (unsigned) index >= list->size())
        return;

    // A choice made here is newer than one still waiting from the audio thread.
    const std::lock_guard<std::mutex> lock (programLoadLock);
    deferredProgram.store (-1);
    programFromState.store (false);
    currentProgram.store (index);
    applyPresetValues (parsePreset ((*list)[(size_t) index].json), nullptr);
}

void VantorProcessor::loadPresetKeepingMoved (int index, const float* snapshot)
{
    const auto list = presets();
    if ((size_t) (unsigned) index >= list->size())
        return;

    programFromState.store (false);
    currentProgram.store (index);
    applyPresetValues (parsePreset ((*list)[(size_t) index].json), snapshot);
}

void VantorProcessor::applyPreset (const PresetState& state)
{
    applyPresetValues (state, nullptr);
}

void VantorProcessor::applyPresetValues (const PresetState& state, const float* snapshot)
{
    // With a snapshot, a parameter whose value is no longer the one it had when the program was
    // requested was set by the host since; that later edit wins.
    const auto movedSince = [&] (int index, const std::atomic<float>* raw)
    { return snapshot != nullptr && raw->load (std::memory_order_relaxed) != snapshot[index]; };

    for (int i = 0; i < kNumPanelParams; ++i)
    {
        if (movedSince (i, rawValues[i]))
            continue;
        const float value = state.panel[i];
        setPanelParameter (i, std::isfinite (value) ? value : kPanelParams[i].defaultValue);
    }

    const auto& specs = settingSpecs();
    for (size_t row = 0; row < specs.size(); ++row)
    {
        const auto& spec = specs[row];
        if (spec.global || movedSince (kNumPanelParams + (int) row, settingValues[row]))
            continue;

        float value = spec.defaultValue;
        if (const auto* stored = state.settings.getVarPointer (spec.id))
        {
            const auto v = (float) (double) *stored;
            if (std::isfinite (v))
                value = v;
        }
        setParameterById (spec.id, value);
    }

    for (size_t i = 0; i < std::size (keySeq); ++i)
        keySeq[i].store (state.keyseq[i], std::memory_order_relaxed);
    keySeqPending.store (juce::jlimit (0, PresetState::kSequenceSlots, state.keyseqLength));

    setPresetName (state.name);
    setCables (std::vector<Cable> (state.cables));
    announceBeforeNextBlock.store (wrapperType == wrapperType_VST3);
    notifyUi (onPresetChanged);
}

PresetState VantorProcessor::capturePreset (const juce::String& name, const juce::String& category) const
{
    PresetState state;
    state.name = name;
    state.category = category;

    for (int i = 0; i < kNumPanelParams; ++i)
        state.panel[i] = rawValues[i]->load (std::memory_order_relaxed);

    const auto& specs = settingSpecs();
    for (size_t row = 0; row < specs.size(); ++row)
    {
        const auto& spec = specs[row];
        const float value = settingValues[row]->load (std::memory_order_relaxed);
        if (!spec.global && std::abs (value - spec.defaultValue) > kCaptureTolerance)
            state.settings.set (spec.id, (double) value);
    }

    {
        const juce::SpinLock::ScopedLockType lock (cableLock);
        state.cables = cables;
    }

    // A sequence handed over and not yet taken by the audio thread is the current one.
    const int pending = keySeqPending.load();
    const bool handedOver = pending >= 0;
    state.keyseqLength =
        juce::jlimit (0, PresetState::kSequenceSlots, handedOver ? pending : recordedSteps.load());
    for (size_t i = 0; i < state.keyseq.size(); ++i)
        state.keyseq[i] = (handedOver ? keySeq[i] : recordedSequence[i]).load (std::memory_order_relaxed);

    return state;
}

bool VantorProcessor::saveUserPreset (const juce::String& name)
{
    const auto folder = userPresetFolder();
    if (folder == juce::File() || !folder.createDirectory().wasOk() || !folder.isDirectory())
        return false;

    // Built by hand rather than with getChildFile, which reads a leading "~" as the home folder.
    const auto target = juce::File (folder.getFullPathName() + juce::File::getSeparatorString() +
                                    presetFileName (name) + ".json");
    if (target.getParentDirectory() != folder || target.isDirectory())
        return false;

    const auto text =
        withCrLf (juce::JSON::toString (presetToJson (capturePreset (name, "User")), false, 15));

    {
        juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
        {
            juce::FileOutputStream stream (temporary.getFile(), 16384);
            if (!stream.openedOk())
                return false;

            const bool written = stream.writeText (text, false, false, nullptr);
            stream.flush();
            if (!written || stream.getStatus().failed())
                return false;
        }

        if (!temporary.overwriteTargetFileWithTemporary())
            return false;
    }

    rescanUserPresets();
    setPresetName (name);

    const auto list = presets();
    for (size_t i = 0; i < list->size(); ++i)
    {
        const auto& entry = (*list)[i];
        if (!entry.isFactory && entry.file.equalsIgnoreCase (target.getFullPathName()))
        {
            currentProgram.store ((int32_t) i);
            programFromState.store (false);
        }
    }

    notifyUi (onPresetChanged);
    return true;
}

int VantorProcessor::getNumPrograms()
{
    const auto count = presets()->size();
    return count < 2 ? 1 : (int) count;
}

const juce::String VantorProcessor::getProgramName (int index)
{
    const auto list = presets();
    if (index >= 0 && (size_t) index < list->size())
        return (*list)[(size_t) index].name;
    return "Init";
}

void VantorProcessor::setCurrentProgram (int index)
{
    // A host that sends the program a restored state named again, as hosts do after a restore,
    // must not load it over the restored values.
    if (index == currentProgram.load() && programFromState.load())
        return;

    // Loading sets 229 parameters, notifies the host and allocates: never on the audio thread.
    // Nor does this look at the preset list, whose snapshot could be the last owner of a list.
    if (isAudioThread())
    {
        if (index < 0)
            return;
        for (int i = 0; i < kNumParameters; ++i)
        {
            const auto* raw =
                i < kNumPanelParams ? rawValues[i] : settingValues[(size_t) (i - kNumPanelParams)];
            deferredSnapshot[i].store (raw->load (std::memory_order_relaxed), std::memory_order_relaxed);
        }
        deferredProgram.store (index, std::memory_order_release);
        return;
    }

    loadPreset (index);
}

bool VantorProcessor::isAudioThread() const noexcept
{
    if (std::this_thread::get_id() != audioThread.load (std::memory_order_relaxed))
        return false;

    // Asked only here: JUCE guards the message thread's id with a lock of its own.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager == nullptr || !messageManager->isThisTheMessageThread();
}

void VantorProcessor::loadDeferredProgram()
{
    const std::lock_guard<std::mutex> lock (programLoadLock);
    const int index = deferredProgram.exchange (-1, std::memory_order_acq_rel);
    if (index < 0)
        return;

    float snapshot[kNumParameters];
    for (int i = 0; i < kNumParameters; ++i)
        snapshot[i] = deferredSnapshot[i].load (std::memory_order_relaxed);
    loadPresetKeepingMoved (index, snapshot);
}

void VantorProcessor::announceValuesAfterRestore()
{
    if (announceRestoredValues.exchange (false))
        announceValues();
}

void VantorProcessor::announceValues() noexcept
{
    for (auto* parameter : parameterObjects)
        if (parameter != nullptr)
            parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

// The host's message thread may be serviced late (a Linux host runs it from its own loop), so
// program changes from the audio thread are loaded here instead, a few milliseconds after the
// request.
void VantorProcessor::startProgramLoader()
{
    programLoader = std::thread (
        [this]
        {
            juce::Thread::setCurrentThreadName ("Vantor programs");
            while (!stopProgramLoader.load())
            {
                loadDeferredProgram();
                announceValuesAfterRestore();
                std::this_thread::sleep_for (kProgramLoaderPoll);
            }
        });
}

void VantorProcessor::stopProgramLoaderThread()
{
    stopProgramLoader.store (true);
    if (programLoader.joinable())
        programLoader.join();
}
