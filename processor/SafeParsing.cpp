#include "SafeParsing.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace vantor
{
namespace
{
    // The characters JUCE's readers skip as white space.
    bool isSpace (char c) noexcept
    {
        return c == ' ' || (c >= '\t' && c <= '\r');
    }

    bool isDigit (char c) noexcept
    {
        return c >= '0' && c <= '9';
    }

    int hexValue (char c) noexcept
    {
        if (isDigit (c))
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Whole text is well-formed UTF-8: no stray continuation bytes, no truncated, overlong or
    // surrogate sequences, nothing past U+10FFFF.
    bool isValidUtf8 (const char* text, size_t size) noexcept
    {
        const auto* p = reinterpret_cast<const unsigned char*> (text);
        const auto* end = p + size;
        while (p < end)
        {
            const unsigned c = *p;
            if (c < 0x80)
            {
                ++p;
                continue;
            }

            int extra = 0;
            unsigned lowest = 0, code = 0;
            if (c >= 0xc2 && c <= 0xdf)
                extra = 1, lowest = 0x80, code = c & 0x1f;
            else if (c >= 0xe0 && c <= 0xef)
                extra = 2, lowest = 0x800, code = c & 0x0f;
            else if (c >= 0xf0 && c <= 0xf4)
                extra = 3, lowest = 0x10000, code = c & 0x07;
            else
                return false;

            if (end - p <= extra)
                return false;
            for (int i = 1; i <= extra; ++i)
            {
                if ((p[i] & 0xc0) != 0x80)
                    return false;
                code = (code << 6) | (p[i] & 0x3fu);
            }
            if (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                return false;
            p += extra + 1;
        }
        return true;
    }

    void appendUtf8 (std::string& out, uint32_t code)
    {
        if (code < 0x80)
        {
            out += (char) code;
        }
        else if (code < 0x800)
        {
            out += (char) (0xc0 | (code >> 6));
            out += (char) (0x80 | (code & 0x3f));
        }
        else if (code < 0x10000)
        {
            out += (char) (0xe0 | (code >> 12));
            out += (char) (0x80 | ((code >> 6) & 0x3f));
            out += (char) (0x80 | (code & 0x3f));
        }
        else
        {
            out += (char) (0xf0 | (code >> 18));
            out += (char) (0x80 | ((code >> 12) & 0x3f));
            out += (char) (0x80 | ((code >> 6) & 0x3f));
            out += (char) (0x80 | (code & 0x3f));
        }
    }

    juce::String toJuceString (const std::string& utf8)
    {
        return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
    }

    // The text's bytes when it is small enough and UTF-8 throughout. Every reader below works on
    // [begin, end) and never looks past end.
    bool acceptableText (const juce::String& text, const char*& begin, const char*& end)
    {
        begin = text.toRawUTF8();
        const size_t size = std::strlen (begin);
        end = begin + size;
        return size <= (size_t) kMaxDocumentBytes && isValidUtf8 (begin, size);
    }

    //==============================================================================
    // What both readers ask of the text, decided once.

    // The character at `at` and its length in bytes; the text is known to be UTF-8.
    uint32_t characterAt (const char* at, int& length) noexcept
    {
        const auto first = (unsigned char) *at;
        length = first < 0x80 ? 1 : first < 0xe0 ? 2 : first < 0xf0 ? 3 : 4;
        if (length == 1)
            return first;
        uint32_t code = first & (0x3fu >> (length - 1));
        for (int i = 1; i < length; ++i)
            code = (code << 6) | ((unsigned char) at[i] & 0x3fu);
        return code;
    }

    // White space as JUCE's JSON and XML readers both decide it (CharacterFunctions::isWhitespace):
    // what the C library's iswspace() says in the process's locale at the time. In a UTF-8 locale,
    // as hosts set one, that takes in the Unicode spaces (U+1680, U+2000 to U+200A but U+2007,
    // U+2028, U+2029, U+205F, U+3000); in the "C" locale the standalone program keeps, ASCII's alone.
    bool isWhiteSpace (uint32_t c) noexcept
    {
        return c < 0x80 ? isSpace ((char) c) : std::iswspace ((wint_t) c) != 0;
    }

    // The byte length of the white space character at `at`, or 0 (also at the end).
    size_t whiteSpaceAt (const char* at, const char* end) noexcept
    {
        if (at >= end)
            return 0;
        if ((unsigned char) *at < 0x80)
            return isSpace (*at) ? 1 : 0;
        int length = 0;
        return isWhiteSpace (characterAt (at, length)) ? (size_t) length : 0;
    }

    const char* afterWhiteSpace (const char* p, const char* end) noexcept
    {
        for (size_t length = whiteSpaceAt (p, end); length > 0; length = whiteSpaceAt (p, end))
            p += length;
        return p;
    }

    bool isHighHalf (uint32_t c) noexcept
    {
        return c >= 0xd800 && c <= 0xdbff;
    }

    bool isLowHalf (uint32_t c) noexcept
    {
        return c >= 0xdc00 && c <= 0xdfff;
    }

    uint32_t joinHalves (uint32_t high, uint32_t low) noexcept
    {
        return 0x10000 + ((high - 0xd800) << 10) + (low - 0xdc00);
    }

    // The character an escape stands for, as JUCE's writers put characters past U+FFFF: one
    // escape for each UTF-16 half. A high half joins the low half that the next escape gives
    // (readNext reads it from p and says whether there is one); a half alone is no character at
    // all, U+FFFD, and what follows it is read again.
    template <typename ReadNext>
    uint32_t characterOfEscape (uint32_t code, const char*& p, ReadNext&& readNext)
    {
        if (isHighHalf (code))
        {
            const char* mark = p;
            uint32_t low = 0;
            if (readNext (low) && isLowHalf (low))
                return joinHalves (code, low);
            p = mark;
            return 0xfffd;
        }
        return isLowHalf (code) ? 0xfffdu : code;
    }

    //==============================================================================
    // JSON, as JUCE writes it and reads it: strings in either quote, any escaped character
    // standing for itself, white space after a minus sign allowed.
    class JsonReader
    {
    public:
        JsonReader (const char* textBegin, const char* textEnd)
            : p (textBegin)
            , end (textEnd)
        {
        }

        juce::var readDocument()
        {
            skipSpace();
            juce::var result;
            if (p < end && (*p == '{' || *p == '[') && readValue (result, 0))
                return result;
            return {};
        }

    private:
        const char* p;
        const char* const end;

        void skipSpace() noexcept { p = afterWhiteSpace (p, end); }

        bool match (char c) noexcept
        {
            if (p < end && *p == c)
            {
                ++p;
                return true;
            }
            return false;
        }

        bool matchWord (const char* word) noexcept
        {
            const size_t length = std::strlen (word);
            if ((size_t) (end - p) < length || std::memcmp (p, word, length) != 0)
                return false;
            p += length;
            return true;
        }

        bool readValue (juce::var& result, int depth)
        {
            skipSpace();
            if (p >= end)
                return false;

            const char c = *p;
            if (c == '{' || c == '[')
            {
                if (depth >= kMaxNestingDepth)
                    return false;
                ++p;
                return c == '{' ? readObject (result, depth + 1) : readArray (result, depth + 1);
            }
            if (c == '"' || c == '\'')
            {
                ++p;
                std::string text;
                if (!readString (c, text))
                    return false;
                result = toJuceString (text);
                return true;
            }
            if (c == '-' || isDigit (c))
                return readNumber (result);
            if (matchWord ("true"))
                result = true;
            else if (matchWord ("false"))
                result = false;
            else if (matchWord ("null"))
                result = juce::var();
            else
                return false;
            return true;
        }

        // The members of an object or the items of an array, after the opening brace or bracket,
        // up to and including the closing one. A comma before it is allowed, as JUCE's reader allows it.
        template <typename ReadItem>
        bool readItems (char closing, ReadItem&& readItem)
        {
            skipSpace();
            if (match (closing))
                return true;
            for (;;)
            {
                if (!readItem())
                    return false;
                skipSpace();
                if (!match (','))
                    return match (closing);
                skipSpace();
                if (match (closing))
                    return true;
            }
        }

        bool readObject (juce::var& result, int depth)
        {
            auto* object = new juce::DynamicObject();
            result = juce::var (object);
            auto& properties = object->getProperties();

            return readItems ('}',
                              [&]
                              {
                                  skipSpace();
                                  std::string name;
                                  if (!match ('"') || !readString ('"', name) || name.empty())
                                      return false;
                                  skipSpace();
                                  juce::var value;
                                  if (!match (':') || !readValue (value, depth) ||
                                      properties.size() >= kMaxObjectMembers)
                                      return false;
                                  properties.set (juce::Identifier (toJuceString (name)), std::move (value));
                                  return true;
                              });
        }

        bool readArray (juce::var& result, int depth)
        {
            result = juce::Array<juce::var>();
            auto* array = result.getArray();

            return readItems (']',
                              [&]
                              {
                                  juce::var value;
                                  if (!readValue (value, depth))
                                      return false;
                                  array->add (std::move (value));
                                  return true;
                              });
        }

        bool readHexQuad (uint32_t& code) noexcept
        {
            if (end - p < 4)
                return false;
            code = 0;
            for (int i = 0; i < 4; ++i)
            {
                const int digit = hexValue (p[i]);
                if (digit < 0)
                    return false;
                code = (code << 4) | (uint32_t) digit;
            }
            p += 4;
            return true;
        }

        // After the opening quote; leaves p after the closing one.
        bool readString (char quote, std::string& out)
        {
            for (;;)
            {
                const char* run = p;
                while (p < end && *p != quote && *p != '\\')
                    ++p;
                out.append (run, (size_t) (p - run));
                if (p >= end)
                    return false;
                if (*p++ == quote)
                    return true;

                if (p >= end)
                    return false;
                const char escaped = *p++;
                switch (escaped)
                {
                    case 'a': out += '\a'; break;
                    case 'b': out += '\b'; break;
                    case 'f': out += '\f'; break;
                    case 'n': out += '\n'; break;
                    case 'r': out += '\r'; break;
                    case 't': out += '\t'; break;
                    case 'u':
                    {
                        uint32_t code = 0;
                        if (!readHexQuad (code) || code == 0)
                            return false;
                        appendUtf8 (out,
                                    characterOfEscape (code, p,
                                                       [this] (uint32_t& low)
                                                       {
                                                           if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
                                                               return false;
                                                           p += 2;
                                                           return readHexQuad (low);
                                                       }));
                        break;
                    }
                    default:
                        // Any other escaped character stands for itself, whole.
                        out += escaped;
                        while (p < end && (*p & 0xc0) == 0x80)
                            out += *p++;
                        break;
                }
            }
        }

        bool readNumber (juce::var& result)
        {
            const bool negative = match ('-');
            if (negative)
                skipSpace();

            const char* digits = p;
            while (p < end && isDigit (*p))
                ++p;
            const char* digitsEnd = p;
            if (digits == digitsEnd)
                return false;

            const bool fraction = p < end && *p == '.';
            if (fraction)
                for (++p; p < end && isDigit (*p);)
                    ++p;

            bool exponentNegative = false;
            const bool exponent = p < end && (*p == 'e' || *p == 'E');
            if (exponent)
            {
                ++p;
                if (p < end && (*p == '+' || *p == '-'))
                    exponentNegative = *p++ == '-';
                const char* exponentDigits = p;
                while (p < end && isDigit (*p))
                    ++p;
                if (p == exponentDigits)
                    return false;
            }

            if (!fraction && !exponent)
            {
                // An integer ends where JUCE's reader ends one; anything else is not JSON.
                if (p < end && whiteSpaceAt (p, end) == 0 && *p != ',' && *p != '}' && *p != ']')
                    return false;

                uint64_t magnitude = 0;
                bool fits = digitsEnd - digits <= 19;
                for (const char* d = digits; fits && d < digitsEnd; ++d)
                {
                    const auto digit = (uint64_t) (*d - '0');
                    fits = magnitude <= ((uint64_t) std::numeric_limits<int64_t>::max() - digit) / 10;
                    magnitude = magnitude * 10 + digit;
                }
                if (fits)
                {
                    const auto value = negative ? -(int64_t) magnitude : (int64_t) magnitude;
                    result =
                        (magnitude >> 31) != 0 ? juce::var ((juce::int64) value) : juce::var ((int) value);
                    return true;
                }
            }

            // Locale-free and exact; past double's range it is infinity or zero, as in JUCE.
            double value = 0.0;
            const auto parsed = std::from_chars (digits, p, value);
            if (parsed.ec == std::errc::result_out_of_range)
                value = exponent && exponentNegative ? 0.0 : std::numeric_limits<double>::infinity();
            else if (parsed.ec != std::errc() || parsed.ptr != p)
                return false;
            result = negative ? -value : value;
            return true;
        }
    };

    //==============================================================================
    // Well-formed XML without a document type declaration, read into the elements JUCE's parser
    // makes of it: white space between elements dropped, other text kept whole (CR LF read as LF),
    // comments skipped, CDATA as its own text element, only the five named entities.
    class XmlReader
    {
    public:
        XmlReader (const char* textBegin, const char* textEnd)
            : p (textBegin)
            , begin (textBegin)
            , end (textEnd)
        {
        }

        // How far into the text the root element's start tag ends, once read.
        size_t rootStartTagEnd = 0;

        std::unique_ptr<juce::XmlElement> readDocument()
        {
            // The declaration, comments, processing instructions and white space may come first.
            for (;;)
            {
                skipSpace();
                if (startsWith ("<!--"))
                {
                    if (!skipPast (4, "-->"))
                        return {};
                }
                else if (startsWith ("<?"))
                {
                    if (!skipPast (2, "?>"))
                        return {};
                }
                else
                {
                    break;
                }
            }
            if (!startsWith ("<") || startsWith ("<!") || startsWith ("</"))
                return {};
            return readElement (1);
        }

    private:
        const char* p;
        const char* const begin;
        const char* const end;

        bool startsWith (const char* prefix) const noexcept
        {
            const size_t length = std::strlen (prefix);
            return (size_t) (end - p) >= length && std::memcmp (p, prefix, length) == 0;
        }

        void startTagRead (int depth) noexcept
        {
            if (depth == 1)
                rootStartTagEnd = (size_t) (p - begin);
        }

        // Skips the opening marker's length, then past the terminator; false when there is none.
        bool skipPast (size_t opening, const char* terminator) noexcept
        {
            p += opening;
            const size_t length = std::strlen (terminator);
            for (; (size_t) (end - p) >= length; ++p)
            {
                if (std::memcmp (p, terminator, length) == 0)
                {
                    p += length;
                    return true;
                }
            }
            return false;
        }

        // What JUCE's reader takes into a name: ASCII letters, digits and "_-:.", and past U+009F what
        // the C library calls a letter or digit in this process's locale, as JUCE asks it. In a
        // UTF-8 locale, as hosts set one, that is every script's letters; in the "C" locale the
        // standalone program keeps, none: JUCE then refuses the document, and so must this reader,
        // or the settings check would pass a file that JUCE reads as nothing and writes over.
        static bool isNameCharacter (uint32_t c) noexcept
        {
            if (c < 0x80)
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-' || c == ':' || c == '.';
            return c >= 0xa0 && std::iswalnum ((wint_t) c) != 0;
        }

        size_t spaceAtP() const noexcept { return whiteSpaceAt (p, end); }

        juce::String readName()
        {
            const char* start = p;
            int length = 0;
            while (p < end && isNameCharacter (characterAt (p, length)))
                p += length;
            return juce::String::fromUTF8 (start, (int) (p - start));
        }

        void skipSpace() noexcept { p = afterWhiteSpace (p, end); }

        // After the '&'; appends the character and leaves p after the ';'.
        bool readEntity (std::string& out)
        {
            static constexpr struct
            {
                const char* name;
                char character;
            } named[] = {
                { "amp;", '&' }, { "lt;", '<' }, { "gt;", '>' }, { "quot;", '"' }, { "apos;", '\'' }
            };

            for (const auto& entity : named)
            {
                const size_t length = std::strlen (entity.name);
                if ((size_t) (end - p) >= length &&
                    juce::CharacterFunctions::compareIgnoreCaseUpTo (juce::CharPointer_ASCII (p),
                                                                     juce::CharPointer_ASCII (entity.name),
                                                                     (int) length) == 0)
                {
                    p += length;
                    out += entity.character;
                    return true;
                }
            }

            if (p >= end || *p != '#')
                return false;
            ++p;
            uint32_t code = 0;
            if (!readCharacterReference (code))
                return false;

            code = characterOfEscape (code, p,
                                      [this] (uint32_t& low)
                                      {
                                          if (!startsWith ("&#"))
                                              return false;
                                          p += 2;
                                          return readCharacterReference (low);
                                      });

            // A reference to zero adds nothing, as in JUCE's reader.
            if (code != 0)
                appendUtf8 (out, code);
            return true;
        }

        // After "&#": decimal digits (at most 12) or 'x' and hex digits (at most 8), as many as
        // JUCE's reader takes, and the ';'. A number past U+10FFFF is no character: U+FFFD.
        bool readCharacterReference (uint32_t& code) noexcept
        {
            const bool hex = p < end && (*p == 'x' || *p == 'X');
            if (hex)
                ++p;

            uint64_t value = 0;
            int digits = 0;
            for (; p < end && *p != ';'; ++p, ++digits)
            {
                const int digit = hex ? hexValue (*p) : (isDigit (*p) ? *p - '0' : -1);
                if (digit < 0 || digits >= (hex ? 8 : 12))
                    return false;
                value = value * (hex ? 16u : 10u) + (uint64_t) digit;
            }
            if (p >= end || (digits == 0 && !hex))
                return false;
            ++p;
            code = value > 0x10ffff ? 0xfffdu : (uint32_t) value;
            return true;
        }

        // At the opening quote; leaves p after the closing one.
        bool readQuoted (std::string& out)
        {
            const char quote = *p++;
            for (;;)
            {
                const char* run = p;
                while (p < end && *p != quote && *p != '&')
                    ++p;
                out.append (run, (size_t) (p - run));
                if (p >= end)
                    return false;
                if (*p++ == quote)
                    return true;
                if (!readEntity (out))
                    return false;
            }
        }

        // At '<'. Leaves p after the element's end.
        std::unique_ptr<juce::XmlElement> readElement (int depth)
        {
            if (depth > kMaxNestingDepth)
                return {};
            ++p;
            const auto tagName = readName();
            if (tagName.isEmpty())
                return {};
            auto element = std::make_unique<juce::XmlElement> (tagName);

            for (int attributes = 0;; ++attributes)
            {
                skipSpace();
                if (startsWith ("/>"))
                {
                    p += 2;
                    startTagRead (depth);
                    return element;
                }
                if (startsWith (">"))
                {
                    ++p;
                    startTagRead (depth);
                    if (!readContent (*element, depth))
                        return {};
                    return element;
                }

                const auto name = readName();
                if (name.isEmpty() || attributes >= kMaxAttributes)
                    return {};
                skipSpace();
                if (!startsWith ("="))
                    return {};
                ++p;
                skipSpace();
                if (!startsWith ("\"") && !startsWith ("'"))
                    return {};

                std::string value;
                if (!readQuoted (value))
                    return {};
                // Of a repeated attribute the first counts, as it does for JUCE's readers; keeping
                // only that one makes the element read, write and read again the same.
                if (!element->hasAttribute (name))
                    element->setAttribute (juce::Identifier (name), toJuceString (value));
            }
        }

        // After the start tag's '>'; reads up to and including the matching end tag.
        bool readContent (juce::XmlElement& element, int depth)
        {
            std::vector<std::unique_ptr<juce::XmlElement>> children;
            std::string text;
            bool textCounts = false;
            // JUCE's reader never gets past text that follows a processing instruction: it goes
            // back to the instruction, skips it, and goes back again.
            bool afterInstruction = false;

            const auto endText = [&]
            {
                if (textCounts)
                    children.push_back (std::unique_ptr<juce::XmlElement> (
                        juce::XmlElement::createTextElement (toJuceString (text))));
                text.clear();
                textCounts = false;
            };

            for (;;)
            {
                if (p >= end)
                    return false;

                if (afterInstruction && *p != '<' && spaceAtP() == 0)
                    return false;

                if (*p == '&')
                {
                    ++p;
                    const size_t before = text.size();
                    if (!readEntity (text))
                        return false;
                    int length = 0;
                    for (size_t i = before; i < text.size(); i += (size_t) length)
                        if (!isWhiteSpace (characterAt (text.data() + i, length)))
                            textCounts = true;
                }
                else if (*p == '\r')
                {
                    ++p;
                    if (p < end && *p == '\n')
                        ++p;
                    text += '\n';
                }
                else if (*p != '<')
                {
                    // Whole characters, so that white space past ASCII is seen as such.
                    int length = 0;
                    const auto c = characterAt (p, length);
                    text.append (p, (size_t) length);
                    p += length;
                    textCounts = textCounts || !isWhiteSpace (c);
                }
                else if (startsWith ("<!--"))
                {
                    // A comment does not break the text around it.
                    if (!skipPast (4, "-->"))
                        return false;
                }
                else if (startsWith ("<![CDATA["))
                {
                    endText();
                    afterInstruction = false;
                    const char* start = p + 9;
                    if (!skipPast (9, "]]>"))
                        return false;
                    children.push_back (
                        std::unique_ptr<juce::XmlElement> (juce::XmlElement::createTextElement (
                            juce::String::fromUTF8 (start, (int) (p - 3 - start)))));
                }
                else if (startsWith ("<?"))
                {
                    endText();
                    if (!skipPast (2, "?>"))
                        return false;
                    afterInstruction = true;
                }
                else if (startsWith ("</"))
                {
                    endText();
                    p += 2;
                    if (readName() != element.getTagName())
                        return false;
                    skipSpace();
                    if (!startsWith (">"))
                        return false;
                    ++p;
                    break;
                }
                else if (startsWith ("<!"))
                {
                    return false;
                }
                else
                {
                    endText();
                    afterInstruction = false;
                    auto child = readElement (depth + 1);
                    if (child == nullptr)
                        return false;
                    children.push_back (std::move (child));
                }
            }

            // Prepending from the back keeps each insertion constant-time.
            for (auto child = children.rbegin(); child != children.rend(); ++child)
                element.prependChildElement (child->release());
            return true;
        }
    };
} // namespace

juce::String textOfFileBytes (const void* data, size_t size)
{
    if (size == 0 || size > (size_t) std::numeric_limits<int>::max())
        return {};

    // JUCE's own decoding, which checks UTF-8 before taking it as such. It leaves each half of a
    // UTF-16 pair as a character of its own, and so would a file whose UTF-8 encodes the halves.
    const auto decoded = juce::String::createStringFromData (data, (int) size);
    std::string text;
    text.reserve (decoded.getNumBytesAsUTF8());
    for (auto p = decoded.getCharPointer();;)
    {
        auto c = (uint32_t) p.getAndAdvance();
        // Any character read as zero, even an overlong one, is where JUCE's readers stop.
        if (c == 0)
            break;
        if (isHighHalf (c) && isLowHalf ((uint32_t) *p))
            c = joinHalves (c, (uint32_t) p.getAndAdvance());
        else if (isHighHalf (c) || isLowHalf (c) || c > 0x10ffff)
            c = 0xfffd;
        appendUtf8 (text, c);
    }
    return toJuceString (text);
}

juce::var parseJsonSafely (const juce::String& text)
{
    const char *begin = nullptr, *end = nullptr;
    if (!acceptableText (text, begin, end))
        return {};
    return JsonReader (begin, end).readDocument();
}

std::unique_ptr<juce::XmlElement> parseXmlSafely (const juce::String& text)
{
    const char *begin = nullptr, *end = nullptr;
    if (!acceptableText (text, begin, end))
        return {};
    return XmlReader (begin, end).readDocument();
}

double readDoubleValue (const juce::String& text) noexcept
{
    constexpr int kMaxSignificantDigits = 18;
    // Below it a number is under 1e-382 even with all its digits before the point: zero.
    constexpr int kLowestExponent = -400;
    constexpr auto infinity = std::numeric_limits<double>::infinity();
    const char* p = text.getCharPointer().findEndOfWhitespace().getAddress();

    // JUCE's reader copies the number, cut to its significant digits and with its exponent
    // written again in three digits, into a buffer that the C library reads; so does this.
    // (A sign, a point, the digits, one zero of the fraction, 'e', a sign, three digits, the null.)
    char buffer[kMaxSignificantDigits + 9] = {};
    char* out = buffer;

    const bool negative = *p == '-';
    if (negative)
        *out++ = '-';
    if (*p == '-' || *p == '+')
        ++p;

    const auto lower = [] (char c) { return (char) (c | 0x20); };
    if (lower (*p) == 'n')
        return lower (p[1]) == 'a' && lower (p[2]) == 'n' ? std::numeric_limits<double>::quiet_NaN() : 0.0;
    if (lower (*p) == 'i')
        return lower (p[1]) == 'n' && lower (p[2]) == 'f' ? (negative ? -infinity : infinity) : 0.0;

    // JUCE's reader counts the zeros that open a fraction as significant digits, so of a number
    // its own writer wrote ("0.0005136277759447694", nineteen places) it drops the last digit, and
    // the value drifts at every restore and save. Here they are not counted: the first is kept
    // (the sign of a zero depends on it) and the rest move into the exponent.
    int significant = 0, fractionZeros = 0;
    int64_t extraExponent = 0;
    bool point = false, leadingZeros = false;
    for (;; ++p)
    {
        if (isDigit (*p))
        {
            if (significant >= kMaxSignificantDigits)
            {
                // Digits past the last significant one are dropped, not rounded.
                if (!point)
                    ++extraExponent;
                continue;
            }
            if (significant == 0 && *p == '0')
            {
                leadingZeros = true;
                if (point && fractionZeros++ == 0)
                    *out++ = '0';
                continue;
            }
            *out++ = *p;
            ++significant;
        }
        else if (!point && *p == '.')
        {
            *out++ = '.';
            point = true;
        }
        else
        {
            break;
        }
    }
    if (!leadingZeros && significant == 0)
        return 0.0;

    // JUCE writes the exponent as three "digits", each '0' plus its quotient, however large.
    const auto writeExponent = [&out] (int64_t exponent)
    {
        for (int64_t divisor = 100; divisor > 1; divisor /= 10)
        {
            const auto digit = exponent / divisor;
            *out++ = (char) ('0' + (char) digit);
            exponent -= digit * divisor;
        }
        *out++ = (char) ('0' + (char) exponent);
    };

    // The exponent as JUCE's reader has it, with its bounds, then the zeros moved out of the fraction.
    int64_t exponent = extraExponent;
    bool exponentWritten = extraExponent > 0;
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        const bool exponentNegative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        // Held far past any double's range but never near int64's, so any digit count is safe.
        constexpr int64_t kExponentCeiling = 1'000'000'000'000;
        int64_t parsed = 0;
        for (; isDigit (*p); ++p)
            parsed = std::min (parsed * 10 + (*p - '0'), kExponentCeiling);

        exponent = extraExponent + (exponentNegative ? -parsed : parsed);
        // JUCE's reader takes anything written with an exponent below -308 as zero, though its
        // writer writes numbers down to 4.9e-324, which would then drift to zero at the next save.
        if (exponent < kLowestExponent)
            return negative ? -0.0 : 0.0;
        if (exponent > std::numeric_limits<double>::max_exponent10 + 1)
            return negative ? -infinity : infinity;
        exponentWritten = true;
    }

    if (fractionZeros > 1)
    {
        exponent -= fractionZeros - 1;
        exponentWritten = true;
    }
    if (exponentWritten)
    {
        // Far below the smallest double, whatever the digits: a zero, signed as they are.
        if (exponent < -999)
            return negative ? -0.0 : 0.0;
        *out++ = 'e';
        if (exponent < 0)
            *out++ = '-';
        writeExponent (exponent < 0 ? -exponent : exponent);
    }

    static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", (locale_t) nullptr);
    return strtod_l (buffer, nullptr, cLocale);
}

double toDouble (const juce::var& value) noexcept
{
    return value.isString() ? readDoubleValue (value.toString()) : (double) value;
}

std::unique_ptr<juce::XmlElement> parseXmlFileSafely (const juce::File& file, bool* blank,
                                                      juce::int64 maxBytes)
{
    if (blank != nullptr)
        *blank = false;

    std::error_code error;
    if (!std::filesystem::is_regular_file (file.getFullPathName().toStdString(), error))
        return {};
    juce::FileInputStream stream (file);
    if (!stream.openedOk())
        return {};
    juce::MemoryOutputStream content;
    if (content.writeFromInputStream (stream, maxBytes + 1) > maxBytes)
        return {};

    // JUCE's reader takes the file's bytes as they are, after a UTF-8 byte-order mark and up to
    // the first zero byte; so does this. Bytes that are not UTF-8 are refused, not converted.
    const auto* bytes = static_cast<const char*> (content.getData());
    const size_t size = content.getDataSize();
    const size_t start = size >= 3 && std::memcmp (bytes, "\xef\xbb\xbf", 3) == 0 ? 3 : 0;
    const size_t length = ::strnlen (bytes + start, size - start);
    if (!isValidUtf8 (bytes + start, length))
        return {};
    if (blank != nullptr)
        *blank = juce::String::fromUTF8 (bytes + start, (int) length).trim().isEmpty();

    XmlReader reader (bytes + start, bytes + start + length);
    auto root = reader.readDocument();
    // JUCE first reads the root's start tag alone from the file's first 8 kB; it must lie wholly
    // inside them, or that first reading sees a cut document, perhaps a cut character.
    if (start + reader.rootStartTagEnd > kXmlFileHeadBytes)
        return {};
    return root;
}

} // namespace vantor
