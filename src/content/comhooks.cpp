/*
 * comhooks.cpp -- the content base's display, compare and edit hooks.
 *
 * Values arrive as the cursor holds them: numbers native (the byte-order
 * hook turned them), of the width the field declares; a field of another
 * width shows nothing. Texts are entries of string list 3340; bit lists
 * add their words without separators.
 */
#include "content/comhooks.h"

#include <cstring>
#include <string>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/clmsess.h"
#include "content/comids.h"
#include "content/comkinds.h"
#include "content/contentui.h"
#include "content/dirsetup.h"
#include "content/sbinnames.h"
#include "core/cpt.h"
#include "core/datetext.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/numbers.h"
#include "core/objurl.h"
#include "core/resources.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/tools.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/hooks.h"

// The one instance, shared by the forwarding calls of comgui.cpp and the record-edit hooks below.
// Both test an entry before they call it, so a client without the GUI still runs.
KELDCOM_GUI_HANDLERS gKELDCOM_GUI_HANDLERS;

namespace {

// The parameter takes exactly five chars, four letters and the terminator, so a tag of another
// length does not compile.
constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }

// The fixed parts of a new clip's name take 12 + 4 characters and the time 15, so a user name of
// up to 32 characters leaves the time whole (12 + 32 + 4 + 15 = 63); a longer one pushes the end
// of the time off.
constexpr uint32_t kNewClipNameMax = 63, kNewClipUserMax = 45;

/* ---- reading the value ------------------------------------------------------------------ */

uint8_t *textOf(NTM_HOOK_PARAM *p) { return static_cast<uint8_t *>(p->text); }
// Answers 0 when the data or the field is missing, so a hook's size test is also its null test and
// must come before any read of p->data.
uint32_t sizeOf(const NTM_HOOK_PARAM *p) { return p->data && p->field ? p->field->size : 0; }

// A 16- or 32-bit field's value; 0 for any other width.
uint32_t wordOf(const NTM_HOOK_PARAM *p)
{
    // The bytes are copied out because p->data carries no promise of alignment. A 16-bit value is
    // widened without its sign: 0xFFFF gives 65535.
    if (sizeOf(p) == 2) {
        uint16_t v;
        memcpy(&v, p->data, sizeof v);
        return v;
    }
    if (sizeOf(p) == 4) {
        uint32_t v;
        memcpy(&v, p->data, sizeof v);
        return v;
    }
    return 0;
}

// Appends, so text must already hold a valid length byte; draw<> below sets it to 0 before a hook
// runs. The total stays within 255 characters.
void addWord(uint8_t *text, int16_t index)
{
    uint8_t word[256];
    GET_IND_STRING(word, KELDCOM_HOOK_STR, index);
    STR_ADD_MAX(text, word, 255);
}

// The string is first made length-prefixed, the form STR_ADD_MAX joins.
void addText(uint8_t *text, const std::string &s)
{
    uint8_t p[256];
    STR_SET_TEXT(p, s, 255);
    STR_ADD_MAX(text, p, 255);
}

/* ---- word tables ------------------------------------------------------------------------ */

// A bit and its word, in the order the words are written.
struct BitWord {
    uint32_t bit;
    int16_t index;
};
// A value and its word; the table ends with the word of every other value
// (value 0, index 0 for none).
struct ValueWord {
    uint32_t value;
    int16_t index;
};

// Word 10 stands in the container, material and clip tables alike, under the bits 0x100, 0x400 and
// 0x100, so a change to that string shows in all three.
constexpr BitWord kPropFlags[] = {{0x400, 1}, {0x20, 2}, {0x80, 3}};
constexpr BitWord kContainerFlags[] = {{0x1, 4},    {0x4, 5},    {0x8, 6},    {0x10, 7},   {0x40, 8},
                                       {0x2, 9},    {0x100, 10}, {0x200, 11}, {0x400, 12}, {0x800, 13}};
