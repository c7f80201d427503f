#pragma once

// Whether the text of a saved state is plain XML of the kind JUCE writes for
// a ValueTree, and so safe to hand to JUCE's XML parser: an optional
// declaration, then one element of elements nested at most 32 deep, with
// quoted attributes whose references are complete, and only whitespace
// between the tags: no text, comments, instructions, CDATA or DTD.
// JUCE 7's parser loops for ever on some of those and reads past the end of
// others; anything else it is not given. The text is read as the parser
// reads it: valid UTF-8 up to `length` bytes or a zero, by characters as its
// decoder takes them (which reads an overlong "\xc0\xbc" as '<').
bool isPlainXml (const char* text, int length);
