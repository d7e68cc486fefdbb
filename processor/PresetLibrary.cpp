#include "PresetLibrary.h"

#include "BinaryData.h"
#include "Platform.h"
#include "SafeParsing.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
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

// The whole file as text, decoded as JUCE's loader decodes it (a byte-order mark, UTF-16 or
// Latin-1 from a text editor), or nothing when it is not a regular file (a pipe would block the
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

    return vantor::textOfFileBytes (content.data(), size);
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
// Numbered files tried for one stem before a save gives up.
constexpr int kMaxFilesOfOneStem = 1000;

// The file name a preset is saved under: legal on every system, short enough for its temporary
// file's name, and never hidden, since hidden files in the folder are leftovers of interrupted saves.
juce::String presetFileName (const juce::String& presetName)
{
    auto name = juce::File::createLegalFileName (presetName).trimCharactersAtStart (". ");
    while (name.getNumBytesAsUTF8() > (size_t) kMaxFileNameStemBytes)
        name = name.dropLastCharacters (1);
    return name.trim().isEmpty() ? juce::String ("Preset") : name;
}

// The file name stem with a number added for the number-th file of a stem, still within the limit.
juce::String numberedStem (const juce::String& stem, int number)
{
    if (number <= 1)
        return stem;
    const auto suffix = " " + juce::String (number);
    auto cut = stem;
    while (cut.isNotEmpty() &&
           cut.getNumBytesAsUTF8() + suffix.getNumBytesAsUTF8() > (size_t) kMaxFileNameStemBytes)
        cut = cut.dropLastCharacters (1);
    return cut + suffix;
}

// Whether the file holds the preset of this name. A file that does not read as a preset belongs to
// no name, so a save never replaces it.
bool holdsPresetNamed (const juce::File& file, const juce::String& name)
{
    const auto text = readPresetFile (std::filesystem::path (file.getFullPathName().toStdString()));
    if (!text)
        return false;
    const auto json = vantor::parseJsonSafely (*text);
    if (!json.isObject() && !json.isArray())
        return false;
    return presetNameOf (json, boundedPresetName (file.getFileNameWithoutExtension())) == name;
}

// A hidden temporary file that a save writes before giving it the preset's file name:
// "." + stem + "_temp" + hexadecimal digits (and a number JUCE may add) + ".json".
bool isSaveLeftover (const juce::String& fileName)
{
    if (!fileName.startsWithChar ('.') || !fileName.endsWithIgnoreCase (".json"))
        return false;
    const auto body = fileName.dropLastCharacters (5);
    const int at = body.lastIndexOf ("_temp");
    return at > 0 && body.length() > at + 5 && body.substring (at + 5).containsOnly ("0123456789abcdef_");
}

// A save writes and renames its temporary file within moments; one that has not been written for
// this long belongs to a save that was cut short, in this instance or any other.
constexpr auto kLeftoverAge = std::chrono::hours (1);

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
            // Hidden files are leftovers of interrupted saves, or saves under way.
            const auto fileName = textOfFileName (it->path().filename().native());
            if (fileName.startsWithChar ('.'))
            {
                std::error_code fileError;
                const auto status = it->symlink_status (fileError);
                const auto written = std::filesystem::last_write_time (it->path(), fileError);
                if (!fileError && std::filesystem::is_regular_file (status) && isSaveLeftover (fileName) &&
                    std::filesystem::file_time_type::clock::now() - written > kLeftoverAge)
                    std::filesystem::remove (it->path(), fileError);
                continue;
            }
            if (!fileName.endsWithIgnoreCase (".json"))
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

std::optional<int> PresetLibrary::saveUser (const PresetState& state)
{
    const auto folder = userFolder();
    if (folder == juce::File() || !folder.createDirectory().wasOk() || !folder.isDirectory())
        return std::nullopt;

    auto bounded = state;
    bounded.name = boundedPresetName (state.name);

    // The file that holds this name, or the first free one: two names never share a file, even
    // where their file names are cut or made legal to the same text.
    const auto stem = presetFileName (bounded.name);
    const auto candidate = [&] (int number)
    {
        // Built by hand rather than with getChildFile, which reads a leading "~" as the home folder.
        return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() +
                           numberedStem (stem, number) + ".json");
    };

    juce::File target;
    if (!candidate (1).existsAsFile() || !holdsPresetNamed (candidate (1), bounded.name))
    {
        // A listed file of this name under another file name (cut otherwise by an older release,
        // or renamed by the user) is this preset's own file.
        for (const auto& entry : *list())
        {
            const juce::File file (entry.file);
            if (!entry.isFactory && entry.name == bounded.name && file.getParentDirectory() == folder &&
                file.existsAsFile() && holdsPresetNamed (file, bounded.name))
            {
                target = file;
                break;
            }
        }
    }
    for (int number = 1; target == juce::File(); ++number)
    {
        const auto file = candidate (number);
        if (number > kMaxFilesOfOneStem || file.getParentDirectory() != folder || file.isDirectory())
            return std::nullopt;
        if (!file.exists() || holdsPresetNamed (file, bounded.name))
            target = file;
    }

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
