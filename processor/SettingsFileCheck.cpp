#include "SettingsFileCheck.h"
#include "SafeParsing.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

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

    // JUCE's XmlDocument, walked through a text step by step as it reads it (parseXML) but
    // without making anything and without recursion, to see whether that reading would come to
    // harm: loop for ever (a turn of its child loop that reads nothing, as at text after a
    // processing instruction, where it steps back over the instruction again and again), recurse
    // deeper than kMaxNestingDepth, step past the text's end (a hexadecimal reference that runs
    // into it), or read a document type, whose entities it expands without bound.
    class JucesXmlReading
    {
    public:
        static bool comesToHarm (const juce::String& text)
        {
            JucesXmlReading reading (text.getCharPointer(), 0);
            reading.skipNextWhiteSpace();
            if (juce::CharacterFunctions::compareUpTo (reading.input, juce::CharPointer_ASCII ("<!DOCTYPE"),
                                                       9) == 0)
                return true;
            reading.readNextElement();
            return reading.harm;
        }

    private:
        using Pointer = juce::String::CharPointerType;
        Pointer input;
        const int depthBefore;
        bool outOfData = false, harm = false;

        JucesXmlReading (Pointer text, int depth)
            : input (text)
            , depthBefore (depth)
        {
        }

        static bool isIdentifierChar (juce::juce_wchar c) noexcept
        {
            if (c < 160)
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-' || c == ':' || c == '.';
            return juce::CharacterFunctions::isLetterOrDigit (c);
        }

        static Pointer endOfToken (Pointer p) noexcept
        {
            while (isIdentifierChar (*p))
                ++p;
            return p;
        }

        juce::juce_wchar readNextChar() noexcept
        {
            const auto c = input.getAndAdvance();
            if (c == 0)
            {
                outOfData = true;
                --input;
            }
            return c;
        }

        void skipNextWhiteSpace() noexcept
        {
            for (;;)
            {
                input.incrementToEndOfWhitespace();
                if (input.isEmpty())
                {
                    outOfData = true;
                    return;
                }
                if (*input != '<')
                    return;
                const bool comment = input[1] == '!' && input[2] == '-' && input[3] == '-';
                if (!comment && input[1] != '?')
                    return;
                input += comment ? 4 : 2;
                const int close = input.indexOf (juce::CharPointer_ASCII (comment ? "-->" : "?>"));
                if (close < 0)
                {
                    outOfData = true;
                    return;
                }
                input += close + (comment ? 3 : 2);
            }
        }

        // XmlDocument::readEntity; `result` gets what it appends, but any character reference
        // stands as one character.
        void readEntity (juce::String& result)
        {
            ++input;
            static constexpr std::pair<const char*, char> named[] = {
                { "amp;", '&' }, { "quot;", '"' }, { "apos;", '\'' }, { "lt;", '<' }, { "gt;", '>' }
            };
            for (const auto& [name, character] : named)
            {
                const int length = (int) std::strlen (name);
                if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), length) == 0)
                {
                    input += length;
                    result += character;
                    return;
                }
            }

            if (*input == '#')
            {
                ++input;
                if (*input == 'x' || *input == 'X')
                {
                    ++input;
                    for (int numChars = 0; input[0] != ';'; ++input)
                    {
                        if (juce::CharacterFunctions::getHexDigitValue (input[0]) < 0 || ++numChars > 8)
                        {
                            // JUCE then steps over the character it stopped at, the text's end too.
                            harm = harm || input[0] == 0;
                            break;
                        }
                    }
                    if (harm)
                        return;
                    ++input;
                }
                else if (input[0] >= '0' && input[0] <= '9')
                {
                    for (int numChars = 0;; ++input)
                    {
                        const auto c = input[0];
                        if (c == 0)
                            return;
                        if (c == ';' || ++numChars > 12)
                            break;
                    }
                    ++input;
                }
                else
                {
                    result += '&';
                    return;
                }
                result += 'c';
                return;
            }

            // Any other name, with no document type to expand it, stands for itself.
            const auto nameStart = input;
            const int semicolon = input.indexOf ((juce::juce_wchar) ';');
            if (semicolon < 0)
            {
                outOfData = true;
                result += '&';
                return;
            }
            input += semicolon + 1;
            result += juce::String (nameStart, (size_t) semicolon);
        }

        void readQuotedString()
        {
            const auto quote = readNextChar();
            while (!outOfData && !harm)
            {
                const auto c = readNextChar();
                if (c == quote)
                    break;
                --input;
                if (c == '&')
                {
                    juce::String ignored;
                    readEntity (ignored);
                    continue;
                }
                for (;;)
                {
                    const auto character = *input;
                    if (character == quote)
                    {
                        ++input;
                        return;
                    }
                    if (character == '&')
                        break;
                    if (character == 0)
                    {
                        outOfData = true;
                        break;
                    }
                    ++input;
                }
            }
        }

        enum class Start
        {
            none,
            closed,
            opened
        };

        // XmlDocument::readNextElement up to its start tag's end.
        Start readStartTag()
        {
            skipNextWhiteSpace();
            if (outOfData || *input != '<')
                return Start::none;
            ++input;
            auto tokenEnd = endOfToken (input);
            if (tokenEnd == input)
            {
                skipNextWhiteSpace();
                tokenEnd = endOfToken (input);
                if (tokenEnd == input)
                    return Start::none;
            }
            input = tokenEnd;

            while (!harm)
            {
                skipNextWhiteSpace();
                const auto c = *input;
                if (c == '/' && input[1] == '>')
                {
                    input += 2;
                    return Start::closed;
                }
                if (c == '>')
                {
                    ++input;
                    return Start::opened;
                }
                if (!isIdentifierChar (c))
                    break;
                input = endOfToken (input);
                skipNextWhiteSpace();
                if (readNextChar() != '=')
                    break;
                skipNextWhiteSpace();
                if (*input != '"' && *input != '\'')
                    break;
                readQuotedString();
            }
            return Start::closed;
        }

        enum class Turn
        {
            goOn,
            levelEnds,
            childOpened
        };

        // One turn of XmlDocument::readChildElements' loop.
        Turn readChildTurn (int depth)
        {
            const auto preWhitespaceInput = input;
            skipNextWhiteSpace();
            if (outOfData)
                return Turn::levelEnds;

            if (*input == '<')
            {
                if (input[1] == '/')
                {
                    const int closeTag = input.indexOf ((juce::juce_wchar) '>');
                    if (closeTag >= 0)
                        input += closeTag + 1;
                    return Turn::levelEnds;
                }
                if (input[1] == '!' && juce::CharacterFunctions::compareUpTo (
                                           input + 2, juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
                {
                    input += 9;
                    const int close = input.indexOf (juce::CharPointer_ASCII ("]]>"));
                    if (close < 0)
                    {
                        outOfData = true;
                        input = input.findTerminatingNull();
                    }
                    else
                    {
                        input += close + 3;
                    }
                    return Turn::goOn;
                }
                switch (readStartTag())
                {
                    case Start::none: return Turn::levelEnds;
                    case Start::closed: return Turn::goOn;
                    case Start::opened: return Turn::childOpened;
                }
            }

            // Text, read from before the white space JUCE skipped.
            input = preWhitespaceInput;
            for (;;)
            {
                const auto c = *input;
                if (c == '<')
                {
                    if (!(input[1] == '!' && input[2] == '-' && input[3] == '-'))
                        return Turn::goOn;
                    input += 4;
                    const int close = input.indexOf (juce::CharPointer_ASCII ("-->"));
                    if (close < 0)
                    {
                        outOfData = true;
                        return Turn::levelEnds;
                    }
                    input += close + 3;
                    continue;
                }
                if (c == 0)
                {
                    outOfData = true;
                    return Turn::levelEnds;
                }
                if (c == '&')
                {
                    juce::String entity;
                    readEntity (entity);
                    if (harm)
                        return Turn::levelEnds;
                    // A name that starts like an element is read as elements, one level down.
                    if (entity.startsWithChar ('<') && entity[1] != 0)
                    {
                        JucesXmlReading inner (entity.getCharPointer(), depthBefore + depth);
                        while (!inner.harm && inner.readNextElement())
                        {
                        }
                        harm = inner.harm;
                        if (harm)
                            return Turn::levelEnds;
                    }
                    continue;
                }
                for (;; ++input)
                {
                    const auto next = *input;
                    if (next == '<' || next == '&')
                        break;
                    if (next == 0)
                    {
                        outOfData = true;
                        return Turn::levelEnds;
                    }
                }
            }
        }

        // XmlDocument::readNextElement with its children: whether it made an element.
        bool readNextElement()
        {
            const auto start = readStartTag();
            if (start != Start::opened)
                return start != Start::none;

            for (int depth = 1; depth > 0 && !harm;)
            {
                const auto before = input;
                switch (readChildTurn (depth))
                {
                    case Turn::levelEnds: --depth; break;
                    case Turn::childOpened:
                        ++depth;
                        harm = depthBefore + depth > kMaxNestingDepth;
                        break;
                    case Turn::goOn:
                        // Nothing read: JUCE takes the same turn for ever.
                        harm = input == before;
                        break;
                }
            }
            return true;
        }
    };

    // Whether JUCE's XML reader could come to harm on this value. JUCE's properties file hands it
    // every value when it saves, to store the ones that read as XML as elements.
    bool mayHangJucesReader (const juce::String& value)
    {
        return value.containsChar ('<') && JucesXmlReading::comesToHarm (value);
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

namespace
{
    bool isWindowPosition (const juce::String& key)
    {
        return key == "windowX" || key == "windowY";
    }

    // Value names, hashed; each comparison of two names is counted.
    struct NameHash
    {
        size_t operator() (const juce::String& name) const noexcept
        {
            return std::hash<juce::String>() (name);
        }
    };
    struct SameName
    {
        juce::int64* compared;
        bool operator() (const juce::String& a, const juce::String& b) const noexcept
        {
            ++*compared;
            return a == b;
        }
    };
} // namespace

bool isSafeSettingsValue (const juce::String& key, const juce::String& value)
{
    if (mayHangJucesReader (value))
        return false;
    if (key == "filterState")
        return isSafeSavedState (value);
    if (key == "audioSetup")
        return isSafeDeviceSetup (value);
    if (isWindowPosition (key))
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
    const auto root =
        file.hasReadAccess() ? parseXmlFileSafely (file, &blank, kMaxSettingsFileBytes) : nullptr;
    if (blank)
        return check;

    // As JUCE's PropertiesFile::loadAsXml reads it: each VALUE with a name holds its value in the
    // attribute "val" or as its first child, written out on one line; a later one of a name wins.
    // Another root element JUCE would not read, and write over at the next save. Names are looked
    // up by their hash, so the work grows with the number of values, not with its square.
    bool juceCanRead = root != nullptr && root->hasTagName ("PROPERTIES");
    std::vector<std::pair<juce::String, std::optional<juce::String>>> read;
    std::unordered_map<juce::String, size_t, NameHash, SameName> where (16, NameHash(),
                                                                        SameName{ &check.namesCompared });
    if (juceCanRead)
    {
        for (auto* e : root->getChildWithTagNameIterator ("VALUE"))
        {
            const auto name = e->getStringAttribute ("name");
            if (name.isEmpty())
                continue;
            const auto [at, added] = where.emplace (name, read.size());
            if (added)
                read.emplace_back (name, std::nullopt);
            auto& value = read[at->second].second;

            const auto* child = e->getFirstChildElement();
            if (child != nullptr && writesNullLineBreak (*child, false))
            {
                juceCanRead = false;
                value.reset();
                continue;
            }
            value = child != nullptr
                        ? child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                        : e->getStringAttribute ("val");
        }
    }

    // A window position the program cannot use is only dropped: JUCE reads it harmlessly, and the
    // program starts with every other value of the file, in its place. Any other unsafe value
    // keeps JUCE from reading the file.
    bool onlyDropped = true;
    std::map<juce::String, juce::String> kept;
    for (const auto& [name, value] : read)
    {
        if (value && isSafeSettingsValue (name, *value))
        {
            kept.emplace (name, *value);
            continue;
        }
        check.dropped.add (name);
        onlyDropped = onlyDropped && value && isWindowPosition (name) && !mayHangJucesReader (*value);
    }
    check.values.addMap (kept);

    if (juceCanRead && onlyDropped)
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

    if (check.outcome == SettingsFileCheck::Outcome::readAsIs)
    {
        // What JUCE read, less what the program cannot use; the next save leaves it out.
        for (const auto& key : check.dropped)
            settings->removeValue (key);
    }
    else
    {
        // All at once: setting them one by one would look each name up among all before it.
        std::map<juce::String, juce::String> kept;
        for (int i = 0; i < check.values.size(); ++i)
            kept.emplace (check.values.getAllKeys()[i], check.values.getAllValues()[i]);
        settings->getAllProperties().addMap (kept);
        if (auto* properties = dynamic_cast<juce::PropertiesFile*> (settings.get());
            properties && !kept.empty())
            properties->setNeedsToBeSaved (true);
    }

    if (check.outcome != SettingsFileCheck::Outcome::readAsIs || !check.dropped.isEmpty())
    {
        juce::String message = "Settings file " + file.getFullPathName();
        if (check.outcome == SettingsFileCheck::Outcome::readAsIs)
            message << " read";
        else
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
