#include "Platform.h"
#include "SafeParsing.h"
#include "VantorProcessor.h"

#include <cmath>
#include <set>

namespace
{
const juce::Identifier kPresetNameProperty{ "presetName" };
const juce::Identifier kCablesProperty{ "cables" };
const juce::Identifier kKeySeqProperty{ "keyseq" };
const juce::Identifier kMidiMapProperty{ "midiMap" };
const juce::Identifier kProgramProperty{ "program" };
const juce::Identifier kIdProperty{ "id" };
const juce::Identifier kValueProperty{ "value" };

constexpr uint8_t kStateMagic[4] = { 'V', 'C', '2', '!' };
constexpr int kStateHeaderBytes = 8;

// A value as a finite float: a number, or text that is wholly one.
bool isUsableValue (const juce::var& value)
{
    if (value.isString())
    {
        const auto text = value.toString().trim();
        return text.containsAnyOf ("0123456789") && text.containsOnly ("0123456789+-.eE") &&
               std::isfinite ((float) vantor::readDoubleValue (text));
    }
    return (value.isDouble() || value.isInt() || value.isInt64() || value.isBool()) &&
           std::isfinite ((float) (double) value);
}

// A PARAM without a usable value would reach the parameter as 0, NaN or its limit; dropping the
// child makes the parameter go back to its default like any missing one. Usable text becomes the
// number it reads as, so JUCE's own reader, which overflows on long exponents, never reads it.
void removeUnusableValues (juce::ValueTree& tree)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        auto child = tree.getChild (i);
        if (!child.hasProperty (kIdProperty))
            continue;
        const auto value = child[kValueProperty];
        if (!isUsableValue (value))
            tree.removeChild (i, nullptr);
        else if (value.isString())
            child.setProperty (kValueProperty, vantor::readDoubleValue (value.toString().trim()), nullptr);
    }
}
} // namespace

void VantorProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The patch held still while it is read: a program the audio thread asks for meanwhile loads
    // after, and one it loaded before is named here.
    const PatchScope scope (*this);

    auto tree = parameters.copyState();

    // A parameter that never moved since its child was made (one restored to its default, say)
    // has a child without a value; every PARAM carries its value, so any reader gets it back.
    for (auto child : tree)
        if (child.hasProperty (kIdProperty) && !isUsableValue (child[kValueProperty]))
            if (auto* raw = parameters.getRawParameterValue (child[kIdProperty].toString()))
                child.setProperty (kValueProperty, (double) raw->load(), nullptr);
    const auto document = presetToJson (capturePreset ({}, {}));

    juce::StringArray midiMap;
    for (int cc = 0; cc < kNumControllers; ++cc)
    {
        const int index = midiLearn.ccMap[cc].load();
        if (index >= 0 && index < paramIds.size())
            midiMap.add (juce::String (cc) + "=" + paramIds[index]);
    }

    tree.setProperty (kPresetNameProperty, getPresetName(), nullptr);
    tree.setProperty (kCablesProperty, juce::JSON::toString (document["cables"], true), nullptr);
    tree.setProperty (kKeySeqProperty, juce::JSON::toString (document["keyseq"], true), nullptr);
    tree.setProperty (kMidiMapProperty, midiMap.joinIntoString (","), nullptr);
    // Readers that predate it ignore it; without it a host that selects the project's program
    // again after restoring would load the preset over the user's later edits.
    tree.setProperty (kProgramProperty, (int) currentProgram.load(), nullptr);

    if (const auto xml = tree.createXml())
        copyXmlToBinary (*xml, destData);
}

void VantorProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= kStateHeaderBytes ||
        std::memcmp (data, kStateMagic, sizeof (kStateMagic)) != 0)
        return;

    const auto* bytes = static_cast<const char*> (data);
    const auto declaredLength = (int32_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (declaredLength <= 0)
        return;

    const int length = juce::jmin (declaredLength, sizeInBytes - kStateHeaderBytes);
    if (length > vantor::kMaxDocumentBytes)
        return;

    const auto xml = vantor::parseXmlSafely (juce::String::fromUTF8 (bytes + kStateHeaderBytes, length));
    if (xml == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (!tree.isValid())
        return;

    const auto restoredName = tree.getProperty (kPresetNameProperty, "Init").toString();

    auto* parts = new juce::DynamicObject();
    parts->setProperty ("cables",
                        vantor::parseJsonSafely (tree.getProperty (kCablesProperty, "[]").toString()));
    parts->setProperty ("keyseq",
                        vantor::parseJsonSafely (tree.getProperty (kKeySeqProperty, "[]").toString()));
    const auto patch = parsePreset (juce::var (parts));

    // Counted for the whole restore, so that no block reports the values meanwhile: the wrapper
    // would drop what it is told.
    struct Running
    {
        std::atomic<int32_t>& count;
        explicit Running (std::atomic<int32_t>& c)
            : count (c)
        {
            count.fetch_add (1);
        }
        ~Running() { count.fetch_sub (1); }
    } running (restoresRunning);

    // A restore is one whole patch: no load runs while it is made, and any that comes later wins.
    const PatchScope scope (*this);

    for (auto& slot : midiLearn.ccMap)
        slot.store (-1);
    const auto midiMap = juce::StringArray::fromTokens (tree[kMidiMapProperty].toString(), ",", "");
    for (const auto& entry : midiMap)
    {
        const int cc = vantor::platform::parseLeadingInt (entry.upToFirstOccurrenceOf ("=", false, false));
        const int index = entry.containsChar ('=')
                              ? paramIds.indexOf (entry.fromFirstOccurrenceOf ("=", false, false))
                              : -1;
        if (index >= 0 && cc >= 0 && cc < kNumControllers)
            midiLearn.ccMap[cc].store (index);
    }

    // The program the state was made with becomes current without loading it: the values below
    // are what the user made of it. States written before it was recorded leave it as it is.
    const auto programText = tree[kProgramProperty].toString();
    const bool isIndex =
        programText.isNotEmpty() && programText.length() <= 9 && programText.containsOnly ("0123456789");
    const int programIndex = isIndex ? vantor::platform::parseLeadingInt (programText) : -1;
    const bool knownProgram = programIndex >= 0 && (size_t) programIndex < presets()->size();

    for (const auto& property :
         { kPresetNameProperty, kCablesProperty, kKeySeqProperty, kMidiMapProperty, kProgramProperty })
        tree.removeProperty (property, nullptr);

    removeUnusableValues (tree);
    std::set<juce::String> restoredIds;
    for (const auto& child : tree)
        if (child.hasProperty (kIdProperty))
            restoredIds.insert (child[kIdProperty].toString());

    parameters.replaceState (tree);

    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (!std::isfinite (ranged->getValue()) || restoredIds.count (ranged->getParameterID()) == 0)
                ranged->setValueNotifyingHost (ranged->getDefaultValue());

    storeSequence (patch.keyseq, patch.keyseqLength);

    if (knownProgram)
    {
        currentProgram.store (programIndex);
        programFromState.store (true);
    }

    // The host reads every value again after a restore: a telling still to come is dropped, and
    // what the loads before it changed need no telling.
    restoreCount.fetch_add (1);
    for (auto& changed : changedByLoad)
        changed.store (false, std::memory_order_relaxed);
    reportAllDue.store (true);
    tellAfterBlock.store (false);

    listedPatch.store (nullptr);
    storeName (restoredName);
    storeCables (std::vector<Cable> (patch.cables));
    pendingNotes |= cablesNote | presetNote;
}
