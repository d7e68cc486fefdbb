#include "SafeParsing.h"
#include "BinaryData.h"
#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace
{
// Same shape, same kinds of values (int, int64, double, bool, string, void) and same values.
bool sameVar (const juce::var& a, const juce::var& b)
{
    if (a.isInt() != b.isInt() || a.isInt64() != b.isInt64() || a.isDouble() != b.isDouble() ||
        a.isBool() != b.isBool() || a.isString() != b.isString() || a.isVoid() != b.isVoid() ||
        a.isObject() != b.isObject() || a.isArray() != b.isArray())
        return false;

    if (const auto* array = a.getArray())
    {
        const auto* other = b.getArray();
        if (array->size() != other->size())
            return false;
        for (int i = 0; i < array->size(); ++i)
            if (!sameVar (array->getReference (i), other->getReference (i)))
                return false;
        return true;
    }
    if (auto* object = a.getDynamicObject())
    {
        const auto& mine = object->getProperties();
        const auto& theirs = b.getDynamicObject()->getProperties();
        if (mine.size() != theirs.size())
            return false;
        for (int i = 0; i < mine.size(); ++i)
            if (mine.getName (i) != theirs.getName (i) ||
                !sameVar (mine.getValueAt (i), theirs.getValueAt (i)))
                return false;
        return true;
    }
    return a.isDouble() ? (double) a == (double) b : a.toString() == b.toString();
}

void expectSameXml (const juce::String& text)
{
    const auto ours = vantor::parseXmlSafely (text);
    const auto juces = juce::parseXML (text);
    ASSERT_NE (ours, nullptr) << text;
    ASSERT_NE (juces, nullptr) << text;
    EXPECT_TRUE (ours->isEquivalentTo (juces.get(), false)) << text << "\n" << ours->toString();
}

void expectSameJson (const juce::String& text)
{
    const auto ours = vantor::parseJsonSafely (text);
    EXPECT_FALSE (ours.isVoid()) << text;
    EXPECT_TRUE (sameVar (ours, juce::JSON::parse (text))) << text << "\n" << juce::JSON::toString (ours);
}
} // namespace

