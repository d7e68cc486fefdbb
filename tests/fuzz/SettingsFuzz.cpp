// The standalone program's settings file: any bytes, checked as the program checks it at start,
// then read by JUCE's properties file when the check lets it through.

#include "FuzzSupport.h"
#include "SafeParsing.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <unistd.h>

using vantor::fuzz::check;

namespace
{
// Ours against JUCE's, where JUCE keeps every copy of a repeated attribute and reads the first.
bool sameElements (const juce::XmlElement& ours, const juce::XmlElement& juces)
{
    if (ours.isTextElement() != juces.isTextElement())
        return false;
    if (ours.isTextElement())
        return ours.getText() == juces.getText();
    if (ours.getTagName() != juces.getTagName())
        return false;

    std::set<juce::String> names;
    for (int i = 0; i < juces.getNumAttributes(); ++i)
    {
        const auto name = juces.getAttributeName (i);
        names.insert (name);
        if (ours.getStringAttribute (name) != juces.getStringAttribute (name))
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

juce::File settingsFile()
{
    static const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getChildFile ("vantor-settings-fuzz-" + juce::String ((int) getpid()))
                                 .getChildFile ("Vantor.settings");
    file.getParentDirectory().createDirectory();
    return file;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto file = settingsFile();
    const auto aside = file.getSiblingFile ("Vantor.settings.bad");
    aside.deleteFile();
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        check (out.openedOk() && out.write (data, size), "writing the file");
    }

    const juce::MemoryBlock original (data, size);
    if (vantor::setAsideUnreadableXml (file))
    {
        // Kept whole beside it; JUCE never sees it.
        juce::MemoryBlock kept;
        check (!file.exists() && aside.loadFileAsData (kept) && kept == original, "the file was not kept");
        return 0;
    }
    check (file.existsAsFile(), "a readable file was moved");

    // What the check lets through, JUCE's reader reads in bounded time, to the same elements.
    if (const auto ours = vantor::parseXmlFileSafely (file))
    {
        const auto juces = juce::parseXML (file);
        check (juces != nullptr && sameElements (*ours, *juces), "JUCE's reader reads it differently");
    }

    // What the standalone program does with it: the device set-up read as XML, the state restored.
    juce::PropertiesFile::Options options;
    options.applicationName = "Vantor";
    juce::PropertiesFile properties (file, options);
    properties.getXmlValue ("audioSetup");
    juce::MemoryBlock state;
    if (state.fromBase64Encoding (properties.getValue ("filterState")) && state.getSize() > 0)
        vantor::fuzz::processor().setStateInformation (state.getData(), (int) state.getSize());
    return 0;
}
