#include "StateText.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
bool plain (const std::string& text)
{
    return isPlainXml (text.c_str(), (int) text.size() + 1);
}
} // namespace

// What JUCE writes for a state, escapes included, and what other tools write
// for one, pass; so do the forms of XML such texts take.
TEST (StateText, WhatJuceAndOtherToolsWritePasses)
{
    juce::ValueTree state ("HALVO_XY");
    juce::ValueTree param ("PARAM");
    param.setProperty ("id", "mix", nullptr);
    param.setProperty ("value", 0.25, nullptr);
    param.setProperty ("note", "a&b <c> \"d\" 'e'\n\x01\xc3\xa9", nullptr);
    state.appendChild (param, nullptr);
    state.appendChild (juce::ValueTree ("EMPTY"), nullptr);
    const auto written = state.createXml()->toString();
    EXPECT_TRUE (plain (written.toStdString())) << written;

    const char* texts[] = {
        "<HALVO_XY><PARAM id=\"x\" value=\"0.3\" /></HALVO_XY>",
        "<?xml version='1.0' encoding='UTF-8'?>\r\n<HALVO_XY\r\n  a='1'>\r\n</HALVO_XY >\r\n",
        "<HALVO_XY/>",
        "<a><b><c v=\"&#65;&#x41;&amp;\"/></b></a>",
    };
    for (const auto* text : texts)
        EXPECT_TRUE (plain (text)) << text;
}

// Everything else is refused: what the parser loops on or reads past the end
// of, and what a saved state never holds.
TEST (StateText, AnythingElseIsRefused)
{
    // The parser recurses once per level: 32 levels pass, 33 do not.
    auto nested = [] (int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += "<a>";
        for (int i = 0; i < levels; ++i)
            text += "</a>";
        return text;
    };
    EXPECT_TRUE (plain (nested (32)));

    const std::string texts[] = {
        "",
        "   ",
        "<HALVO_XY><?p?>x</HALVO_XY>",
        "<HALVO_XY><?p?>\n<!-- c -->\nx</HALVO_XY>",
        "<HALVO_XY>\xc0\xbc?p?>x</HALVO_XY>",
        "<HALVO_XY><!-- c --></HALVO_XY>",
        "<HALVO_XY><![CDATA[x]]></HALVO_XY>",
        "<!DOCTYPE a [<!ENTITY e \"<b/>\">]><a>&e;</a>",
        "<HALVO_XY>text</HALVO_XY>",
        "<HALVO_XY v=\"&#x4\"/>",
        "<HALVO_XY v=\"&#x;\"/>",
        "<HALVO_XY v=\"&#123456789;\"/>",
        "<HALVO_XY v=\"&nbsp;\"/>",
        "<HALVO_XY v=\"a<b\"/>",
        "<HALVO_XY v=\"\xc0\xbc\"/>",
        "<HALVO_XY v=1/>",
        "<HALVO_XY v=\"1\"w=\"2\"/>",
        "<HALVO_XY v=\"1/>",
        "<HALVO_XY>",
        "<HALVO_XY></HALVO_XY></HALVO_XY>",
        "<a/><b/>",
        "</a>",
        "< a/>",
        "<1a/>",
        "\xef\xbb\xbf<a/>",
        "<?xml version=\"1.0\"",
        nested (33),
    };
    for (const auto& text : texts)
        EXPECT_FALSE (plain (text)) << text;

    // Not valid UTF-8, and a length that cuts a character that the bytes
    // after it would complete.
    EXPECT_FALSE (plain ("<a v=\"\xcc\xcc\"/>"));
    const std::string cut = "<a v=\"\xe8\x96\x9b\"/>";
    EXPECT_FALSE (isPlainXml (cut.c_str(), 8));
}
