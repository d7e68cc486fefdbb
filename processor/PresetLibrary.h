#pragma once

#include "PresetModel.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <vector>

// The preset list: the factory presets compiled into the program, then the user's preset files.
// Each list is immutable once published; a rescan publishes a new one, so a snapshot stays valid for
// as long as it is held. Reading a snapshot is safe from any thread; changing the list is for the
// message thread or a host thread, never the audio thread.
class PresetLibrary
{
public:
    using List = std::vector<PresetEntry>;

    std::shared_ptr<const List> list() const;

    // The folder of user preset files ("Halvane/Vantor/Presets" in the application-data folder), or
    // no file when there is no such folder.
    static juce::File userFolder();

    // Adds the factory presets, in the order of their resource names' leading numbers.
    void loadFactory();
    // Lists the user folder's files again after the factory entries, and removes hidden temporary
    // files that saves cut short left behind (those not written for an hour).
    void rescanUser();

    // The patch of entry index, or nothing when the index is outside the list.
    std::optional<PresetState> stateAt (int index) const;

    // Writes a patch as the user file for its name and lists the folder again. Where the file name
    // made from the name is taken by a preset of another name (or a file that is no preset), a
    // number is added to it; a file of the same name is replaced. Nothing when no file
    // was written (the files and the list are then as they were); otherwise the list index of the
    // written file, or -1 when it does not read back as a preset.
    std::optional<int> saveUser (const PresetState& state);

private:
    void publish (std::shared_ptr<const List> newList);

    std::shared_ptr<const List> current = std::make_shared<const List>();
};
