#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Readers for text that comes from outside: user preset files, host state and the standalone
// program's settings file. JUCE's own JSON and XML parsers recurse once per nesting level, can
// loop forever on some damaged documents and read past the end of text that is not UTF-8; these
// readers are ours. They read the documents the instrument and JUCE write exactly as JUCE's
// parsers do, and refuse anything larger, deeper or more malformed, in time linear in the text.
namespace vantor
{
// Far beyond any preset, state or settings file (a few tens of kilobytes, four levels deep).
constexpr int kMaxDocumentBytes = 1 << 20;
constexpr int kMaxNestingDepth = 64;
// Per XML element and per JSON object: names are looked up one by one, so their number is kept small.
constexpr int kMaxAttributes = 256;
constexpr int kMaxObjectMembers = 1024;

// A text file's bytes as JUCE's file loader reads them: UTF-16 after its byte-order mark; UTF-8,
// after a byte-order mark if there is one, where the bytes are UTF-8; otherwise each byte as a
// Windows-1252 character (Latin-1 and the like, as older editors save). Ends at the first zero.
// Unlike JUCE it joins UTF-16 halves into the character they stand for and reads a lone half as
// U+FFFD, so the text is always valid UTF-8.
juce::String textOfFileBytes (const void* data, size_t size);

// The JSON object or array the text starts with (text after it is ignored, as JUCE's reader
// does), or a void var when the text is too large, too deep, not UTF-8 or not JSON. Of an object
// that names a member twice, the last one counts. Integers beyond 64 bits read as doubles. As in
// JUCE's reader, a comma may come before a closing bracket or brace. White space, in this reader
// and the XML one alike, is what JUCE's readers take for it: iswspace() in the process's locale
// (in a UTF-8 locale the Unicode spaces too, in the "C" locale ASCII's alone).
juce::var parseJsonSafely (const juce::String& text);

// The XML document's root element (text after it is ignored), or null when the text is too large,
// too deep, not UTF-8, carries a document type declaration or is not well-formed XML. Of an
// attribute given twice, the first one counts. Letters and white space past ASCII are those of the
// process's locale, as in JUCE's reader: in the "C" locale a name holding one is refused.
std::unique_ptr<juce::XmlElement> parseXmlSafely (const juce::String& text);

// A number in text as JUCE's String::getDoubleValue reads it (leading white space, a sign, "nan",
// "inf", 18 significant digits, the rest ignored, 0 where there is no number), giving the same
// double for every number JUCE reads whole, but with exponents of any length: past the range of a
// double it is infinity or zero, where JUCE's reader overflows an int. Unlike JUCE's reader it
// does not count the zeros opening a fraction as significant digits, and reads numbers below
// 1e-308 rather than taking them as zero, so every number JUCE's writer writes reads back whole
// ("0.0005136277759447694" has nineteen places, "2.5e-310" is a double) and writes the same again.
double readDoubleValue (const juce::String& text) noexcept;

// A var as a double, text read as above.
double toDouble (const juce::var& value) noexcept;

// The root element of an XML file, read as JUCE's file reader takes the file (its bytes as they are,
// after a UTF-8 byte-order mark, up to the first zero byte), or null when our reader refuses it or
// the root's start tag ends past the first kXmlFileHeadBytes, which JUCE reads on their own first,
// or the file is larger than maxBytes. Sets *blank when the text is empty or white space alone.
constexpr size_t kXmlFileHeadBytes = 8192;
std::unique_ptr<juce::XmlElement> parseXmlFileSafely (const juce::File& file, bool* blank = nullptr,
                                                      juce::int64 maxBytes = kMaxDocumentBytes);

} // namespace vantor
