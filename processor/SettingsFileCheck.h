#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <optional>

// The standalone program's settings file (JUCE's properties file), checked before JUCE reads it.
// JUCE's reader hangs, overflows its stack or crashes on some damaged files, and JUCE's standalone
// aborts at start on some values (a saved state whose stated size is negative asks for 2^64 bytes).
// Values are judged by what the program does with them. The device set-up is read as XML again;
// every other value is handed to JUCE's XML reader only when the file is saved (JUCE stores what
// reads as XML as elements), where it is unsafe only if it could hang or overflow that reader. A
// plain text value holding "<" or "&" is never a reason to set anything aside.
namespace vantor
{
// Copies kept of set-aside files: "<name>.bad", then "<name>.bad.1" up to "<name>.bad.9". With all
// of them taken nothing more is set aside (the program starts from what it can use, in memory).
constexpr int kMaxSetAsideCopies = 10;
// Beyond these the standalone would allocate or compute whatever the number says.
constexpr juce::int64 kMaxSavedStateBytes = 16 << 20;
// Room for such a state, four characters for every three bytes, and the other values beside it.
constexpr juce::int64 kMaxSettingsFileBytes = kMaxSavedStateBytes / 3 * 4 + (4 << 20);
constexpr int kMaxWindowPosition = 1000000;
constexpr int kMaxDeviceBufferSize = 1 << 16;
constexpr double kMaxDeviceRate = 1.0e6;
constexpr int kMaxDeviceChannelText = 1024;

struct SettingsFileCheck
{
    enum class Outcome
    {
        // JUCE reads the file as it is: it is missing, blank, or every value in it is safe.
        readAsIs,
        // The file was moved to keptAs; the values below are what the program starts with.
        setAside,
        // The file needed setting aside but could not be kept (a read-only or full folder, every
        // copy name taken, no read access): it stays as it is, never read by JUCE nor written over.
        leftAlone,
    };

    Outcome outcome = Outcome::readAsIs;
    juce::File keptAs;
    // Every value JUCE's properties file would read from the file, as it would read it, less the
    // unsafe ones, whose keys are listed in dropped. A file read as it is may have some dropped:
    // values JUCE reads harmlessly but the program cannot use (a window position far off screen).
    juce::StringPairArray values{ false };
    juce::StringArray dropped;
    // How many times two value names were compared in reading the file: it grows with the number
    // of values, where looking each name up among the others would grow with its square.
    juce::int64 namesCompared = 0;
};

// Reads the file with our XML reader, works out what JUCE would read from it and, where JUCE
// must not read it, moves it to the first free copy name. Never deletes or changes the file.
SettingsFileCheck checkSettingsFile (const juce::File& file);

// Which file a path names (device and inode), or none where nothing is there.
struct FileIdentity
{
    juce::uint64 device = 0, inode = 0;
    bool operator== (const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode;
    }
    bool operator!= (const FileIdentity& other) const { return !(*this == other); }
};
std::optional<FileIdentity> identityOf (const juce::File& file);

// How moveAside moves. Tests choose the way and put another instance's save between the steps.
struct MoveAsideSteps
{
    // The file system's move that never replaces; false takes the way for file systems without it.
    bool renameNoReplace = true;
    // Called before each step that touches a path, with the step's number from 0.
    std::function<void (int step)> beforeStep;
};

// Moves the file at `from`, which must be the one `expected` names, to `to`, where nothing may be.
// Never replaces anything at either path and never removes a file by a path another instance may
// save to: a file that took `from`'s place meanwhile stays, at `from` or, where that is taken
// again, beside it. True when the expected file is kept at `to` and gone from `from`.
bool moveAside (const juce::File& from, const juce::File& to, FileIdentity expected,
                const MoveAsideSteps& steps = {});

// Whether the standalone may use this value of the key as it stands, and save it.
bool isSafeSettingsValue (const juce::String& key, const juce::String& value);

// The settings the standalone program uses: JUCE's properties file on options.getDefaultFile() once
// checked (holding the values kept from a set-aside file), or, when the file is left alone, a set in
// memory that is never written.
std::unique_ptr<juce::PropertySet> openCheckedSettings (const juce::PropertiesFile::Options& options,
                                                        SettingsFileCheck* report = nullptr);
} // namespace vantor
