/*
 * Decodes the text into whole characters, then walks them once from left to right, without
 * backtracking over a tag. Reader's methods share one cursor, `at`: each moves it past what it
 * matches and returns whether it matched. A failed match can leave the cursor part way, so the
 * caller gives up at once. isPlainXml keeps the nesting depth as start and end tags come, and
 * accepts the text only if the depth is back at zero exactly where the text ends.
 */
#include "StateText.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
constexpr int maximumDepth = 32;

struct Reader
{
    std::vector<juce::juce_wchar> text;
    std::size_t at = 0;

    // Past the end this gives 0, which matches no word, name or whitespace, so callers look ahead
    // without checking the length.
    juce::juce_wchar peek (std::size_t ahead = 0) const { return at + ahead < text.size() ? text[at + ahead] : 0; }

    // All or nothing: the cursor moves only when the whole word matches, so alternatives can be
    // tried in turn from the same place.
    bool skip (const char* word)
    {
        const auto size = std::strlen (word);
        for (std::size_t i = 0; i < size; ++i)
            if (peek (i) != (juce::juce_wchar) word[i])
                return false;
        at += size;
        return true;
    }

    bool whitespace()
    {
        const auto start = at;
        while (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n')
            ++at;
        return at > start;
    }

    bool name()
    {
        auto isStart = [] (juce::juce_wchar c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
        };
        if (! isStart (peek()))
            return false;
        ++at;
        while (isStart (peek()) || (peek() >= '0' && peek() <= '9') || peek() == '.' || peek() == '-')
            ++at;
        return true;
    }

    // After an '&': a named reference of the five XML has, or a decimal or
    // hex reference to a character Unicode has, up to its ';'.
    bool reference()
    {
        for (const auto* named : { "amp;", "lt;", "gt;", "quot;", "apos;" })
            if (skip (named))
                return true;
        if (! skip ("#"))
            return false;
        const int base = skip ("x") || skip ("X") ? 16 : 10;
        long code = 0;
        int digits = 0;
        for (;; ++at, ++digits)
        {
            const int digit = base == 16 ? juce::CharacterFunctions::getHexDigitValue (peek())
                                         : (peek() >= '0' && peek() <= '9' ? (int) (peek() - '0') : -1);
            if (digit < 0)
                break;
            // Held at 0x110000, one past the last code point, a long run of digits cannot overflow
            // and still fails the range check. For "#x41;" the code goes 4, then 4 * 16 + 1 = 65.
            code = std::min (code * base + digit, 0x110000L);
        }
        return digits > 0 && code > 0 && code < 0x110000L && skip (";");
    }

    bool quoted()
    {
        const auto quote = peek();
        if (quote != '"' && quote != '\'')
            return false;
        ++at;
        for (;;)
        {
            const auto c = peek();
            if (c == 0 || c == '<')
                return false;
            ++at;
            if (c == quote)
                return true;
            if (c == '&' && ! reference())
                return false;
        }
    }

    // A start tag after its '<': its name and attributes, up to "/>" (which
    // leaves the depth as it is) or ">" (one deeper).
    bool startTag (int& depth)
    {
        if (! name())
            return false;
        for (;;)
        {
            // An attribute needs whitespace before it, the end of the tag does not: b="1"c="2" is
            // refused at the c.
            const bool spaced = whitespace();
            if (skip ("/>"))
                return true;
            if (skip (">"))
                return ++depth <= maximumDepth;
            if (! spaced || ! name())
                return false;
            whitespace();
            if (! skip ("="))
                return false;
            whitespace();
            if (! quoted())
                return false;
        }
    }
};
} // namespace

bool isPlainXml (const char* text, int length)
{
    if (text == nullptr || ! juce::CharPointer_UTF8::isValidString (text, length))
        return false;

    Reader in;
    const auto* end = text + length;
    for (juce::CharPointer_UTF8 next (text); next.getAddress() < end && ! next.isEmpty();)
        in.text.push_back (next.getAndAdvance());

    in.whitespace();
    if (in.skip ("<?xml"))
    {
        while (! in.skip ("?>"))
        {
            if (in.peek() == 0)
                return false;
            ++in.at;
        }
        in.whitespace();
    }

    int depth = 0;
    // The body runs at least once, so empty text is refused. "</" is tried first because "<" would
    // match it too. For <a><b/></a> the depth goes 1, 1, 0.
    do
    {
        if (in.skip ("</"))
        {
            if (depth == 0 || ! in.name())
                return false;
            in.whitespace();
            if (! in.skip (">"))
                return false;
            --depth;
        }
        else if (! in.skip ("<") || ! in.startTag (depth))
        {
            return false;
        }
        in.whitespace();
    } while (depth > 0);

    return in.at == in.text.size();
}