TEST (SafeParsing, ReadsWhatJuceWritesAndReadsExactlyAsJuceDoes)
{
    const char* xmlCases[] = {
        R"(<?xml version="1.0" encoding="UTF-8"?>

<Vantor presetName="My &quot;state&quot; &lt;&amp;&gt;" cables="[]">
  <PARAM id="master" value="0.25"/>
  <PARAM id="width" value="1.0e-3"/>
</Vantor>
)",
        "<a x = 'single' y=\"t&#9;ab&#10;&#x1F3B5;\" z=\"&AMP;&Lt;\"></a>",
        "<!-- before --><?pi x?>\n<a><!-- inside --><b/>  <c>text &amp; more<!-- c -->, and\r\nlines</c></a>",
        "<a>  lead<?pi?> <b/>tail <![CDATA[ <raw> & ]]><![CDATA[]]>\t</a> trailing text is ignored <b>",
        ("<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"Düsseldorf — ♪\"><MIDIINPUT "
         "name=\"x\"/></DEVICESETUP>"),
        // Leading zeros up to JUCE's twelve decimal or eight hex digits; a reference to zero adds nothing.
        "<a n=\"&#000000065;&#000000000066;&#x00000043;&#x;x&#0;y&#x0;\">&#000000000068;z&#0;</a>",
    };
    for (const auto* text : xmlCases)
        expectSameXml (juce::String::fromUTF8 (text));

    {
        // JUCE's reader takes into names what the C library calls a letter or digit in the locale
        // of the moment. In a UTF-8 locale, as hosts set one, that is every script's; in the "C"
        // locale, which the standalone program keeps, none past ASCII, and such a name ends where
        // nothing may follow, so the document is refused. Ours reads as JUCE's in each.
        const auto names = juce::String::fromUTF8 (
            "<Größe ключ=\"1\" 名前=\"x\" ঙর٣=\"2\" 𠀀=\"3\"><Ωμέγα _x.y-z:w=\"\"/></Größe>");
        const std::string previous = std::setlocale (LC_CTYPE, nullptr);
        ASSERT_NE (std::setlocale (LC_CTYPE, "C.UTF-8"), nullptr);
        expectSameXml (names);
        // Its white space too: the Unicode spaces between elements, in tags and in references
        // are white space to it, and text of nothing else is dropped.
        const char* spaced[] = {
            "\xe3\x80\x80<a\xe2\x80\x83x\xe2\x80\xa8=\xe1\x9a\x80\"1\"\xe2\x80\x8a>\xe2\x80\x80<b/>"
            "\xe2\x81\x9f</a>",
            "<a><?pi?>\xe3\x80\x80<b/>&#12288;&#x2029;<c/>\xe2\x80\xa9 x\xe3\x80\x80</a>",
        };
        for (const auto* text : spaced)
            expectSameXml (juce::String::fromUTF8 (text));

        ASSERT_NE (std::setlocale (LC_CTYPE, "C"), nullptr);
        const juce::String refusedInC[] = {
            names,
            juce::String::fromUTF8 ("\n<PROPERTIES hL\xce\x95Lw=\"\n\"/>"),
            juce::String::fromUTF8 ("<a><b x=\"1\" \xc3\xa9=\"2\"/></a>"),
            juce::String::fromUTF8 ("<a><\xe5\x90\x8d/></a>"),
        };
        for (const auto& text : refusedInC)
        {
            EXPECT_EQ (juce::parseXML (text), nullptr) << text;
            EXPECT_EQ (vantor::parseXmlSafely (text), nullptr) << text;
        }
        std::setlocale (LC_CTYPE, previous.c_str());
    }

    const char* jsonCases[] = {
        R"({"name": "N", "panel": {"a": 0.5, "b": -3, "c": 2147483647, "d": 2147483648, "e": -2147483648,
            "f": 9223372036854775807, "g": 1e3, "h": -0.0, "i": 1.5E-7, "j": 00012}, "k": [true, false, null, []],
            "l": {}, "m": "\u00e9\\n\t\"\'\/\\a", "n": 'single "quoted"', "dup": 1, "dup": 2 } trailing)",
        "[1, - 2, \"\\q\\é\"]",
        " \n\t[ ]",
        // Commas before a closing bracket or brace, as hand-edited files have them.
        "[1, 2,]",
        "{\"a\": [1,\r\n], \"b\": {\"c\": 1 ,\n\t},}",
        "[[],\t{},]",
    };
    for (const auto* text : jsonCases)
        expectSameJson (juce::String::fromUTF8 (text));

    {
        // In a UTF-8 locale, as hosts set one, JUCE's reader takes Unicode spaces between tokens.
        const std::string previous = std::setlocale (LC_CTYPE, nullptr);
        ASSERT_NE (std::setlocale (LC_CTYPE, "C.UTF-8"), nullptr);
        const char* spacedCases[] = {
            "\xe3\x80\x80{\"a\":\xe2\x80\x83-\xe1\x9a\x80 "
            "1\xe2\x80\xa8,\xe2\x80\xa9\"b\"\xe2\x81\x9f:[2\xe2\x80\x8a]}",
            "[0\xe2\x80\x80,\xe2\x80\x86 1\xe2\x80\x88]",
        };
        for (const auto* text : spacedCases)
            expectSameJson (juce::String::fromUTF8 (text));

        // In the "C" locale, which the standalone program keeps, they are no white space to JUCE's
        // reader, nor to ours: neither reads these.
        ASSERT_NE (std::setlocale (LC_CTYPE, "C"), nullptr);
        for (const auto* text : spacedCases)
        {
            EXPECT_TRUE (juce::JSON::parse (juce::String::fromUTF8 (text)).isVoid()) << text;
            EXPECT_TRUE (vantor::parseJsonSafely (juce::String::fromUTF8 (text)).isVoid()) << text;
        }
        std::setlocale (LC_CTYPE, previous.c_str());
    }

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const juce::String name = BinaryData::namedResourceList[i];
        if (!name.endsWith ("_json"))
            continue;
        int size = 0;
        const char* data = BinaryData::getNamedResource (name.toRawUTF8(), size);
        SCOPED_TRACE (name.toStdString());
        expectSameJson (juce::String::fromUTF8 (data, size));
    }

    // States as the processor writes them, with every factory preset's cables and sequence.
    VantorProcessor p;
    for (int program = 0; program < (int) p.presets()->size(); ++program)
    {
        p.loadPreset (program);
        juce::MemoryBlock block;
        p.getStateInformation (block);
        const auto text = juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8,
                                                  (int) block.getSize() - 9);
        SCOPED_TRACE (program);
        expectSameXml (text);
        const auto xml = vantor::parseXmlSafely (text);
        expectSameJson (xml->getStringAttribute ("cables"));
        expectSameJson (xml->getStringAttribute ("keyseq"));
    }
}