// The rows do not follow the bit order: 0x201 writes word 19 before word 20.
constexpr BitWord kMaterialFlags[] = {{0x200, 19}, {0x1, 20},  {0x100, 21}, {0x2, 22},   {0x4, 23},
                                      {0x8, 24},   {0x10, 25}, {0x20, 26},  {0x40, 27},  {0x80, 28},
                                      {0x400, 10}, {0x800, 29}, {0x1000, 72}};
constexpr BitWord kClipFlags[] = {{0x8, 39},  {0x4, 40},   {0x2, 41},  {0x10, 42}, {0x20, 43},
                                  {0x80, 44}, {0x100, 10}, {0x40, 45}, {0x200, 46}};
constexpr BitWord kMarkerFlags[] = {{0x100, 70}, {0x200, 71}};

// This table has no closing row for other values, as drawThingKind compares every row and has its
// own fallback.
constexpr ValueWord kThingKinds[] = {{T("proj"), 14}, {T("clip"), 15}, {T("mate"), 16}, {T("mcon"), 17},
                                     {T("reff"), 18}, {T("plst"), 68}};
// The closing 0 is not compared. Value 0 gets word 30 because no row above it matches, as any
// other unlisted value does.
constexpr ValueWord kMaterialTypes[] = {{0xFF000022, 31}, {0xFF000020, 32}, {0xFF001022, 33}, {0xFF000002, 34},
                                        {0, 30}};
// Here 0 is a real value with its own word, so the table is used without a closing row, and a
// value of 4 shows nothing.
constexpr ValueWord kClipAnalysis[] = {{0, 35}, {1, 36}, {2, 37}, {3, 38}};
constexpr ValueWord kMarkerTypes[] = {{1, 55}, {2, 56}, {3, 57}, {4, 58}, {5, 67}, {6, 69}, {0, 54}};
constexpr ValueWord kWordTypes[] = {{1, 64}, {2, 65}, {3, 66}, {0, 54}};

// wordOf answers 0 both for a stored 0 and for a width it cannot read; this test tells the two
// apart.
bool isWord(const NTM_HOOK_PARAM *p) { return sizeOf(p) == 2 || sizeOf(p) == 4; }

// The row count comes from the table's type, so a row can be added without touching a count. Bits
// without a row are passed over: with kPropFlags, 0x420 adds word 1, then word 2.
template <size_t N> int32_t bitWords(NTM_HOOK_PARAM *p, const BitWord (&words)[N])
{
    if (!isWord(p)) return 0;
    const uint32_t v = wordOf(p);
    for (const BitWord &w : words)
        if (v & w.bit) addWord(textOf(p), w.index);
    return 0;
}

// The value's word; with `otherwise`, the last row names every other value.
template <size_t N> int32_t valueWord(NTM_HOOK_PARAM *p, const ValueWord (&words)[N], bool otherwise)
{
    if (!isWord(p)) return 0;
    const uint32_t v = wordOf(p);
    // The closing row is kept out of the comparison. kMarkerTypes has seven rows: six are
    // compared, and a value of 9 falls through to word 54.
    const size_t rows = otherwise ? N - 1 : N;
    for (size_t i = 0; i < rows; i++)
        if (words[i].value == v) {
            addWord(textOf(p), words[i].index);
            return 0;
        }
    if (otherwise) addWord(textOf(p), words[N - 1].index);
    return 0;
}

/* ---- draw hooks ------------------------------------------------------------------------- */

// Every draw hook starts from an empty text.
template <NTM_HOOK_PROC Proc> int32_t draw(NTM_HOOK_PARAM *p, uintptr_t user)
{
    // The null test stands here once, so the wrapped hooks write to the text unchecked. Clearing
    // the length byte first means that a hook which returns early leaves an empty text and not the
    // one from an earlier value.
    if (!p->text) return 0;
    textOf(p)[0] = 0;
    return Proc(p, user);
}

int32_t drawSize(NTM_HOOK_PARAM *p, uintptr_t)
{
    uint64_t bytes;
    // Only an eight-byte field passes, since the copy below always reads eight bytes.
    if (sizeOf(p) != sizeof bytes) return 0;
    memcpy(&bytes, p->data, sizeof bytes);
    BYTECOUNT_TO_STRING(bytes, textOf(p));
    return 0;
}

