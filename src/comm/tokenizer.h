/*
 * tokenizer.h -- TOKENIZER_: splits a block of text into tokens by a
 * definition built once.
 *
 * A definition (TOKENIZER_CMPL) says which characters are white space,
 * which single characters are delimiters, which are specials read on by a
 * callback, which words are reserved and which runs of non-letters are
 * reserved. A scan (TOKENIZER_CMP) over one block of the caller's data then
 * yields one token per TOKENIZER_CMP_GET_TOKEN, tried in this order: end of
 * data, end-of-command character, hexadecimal literal X'..', bit literal
 * B'..', word (reserved or not), longest reserved non-letter run,
 * delimiter, number, special.
 *
 * Invariants:
 *  (1) every table is sorted by the comparison that searches it (words by
 *      the definition's case rule, characters as signed bytes) and never
 *      holds two equal keys.
 *  (2) the case rule belongs to the definition: changing it re-sorts the
 *      word tables, so no definition spoils another's order.
 *  (3) a token's text never holds more than token size - 1 characters and
 *      is zero-terminated; a literal or run that would not fit is cut or
 *      refused, never written past the buffer.
 *
 * Main thread only (a scan may run on any one thread at a time).
 */
#pragma once
#include <cstdint>
#include <vector>

struct TOKENIZER_CMP;

// Token types.
enum : uint32_t {
    TOKENIZER_T_END = 0, TOKENIZER_T_WORD = 2, TOKENIZER_T_SPECIAL = 4, TOKENIZER_T_RESERVED = 5,
    TOKENIZER_T_DELIMITER = 6, TOKENIZER_T_NUMBER = 7, TOKENIZER_T_HEX = 8, TOKENIZER_T_BITS = 9,
    TOKENIZER_T_END_OF_COMMAND = 10,
};

// Scan status.
constexpr uint16_t TOKENIZER_S_OK = 1;
constexpr uint16_t TOKENIZER_S_FAILED = 5001;
constexpr uint16_t TOKENIZER_MAX_WORD = 33;   // characters of a reserved word

// (scan, callback user word) -> non-zero to accept the special's token.
typedef int32_t (*TOKENIZER_CALLBACK)(TOKENIZER_CMP *scan, uintptr_t user);

struct TOKENIZER_RESERVED {
    uint16_t code;
    uint8_t word[TOKENIZER_MAX_WORD + 1];   // length-prefixed
    uint32_t value;
};
struct TOKENIZER_DELIMITER {
    uint16_t code;
    uint8_t character;
};
struct TOKENIZER_SPECIAL {
    uint16_t code;
    uint8_t character;
    TOKENIZER_CALLBACK callback;
};

struct TOKENIZER_CMPL {
    uint16_t tokenSize;
    uint8_t endOfCommand;                       // always 0
    std::vector<TOKENIZER_RESERVED> reserved;
    std::vector<TOKENIZER_RESERVED> reservedNA;  // non-letter runs
    std::vector<TOKENIZER_DELIMITER> delimiters;
    std::vector<TOKENIZER_SPECIAL> specials;
    uint8_t white[256];                         // length-prefixed; empty: no white set
    uint8_t exactCase;                          // 1: words compared exactly
    uint8_t whiteMap[256];                      // 1 for a white character (from `white`)
    // Byte maps kept with the tables above, so the scan tests a byte with
    // one load: wordStop ends a word (white, end of command, delimiter,
    // special); runStop ends a non-letter run (white, end of command,
    // letter, digit, '.', special); runFirst may begin a reserved
    // non-letter run (either case of a word's first byte).
    uint8_t wordStop[256];
    uint8_t runStop[256];
    uint8_t runFirst[256];
};

struct TOKENIZER_TOKEN {
    uint16_t code;
    uint16_t spare;
    uint32_t type;
    uint8_t *text;       // the scan's buffer, zero-terminated
    uint16_t length;
    uint16_t spare2;
};

struct TOKENIZER_CMP {
    uint16_t status;
    TOKENIZER_CMPL *definition;
    const uint8_t *data;
    uint32_t length;
    uint32_t position;     // next unread byte
    uint32_t tokenStart;   // where the current token's scan began
    uint32_t tokenValue;
    uintptr_t userWord;
    TOKENIZER_TOKEN token;
    uintptr_t callbackUser;
    uint8_t *text;         // tokenSize bytes
};

TOKENIZER_CMPL *TOKENIZER_CMPL_NEW(void);
void TOKENIZER_CMPL_KILL(TOKENIZER_CMPL **definition);
int32_t TOKENIZER_CMPL_SET_TOKENSIZE(TOKENIZER_CMPL *definition, uint16_t size);
int32_t TOKENIZER_CMPL_SET_WHITE(TOKENIZER_CMPL *definition, const uint8_t *characters);
int32_t TOKENIZER_CMPL_ADD_RESERVED(TOKENIZER_CMPL *definition, const uint8_t *word, uint32_t value, uint16_t code,
                                    int32_t exactCase);
int32_t TOKENIZER_CMPL_ADD_RESERVED_NA(TOKENIZER_CMPL *definition, const uint8_t *word, uint32_t value,
                                       uint16_t code, int32_t exactCase);
int32_t TOKENIZER_CMPL_ADD_DELIMITER(TOKENIZER_CMPL *definition, uint8_t character, uint16_t code);
int32_t TOKENIZER_CMPL_ADD_SPECIAL(TOKENIZER_CMPL *definition, uint8_t character, TOKENIZER_CALLBACK callback,
                                   uint16_t code);

TOKENIZER_CMP *TOKENIZER_CMP_INIT(TOKENIZER_CMPL *definition, const uint8_t *data, uint32_t length,
                                  uintptr_t userWord, uintptr_t callbackUser);
void TOKENIZER_CMP_KILL(TOKENIZER_CMP **scan);
int32_t TOKENIZER_CMP_GET_TOKEN(TOKENIZER_CMP *scan, TOKENIZER_TOKEN *token);
void TOKENIZER_CMP_TOKEN_TO_PSTR(const TOKENIZER_TOKEN *token, uint8_t *text);
