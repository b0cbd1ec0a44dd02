/*
 * translation.h -- CONV_ / STR_SEARCH: Mac OS Roman <-> Windows Latin 1
 * text translation and search-and-replace with skip tables.
 *
 * Texts inside the application are Windows Latin 1 (code page 1252); the
 * operating system's side is Mac OS Roman. Translation goes byte by byte
 * through a 256-entry table; a to-byte of 0 deletes the character (so
 * zero bytes always vanish, and line feeds vanish Windows -> Mac). Line
 * ends (CR on the Mac side, CR LF on the Windows side) are converted on
 * request by a replacement table.
 *
 * A replacement table is a growable array (MEM_DB) of CONV_REPLACE; the
 * table functions take the address of the array variable, and an empty
 * table is a null variable.
 *
 * Threading: the tables are built once on the main thread and then only
 * read; conversions run on the main thread.
 */
#pragma once
#include <cstdint>

// One translation table entry, indexed by the source byte.
struct CONV_TXT_ENTRY {
    uint8_t from;
    uint8_t to;   // 0: the character is deleted
};
extern CONV_TXT_ENTRY gTXT_MAC2WIN[256];
extern CONV_TXT_ENTRY gTXT_WIN2MAC[256];

// Text encodings a stored text may carry beside its bytes: the drawing set
// (Windows Latin 1; what texts are unless told otherwise) and Mac
// Cyrillic, in which the content base may hold names. Mac Cyrillic has no
// byte-for-byte form in the drawing set: such a text keeps its bytes and
// its encoding, and the text engine draws it through gTXT_MACCYR2UNI.
constexpr uint16_t CONV_ENC_DRAWING = 0;
constexpr uint16_t CONV_ENC_MAC_CYRILLIC = 7;
// The Unicode code points of Mac Cyrillic bytes 0x80..0xFF (the bytes
// below are ASCII).
extern const uint16_t gTXT_MACCYR2UNI[128];
// The code point a byte of a text in an encoding (CONV_ENC_*) stands for;
// an encoding this table does not know is taken as the drawing set.
uint32_t CONV_TXT_CODE_POINT(uint8_t byte, uint16_t encoding);

// Search modes: bit 0 ignores case ('?' then matches any byte), bit 1
// counts only whole words.
enum : int16_t {
    STR_SEARCH_EXACT      = 0,
    STR_SEARCH_NOCASE     = 1,
    STR_SEARCH_WORDS      = 2,
};

// A prepared search: pattern is a pointer block (the pattern and a zero
// byte; upper-cased when case is ignored) that the owner frees with
// MEM_DISPOSE_PTR.
struct STR_SEARCH_STATE {
    int32_t last;          // pattern length - 1
    uint8_t *pattern;
    uint16_t skip[256];    // distance by the text byte under the pattern's end
    int16_t mode;
};

// Replace the search text (1..32 bytes) by the replacement (0..32 bytes).
struct CONV_REPLACE {
    uint8_t searchLen;
    uint8_t search[32];
    uint8_t replaceLen;
    uint8_t replace[32];
    STR_SEARCH_STATE state;
};
// CR -> CR LF and CR LF -> CR; null until CONV_TXT_INIT has built them.
extern CONV_REPLACE *gTAB_MAC2WIN;
extern CONV_REPLACE *gTAB_WIN2MAC;

// text: address of a pointer-block variable; length: its text length,
// updated. With convertLineEnds the block may be replaced (the variable
// follows; a text that becomes empty frees it). 1, or 0 when the line
// ends could not be converted (the translation itself never fails).
int32_t CONV_TXT_MAC2WIN(void *text, int32_t *length, int32_t convertLineEnds);
int32_t CONV_TXT_WIN2MAC(void *text, int32_t *length, int32_t convertLineEnds);

// Builds both translation tables and both line-end tables; 0 when memory
// runs out. Called on first use by the two conversions.
int32_t CONV_TXT_INIT(void);
// Prepares the search state of every record of the table at `table`.
int32_t CONV_INIT_TABLE(void *table, int32_t exact, int32_t words);
// Replaces, record by record in table order, every occurrence of the
// search text by the replacement, in one pass over the text per record.
int32_t CONV_CONVERT(void *table, void *text, int32_t *length);

// 0 for an empty pattern or when memory runs out.
int32_t STR_SEARCH_INIT(STR_SEARCH_STATE *state, const void *pattern, uint32_t length,
                        int32_t exact, int32_t words);
// 1 when the pattern occurs at or after *position (0 when null); the
// start of the first such occurrence goes into *position.
int32_t STR_SEARCH(const STR_SEARCH_STATE *state, const void *text, int32_t length,
                   int32_t *position);
