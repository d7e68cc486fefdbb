// The standalone program's settings file: any bytes, checked and opened as the program opens it at
// start, then every value JUCE's standalone reads from it read as it reads it.

#include "FuzzSupport.h"
#include "SafeParsing.h"
#include "SettingsFileCheck.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <unistd.h>

using vantor::fuzz::check;

namespace
{
// Text JUCE's reader made of character references as the writer meant it, as our readers read
// it: JUCE keeps the two UTF-16 halves a writer puts for a character past U+FFFF apart, keeps a
// half alone, and takes a number past U+10FFFF as a "character"; ours join the halves and read
// the others as U+FFFD.
juce::String asMeant (const juce::String& juces)
{
    juce::String meant;
    for (auto p = juces.getCharPointer(); !p.isEmpty();)
    {
        auto c = (uint32_t) p.getAndAdvance();
        if (c >= 0xd800 && c <= 0xdbff && (uint32_t) *p >= 0xdc00 && (uint32_t) *p <= 0xdfff)
            c = 0x10000 + ((c - 0xd800) << 10) + ((uint32_t) p.getAndAdvance() - 0xdc00);
        else if ((c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff)
            c = 0xfffd;
        meant += juce::String::charToString ((juce::juce_wchar) c);
    }
    return meant;
}

// A character reference past U+10FFFF anywhere in the file. JUCE stores such a number in a string
// whose encoding holds 21 bits, so it reads some other character, which no text comparison can undo;
// ours reads U+FFFD. No writer writes one.
bool hasReferencePastUnicode (const uint8_t* data, size_t size)
{
    for (size_t i = 0; i + 2 < size; ++i)
    {
        if (data[i] != '&' || data[i + 1] != '#')
            continue;
        size_t j = i + 2;
        const bool hex = j < size && (data[j] == 'x' || data[j] == 'X');
        j += hex ? 1 : 0;
        uint64_t value = 0;
        for (; j < size && value <= 0x10ffff; ++j)
        {
            const auto c = (char) data[j];
            if (c >= '0' && c <= '9')
                value = value * (hex ? 16 : 10) + (uint64_t) (c - '0');
            else if (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
                value = value * 16 + (uint64_t) ((c | 0x20) - 'a' + 10);
            else
                break;
        }
        if (value > 0x10ffff)
            return true;
    }
    return false;
}

// Ours against JUCE's, where JUCE keeps every copy of a repeated attribute and reads the first.
bool sameElements (const juce::XmlElement& ours, const juce::XmlElement& juces)
{
    if (ours.isTextElement() != juces.isTextElement())
        return false;
    if (ours.isTextElement())
        return ours.getText() == asMeant (juces.getText());
    if (ours.getTagName() != juces.getTagName())
        return false;

    std::set<juce::String> names;
    for (int i = 0; i < juces.getNumAttributes(); ++i)
    {
        const auto name = juces.getAttributeName (i);
        names.insert (name);
        if (ours.getStringAttribute (name) != asMeant (juces.getStringAttribute (name)))
            return false;
    }
    if ((int) names.size() != ours.getNumAttributes() ||
        ours.getNumChildElements() != juces.getNumChildElements())
        return false;

    for (auto *a = ours.getFirstChildElement(), *b = juces.getFirstChildElement(); a != nullptr;
         a = a->getNextElement(), b = b->getNextElement())
        if (!sameElements (*a, *b))
            return false;
    return true;
}

// JUCE's own comparison hands memcmp the null data of an empty block.
bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() &&
           (a.getSize() == 0 || std::memcmp (a.getData(), b.getData(), a.getSize()) == 0);
}

// The same keys, each with the same text or, for a value held as XML, the same elements: JUCE
// writes out every copy of a repeated attribute where ours keeps only the first, the one read.
bool sameValues (const juce::StringPairArray& juces, const juce::StringPairArray& ours)
{
    if (juces.size() != ours.size())
        return false;
    for (int i = 0; i < juces.size(); ++i)
    {
        const auto key = asMeant (juces.getAllKeys()[i]);
        if (!ours.containsKey (key))
            return false;
        const auto a = juces.getAllValues()[i];
        const auto b = ours[key];
        if (asMeant (a) == b)
            continue;
        const auto juceXml = juce::parseXML (a);
        const auto ourXml = vantor::parseXmlSafely (b);
        if (juceXml == nullptr || ourXml == nullptr || !sameElements (*ourXml, *juceXml))
            return false;
    }
    return true;
}

// The check logs each file it sets aside, which here is most inputs; the fuzzer's output is
// easier to read without them.
struct SilentLogger final : juce::Logger
{
    void logMessage (const juce::String&) override {}
};

juce::File settingsFolder()
{
    static const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                   .getChildFile ("vantor-settings-fuzz-" + juce::String ((int) getpid()));
    return folder;
}

// Reads the values the standalone program reads, as it reads them (JUCE's own calls), where a
// sanitizer, the allocation limit or the time limit sees anything going wrong.
void readAsTheStandaloneDoes (juce::PropertySet& settings)
{
    for (const auto* key : { "windowX", "windowY" })
    {
        const int position = settings.getIntValue (key, -100);
        check (std::abs ((juce::int64) position) <= vantor::kMaxWindowPosition,
               "a window position out of bounds");
    }
    settings.getBoolValue ("shouldMuteInput", true);

    // AudioDeviceManager::initialiseFromXML, then its state written back as the program saves it.
    if (const auto setup = settings.getXmlValue ("audioSetup"))
    {
        const int bufferSize = setup->getIntAttribute ("audioDeviceBufferSize", 512);
        check (bufferSize >= 0 && bufferSize <= vantor::kMaxDeviceBufferSize, "a buffer size out of bounds");
        const double rate = setup->getDoubleAttribute ("audioDeviceRate", 48000.0);
        check (rate >= 0.0 && rate <= vantor::kMaxDeviceRate, "a rate out of bounds");
        juce::BigInteger in, out;
        in.parseString (setup->getStringAttribute ("audioDeviceInChans", "11"), 2);
        out.parseString (setup->getStringAttribute ("audioDeviceOutChans", "11"), 2);
        for (auto* midi : setup->getChildWithTagNameIterator ("MIDIINPUT"))
            midi->getStringAttribute ("identifier");
        settings.setValue ("audioSetup", setup.get());
    }

    // StandalonePluginHolder::reloadPluginState.
    juce::MemoryBlock state;
    if (state.fromBase64Encoding (settings.getValue ("filterState")) && state.getSize() > 0)
    {
        check ((juce::int64) state.getSize() <= vantor::kMaxSavedStateBytes, "a state larger than the bound");
        vantor::fuzz::processor().setStateInformation (state.getData(), (int) state.getSize());
        vantor::fuzz::checkParameters (vantor::fuzz::processor());
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static SilentLogger silent;
    juce::Logger::setCurrentLogger (&silent);

    const auto folder = settingsFolder();
    folder.deleteRecursively();
    folder.createDirectory();
    const auto file = folder.getChildFile ("Vantor.settings");
    {
        juce::FileOutputStream out (file);
        check (out.openedOk() && out.write (data, size), "writing the file");
    }
    const juce::MemoryBlock original (data, size);
    const bool pastUnicode = hasReferencePastUnicode (data, size);

    juce::PropertiesFile::Options options;
    options.applicationName = "Vantor";
    options.filenameSuffix = ".settings";
    options.folderName = folder.getFullPathName();
    options.millisecondsBeforeSaving = -1;
    vantor::SettingsFileCheck report;
    auto settings = vantor::openCheckedSettings (options, &report);
    check (dynamic_cast<juce::PropertiesFile*> (settings.get()) != nullptr,
           "a file in a free folder was left alone");

    juce::MemoryBlock kept;
    if (report.outcome == vantor::SettingsFileCheck::Outcome::setAside)
    {
        // Kept whole beside it; JUCE never sees it.
        check (!file.exists() && report.keptAs.loadFileAsData (kept) && sameBytes (kept, original),
               "the file was not kept");
    }
    else
    {
        check (file.loadFileAsData (kept) && sameBytes (kept, original), "a file read as it is was changed");
        // What the check lets through, JUCE's reader reads in bounded time, to the same elements.
        if (const auto ours = vantor::parseXmlFileSafely (file); ours != nullptr && !pastUnicode)
        {
            const auto juces = juce::parseXML (file);
            check (juces != nullptr && sameElements (*ours, *juces), "JUCE's reader reads it differently");
        }
    }
    // The program uses every value the check let through, and only those.
    check (pastUnicode || sameValues (settings->getAllProperties(), report.values),
           "the program reads other values than the check");
    for (int i = 0; i < report.values.size(); ++i)
        check (vantor::isSafeSettingsValue (report.values.getAllKeys()[i], report.values.getAllValues()[i]),
               "an unsafe value let through");

    readAsTheStandaloneDoes (*settings);

    // The program saves its settings as it quits; JUCE's properties file then reads every value
    // as XML.
    if (auto* saved = dynamic_cast<juce::PropertiesFile*> (settings.get()))
        check (saved->save(), "saving the settings");
    return 0;
}
