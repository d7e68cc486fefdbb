#include "PresetLibrary.h"

#include "BinaryData.h"
#include "Platform.h"
#include "SafeParsing.h"
#include "Settings.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>
#include <vector>

namespace
{
bool isFactoryPresetResource (const juce::String& resourceName)
{
    const auto trimmed = resourceName.trimCharactersAtStart ("_");
    return resourceName.endsWith ("_json") && juce::CharacterFunctions::isDigit (trimmed[0]) &&
           juce::CharacterFunctions::isDigit (trimmed[1]);
}

// The whole file as text, or nothing when it is not a regular file (a pipe would block the
// reader forever) or is larger than any preset. The path is the file system's own bytes, so a file
// whose name is not valid UTF-8 is read as well.
std::optional<juce::String> readPresetFile (const std::filesystem::path& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file (path, error))
        return std::nullopt;

    const auto expected = std::filesystem::file_size (path, error);
    if (error || expected > (std::uintmax_t) vantor::kMaxDocumentBytes)
        return std::nullopt;

    std::ifstream stream (path, std::ios::binary);
    if (!stream)
        return std::nullopt;

    // One byte more than the size seen, so a file that grew past the limit meanwhile is noticed.
    std::vector<char> content ((size_t) expected + 1);
    stream.read (content.data(), (std::streamsize) content.size());
    const auto size = (size_t) stream.gcount();
    if (size > (size_t) vantor::kMaxDocumentBytes || size > (size_t) expected || stream.bad())
        return std::nullopt;

    return juce::String::fromUTF8 (content.data(), (int) size);
}

// A file name as text: its UTF-8 where it is valid, each stray byte read as Latin-1 (the usual
// origin of such names), so every file has a readable name.
juce::String textOfFileName (const std::string& bytes)
{
    if (juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size()))
        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());

    juce::String text;
    for (size_t i = 0; i < bytes.size();)
    {
        const auto lead = (unsigned char) bytes[i];
        const size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
        if (length > 0 && i + length <= bytes.size() &&
            juce::CharPointer_UTF8::isValidString (bytes.data() + i, (int) length))
        {
            text += juce::String::fromUTF8 (bytes.data() + i, (int) length);
            i += length;
        }
        else
        {
            text += juce::String::charToString ((juce::juce_wchar) lead);
            ++i;
        }
    }
    return text;
}

// Most file systems hold 255 bytes a name; the hidden temporary file adds a dot, "_temp", eight
// hexadecimal digits and the extension, and the rest is spare.
constexpr int kMaxFileNameStemBytes = 200;

// The file name a preset is saved under: legal on every system, short enough for its temporary
// file's name, and never hidden, since hidden files in the folder are leftovers of interrupted saves.
juce::String presetFileName (const juce::String& presetName)
{
    auto name = juce::File::createLegalFileName (presetName).trimCharactersAtStart (". ");
    while (name.getNumBytesAsUTF8() > (size_t) kMaxFileNameStemBytes)
        name = name.dropLastCharacters (1);
    return name.trim().isEmpty() ? juce::String ("Preset") : name;
}

// Writes the bytes to the file and says whether all of them are there: a write cut short by a
// full disk leaves no error on the stream, so the size is checked and the file read back.
bool writeWholeFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    {
        juce::FileOutputStream stream (file, 16384);
        if (!stream.openedOk())
            return false;

        const bool written = stream.write (bytes.getData(), bytes.getSize());
        stream.flush(); // also asks the system to put the file on the disk
        if (!written || stream.getStatus().failed() || stream.getPosition() != (juce::int64) bytes.getSize())
            return false;
    }

    if (file.getSize() != (juce::int64) bytes.getSize())
        return false;

    juce::MemoryBlock back;
    return file.loadFileAsData (back) && back == bytes;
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
        entry.name = presetNameOf (json, resourceName);
        entry.category = json["category"].toString();
        entry.json = json;
        entry.values = presetValuesOf (json);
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
        struct Found
        {
            std::filesystem::path path;
            juce::String fullName;
            juce::String stem;
        };
        std::vector<Found> files;

        std::error_code error;
        const auto folderPath = std::filesystem::path (folder.getFullPathName().toStdString());
        for (std::filesystem::directory_iterator it (folderPath, error), end; !error && it != end;
             it.increment (error))
        {
            // Hidden files are leftovers of interrupted saves.
            const auto fileName = textOfFileName (it->path().filename().native());
            if (fileName.startsWithChar ('.') || !fileName.endsWithIgnoreCase (".json"))
                continue;
            files.push_back ({ it->path(),
                               folder.getFullPathName() + juce::File::getSeparatorString() + fileName,
                               fileName.dropLastCharacters (5) });
        }

        std::sort (files.begin(), files.end(),
                   [] (const Found& a, const Found& b)
                   {
                       const int order = a.fullName.compareIgnoreCase (b.fullName);
                       if (order != 0)
                           return order < 0;
                       return a.fullName != b.fullName ? a.fullName < b.fullName : a.path < b.path;
                   });

        for (const auto& file : files)
        {
            const auto text = readPresetFile (file.path);
            if (!text)
                continue;

            const auto json = vantor::parseJsonSafely (*text);
            if (!json.isObject() && !json.isArray())
                continue;

            PresetEntry entry;
            entry.name = presetNameOf (json, boundedPresetName (file.stem));
            entry.category = "User";
            entry.json = json;
            entry.values = presetValuesOf (json);
            entry.isFactory = false;
            entry.file = file.fullName;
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
    const auto& entry = (*entries)[(size_t) index];
    return entry.values != nullptr ? entry.values->state : parsePreset (entry.json);
}

std::shared_ptr<const PresetValues> presetValuesOf (const juce::var& json)
{
    auto values = std::make_shared<PresetValues>();
    values->state = parsePreset (json);

    for (int i = 0; i < kNumPanelParams; ++i)
    {
        const float value = values->state.panel[i];
        values->panel[(size_t) i] = std::isfinite (value) ? value : kPanelParams[i].defaultValue;
    }

    // The instrument's own (global) settings are never part of a patch.
    for (const auto& spec : settingSpecs())
    {
        float value = spec.global ? std::numeric_limits<float>::quiet_NaN() : spec.defaultValue;
        if (const auto* stored = values->state.settings.getVarPointer (spec.id);
            stored != nullptr && !spec.global)
            if (const auto v = (float) (double) *stored; std::isfinite (v))
                value = v;
        values->settings.push_back (value);
    }
    return values;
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

    auto bounded = state;
    bounded.name = boundedPresetName (state.name);
    const auto text = withCrLf (juce::JSON::toString (presetToJson (bounded), false, 15));
    juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());

    {
        // The old file is replaced only by a new one known to be whole.
        juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
        if (!writeWholeFile (temporary.getFile(), bytes) || !temporary.overwriteTargetFileWithTemporary())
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
