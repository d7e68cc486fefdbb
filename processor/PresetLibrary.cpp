#include "PresetLibrary.h"

#include "BinaryData.h"
#include "Platform.h"
#include "SafeParsing.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace
{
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

std::shared_ptr<const PresetLibrary::List> PresetLibrary::list() const
{
    return std::atomic_load (&current);
}

void PresetLibrary::publish (std::shared_ptr<const List> newList)
{
    std::atomic_store (&current, std::move (newList));
}

juce::File PresetLibrary::userFolder()
{
    const auto base = vantor::platform::applicationDataFolder();
    if (base == juce::File())
        return {};
    return base.getChildFile ("Halvane/Vantor/Presets");
}

void PresetLibrary::loadFactory()
{
    juce::StringArray names;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        if (isFactoryPresetResource (BinaryData::namedResourceList[i]))
            names.add (BinaryData::namedResourceList[i]);
    names.sort (true);

    auto entries = std::make_shared<List> (*list());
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
        entries->push_back (std::move (entry));
    }
    publish (std::move (entries));
}

void PresetLibrary::rescanUser()
{
    auto entries = std::make_shared<List>();
    for (const auto& entry : *list())
        if (entry.isFactory)
            entries->push_back (entry);

    const auto folder = userFolder();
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
            entries->push_back (std::move (entry));
        }
    }

    publish (std::move (entries));
}

std::optional<PresetState> PresetLibrary::stateAt (int index) const
{
    const auto entries = list();
    if ((size_t) (unsigned) index >= entries->size())
        return std::nullopt;
    return parsePreset ((*entries)[(size_t) index].json);
}

std::optional<int> PresetLibrary::saveUser (const PresetState& state)
{
    const auto folder = userFolder();
    if (folder == juce::File() || !folder.createDirectory().wasOk() || !folder.isDirectory())
        return std::nullopt;

    // Built by hand rather than with getChildFile, which reads a leading "~" as the home folder.
    const auto target = juce::File (folder.getFullPathName() + juce::File::getSeparatorString() +
                                    presetFileName (state.name) + ".json");
    if (target.getParentDirectory() != folder || target.isDirectory())
        return std::nullopt;

    const auto text = withCrLf (juce::JSON::toString (presetToJson (state), false, 15));

    {
        juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
        {
            juce::FileOutputStream stream (temporary.getFile(), 16384);
            if (!stream.openedOk())
                return std::nullopt;

            const bool written = stream.writeText (text, false, false, nullptr);
            stream.flush();
            if (!written || stream.getStatus().failed())
                return std::nullopt;
        }

        if (!temporary.overwriteTargetFileWithTemporary())
            return std::nullopt;
    }

    rescanUser();

    int index = -1;
    const auto entries = list();
    for (size_t i = 0; i < entries->size(); ++i)
    {
        const auto& entry = (*entries)[i];
        if (!entry.isFactory && entry.file.equalsIgnoreCase (target.getFullPathName()))
            index = (int) i;
    }
    return index;
}