TEST (SafeParsing, DamagedTextIsRefusedWithoutReadingPastIt)
{
    const auto repeat = [] (const char* piece, int times)
    { return juce::String::repeatedString (piece, times); };

    // JUCE's XML reader loops forever on these, or overflows the stack.
    const juce::String hangingXml[] = {
        "<a><b/<?\?>>",        "<a><?x?>text</a>", "<a><?x?> <!-- c --> &amp;</a>",
        "<a><b/<?x?>>",        "<a><b x/<?\?>>",   "<a><b/<?",
        "<a><b <?\?>>",        "<a>< b/>",         "<a></b>",
        repeat ("<a>", 30000),
    };
    for (const auto& text : hangingXml)
        EXPECT_EQ (vantor::parseXmlSafely (text), nullptr) << text.substring (0, 40);

    // Not UTF-8: a lead byte whose continuation is the end of the text, a stray continuation byte,
    // an overlong encoding and an encoded surrogate.
    const char* notUtf8[] = { "\xf3", "\x80", "\xc0\xaf", "\xed\xa0\x80" };
    for (const auto* bytes : notUtf8)
    {
        const auto raw = juce::String (juce::CharPointer_UTF8 (bytes));
        for (const auto& text : { raw, "[\"" + raw, "[\"" + raw + "\"]", "{\"" + raw + "\": 1}" })
            EXPECT_TRUE (vantor::parseJsonSafely (text).isVoid());
        for (const auto& text : { raw, "<a x=\"" + raw, "<a x=\"" + raw + "\"/>", "<a>" + raw + "</a>" })
            EXPECT_EQ (vantor::parseXmlSafely (text), nullptr);
    }

    // Of the spaces, only those a UTF-8 locale counts: no-break and figure spaces are not.
    const juce::String malformedJson[] = { "{\"a\" 1}",
                                           "[1 2]",
                                           "[,]",
                                           "[1,,]",
                                           "[1,,2]",
                                           "{,}",
                                           "{\"a\": 1,,}",
                                           "{\"a\": 1,]",
                                           "{\"\": 1}",
                                           "[\"\\u0000\"]",
                                           "[\"\\u12\"]",
                                           "[-]",
                                           "[1x]",
                                           "[1e]",
                                           "[tru]",
                                           "{\"a\": 1",
                                           "[" + repeat ("{\"k\": 1,", 2),
                                           juce::String::fromUTF8 ("[1,\xc2\xa0 2]"),
                                           juce::String::fromUTF8 ("[1\xe2\x80\x87]") };
    for (const auto& text : malformedJson)
        EXPECT_TRUE (vantor::parseJsonSafely (text).isVoid()) << text;

    const juce::String malformedXml[] = {
        "<a x=1/>",
        "<a x/>",
        "<a>&unknown;</a>",
        "<a>&#x</a>",
        "<a>&#12</a>",
        "<a><!-- open</a>",
        "<a><![CDATA[ open</a>",
        "<!DOCTYPE a><a/>",
        // A character that is no letter or digit ends a name where nothing else may follow.
        juce::String::fromUTF8 ("<a\xc3\x97\x62/>"),
        juce::String::fromUTF8 ("<a \xe2\x80\x94=\"1\"/>"),
    };
    for (const auto& text : malformedXml)
        EXPECT_EQ (vantor::parseXmlSafely (text), nullptr) << text;
}

