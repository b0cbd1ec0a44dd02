/*
 * finderwords.h -- word splitting for the word index: a text cut into the
 * words the finder stores and looks up, each folded to one key, so that a
 * word found in a text and a word typed in a query meet.
 *
 * Text is single-byte. The language code (the finder's setting of the
 * content manager, KELD_COM_LANG_*) picks the table: Cyrillic reads the
 * bytes as Mac Cyrillic; every other code as Windows Latin 1.
 *
 * A word is a run of word characters of at least two bytes; apostrophes
 * inside it count for its length but are not stored. Letters and digits
 * are word characters, and so are, by their neighbours p (before) and n
 * (after):
 *   '%'       after a digit, when n is missing or neither digit nor letter
 *   ',' '.'   before a digit, when p is missing or not a letter
 *   '-'       before a digit, when p is missing or neither letter nor digit
 * Every other byte, and the end, separates words. A stored character is
 * lower(fold(c)): accents and marks dropped, then lower case; a word keeps
 * its first 63.
 *
 * Word entry (68 bytes): the word, length-prefixed (64 bytes), then a u32
 * left 0 for the caller.
 *
 * Threading: no state; any thread.
 */
#pragma once
#include <cstdint>

// Language codes of the finder's setting.
enum : uint32_t {
    KELD_COM_LANG_ROMAN = 0,
    KELD_COM_LANG_CYRILLIC = 1,
    KELD_COM_LANG_HEBREW = 2,
};

constexpr uint32_t KELD_COM_FINDER_WORD_MAX = 63;

struct KELD_COM_FINDER_WORD {
    uint8_t word[KELD_COM_FINDER_WORD_MAX + 1];   // length-prefixed
    uint32_t refcon;                              // the caller's, 0 here
};
static_assert(sizeof(KELD_COM_FINDER_WORD) == 68);

// The text's words appended to *words (a growable block of the core, made
// when null) behind its first *count entries; *count grows by one per
// word. lengthPrefixed: text[0] is its length (a zero byte ends it
// sooner), else text ends at its zero. 0 when text, words or count is
// missing, else 1 (also when the block could not grow: then nothing is
// added).
int32_t KELD_COM_FINDER_SHARED_STRING_TO_WORDS(uint32_t language, const uint8_t *text, uint32_t lengthPrefixed,
                                               KELD_COM_FINDER_WORD **words, uint32_t *count);
// The same for L bytes of text (no zero needed).
int32_t _KELD_COM_FINDER_BYTES_TO_WORDS(uint32_t language, const uint8_t *text, uint32_t length,
                                        KELD_COM_FINDER_WORD **words, uint32_t *count);

// The letter test and the stored form of one byte under a language.
int32_t _KELD_COM_FINDER_CHAR_IS_ALPHA(uint32_t language, uint8_t c);
uint8_t _KELD_COM_FINDER_FIX_CHAR(uint32_t language, uint8_t c);
uint8_t _KELD_COM_FINDER_CHAR_TO_LOWER(uint32_t language, uint8_t c);