int32_t drawPropFlags(NTM_HOOK_PARAM *p, uintptr_t) { return bitWords(p, kPropFlags); }
int32_t drawContainerFlags(NTM_HOOK_PARAM *p, uintptr_t) { return bitWords(p, kContainerFlags); }
int32_t drawMaterialFlags(NTM_HOOK_PARAM *p, uintptr_t) { return bitWords(p, kMaterialFlags); }
int32_t drawClipFlags(NTM_HOOK_PARAM *p, uintptr_t) { return bitWords(p, kClipFlags); }
int32_t drawMaterialType(NTM_HOOK_PARAM *p, uintptr_t) { return valueWord(p, kMaterialTypes, true); }
int32_t drawClipAnalysis(NTM_HOOK_PARAM *p, uintptr_t) { return valueWord(p, kClipAnalysis, false); }
int32_t drawMarkerType(NTM_HOOK_PARAM *p, uintptr_t) { return valueWord(p, kMarkerTypes, true); }
int32_t drawWordType(NTM_HOOK_PARAM *p, uintptr_t) { return valueWord(p, kWordTypes, true); }

// A thing type: its word, else its four characters.
int32_t drawThingKind(NTM_HOOK_PARAM *p, uintptr_t)
{
    if (sizeOf(p) != 4) return 0;
    const uint32_t v = wordOf(p);
    for (const ValueWord &w : kThingKinds)
        if (w.value == v) {
            addWord(textOf(p), w.index);
            return 0;
        }
    // A type without a word is still shown, as the characters of its own code.
    FT_OSType_TO_TEXT(v, textOf(p));
    return 0;
}

int32_t drawContainerKind(NTM_HOOK_PARAM *p, uintptr_t)
{
    if (sizeOf(p)) KELDCOM_CONTKIND_TO_TEXT(wordOf(p), textOf(p));
    return 0;
}
int32_t drawMaterialKind(NTM_HOOK_PARAM *p, uintptr_t)
{
    if (sizeOf(p)) KELDCOM_MATEKIND_TO_TEXT(wordOf(p), textOf(p));
    return 0;
}
int32_t drawClipKind(NTM_HOOK_PARAM *p, uintptr_t)
{
    if (sizeOf(p)) KELDCOM_CLIPKIND_TO_TEXT(wordOf(p), textOf(p));
    return 0;
}

// Bin-item display attributes: colour in bits 0-7, style bits 8-10, and
// with bit 19 the label's three two-bit digits (bits 16-17, 14-15, 12-13).
int32_t drawItemDisplay(NTM_HOOK_PARAM *p, uintptr_t)
{
    // Example: 0x9B305 has colour 5, style bits 0x300, which give "BI", and bit 19 set; bits
    // 16-17, 14-15 and 12-13 hold 1, 2 and 3, so the label shows as 123.
    if (sizeOf(p) != 4) return 0;
    const uint32_t v = wordOf(p);
    uint8_t *text = textOf(p);
    if (v & 0xFF) {
        addWord(text, 47);
        addText(text, std::to_string(v & 0xFF));
    }
    if (v & 0xF00) {
        // text[0] is the length, so the space is written only when a part already stands before
        // this one; a style without a colour starts at the left edge.
        if (text[0]) addText(text, " ");
        addWord(text, 48);
        std::string style;
        if (v & 0x100) style += 'B';
        if (v & 0x200) style += 'I';
        if (v & 0x400) style += 'U';
        addText(text, style);
    }
    if (v & 0x80000) {
        if (text[0]) addText(text, " ");
        addWord(text, 49);
        // Each digit is masked to two bits and so runs from 0 to 3. Bit 19 decides whether the
        // label shows at all, so a label of 000 differs from none.
        addText(text, std::to_string(v >> 16 & 3) + std::to_string(v >> 14 & 3) + std::to_string(v >> 12 & 3));
    }
    return 0;
}