TEST (SafeParsing, RepeatsAndLargeNumbersReadOneWay)
{
    // The first of a repeated attribute, and only it, at every level.
    const auto xml =
        vantor::parseXmlSafely (R"(<V a="1" a="2"><P id="x" value="0.2" value="0.9" id="y"/></V>)");
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumAttributes(), 1);
    EXPECT_EQ (xml->getStringAttribute ("a"), "1");
    const auto* param = xml->getFirstChildElement();
    EXPECT_EQ (param->getNumAttributes(), 2);
    EXPECT_EQ (param->getStringAttribute ("id"), "x");
    EXPECT_EQ (param->getStringAttribute ("value"), "0.2");

    // Past 64 bits an integer is a double of its size and sign, never a wrapped one.
    const auto json =
        vantor::parseJsonSafely ("[9223372036854775807, 9223372036854775808, -9223372036854775808, "
                                 "99999999999999999999999, -1e400, 1e-400]");
    ASSERT_TRUE (json.isArray());
    EXPECT_TRUE (json[0].isInt64());
    EXPECT_EQ ((juce::int64) json[0], std::numeric_limits<juce::int64>::max());
    EXPECT_TRUE (json[1].isDouble());
    EXPECT_EQ ((double) json[1], 9223372036854775808.0);
    EXPECT_EQ ((double) json[2], -9223372036854775808.0);
    EXPECT_EQ ((double) json[3], 1e23);
    EXPECT_EQ ((double) json[4], -std::numeric_limits<double>::infinity());
    EXPECT_EQ ((double) json[5], 0.0);

    // A character past U+FFFF, as JUCE's writer splits it, reads back whole.
    const auto name = juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5 x");
    EXPECT_EQ (vantor::parseJsonSafely (juce::JSON::toString (juce::Array<juce::var>{ name }))[0].toString(),
               name);
}

// JUCE 7.0.5's writer puts a character past U+FFFF as a reference to each of its UTF-16 halves, and
// its reader keeps those halves apart; the pair is the character that was written.
TEST (SafeParsing, CharacterReferencesReadAsJucesWriterMeantThem)
{
    const auto utf8 = [] (const char* bytes) { return juce::String::fromUTF8 (bytes); };
    const juce::String replacement = utf8 ("\xef\xbf\xbd");
    const juce::String galaxy = utf8 ("\xf0\x9f\x8c\x8c");
    struct Case
    {
        const char* references;
        juce::String meant;
    };
    const Case cases[] = {
        { "&#55356;&#57100;", galaxy },
        { "&#xD83C;&#xdf0c;", galaxy },
        { "&#55356;&#x0000DF0C;", galaxy },
        { "&#000000055356;&#57100;", galaxy },
        { "&#127756;", galaxy },
        { "a&#55356;&#57100;b&#55356;&#57273;", "a" + galaxy + "b" + utf8 ("\xf0\x9f\x8e\xb9") },
        { "&#55360;&#56320;", utf8 ("\xf0\xa0\x80\x80") },
        // A half without its partner is no character.
        { "&#55356;", replacement },
        { "&#57100;", replacement },
        { "&#55356;x", replacement + "x" },
        { "&#55356;&amp;", replacement + "&" },
        { "&#55356;&#55356;&#57100;", replacement + galaxy },
        { "&#57100;&#55356;", replacement + replacement },
        { "&#55356;&#65;", replacement + "A" },
        // Past the last character, where JUCE wrote bytes that are none.
        { "&#1114112;", replacement },
        { "&#999999999999;", replacement },
        { "&#xFFFFFFFF;", replacement },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.references);
        const juce::String references (c.references);
        const auto xml = vantor::parseXmlSafely ("<a v=\"" + references + "\">" + references + "</a>");
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("v"), c.meant);
        EXPECT_EQ (xml->getAllSubText(), c.meant);

        // JUCE's own reading, its halves joined, agrees wherever it gives characters at all.
        const auto juces = juce::parseXML ("<a v=\"" + references + "\"/>");
        ASSERT_NE (juces, nullptr);
        if (!references.contains ("999999") && !references.contains ("1114112") &&
            !references.contains ("FFFFFFFF"))
        {
            juce::String joined;
            const auto text = juces->getStringAttribute ("v");
            for (auto p = text.getCharPointer(); !p.isEmpty();)
            {
                auto ch = (uint32_t) p.getAndAdvance();
                if (ch >= 0xd800 && ch <= 0xdbff && (uint32_t) *p >= 0xdc00 && (uint32_t) *p <= 0xdfff)
                    ch = 0x10000 + ((ch - 0xd800) << 10) + ((uint32_t) p.getAndAdvance() - 0xdc00);
                else if (ch >= 0xd800 && ch <= 0xdfff)
                    ch = 0xfffd;
                joined += juce::String::charToString ((juce::juce_wchar) ch);
            }
            EXPECT_EQ (joined, c.meant);
        }
    }
}

