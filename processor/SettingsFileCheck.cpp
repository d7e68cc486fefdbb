#include "SettingsFileCheck.h"
#include "SafeParsing.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vantor
{
namespace
{
    // An integer as juce::String::getIntValue reads it: C's atoi, which the C library gives as
    // strtol's long (held at its limit where the digits run past it) cut down to an int.
    juce::int64 juceIntOf (const juce::String& text)
    {
        const long value = std::strtol (text.toRawUTF8(), nullptr, 10);
        return (juce::int32) (juce::uint32) (unsigned long) value;
    }

    // A number as juce::String::getDoubleValue reads it. False where JUCE's reading would overflow
    // its exponent (more significant exponent digits than it can add up), or where it is not finite.
    bool readJuceDouble (const juce::String& text, double& result)
    {
        auto p = text.getCharPointer().findEndOfWhitespace();
        if (*p == '-' || *p == '+')
            ++p;
        bool digits = false;
        for (bool point = false; p.isDigit() || (!point && *p == '.'); ++p)
        {
            point = point || *p == '.';
            digits = digits || p.isDigit();
        }
        if (digits && (*p == 'e' || *p == 'E'))
        {
            ++p;
            if (*p == '-' || *p == '+')
                ++p;
            while (*p == '0')
                ++p;
            int significant = 0;
            for (; p.isDigit(); ++p)
                if (++significant > 4)
                    return false;
        }
        result = text.getDoubleValue();
        return std::isfinite (result);
    }

    bool inRange (const juce::String& text, juce::int64 low, juce::int64 high)
    {
        const auto v = juceIntOf (text);
        return v >= low && v <= high;
    }

    // Whether XmlElement::toString with singleLine() would write its null line break (and crash),
    // as JUCE's properties file does with every value it stored as an element. An element after a
    // text sibling is written indented, and from then on every line break is written. Of two or
    // more attributes the later ones may wrap: counted as a break, not measured.
    bool writesNullLineBreak (const juce::XmlElement& element, bool indented)
    {
        if (element.isTextElement())
            return false;
        if (indented && element.getNumAttributes() > 1)
            return true;
        bool lastWasText = false;
        for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        {
            if (child->isTextElement())
            {
                lastWasText = true;
                continue;
            }
            if ((indented && !lastWasText) || writesNullLineBreak (*child, indented || lastWasText))
                return true;
            lastWasText = false;
        }
        return indented && element.getFirstChildElement() != nullptr && !lastWasText;
    }

    // The device set-up as JUCE's AudioDeviceManager reads it and writes it back on every save.
    bool isSafeDeviceSetup (const juce::String& text)
    {
        if (text.isEmpty())
            return true;
        const auto xml = parseXmlSafely (text);
        if (xml == nullptr)
            return false;
        if (writesNullLineBreak (*xml, false))
            return false;

        if (xml->hasAttribute ("audioDeviceBufferSize") &&
            !inRange (xml->getStringAttribute ("audioDeviceBufferSize"), 0, kMaxDeviceBufferSize))
            return false;
        double rate = 0.0;
        if (xml->hasAttribute ("audioDeviceRate") &&
            !(readJuceDouble (xml->getStringAttribute ("audioDeviceRate"), rate) && rate >= 0.0 &&
              rate <= kMaxDeviceRate))
            return false;
        for (const auto* channels : { "audioDeviceInChans", "audioDeviceOutChans" })
            if (xml->getStringAttribute (channels).length() > kMaxDeviceChannelText)
                return false;
        return true;
    }

    // Whether JUCE's XML reader could loop for ever or recurse without end on this value. JUCE's
    // properties file hands it every value when it saves, to store the ones that read as XML as
    // elements. Where our reader takes the text, JUCE's reads it alike, in bounded time. Otherwise
    // JUCE only comes to harm once it reads an element: at text after a processing instruction
    // (it steps back over the instruction for ever), at a document type's entities, or nested
    // deeper than our reader goes.
    bool mayHangJucesReader (const juce::String& value)
    {
        if (!value.containsChar ('<') || parseXmlSafely (value) != nullptr)
            return false;

        // What JUCE skips before the root element: white space, comments, processing
        // instructions. Where one is not closed it reads nothing.
        auto p = value.getCharPointer();
        const auto skipPast = [&p] (int opening, const char* closing)
        {
            p += opening;
            const int at = p.indexOf (juce::CharPointer_ASCII (closing));
            if (at < 0)
                return false;
            p += at + (int) std::strlen (closing);
            return true;
        };
        for (;;)
        {
            p.incrementToEndOfWhitespace();
            if (juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII ("<!--"), 4) == 0)
            {
                if (!skipPast (4, "-->"))
                    return false;
            }
            else if (juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII ("<?"), 2) == 0)
            {
                if (!skipPast (2, "?>"))
                    return false;
            }
            else
                break;
        }
        if (*p != '<')
            return false;

        const juce::String rest (p);
        const int opened = rest.length() - rest.removeCharacters ("<").length();
        return rest.startsWith ("<!DOCTYPE") || rest.contains ("<?") || opened > kMaxNestingDepth;
    }

    // The state as MemoryBlock::fromBase64Encoding reads it: "size.base64", the block made that size.
    bool isSafeSavedState (const juce::String& text)
    {
        const int dot = text.indexOfChar ('.');
        if (dot < 0)
            return true; // JUCE restores nothing from it
        const auto size = juceIntOf (text.substring (0, dot));
        return size >= 0 && size <= kMaxSavedStateBytes;
    }

    bool nothingAt (const std::filesystem::path& path)
    {
        std::error_code error;
        return std::filesystem::symlink_status (path, error).type() == std::filesystem::file_type::not_found;
    }

    // The first name beside the file that nothing has (file, folder or link), or none.
    juce::File freeCopyName (const juce::File& file)
    {
        for (int i = 0; i < kMaxSetAsideCopies; ++i)
        {
            const auto name =
                file.getFileName() + ".bad" + (i == 0 ? juce::String() : "." + juce::String (i));
            const auto copy = file.getSiblingFile (name);
            if (nothingAt (copy.getFullPathName().toStdString()))
                return copy;
        }
        return {};
    }

} // namespace