// Material trim: in and out time codes (bytes), then the in and out extras.
int32_t drawTrim(NTM_HOOK_PARAM *p, uintptr_t)
{
    // The four values take 4 bytes each, at 0, 4, 8 and 12. A longer field is accepted and its
    // rest ignored.
    if (sizeOf(p) < 16) return 0;
    const auto *b = static_cast<const uint8_t *>(p->data);
    SMPTERec in, out;
    uint32_t inExtra, outExtra;
    memcpy(&in, b, 4);
    memcpy(&out, b + 4, 4);
    memcpy(&inExtra, b + 8, 4);
    memcpy(&outExtra, b + 12, 4);
    uint8_t tc[16];
    uint8_t *text = textOf(p);
    addText(text, "IN:");
    SMPTE_TIME2STRING(&in, tc, 1);
    STR_ADD_MAX(text, tc, 255);
    // The in extra is written with a plus and the out extra with a minus, and an extra of 0 is
    // left out: extras of 12 and 0 give "IN:", the time, " + 12 - OUT:" and the second time.
    if (inExtra) addText(text, " + " + std::to_string(inExtra));
    addText(text, " - OUT:");
    SMPTE_TIME2STRING(&out, tc, 1);
    STR_ADD_MAX(text, tc, 255);
    if (outExtra) addText(text, " - " + std::to_string(outExtra));
    return 0;
}

int32_t drawVolume(NTM_HOOK_PARAM *p, uintptr_t)
{
    // The converter gets only a pointer, so the length has to be proved here.
    if (sizeOf(p) >= DIR_SERVER_OBJECT_SETUP_SIZE)
        DIR_SERVER_OBJECT_SETUP_TO_STRING(static_cast<const uint8_t *>(p->data), textOf(p));
    return 0;
}

// The count byte is trusted only as far as the field reaches.
int32_t drawBarcode(NTM_HOOK_PARAM *p, uintptr_t)
{
    const uint32_t size = sizeOf(p);
    // At least one data byte must follow the offset; this also keeps the subtraction below from
    // wrapping round. With 8 bytes of room, a count of 200 is cut to 8.
    if (size <= KELDCOM_BARCODE_DATA) return 0;
    const auto *b = static_cast<const uint8_t *>(p->data);
    uint32_t count = b[KELDCOM_BARCODE_COUNT];
    if (count > size - KELDCOM_BARCODE_DATA) count = size - KELDCOM_BARCODE_DATA;
    DUMP_MAKE_LINE(b + KELDCOM_BARCODE_DATA, count, textOf(p));
    return 0;
}

// A referenced file's path, zero-terminated unless it fills the field.
int32_t drawLinkedFile(NTM_HOOK_PARAM *p, uintptr_t)
{
    const char *path = static_cast<const char *>(p->data);
    // strnlen stops at the field's end, so a path that fills the field is read without running
    // past it. The pointer is used only once the size is known not to be 0.
    if (sizeOf(p)) STR_SET_TEXT(textOf(p), std::string(path, strnlen(path, sizeOf(p))), 255);
    return 0;
}

int32_t drawMarkerFlags(NTM_HOOK_PARAM *p, uintptr_t)
{
    if (sizeOf(p) != 4) return 0;
    uint8_t *text = textOf(p);
    addWord(text, 59);
    // The low three bits are a number, set between words 59 and 60. bitWords then appends to the
    // same text: 0x105 gives word 59, "5", word 60 and word 70.
    addText(text, std::to_string(wordOf(p) & 7));
    addWord(text, 60);
    return bitWords(p, kMarkerFlags);
}

int32_t drawFilterOperator(NTM_HOOK_PARAM *p, uintptr_t)
{
    if (sizeOf(p)) KELDCOM_SBIN_OPER_NAME(wordOf(p), textOf(p));
    return 0;
}
int32_t drawFilterDateMatch(NTM_HOOK_PARAM *p, uintptr_t)
{
    if (sizeOf(p)) KELDCOM_SBIN_DTCALC_NAME(wordOf(p), textOf(p));
    return 0;
}