namespace
{
bool sameBits (double a, double b)
{
    return std::isnan (a) ? std::isnan (b) : std::memcmp (&a, &b, sizeof (double)) == 0;
}

// Where JUCE's reader drops a digit of the text for the zeros opening its fraction (it takes 18
// places after a zero whole part), the text with those zeros moved into the exponent:
// "-0.000...0025e-3" is "-0.25e-N". Otherwise empty.
juce::String withFractionZerosMoved (const juce::String& text)
{
    const auto t = text.trimStart();
    const bool signed_ = t.startsWithChar ('-') || t.startsWithChar ('+');
    const auto sign = signed_ ? t.substring (0, 1) : juce::String();
    const auto body = signed_ ? t.substring (1) : t;
    const auto whole = body.initialSectionContainingOnly ("0123456789");
    if (!whole.containsOnly ("0") || !body.substring (whole.length()).startsWithChar ('.'))
        return {};
    const auto fraction = body.substring (whole.length() + 1).initialSectionContainingOnly ("0123456789");
    const auto zeros = fraction.initialSectionContainingOnly ("0").length();
    if (zeros == 0 || fraction.substring (18).containsOnly ("0"))
        return {};

    auto rest = body.substring (whole.length() + 1 + fraction.length());
    int exponent = 0;
    if (rest.startsWithIgnoreCase ("e"))
    {
        exponent = rest.substring (1).getIntValue();
        rest = rest.substring (1);
        if (rest.startsWithChar ('-') || rest.startsWithChar ('+'))
            rest = rest.substring (1);
        rest = rest.substring (rest.initialSectionContainingOnly ("0123456789").length());
    }
    return sign + "0." + fraction.substring (zeros) + "e" + juce::String (exponent - zeros) + rest;
}
} // namespace

// Numbers in text read to the double JUCE's String::getDoubleValue gives wherever JUCE's reader
// keeps every significant digit, and exponents of any length read without overflow, to infinity
// or zero. Where JUCE counts the zeros opening a fraction as significant digits and so drops a
// later one, the number reads as JUCE reads it written without those zeros.
TEST (SafeParsing, NumbersReadAsJuceReadsThem)
{
    const auto same = [] (const juce::String& text)
    {
        const double ours = vantor::readDoubleValue (text);
        const double juces = text.getDoubleValue();
        const auto moved = withFractionZerosMoved (text);
        if (moved.isEmpty())
        {
            EXPECT_TRUE (sameBits (ours, juces)) << text << ": " << ours << " " << juces;
        }
        else
        {
            EXPECT_TRUE (sameBits (ours, moved.getDoubleValue()))
                << text << " as " << moved << ": " << ours << " " << moved.getDoubleValue();
        }
    };

    const juce::String table[] = {
        "0",
        "-0",
        "0.1800000071525574",
        "  \t-12.5e-3xyz",
        "+.5",
        "-.",
        ".",
        "e5",
        "1e",
        "1e+",
        "1.e2",
        "00000000000000000000000001.5",
        "0.000000000000000000001234",
        "123456789012345678901234567890",
        "1234567890123456789.5",
        "9.99999999999999999999999e307",
        "1.7976931348623157e308",
        "1.8e308",
        "1e-400",
        "1" + juce::String::repeatedString ("0", 500),
        "0." + juce::String::repeatedString ("0", 30) + "1",
        "NaN",
        "-inf",
        "Infinity",
        "nope",
        "12,5",
        "1-2",
        // Zeros, signed as JUCE signs them.
        "-0.0",
        "-0.000",
        "-.0e5",
        "-0e5",
        "-0." + juce::String::repeatedString ("0", 2000),
        // As JUCE's writer puts numbers below 0.01: nineteen and twenty places.
        "0.0005136277759447694",
        "-0.00006126158405095339",
        "0." + juce::String::repeatedString ("0", 2000) + "1",
    };
    for (const auto& text : table)
        same (text);

    juce::Random random (26);
    const auto digits = [&random] (int count)
    {
        juce::String s;
        for (int i = 0; i < count; ++i)
            s << juce::String::charToString ((juce::juce_wchar) ('0' + random.nextInt (10)));
        return s;
    };
    for (int i = 0; i < 5000; ++i)
    {
        juce::String text;
        text << (random.nextBool() ? "-" : "") << digits (random.nextInt (22));
        if (random.nextBool())
            text << "." << juce::String::repeatedString ("0", random.nextInt (6))
                 << digits (random.nextInt (22));
        if (random.nextBool())
        {
            // Below an exponent of -308 JUCE reads zero: those are further down.
            text << (random.nextBool() ? "e" : "E");
            if (random.nextBool())
                text << "-" << random.nextInt (290);
            else
                text << "+" << digits (1 + random.nextInt (3));
        }
        same (text);
    }

    // Below 1e-308 JUCE's reader reads zero, though its writer writes such numbers; they read as
    // the C library reads them, down to where every number is zero.
    const auto closest = [] (const juce::String& text)
    {
        static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", (locale_t) nullptr);
        return strtod_l (text.toRawUTF8(), nullptr, cLocale);
    };
    const juce::String tiny[] = {
        "4.9e-324",
        "2.5e-310",
        "-2.5e-310",
        "2.499999999998634e-312",
        "0.00025e-306",
        "0.0000025e-306",
        "123456789012345678e-340",
        "1e-399",
        "1e-400",
        "-1e-401",
    };
    for (const auto& text : tiny)
        EXPECT_TRUE (sameBits (vantor::readDoubleValue (text), closest (text))) << text;
    for (int i = 0; i < 5000; ++i)
    {
        juce::String text;
        text << (random.nextBool() ? "-" : "") << (1 + random.nextInt (9)) << "."
             << digits (random.nextInt (17)) << "e-" << (300 + random.nextInt (100));
        EXPECT_TRUE (sameBits (vantor::readDoubleValue (text), closest (text))) << text;
    }

    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ (vantor::readDoubleValue ("1e9999999999"), infinity);
    EXPECT_EQ (vantor::readDoubleValue ("-1e9999999999"), -infinity);
    EXPECT_EQ (vantor::readDoubleValue ("1e2147483648"), infinity);
    EXPECT_EQ (vantor::readDoubleValue ("0.5e" + juce::String::repeatedString ("9", 5000)), infinity);
    EXPECT_EQ (vantor::readDoubleValue ("1e-9999999999"), 0.0);
    EXPECT_TRUE (std::signbit (vantor::readDoubleValue ("-1e-4294967296")));
    EXPECT_EQ (vantor::readDoubleValue (juce::String::repeatedString ("9", 400) + "e-9999999999"), 0.0);
    EXPECT_EQ (vantor::toDouble (juce::var ("1e9999999999")), infinity);
    EXPECT_EQ (vantor::toDouble (juce::var (2.5)), 2.5);
}

