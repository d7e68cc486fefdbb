#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Readers for text that comes from outside: user preset files and host state. JUCE's JSON and XML
// parsers recurse once per nesting level without a limit, so a small hostile document can exhaust
// the stack; these refuse anything larger or deeper than the instrument ever writes before parsing.
namespace vantor
{
// Far beyond any preset or state the instrument writes (a few tens of kilobytes, three levels).
constexpr int kMaxDocumentBytes = 1 << 20;
constexpr int kMaxNestingDepth = 64;

// Deepest nesting of JSON arrays and objects, brackets inside strings not counted; stops counting
// once past limit. Unbalanced text is fine: the parser judges it afterwards.
int jsonNestingDepth (const juce::String& text, int limit = kMaxNestingDepth);

// Deepest nesting of XML elements, counting start tags against end tags; comments, processing
// instructions, declarations and CDATA are skipped. Stops counting once past limit.
int xmlNestingDepth (const juce::String& text, int limit = kMaxNestingDepth);

// The parsed document, or a void var when the text is too large, too deep or not JSON.
juce::var parseJsonSafely (const juce::String& text);

// The parsed element, or null when the text is too large, too deep or not XML.
std::unique_ptr<juce::XmlElement> parseXmlSafely (const juce::String& text);
} // namespace vantor