std::optional<FileIdentity> identityOf (const juce::File& file)
{
    struct stat info
    {
    };
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return std::nullopt;
    return FileIdentity{ (juce::uint64) info.st_dev, (juce::uint64) info.st_ino };
}

namespace
{
    // rename() that fails, with EEXIST, where anything is at the target; the C library may not
    // declare it, the kernel has had it since 3.15. EINVAL or ENOSYS where the file system lacks it.
    int renameNoReplace (const char* from, const char* to)
    {
#ifdef SYS_renameat2
        constexpr unsigned kRenameNoReplace = 1; // RENAME_NOREPLACE
        return (int) ::syscall (SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, kRenameNoReplace);
#else
        errno = ENOSYS;
        return -1;
#endif
    }

    bool isFile (const juce::File& file, const FileIdentity& identity)
    {
        const auto found = identityOf (file);
        return found && *found == identity;
    }

    // Puts a file that came away from `from` by mistake back, where nothing has taken its place;
    // otherwise it stays where it is, kept.
    void putBack (const juce::File& movedTo, const juce::File& from)
    {
        const auto source = movedTo.getFullPathName(), target = from.getFullPathName();
        if (renameNoReplace (source.toRawUTF8(), target.toRawUTF8()) == 0)
            return;
        if ((errno == EINVAL || errno == ENOSYS) && ::link (source.toRawUTF8(), target.toRawUTF8()) == 0)
            ::unlink (source.toRawUTF8());
    }
} // namespace

bool moveAside (const juce::File& from, const juce::File& to, FileIdentity expected,
                const MoveAsideSteps& steps)
{
    const auto step = [&steps] (int n)
    {
        if (steps.beforeStep)
            steps.beforeStep (n);
    };
    const auto source = from.getFullPathName(), target = to.getFullPathName();

    // One step: whatever is at the source at that moment moves, and nothing is replaced.
    if (steps.renameNoReplace)
    {
        step (0);
        if (renameNoReplace (source.toRawUTF8(), target.toRawUTF8()) == 0)
        {
            step (1);
            if (isFile (to, expected))
                return true;
            // Another instance's save had taken the file's place: it goes back.
            putBack (to, from);
            return false;
        }
        if (errno != EINVAL && errno != ENOSYS)
            return false;
    }

    // Where the file system has no such rename: a hard link to the copy name (which fails where
    // anything is there), then the file is taken from its path by a rename to a name of this
    // process's own, so that nothing is ever removed by a path another instance may save to.
    // What is removed is that private name, once it is known to be the file linked. Left open:
    // while the file is under the private name, the settings path is missing for a moment (another
    // instance starting then reads no settings), and a save landing between link and rename is
    // taken along and put back, or, where the path was taken yet again, kept under the private name.
    const auto taken =
        from.getSiblingFile (from.getFileName() + ".moving-" + juce::String ((int) ::getpid()) + "-" +
                             juce::String::toHexString (juce::Random().nextInt64()));
    step (0);
    if (::link (source.toRawUTF8(), target.toRawUTF8()) == 0)
    {
        if (!isFile (to, expected))
        {
            // Another instance's save is there already: it stays, and so does the copy name.
            ::unlink (target.toRawUTF8());
            return false;
        }
        step (1);
        if (::rename (source.toRawUTF8(), taken.getFullPathName().toRawUTF8()) != 0)
            return errno == ENOENT; // gone meanwhile: the copy holds it
        step (2);
        if (isFile (taken, expected))
        {
            ::unlink (taken.getFullPathName().toRawUTF8());
            return true;
        }
        // A save renamed onto the path between the link and the rename: it goes back. The damaged
        // file it replaced is kept under the copy name all the same.
        putBack (taken, from);
        return true;
    }
    if (errno == EEXIST || !nothingAt (target.toStdString()))
        return false;

    // No hard links either: a rename after looking, which could only replace a copy made meanwhile.
    std::error_code error;
    step (1);
    std::filesystem::rename (source.toStdString(), target.toStdString(), error);
    if (!error && !isFile (to, expected))
    {
        putBack (to, from);
        return false;
    }
    return !error;
}