// What JUCE's writer writes (a var's text, as a state's values are written) reads back to a
// number written the same way again, so a restore and a save change nothing; and of the floats
// that parameters hold, each reads as the float that JUCE's reader gives, as the last release
// read them.
TEST (SafeParsing, NumbersJucesWriterWritesReadBackToTheSameText)
{
    const auto stable = [] (double value)
    {
        const auto written = juce::var (value).toString();
        const double read = vantor::readDoubleValue (written);
        EXPECT_EQ (juce::var (read).toString(), written) << value;
        return read;
    };

    // The text a state held, whose value JUCE's reader let drift at each save.
    EXPECT_EQ (juce::var (vantor::readDoubleValue ("0.0005136277759447694")).toString(),
               "0.0005136277759447694");

    std::mt19937_64 random (26);
    for (int i = 0; i < 100000; ++i)
    {
        // Doubles of any magnitude a value has, and floats as parameters hold them.
        const double magnitude =
            std::pow (10.0, std::uniform_real_distribution<double> (-12.0, 9.0) (random));
        const double value = (random() & 1 ? -1.0 : 1.0) * magnitude;
        stable (value);
        const float single = (float) value;
        const auto written = juce::var ((double) single).toString();
        EXPECT_EQ ((float) stable ((double) single), single) << written;
        EXPECT_EQ ((float) written.getDoubleValue(), single) << written;

        // Any finite double, the smallest ones included.
        const auto bits = random();
        double any = 0.0;
        std::memcpy (&any, &bits, sizeof (any));
        if (std::isfinite (any))
            stable (any);
    }
    // Either side of a power of ten, where JUCE's writer changes its number of places. Its
    // sixteen digits give a double just past one the text of the power itself, which reads as the
    // double nearest to it; that one may write otherwise, once: the next save keeps its text.
    for (int power = -12; power <= 9; ++power)
    {
        const double edge = std::stod ("1e" + std::to_string (power));
        double below = edge, above = edge;
        for (int step = 0; step < 64; ++step)
        {
            for (const double value : { below, above })
            {
                const auto written = juce::var (value).toString();
                const double read = vantor::readDoubleValue (written);
                const auto again = juce::var (read).toString();
                if (again != written)
                {
                    EXPECT_EQ (read, edge) << written;
                }
                EXPECT_EQ (juce::var (vantor::readDoubleValue (again)).toString(), again) << written;
            }
            below = std::nextafter (below, 0.0);
            above = std::nextafter (above, 1.0e300);
        }
    }
}