// XML import: the flag's word, or the folder and file addresses as paths.
int32_t drawXmlImport(NTM_HOOK_PARAM *p, uintptr_t)
{
    if (!sizeOf(p)) return 0;
    // One hook serves three columns of the table, and the field id tells them apart.
    if (p->fieldId == KELD_COM_F_FLAG) {
        if (wordOf(p) & 1) addWord(textOf(p), 61);
        return 0;
    }
    // The zeroed extra byte ends an address that fills all OBJURL_SIZE bytes. An empty address is
    // not converted and shows nothing.
    char url[OBJURL_SIZE + 1] = {};
    memcpy(url, p->data, sizeOf(p) < OBJURL_SIZE ? sizeOf(p) : OBJURL_SIZE);
    if (url[0]) CP_FS_OBJ_OBJURL_GET_PATHNAME(url, OBJURL_STYLE_NATIVE, textOf(p), 1);
    return 0;
}

/* ---- compare hook ----------------------------------------------------------------------- */

// Barcodes order by their first eight data bytes; the count plays no part.
int32_t compareBarcode(NTM_HOOK_PARAM *p, uintptr_t)
{
    if (!p->element || !p->key) return 0;
    const auto *a = static_cast<const uint8_t *>(p->element), *b = static_cast<const uint8_t *>(p->key);
    const int32_t d = MEM_COMPARE(a + KELDCOM_BARCODE_DATA, b + KELDCOM_BARCODE_DATA, KELDCOM_BARCODE_KEY);
    // The order is handed back in p->result, not as the return value. It is reduced to its sign
    // before the cast, because a difference such as 0x10000 would become 0 in 16 bits.
    p->result = int16_t(d < 0 ? -1 : d > 0 ? 1 : 0);
    return 0;
}

/* ---- field-edit hooks ------------------------------------------------------------------- */

// A 16-bit field chosen from a menu at the mouse, over the top dialog.
int32_t chooseFromMenu(NTM_HOOK_PARAM *p, int16_t menuId)
{
    // The field must be exactly 16 bits wide, as two bytes are written back below.
    if (sizeOf(p) != 2 || !gKELD_CONTENT_WINDOWS.menuChoose) return 0;
    const int16_t item = gKELD_CONTENT_WINDOWS.menuChoose(menuId, uint16_t(wordOf(p)));
    // An item of 0 or less counts as no choice: the field keeps its value and the answer is 0.
    if (item <= 0) return 0;
    // The item number itself is stored, so the order of the menu must match the stored values:
    // item 3 of the marker menu is shown later as word 57.
    const uint16_t v = uint16_t(item);
    memcpy(p->data, &v, sizeof v);
    return 1;
}

int32_t editMarkerType(NTM_HOOK_PARAM *p, uintptr_t) { return chooseFromMenu(p, KELDCOM_MARKER_TYPE_MENU); }
int32_t editWordType(NTM_HOOK_PARAM *p, uintptr_t) { return chooseFromMenu(p, KELDCOM_WORD_TYPE_MENU); }

// Marker flags are set where markers are made, never in a record view.
int32_t editMarkerFlags(NTM_HOOK_PARAM *, uintptr_t) { return 0; }

int32_t editVolume(NTM_HOOK_PARAM *p, uintptr_t)
{
    // The dialog works directly on the field's bytes and is given no length, so a field that is
    // too short is refused first. Its answer is passed on unchanged.
    if (sizeOf(p) < DIR_SERVER_OBJECT_SETUP_SIZE || !gKELD_CONTENT_WINDOWS.volumeSetup) return 0;
    return gKELD_CONTENT_WINDOWS.volumeSetup(static_cast<uint8_t *>(p->data));
}

// A proxy setting of the proxy manager's base, over its connection.
int32_t editProxyType(NTM_HOOK_PARAM *p, uintptr_t)
{
    if (sizeOf(p) != 4 || !gKELD_CONTENT_WINDOWS.proxySelect) return 0;
    // The selection runs on a copy, so a refused dialog leaves the field as it was.
    uint32_t chosen;
    memcpy(&chosen, p->data, sizeof chosen);
    if (!gKELD_CONTENT_WINDOWS.proxySelect(&chosen)) return 0;
    memcpy(p->data, &chosen, sizeof chosen);
    return 1;
}

