#include "SafeParsing.h"

namespace vantor
{
namespace
{
    using Chars = juce::String::CharPointerType;

    bool startsWith (Chars p, const char* prefix) noexcept
    {
        for (; *prefix != 0; ++prefix, ++p)
            if (*p != (juce::juce_wchar) (unsigned char) *prefix)
                return false;
        return true;
    }

    // Moves p past the next occurrence of terminator, or to the end of the text.
    void skipPast (Chars& p, const char* terminator) noexcept
    {
        for (; !p.isEmpty(); ++p)
        {
            if (startsWith (p, terminator))
            {
                for (const char* t = terminator; *t != 0; ++t)
                    ++p;
                return;
            }
        }
    }

    bool withinSize (const juce::String& text) noexcept
    {
        return text.getNumBytesAsUTF8() <= (size_t) kMaxDocumentBytes;
    }
} // namespace

int jsonNestingDepth (const juce::String& text, int limit)
{
    // The same lexing as JUCE's reader: strings open with either quote and a backslash escapes the
    // next character. Wherever that reader goes on parsing, it agrees with this count.
    int depth = 0, deepest = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '"' || c == '\'')
        {
            for (++p; !p.isEmpty() && *p != c; ++p)
                if (*p == '\\' && !(p + 1).isEmpty())
                    ++p;
            if (p.isEmpty())
                break;
        }
        else if (c == '[' || c == '{')
        {
            deepest = juce::jmax (deepest, ++depth);
            if (deepest > limit)
                break;
        }
        else if ((c == ']' || c == '}') && depth > 0)
        {
            --depth;
        }
    }
    return deepest;
}

int xmlNestingDepth (const juce::String& text, int limit)
{
    int depth = 0, deepest = 0;
    auto p = text.getCharPointer();
    while (!p.isEmpty())
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        if (startsWith (p, "<!--"))
        {
            skipPast (p, "-->");
        }
        else if (startsWith (p, "<![CDATA["))
        {
            skipPast (p, "]]>");
        }
        else if (startsWith (p, "<?"))
        {
            skipPast (p, "?>");
        }
        else if (startsWith (p, "</"))
        {
            depth = juce::jmax (0, depth - 1);
            skipPast (p, ">");
        }
        else
        {
            // A start tag; quoted attribute values may hold '>' and "/>".
            deepest = juce::jmax (deepest, ++depth);
            if (deepest > limit)
                break;

            for (++p; !p.isEmpty(); ++p)
            {
                const auto c = *p;
                if (c == '"' || c == '\'')
                {
                    for (++p; !p.isEmpty() && *p != c; ++p)
                    {
                    }
                    if (p.isEmpty())
                        break;
                }
                else if (c == '>')
                {
                    ++p;
                    break;
                }
                else if (c == '/' && *(p + 1) == '>')
                {
                    --depth;
                    p += 2;
                    break;
                }
            }
        }
    }
    return deepest;
}

juce::var parseJsonSafely (const juce::String& text)
{
    if (!withinSize (text) || jsonNestingDepth (text) > kMaxNestingDepth)
        return {};
    return juce::JSON::parse (text);
}

std::unique_ptr<juce::XmlElement> parseXmlSafely (const juce::String& text)
{
    // A document type declaration is what lets JUCE's reader expand entities into more entities and
    // more elements; the instrument never writes one.
    if (!withinSize (text) || text.containsIgnoreCase ("<!DOCTYPE") ||
        xmlNestingDepth (text) > kMaxNestingDepth)
        return {};
    return juce::parseXML (text);
}
} // namespace vantor