TEST (SafeParsing, FileBytesReadAsJucesLoaderDecodesThem)
{
    const auto utf16 = [] (const juce::String& text, bool bigEndian, const char* tail = "")
    {
        std::string bytes = bigEndian ? "\xfe\xff" : "\xff\xfe";
        const auto units = text.toUTF16();
        for (auto* unit = units.getAddress(); *unit != 0; ++unit)
        {
            const auto high = (char) (*unit >> 8), low = (char) (*unit & 0xff);
            bytes += bigEndian ? high : low;
            bytes += bigEndian ? low : high;
        }
        return bytes + tail;
    };
    const auto named = [] (const char* name) { return juce::String::fromUTF8 (name); };
    const auto document =
        juce::String::fromUTF8 ("{\"name\": \"Caf\xc3\xa9 \xf0\x9f\x8c\x8a\",\r\n \"keyseq\": [3,],}");

    struct Case
    {
        const char* what;
        std::string bytes;
        const char* name; // null: not a document
        bool sameAsJuce;  // no UTF-16 halves in JUCE's reading
    };
    const Case cases[] = {
        { "UTF-8", document.toStdString(), "Caf\xc3\xa9 \xf0\x9f\x8c\x8a", true },
        { "UTF-8 after a byte-order mark", "\xef\xbb\xbf" + document.toStdString(),
          "Caf\xc3\xa9 \xf0\x9f\x8c\x8a", true },
        { "UTF-16 LE", utf16 (document, false), "Caf\xc3\xa9 \xf0\x9f\x8c\x8a", false },
        { "UTF-16 BE", utf16 (document, true), "Caf\xc3\xa9 \xf0\x9f\x8c\x8a", false },
        { "UTF-16 LE, odd last byte", utf16 (document, false, "x"), "Caf\xc3\xa9 \xf0\x9f\x8c\x8a", false },
        { "UTF-16 LE, a lone half",
          utf16 (named ("{\"name\": \"a\xed\xa0\xbc"
                        "b\"}"),
                 false),
          "a\xef\xbf\xbd"
          "b",
          false },
        { "Windows-1252", "{\"name\": \"Caf\xe9 No\xebl \x80 \x93q\x94\"}",
          "Caf\xc3\xa9 No\xc3\xabl \xe2\x82\xac \xe2\x80\x9cq\xe2\x80\x9d", true },
        { "UTF-8 of UTF-16 halves", "{\"name\": \"\xed\xa0\xbc\xed\xbc\x8a\"}", "\xf0\x9f\x8c\x8a", false },
        { "an overlong quote", "{\"name\": \"a\xc0\xa2}", "a", true },
        { "a zero after the document", std::string ("{\"name\": \"x\"}\0{", 15), "x", true },
        { "a zero inside the document", std::string ("{\"name\": \"x\0\"}", 14), nullptr, true },
        { "an overlong zero", "{\"name\": \"x\xc0\x80\"}", nullptr, true },
        { "one byte", "{", nullptr, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto text = vantor::textOfFileBytes (c.bytes.data(), c.bytes.size());
        EXPECT_TRUE (
            juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()));
        const auto ours = vantor::parseJsonSafely (text);
        const auto juces =
            juce::JSON::parse (juce::String::createStringFromData (c.bytes.data(), (int) c.bytes.size()));
        if (c.name == nullptr)
        {
            EXPECT_TRUE (ours.isVoid());
            EXPECT_TRUE (juces.isVoid());
            continue;
        }
        EXPECT_EQ (ours["name"].toString(), juce::String::fromUTF8 (c.name));
        EXPECT_EQ (ours["name"].toString() == juces["name"].toString(), c.sameAsJuce);
        if (c.sameAsJuce)
        {
            EXPECT_TRUE (sameVar (ours, juces)) << juce::JSON::toString (ours);
        }
    }
}