bool isSafeSettingsValue (const juce::String& key, const juce::String& value)
{
    if (mayHangJucesReader (value))
        return false;
    if (key == "filterState")
        return isSafeSavedState (value);
    if (key == "audioSetup")
        return isSafeDeviceSetup (value);
    if (key == "windowX" || key == "windowY")
        return inRange (value, -kMaxWindowPosition, kMaxWindowPosition);
    return true;
}

SettingsFileCheck checkSettingsFile (const juce::File& file)
{
    SettingsFileCheck check;
    // Anything but a file in its place (a folder, a pipe JUCE's reader would wait on for ever)
    // is left as it is.
    std::error_code error;
    const auto type = std::filesystem::status (file.getFullPathName().toStdString(), error).type();
    if (type == std::filesystem::file_type::not_found)
        return check;
    if (type != std::filesystem::file_type::regular)
    {
        check.outcome = SettingsFileCheck::Outcome::leftAlone;
        return check;
    }

    // The file read; only that one is ever moved aside.
    const auto identity = identityOf (file);
    bool blank = false;
    const auto root = file.hasReadAccess() ? parseXmlFileSafely (file, &blank) : nullptr;
    if (blank)
        return check;

    // As JUCE's PropertiesFile::loadAsXml reads it: each VALUE with a name holds its value in the
    // attribute "val" or as its first child, written out on one line; a later one of a name wins.
    // Another root element JUCE would not read, and write over at the next save.
    bool juceCanRead = root != nullptr && root->hasTagName ("PROPERTIES");
    if (juceCanRead)
    {
        for (auto* e : root->getChildWithTagNameIterator ("VALUE"))
        {
            const auto name = e->getStringAttribute ("name");
            if (name.isEmpty())
                continue;
            const auto* child = e->getFirstChildElement();
            if (child != nullptr && writesNullLineBreak (*child, false))
            {
                juceCanRead = false;
                check.values.remove (juce::StringRef (name));
                check.dropped.addIfNotAlreadyThere (name);
                continue;
            }
            check.dropped.removeString (name);
            check.values.set (
                name, child != nullptr
                          ? child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                          : e->getStringAttribute ("val"));
        }
    }

    for (const auto& key : juce::StringArray (check.values.getAllKeys()))
        if (!isSafeSettingsValue (key, check.values[key]))
        {
            check.values.remove (juce::StringRef (key));
            check.dropped.addIfNotAlreadyThere (key);
        }

    if (juceCanRead && check.dropped.isEmpty())
        return check;

    const auto copy = file.hasReadAccess() ? freeCopyName (file) : juce::File();
    if (copy != juce::File() && identity && moveAside (file, copy, *identity))
    {
        check.outcome = SettingsFileCheck::Outcome::setAside;
        check.keptAs = copy;
    }
    else
    {
        check.outcome = SettingsFileCheck::Outcome::leftAlone;
    }
    return check;
}

std::unique_ptr<juce::PropertySet> openCheckedSettings (const juce::PropertiesFile::Options& options,
                                                        SettingsFileCheck* report)
{
    const auto file = options.getDefaultFile();
    auto check = checkSettingsFile (file);

    std::unique_ptr<juce::PropertySet> settings;
    if (check.outcome == SettingsFileCheck::Outcome::leftAlone)
        settings = std::make_unique<juce::PropertySet> (options.ignoreCaseOfKeyNames);
    else
        settings = std::make_unique<juce::PropertiesFile> (file, options);

    if (check.outcome != SettingsFileCheck::Outcome::readAsIs)
    {
        const auto& keys = check.values.getAllKeys();
        for (int i = 0; i < keys.size(); ++i)
            settings->setValue (keys[i], check.values.getAllValues()[i]);

        juce::String message = "Settings file " + file.getFullPathName();
        message << (check.outcome == SettingsFileCheck::Outcome::setAside
                        ? " could not be used as it was; kept as " + check.keptAs.getFullPathName()
                        : " could not be used as it was, nor kept aside; left as it is and not written");
        if (!check.dropped.isEmpty())
            message << " (not used: " << check.dropped.joinIntoString (", ") << ")";
        juce::Logger::writeToLog (message);
    }

    if (report != nullptr)
        *report = std::move (check);
    return settings;
}
} // namespace vantor
