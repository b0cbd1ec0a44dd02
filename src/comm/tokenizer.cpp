/*
 * tokenizer.cpp -- TOKENIZER_: definitions with sorted tables and the scan
 * that yields one token per call.
 *
 * Tables are searched by bisection (std::lower_bound over the sorted
 * vectors); the white set is also kept as a byte map so skipping white
 * space costs one load per byte.
 */
#include "comm/tokenizer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/message.h"

namespace {

constexpr int32_t kErrMemory = -108;

inline bool isLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }
inline bool isHex(uint8_t c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// a to z and every byte above 191 fold by clearing their 0x20 bit.
inline uint8_t fold(uint8_t c) { return ((c >= 'a' && c <= 'z') || c > 191) ? uint8_t(c & ~0x20) : c; }

// Compares byte by byte as unsigned values, through fold unless exact. When one word is a prefix
// of the other the shorter sorts first, so "AB" comes before "ABC". Sorting, insertion and lookup
// all go through this one order; a table sorted under one value of exact cannot be searched under
// the other.
int compareWords(const uint8_t *a, uint32_t na, const uint8_t *b, uint32_t nb, bool exact)
{
    const uint32_t n = std::min(na, nb);
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t x = exact ? a[i] : fold(a[i]);
        const uint8_t y = exact ? b[i] : fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

void sortWords(std::vector<TOKENIZER_RESERVED> &t, bool exact)
{
    std::sort(t.begin(), t.end(), [exact](const TOKENIZER_RESERVED &x, const TOKENIZER_RESERVED &y) {
        return compareWords(x.word + 1, x.word[0], y.word + 1, y.word[0], exact) < 0;
    });
}

const TOKENIZER_RESERVED *findWord(const std::vector<TOKENIZER_RESERVED> &t, const uint8_t *w, uint32_t n, bool exact)
{
    // The 0 is a dummy: the comparison ignores it and uses the captured w and n, so a lookup need
    // not build an entry. The bound is only the first entry not below the word, hence the equality
    // test after it.
    auto it = std::lower_bound(t.begin(), t.end(), 0, [&](const TOKENIZER_RESERVED &e, int) {
        return compareWords(e.word + 1, e.word[0], w, n, exact) < 0;
    });
    if (it != t.end() && compareWords(it->word + 1, it->word[0], w, n, exact) == 0) return &*it;
    return nullptr;
}

template <class T> const T *findChar(const std::vector<T> &t, uint8_t c)
{
    // The character tables are ordered by signed byte, so 128 to 255 come before 0 to 127: 0xE9
    // counts as -23 and stands ahead of 'A' (65). insertChar keeps the same order; changing one
    // without the other breaks the bisection.
    const int8_t key = int8_t(c);
    auto it = std::lower_bound(t.begin(), t.end(), key, [](const T &e, int8_t k) { return int8_t(e.character) < k; });
    return it != t.end() && it->character == c ? &*it : nullptr;
}

template <class T> bool insertChar(std::vector<T> &t, const T &entry)
{
    const int8_t key = int8_t(entry.character);
    auto it = std::lower_bound(t.begin(), t.end(), key, [](const T &e, int8_t k) { return int8_t(e.character) < k; });
    // A character already in the table keeps its first entry; the new code or callback is dropped
    // and the caller gets false.
    if (it != t.end() && it->character == entry.character) return false;
    t.insert(it, entry);
    return true;
}

// Returns 1 only when a new entry went in. A null or empty word, one too long, a duplicate or lack
// of memory all give 0.
int32_t addWord(TOKENIZER_CMPL *d, std::vector<TOKENIZER_RESERVED> &table, const uint8_t *word, uint32_t value,
                uint16_t code, int32_t exactCase)
{
    if (!d || !word || !word[0]) return 0;
    if (word[0] > TOKENIZER_MAX_WORD) {
        char info[48];
        snprintf(info, sizeof info, "%u characters", word[0]);
        CP_CORE_ERRORC("[TOKENIZER] reserved word too long", word[0], info);
        return 0;
    }
    const bool exact = exactCase != 0;
    // The case rule belongs to the whole definition, not to the word: the last call decides it for
    // all words, even when its own word is then refused as a duplicate. Both tables are sorted
    // again, since the order depends on the rule.
    if (uint8_t(exact) != d->exactCase) {
        d->exactCase = exact;
        sortWords(d->reserved, exact);
        sortWords(d->reservedNA, exact);
    }
    if (findWord(table, word + 1, word[0], exact)) return 0;
    TOKENIZER_RESERVED e{};
    e.code = code;
    e.value = value;
    // Copies the length byte along with the characters; the length check above bounds this copy.
    memcpy(e.word, word, size_t(word[0]) + 1);
    auto it = std::lower_bound(table.begin(), table.end(), e, [exact](const TOKENIZER_RESERVED &x, const TOKENIZER_RESERVED &y) {
        return compareWords(x.word + 1, x.word[0], y.word + 1, y.word[0], exact) < 0;
    });
    try {
        table.insert(it, e);
    } catch (const std::bad_alloc &) {
        CP_CORE_ERRORC("[TOKENIZER] no memory for a reserved word", kErrMemory, "TOKENIZER_CMPL_ADD_RESERVED");
        return 0;
    }
    return 1;
}

inline bool isWhite(const TOKENIZER_CMPL *d, uint8_t c) { return d->whiteMap[c] != 0; }

// Rebuilds one character's entries of the stop maps from the white set and
// the character tables.
void remapOne(TOKENIZER_CMPL *d, uint8_t b)
{
    const bool stop = isWhite(d, b) || b == d->endOfCommand;
    const bool special = findChar(d->specials, b) != nullptr;
    // A word ends at white space, the end of command, a special or a delimiter. Digits and other
    // characters do not end it, so "A1" is one word.
    d->wordStop[b] = stop || special || findChar(d->delimiters, b) ? 1 : 0;
    // Delimiters are left out on purpose of this map: with '<' and '=' both delimiters, a run must
    // still reach across "<=" to find it as a reserved word.
    d->runStop[b] = stop || special || isLetter(b) || isDigit(b) || b == '.' ? 1 : 0;
}
void remap(TOKENIZER_CMPL *d)
{
    for (uint32_t c = 0; c < 256; c++) remapOne(d, uint8_t(c));
}

} // namespace

/* ---------------------------------------------------------------- definitions */

TOKENIZER_CMPL *TOKENIZER_CMPL_NEW(void)
{
    auto *d = new (std::nothrow) TOKENIZER_CMPL{};
    if (!d) {
        CP_CORE_ERRORC("[TOKENIZER] no memory for a definition", kErrMemory, "TOKENIZER_CMPL_NEW");
        return nullptr;
    }
    // The maps of an empty definition, made once.
    static const TOKENIZER_CMPL *const kEmpty = [] {
        // Lives until the process ends and is only read after it is made, so each new definition
        // copies its two maps instead of working out 256 entries.
        auto *e = new TOKENIZER_CMPL{};
        remap(e);
        return e;
    }();
    memcpy(d->wordStop, kEmpty->wordStop, sizeof d->wordStop);
    memcpy(d->runStop, kEmpty->runStop, sizeof d->runStop);
    return d;
}

// Scans keep a plain pointer to their definition, so end them before it. The caller's pointer is
// cleared, which makes a second call harmless.
void TOKENIZER_CMPL_KILL(TOKENIZER_CMPL **definition)
{
    if (!definition || !*definition) return;
    delete *definition;
    *definition = nullptr;
}

// Set the size before starting scans: a scan's text buffer is allocated once from this value,
// while GET_TOKEN reads the current one as its limit. A size of 1 is taken here but refused by
// TOKENIZER_CMP_INIT.
int32_t TOKENIZER_CMPL_SET_TOKENSIZE(TOKENIZER_CMPL *definition, uint16_t size)
{
    if (!definition || !size) return 0;
    definition->tokenSize = size;
    return 1;
}

// Replaces the whole set rather than adding to it; null or an empty string leaves no white space
// at all.
int32_t TOKENIZER_CMPL_SET_WHITE(TOKENIZER_CMPL *definition, const uint8_t *characters)
{
    if (!definition) return 0;
    // The old map is kept to find which characters gained or lost whiteness, as their stop entries
    // have to follow.
    uint8_t before[sizeof definition->whiteMap];
    memcpy(before, definition->whiteMap, sizeof before);
    memset(definition->whiteMap, 0, sizeof definition->whiteMap);
    definition->white[0] = 0;
    if (characters && characters[0]) {
        memcpy(definition->white, characters, size_t(characters[0]) + 1);
        for (uint32_t i = 1; i <= characters[0]; i++) definition->whiteMap[characters[i]] = 1;
    }
    // Only the characters whose whiteness changed.
    for (uint32_t c = 0; c < 256; c++)
        if (before[c] != definition->whiteMap[c]) remapOne(definition, uint8_t(c));
    return 1;
}

int32_t TOKENIZER_CMPL_ADD_RESERVED(TOKENIZER_CMPL *definition, const uint8_t *word, uint32_t value, uint16_t code,
                                    int32_t exactCase)
{
    return definition ? addWord(definition, definition->reserved, word, value, code, exactCase) : 0;
}

int32_t TOKENIZER_CMPL_ADD_RESERVED_NA(TOKENIZER_CMPL *definition, const uint8_t *word, uint32_t value,
                                       uint16_t code, int32_t exactCase)
{
    // runFirst is marked only once the word is in the table. addWord refuses empty words, so
    // word[1] exists below.
    if (!definition || !addWord(definition, definition->reservedNA, word, value, code, exactCase)) return 0;
    // Both cases, whatever the case rule is now: a later rule may fold.
    for (uint32_t c = 0; c < 256; c++)
        if (fold(uint8_t(c)) == fold(word[1])) definition->runFirst[c] = 1;
    return 1;
}

int32_t TOKENIZER_CMPL_ADD_DELIMITER(TOKENIZER_CMPL *definition, uint8_t character, uint16_t code)
{
    if (!definition || !insertChar(definition->delimiters, TOKENIZER_DELIMITER{code, character})) return 0;
    // Only this character's word end changes (the maps only gain).
    definition->wordStop[character] = 1;
    return 1;
}

int32_t TOKENIZER_CMPL_ADD_SPECIAL(TOKENIZER_CMPL *definition, uint8_t character, TOKENIZER_CALLBACK callback,
                                   uint16_t code)
{
    if (!definition || !insertChar(definition->specials, TOKENIZER_SPECIAL{code, character, callback})) return 0;
    // A special ends both words and runs, unlike a delimiter, which ends only words.
    definition->wordStop[character] = definition->runStop[character] = 1;
    return 1;
}

/* ---------------------------------------------------------------- scans */

TOKENIZER_CMP *TOKENIZER_CMP_INIT(TOKENIZER_CMPL *definition, const uint8_t *data, uint32_t length,
                                  uintptr_t userWord, uintptr_t callbackUser)
{
    if (!definition) return nullptr;
    if (definition->tokenSize < 2) {   // not even one character would fit
        CP_CORE_ERRORC("[TOKENIZER] token size too small", definition->tokenSize, "TOKENIZER_CMP_INIT");
        return nullptr;
    }
    auto *s = new (std::nothrow) TOKENIZER_CMP{};
    uint8_t *text = new (std::nothrow) uint8_t[definition->tokenSize];
    if (!s || !text) {
        // Either allocation may have failed alone; deleting a null pointer does nothing, so both
        // are released without a test.
        delete s;
        delete[] text;
        CP_CORE_ERRORC("[TOKENIZER] no memory for a scan", kErrMemory, "TOKENIZER_CMP_INIT");
        return nullptr;
    }
    text[0] = 0;
    s->status = TOKENIZER_S_OK;
    s->definition = definition;
    // The input is not copied and must outlive the scan. Null data counts as length 0, so the
    // first call reports the end.
    s->data = data;
    s->length = data ? length : 0;
    s->userWord = userWord;
    s->callbackUser = callbackUser;
    s->text = text;
    // Tokens point into the scan's own buffer: the next GET_TOKEN overwrites their characters, and
    // TOKENIZER_CMP_KILL frees them.
    s->token.text = text;
    return s;
}

void TOKENIZER_CMP_KILL(TOKENIZER_CMP **scan)
{
    if (!scan || !*scan) return;
    delete[] (*scan)->text;
    delete *scan;
    *scan = nullptr;
}

namespace {

// A quoted literal (hexadecimal or bit): 'X' or 'B', an apostrophe,
// digits the test accepts, an apostrophe. False leaves position and text.
bool literal(TOKENIZER_CMP *s, uint8_t lead, bool (*digit)(uint8_t), bool upper)
{
    const uint8_t *d = s->data;
    uint32_t p = s->position;
    // The lead must be upper case, and the length is tested before the second byte is read. For
    // X'1f' at position 0 the digits run from 2 to 4, the text becomes "1F" and the position 5.
    // X'' is accepted with length 0.
    if (d[p] != lead || s->length - p < 2 || d[p + 1] != '\'') return false;
    p += 2;
    const uint32_t room = uint32_t(s->definition->tokenSize) - 1;
    uint16_t n = 0;
    while (p < s->length && digit(d[p])) {
        if (n == room) return false;   // would not fit the buffer
        const uint8_t c = d[p++];
        // The digit test has already passed, so anything from 'a' up is 'a' to 'f' here.
        s->text[n++] = upper && c >= 'a' ? uint8_t(c - 0x20) : c;
    }
    if (p >= s->length || d[p] != '\'') {
        // Digits were already written to the buffer; it is emptied again because the caller goes
        // on to try the same characters as a word.
        s->text[0] = 0;
        return false;
    }
    s->text[n] = 0;
    s->token.length = n;
    s->position = p + 1;
    return true;
}

bool hexDigit(uint8_t c) { return isHex(c); }
bool bitDigit(uint8_t c) { return c == '0' || c == '1'; }

// Writes two bytes, which the minimum token size of 2 checked in TOKENIZER_CMP_INIT allows for.
void setOne(TOKENIZER_CMP *s, uint8_t c, uint32_t type, uint16_t code)
{
    s->text[0] = c;
    s->text[1] = 0;
    s->token.length = 1;
    s->token.type = type;
    s->token.code = code;
    s->position++;
}

} // namespace

// Returns 1 with a token. A 0 has two meanings, told apart by the scan's status: at the end of
// input it stays OK and *token gets the END type; on a failure it is FAILED and *token is not
// written. The order of the tests below decides which kind wins when a character fits several.
int32_t TOKENIZER_CMP_GET_TOKEN(TOKENIZER_CMP *s, TOKENIZER_TOKEN *token)
{
    if (!s || !token) return 0;
    const TOKENIZER_CMPL *d = s->definition;
    const uint8_t *data = s->data;
    const uint32_t room = uint32_t(d->tokenSize) - 1;
    // Put back on a failure, so the scan's token again holds the type, code and length of the one
    // before.
    const TOKENIZER_TOKEN saved = s->token;
    // Taken before white space is skipped, so it marks where the last call left off, not the
    // token's first character.
    s->tokenStart = s->position;
    s->tokenValue = 0;
    s->token.code = 0;
    s->token.length = 0;
    s->token.text = s->text;
    s->text[0] = 0;
    s->status = TOKENIZER_S_OK;

    if (d->white[0])
        while (s->position < s->length && isWhite(d, data[s->position])) s->position++;
    if (s->position >= s->length) {
        s->token.type = TOKENIZER_T_END;
        *token = s->token;
        return 0;
    }
    const uint32_t start = s->position;
    const uint8_t c = data[start];
    if (c == d->endOfCommand) {
        setOne(s, c, TOKENIZER_T_END_OF_COMMAND, 0);
        *token = s->token;
        return 1;
    }
    // Literals come before words, since X and B are letters and would otherwise start one.
    if (literal(s, 'X', hexDigit, true)) {
        s->token.type = TOKENIZER_T_HEX;
        *token = s->token;
        return 1;
    }
    if (literal(s, 'B', bitDigit, false)) {
        s->token.type = TOKENIZER_T_BITS;
        *token = s->token;
        return 1;
    }
    if (isLetter(c) || c == '_') {
        uint32_t p = start, n = 0;
        // A word longer than the buffer is cut and its rest comes as the next token: with a token
        // size of 8, "SELECTED" gives "SELECTE" and then "D". The lookup below sees only the cut
        // part.
        while (p < s->length && n < room) {
            const uint8_t x = data[p];
            if (d->wordStop[x]) break;
            s->text[n++] = x;
            p++;
        }
        s->text[n] = 0;
        s->token.length = uint16_t(n);
        s->position = p;
        if (const TOKENIZER_RESERVED *r = findWord(d->reserved, s->text, n, d->exactCase)) {
            s->token.type = TOKENIZER_T_RESERVED;
            s->token.code = r->code;
            s->tokenValue = r->value;
        } else {
            s->token.type = TOKENIZER_T_WORD;
        }
        *token = s->token;
        return 1;
    }
    // A run of non-letters: its longest reserved prefix of two or more.
    if (d->runFirst[c]) {
        uint32_t p = start + 1, n = 1;
        while (p < s->length && n < room) {
            const uint8_t x = data[p];
            if (d->runStop[x]) break;
            p++;
            n++;
        }
        // Tries the longest run first and drops one character at a time. For "<=-5" with "<="
        // reserved, the run is "<=-"; that fails, "<=" matches, and the scan goes on at '-'.
        // Nothing is written before a match, so the tests below start from an unchanged position.
        for (; n >= 2; n--) {
            if (const TOKENIZER_RESERVED *r = findWord(d->reservedNA, data + start, n, d->exactCase)) {
                memcpy(s->text, data + start, n);
                s->text[n] = 0;
                s->token.length = uint16_t(n);
                s->token.type = TOKENIZER_T_RESERVED;
                s->token.code = r->code;
                s->tokenValue = r->value;
                s->position = start + n;
                *token = s->token;
                return 1;
            }
        }
    }
    // Tested before numbers: if '.' is a delimiter, ".5" gives '.' and then 5.
    if (const TOKENIZER_DELIMITER *dl = findChar(d->delimiters, c)) {
        setOne(s, c, TOKENIZER_T_DELIMITER, dl->code);
        *token = s->token;
        return 1;
    }
    // A dot starts a number only when a digit follows. A second dot ends it, so "1.2.3" gives
    // "1.2" and ".3", while "5." keeps its dot. The stop maps play no part: "12ab" gives 12, then
    // a word.
    if (isDigit(c) || (c == '.' && s->length - start > 1 && isDigit(data[start + 1]))) {
        uint32_t p = start, n = 0;
        bool dot = false;
        while (p < s->length && n < room) {
            const uint8_t x = data[p];
            if (x == '.') {
                if (dot) break;
                dot = true;
            } else if (!isDigit(x)) {
                break;
            }
            s->text[n++] = x;
            p++;
        }
        s->text[n] = 0;
        s->token.length = uint16_t(n);
        s->token.type = TOKENIZER_T_NUMBER;
        s->position = p;
        *token = s->token;
        return 1;
    }
    if (const TOKENIZER_SPECIAL *sp = findChar(d->specials, c)) {
        setOne(s, c, TOKENIZER_T_SPECIAL, sp->code);
        // The callback runs with the token filled in and the position already past the character.
        // If it returns 0 the scan fails, and the position is not moved back.
        if (sp->callback && !sp->callback(s, s->callbackUser)) {
            s->status = TOKENIZER_S_FAILED;
            s->token = saved;
            return 0;
        }
        *token = s->token;
        return 1;
    }
    // No kind fits the character. The position stays on it, so another call fails there again
    // unless the caller moves on or changes the definition.
    s->status = TOKENIZER_S_FAILED;
    s->position = start;
    s->token = saved;
    return 0;
}

void TOKENIZER_CMP_TOKEN_TO_PSTR(const TOKENIZER_TOKEN *token, uint8_t *text)
{
    if (!text) return;
    text[0] = 0;
    if (!token || !token->text) return;
    // The length byte holds at most 255, so longer tokens are cut. The caller's buffer needs room
    // for the characters plus that byte, up to 256 in all.
    const uint16_t n = std::min<uint16_t>(token->length, 255);
    memcpy(text + 1, token->text, n);
    text[0] = uint8_t(n);
}
