#pragma once

#include "SettingsFileCheck.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

// The standalone program's settings file, written whole or not at all. JUCE's properties file
// counts a write cut short by a full disk as done and renames the short file over the good one.
// This set writes the same bytes as JUCE's (each program reads the other's file) to a hidden file
// beside it, checks that file on the disk and only then renames it over the old one.
namespace vantor
{
// Replaces the file with the bytes through a hidden temporary file in its folder: written, synced,
// its size checked and read back, then renamed over the file. Where any step fails the file is left
// as it was and the temporary one removed; the result says what failed.
juce::Result replaceFileWhole (const juce::File& file, const juce::MemoryBlock& bytes);

// What JUCE's PropertiesFile writes in its XML format for these values, byte for byte: a value that
// reads as XML is stored as an element, any other in the attribute "val".
juce::MemoryBlock propertiesFileBytes (const juce::StringPairArray& values);

class SettingsFile final
    : public juce::PropertySet
    , private juce::Timer
{
public:
    // Told of a save that failed, once until a save succeeds again: a full disk stays full for
    // every save that follows.
    using FailureReport = std::function<void (const juce::String& message)>;

    // Reads nothing: the values come from the settings check.
    SettingsFile (const juce::File& file, const juce::PropertiesFile::Options& options);
    // Saves what is not saved yet.
    ~SettingsFile() override;

    const juce::File& getFile() const noexcept { return file; }
    void setFailureReport (FailureReport report);

    // Saves now; whether the file now holds every value.
    bool save();
    bool saveIfNeeded();
    bool needsToBeSaved() const;
    void setNeedsToBeSaved (bool needed);

private:
    void propertyChanged() override;
    void timerCallback() override;

    const juce::File file;
    const juce::PropertiesFile::Options options;
    FailureReport failureReport;
    bool needsWriting = false, failureReported = false;

    JUCE_DECLARE_NON_COPYABLE (SettingsFile)
};

// The settings the standalone program uses, checked as openCheckedSettings checks them: a
// SettingsFile on options.getDefaultFile() holding the values kept, or, when the file is left
// alone, a set in memory that is never written.
std::unique_ptr<juce::PropertySet> openSettings (const juce::PropertiesFile::Options& options,
                                                 SettingsFileCheck* report = nullptr);
} // namespace vantor