int32_t editXmlImport(NTM_HOOK_PARAM *p, uintptr_t)
{
    if (!sizeOf(p)) return 0;
    if (p->fieldId == KELD_COM_F_FLAG) {
        // Stricter than the drawing side, which also reads a 16-bit flag: four bytes are written
        // back here.
        if (sizeOf(p) != 4) return 0;
        // The whole word is switched, not one bit: 0 becomes 1, and any other value, such as 6,
        // becomes 0.
        const uint32_t v = wordOf(p) ? 0 : 1;
        memcpy(p->data, &v, sizeof v);
        return 1;
    }
    const bool folder = p->fieldId == T("PATH");
    char url[OBJURL_SIZE + 1] = {};
    // The smaller of field and buffer bounds the copy in here and the copy back below.
    const uint32_t size = sizeOf(p) < OBJURL_SIZE ? sizeOf(p) : uint32_t(OBJURL_SIZE);
    memcpy(url, p->data, size);
    uint8_t prompt[256];
    GET_IND_STRING(prompt, KELDCOM_HOOK_STR, folder ? 62 : 63);
    // url carries the present address in and the chosen one out. Without the dialog, or when it
    // answers 0, the field has not been touched yet.
    if (!gKELD_CONTENT_WINDOWS.askObjurl || !gKELD_CONTENT_WINDOWS.askObjurl(url, prompt, folder ? 2 : 0)) return 0;
    // The whole field is cleared first, so a shorter address leaves no tail of the old one. An
    // address that fills the field is stored without a terminator, which the readers above allow
    // for.
    memset(p->data, 0, sizeOf(p));
    memcpy(p->data, url, strnlen(url, size));
    return 1;
}

/* ---- record-edit hooks ------------------------------------------------------------------ */

// Who edits, or null when the generic editor is to open (nobody logged
// on, or the option key held).
KELDACM_CLIENT_INFO *editor(const NTM_HOOK_PARAM *p)
{
    // A null answer makes the edit hooks return 0 with the cursor unchanged. With an answer,
    // p->cursor is known to be there, and they use it without a further test.
    KELDACM_CLIENT_INFO *info = KELDCLM_GET_CURRENT_INFO();
    if (!p->cursor || !info || TEST_KEYMODIFIER(0)) return nullptr;
    return info;
}

// The hook owns the record's cursor once it answers 1.
int32_t taken(NTM_CURS *c)
{
    // The cursor may be gone by the time the view has been called, hence the test. Only the local
    // pointer is handed to the disposal, so p->cursor must not be used after this call.
    if (_NTM_CURS_EXISTS(c)) NTM_CURS_DISPOSE(&c);
    return 1;
}

// The record's id, a new record inserted first; 0 (reported) when it
// could not be stored.
uint32_t recordOf(NTM_HOOK_PARAM *p)
{
    // p->option marks a new record. It has to be inserted before its id is read, as the views are
    // opened by id.
    if (p->option && !NTM_CURS_SELECTION_INSERT(p->cursor, 1)) {
        const uint32_t t = p->tableId;
        // The table id is spelled out for the report from its high byte down: 0x434C4950 reads
        // "CLIP".
        const char table[5] = {char(t >> 24), char(t >> 16), char(t >> 8), char(t), 0};
        CP_CORE_ERRORC("Cannot store the new record", -1, table);
        return 0;
    }
    return _NTM_CURS_EXISTS(p->cursor) ? NTM_CURS_RECORD_GET_ID(p->cursor, 1, 0) : 0;
}

// "New clip by <user> on yymmdd HH:MM:SS", 63 characters at most, cut
// without marks.
void newClipName(const KELDACM_CLIENT_INFO *info, uint8_t *name)
{
    uint8_t when[256];
    // The format is length-prefixed: \x0F counts its 15 characters and must change with them.
    CPT_TO_FORMAT_STRING(nullptr, reinterpret_cast<const uint8_t *>("\x0F" "yymmdd HH:MM:SS"), when);
    const std::string user = STR_TEXT(info->userName).substr(0, kNewClipUserMax);
    STR_SET_TEXT(name, "New clip by " + user + " on " + STR_TEXT(when), kNewClipNameMax);
}

int32_t editClip(NTM_HOOK_PARAM *p, uintptr_t)
{
    KELDACM_CLIENT_INFO *info = editor(p);
    // Tested before any field is set, so the generic editor gets an untouched cursor when there is
    // no clip view.
    if (!info || !gKELDCOM_GUI_HANDLERS.clipView) return 0;
    NTM_CURS *c = p->cursor;
    if (p->option) {
        const CPD zero{};
        uint8_t name[256];
        newClipName(info, name);
        // The defaults are set ahead of recordOf, which does the insert, so the new record is
        // stored with them. An existing clip skips this block and keeps its values.
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELD_COM_F_DURA, 0, &zero, sizeof zero, 0);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELD_COM_F_OFFS, 0, &zero, sizeof zero, 0);
        // The size covers the length byte and the characters: a name of 40 characters is stored as
        // 41 bytes.
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELD_COM_F_NAME, 0, name, name[0] + 1u, 0);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELD_COM_F_FLAG, 0, KELDCOM_CLIP_F_NEW);
    }
    // With id 0 no view opens, yet the answer is still 1, because taken has disposed of the cursor
    // and the generic editor must not go on with it.
    if (const uint32_t id = recordOf(p)) gKELDCOM_GUI_HANDLERS.clipView(id, info, p->option);
    return taken(c);
}

int32_t editContainer(NTM_HOOK_PARAM *p, uintptr_t)
{
    KELDACM_CLIENT_INFO *info = editor(p);
    if (!info || !gKELDCOM_GUI_HANDLERS.mconView) return 0;
    // The same path as for a clip, but without defaults: a new container is stored as the cursor
    // holds it.
    if (const uint32_t id = recordOf(p)) gKELDCOM_GUI_HANDLERS.mconView(id, info, p->option);
    return taken(p->cursor);
}

int32_t editMaterial(NTM_HOOK_PARAM *p, uintptr_t)
{
    KELDACM_CLIENT_INFO *info = editor(p);
    if (!info || !gKELDCOM_GUI_HANDLERS.mateView) return 0;
    // Unlike the clip and container views, this one is not told whether the record is new.
    if (const uint32_t id = recordOf(p)) gKELDCOM_GUI_HANDLERS.mateView(id, info);
    return taken(p->cursor);
}

// A new project is made in the generic editor; an existing one opens in
// the timeline editor.
int32_t editProject(NTM_HOOK_PARAM *p, uintptr_t)
{
    KELDACM_CLIENT_INFO *info = editor(p);
    // For a new project this answers 0 before recordOf runs, so nothing has been inserted when the
    // generic editor takes over.
    if (!info || p->option || !gKELDCOM_GUI_HANDLERS.tleView) return 0;
    if (const uint32_t id = recordOf(p)) gKELDCOM_GUI_HANDLERS.tleView(id, info);
    return taken(p->cursor);
}

/* ---- delete hook ------------------------------------------------------------------------ */

int32_t deleteProject(NTM_HOOK_PARAM *p, uintptr_t) { return p->recordId == KELDCOM_PROTECTED_PROJECT ? 1 : 0; }

}  // namespace

/* ---- installing ------------------------------------------------------------------------- */

int32_t KELDCOM_DB_INSTALL_HOOKS(void)
{
    enum : uint16_t {
        kDraw = NTM_HOOK_FIELD_TO_STRING, kCompare = NTM_HOOK_BLOB_COMPARE, kField = NTM_HOOK_FIELD_EDIT,
        kRecord = NTM_HOOK_RECORD_EDIT, kDelete = NTM_HOOK_DELETE_INTERCEPT,
    };
    struct Entry {
        uint16_t code;
        // Field 0 goes with the record and delete hooks, which concern a whole record; the draw,
        // compare and field-edit hooks name their field.
        uint32_t table, field;
        NTM_HOOK_PROC proc;
    };
    // Draw hooks are entered through draw<>, which tests and clears the text; entered bare, one
    // would append to whatever the text held. The compare, edit and delete hooks write no text and
    // are entered as they are.
    static const Entry kEntries[] = {
        {kDraw, KELD_COM_T_MATERIAL, T("SIZE"), draw<drawSize>},
        {kRecord, KELD_COM_T_CLIP, 0, editClip},
        {kRecord, KELD_COM_T_MATERIAL, 0, editMaterial},
        {kRecord, T("PROJ"), 0, editProject},
        {kDelete, T("PROJ"), 0, deleteProject},
        {kRecord, KELD_COM_T_CONTAINER, 0, editContainer},
        {kDraw, T("PROP"), T("KIND"), draw<drawThingKind>},
        {kDraw, T("MATL"), T("FLAV"), draw<drawThingKind>},
        {kDraw, T("MADE"), T("FLAV"), draw<drawThingKind>},
        {kDraw, T("THID"), T("FLAV"), draw<drawThingKind>},
        {kDraw, T("PROP"), KELD_COM_F_FLAG, draw<drawPropFlags>},
        {kDraw, KELD_COM_T_CONTAINER, T("KIND"), draw<drawContainerKind>},
        {kDraw, KELD_COM_T_CONTAINER, T("MREF"), draw<drawBarcode>},
        {kCompare, KELD_COM_T_CONTAINER, T("MREF"), compareBarcode},
        {kDraw, KELD_COM_T_MATERIAL, T("KIND"), draw<drawMaterialKind>},
        {kDraw, KELD_COM_T_MATERIAL, T("TRIM"), draw<drawTrim>},
        {kDraw, KELD_COM_T_MATERIAL, KELD_COM_F_FLAG, draw<drawMaterialFlags>},
        {kDraw, KELD_COM_T_MATERIAL, T("TYPE"), draw<drawMaterialType>},
        {kDraw, KELD_COM_T_CLIP, KELD_COM_F_FLAG, draw<drawClipFlags>},
        {kDraw, KELD_COM_T_CLIP, T("SEEN"), draw<drawClipAnalysis>},
        {kDraw, KELD_COM_T_CLIP, T("KIND"), draw<drawClipKind>},
        {kDraw, T("MARK"), T("TYPE"), draw<drawMarkerType>},
        {kField, T("MARK"), T("TYPE"), editMarkerType},
        {kDraw, T("MARK"), KELD_COM_F_FLAG, draw<drawMarkerFlags>},
        {kField, T("MARK"), KELD_COM_F_FLAG, editMarkerFlags},
        {kDraw, T("MATD"), T("DATA"), draw<drawLinkedFile>},
        {kField, KELD_COM_T_CONTAINER, T("DATA"), editVolume},
        {kDraw, KELD_COM_T_CONTAINER, T("DATA"), draw<drawVolume>},
        {kDraw, KELD_COM_T_CONTAINER, KELD_COM_F_FLAG, draw<drawContainerFlags>},
        {kField, T("MCPX"), T("PXYT"), editProxyType},
        {kDraw, T("WORD"), T("TYPE"), draw<drawWordType>},
        {kField, T("WORD"), T("TYPE"), editWordType},
        {kDraw, T("INBI"), T("USER"), draw<drawItemDisplay>},
        {kDraw, T("FLTR"), T("MODE"), draw<drawFilterOperator>},
        {kDraw, T("FLTR"), T("DATS"), draw<drawFilterDateMatch>},
        {kDraw, T("XMLI"), T("PATH"), draw<drawXmlImport>},
        {kDraw, T("XMLI"), T("DATA"), draw<drawXmlImport>},
        {kDraw, T("XMLI"), KELD_COM_F_FLAG, draw<drawXmlImport>},
        {kField, T("XMLI"), T("PATH"), editXmlImport},
        {kField, T("XMLI"), T("DATA"), editXmlImport},
        {kField, T("XMLI"), KELD_COM_F_FLAG, editXmlImport},
    };
    int32_t rc = 0;
    // The closing 0 is the user value; the hooks leave that parameter unnamed and work from the
    // NTM_HOOK_PARAM alone.
    for (const Entry &e : kEntries) rc = NTM_HOOK_REGISTER(e.code, KELD_COM_BASE_ID, e.table, e.field, e.proc, 0);
    return rc;
}
