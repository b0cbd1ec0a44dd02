/*
 * sbincells.cpp -- the filter editor's row-view texts (sbincells.h).
 */
#include "ui/content/sbincells.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "content/comkinds.h"
#include "content/comrows.h"
#include "content/sbinedit.h"
#include "content/sbinnames.h"
#include "content/sbinprops.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/datetext.h"
#include "core/resources.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "gui/element.h"

namespace {

// Entries of list 3350.
enum : int16_t {
    kStrUnknownClass = 9,
    kStrTrue = 12,
    kStrFalse = 13,
    kStrUnknown = 19,
    kStrAnd = 20,
    kStrFirstTextMatch = 30,   // text matches 0..2: entries 30..32
    kStrFlagsOperator = 37,
};
// Indexed by column number. A 0 leaves the header blank, so columns 3 and 4 show none and column 5
// shows entry 17.
constexpr int16_t kHeaderStrings[] = {14, 15, 16, 0, 0, 17, 36};
constexpr int16_t kBinStrings = 3349;   // the thing kinds' names: entry = the kind number
constexpr uint32_t kFirstThingKind = 8, kLastThingKind = 13;
constexpr const char *kUnfilled = "(...)";
// The first byte is the length: 0x16 is 22, the characters in the pattern. The literal is split
// after it because a hex escape takes in every hex digit that follows, and "dd" would become part
// of the number.
constexpr uint8_t kTimestampPattern[] = "\x16" "dd-mm-yyyy HH:MM:SS:FF";

void setText(uint8_t *text, const std::string &s) { STR_SET_TEXT(text, s, 255); }

void resText(uint8_t *text, int16_t list, int16_t index) { GET_IND_STRING(text, list, index); }

// Flags and servers are recognised by their property before the class is looked up; the remaining
// properties are written by class, and dates also by the row's match.
void valueText(const KELDCOM_SBIN_CELL_ROW &row, const uint8_t *value, uint32_t size, NTM_CURS *servers,
               uint8_t *text)
{
    if (!value || !size) return setText(text, kUnfilled);
    if (row.property == KELDCOM_SBIN_PROP_FLAGS) {
        KELDCOM_SBIN_FLAG_PATTERN p{};
        if (size < KELDCOM_SBIN_FLAG_PATTERN_SIZE || !KELDCOM_SBIN_FLAG_PATTERN_READ(value, KELDCOM_SBIN_FLAG_PATTERN_SIZE, &p))
            return setText(text, kUnfilled);
        return _KELDCOM_SBIN_GUI_SETUP_FLAGS_TO_STRING(&p, text);
    }
    // Stored words are big-endian: the bytes 00 00 01 02 give 258. A value shorter than four bytes
    // counts as 0.
    const uint32_t word = size >= 4 ? CORE_GET_BE32(value) : 0;
    if (row.property == KELDCOM_SBIN_PROP_SERVER) {
        // Without a cursor, or with id 0, the search is skipped and -1 leads to the "unknown" text
        // below.
        const int32_t i = servers && word ? NTM_CURS_RECORD_FIND_BY_ID(servers, 0, word) : -1;
        const uint8_t *name = i >= 0 ? NTM_CURS_FIELD_GET_PTR(servers, 0, KELD_COM_F_NAME, uint32_t(i)) : nullptr;
        if (name) memcpy(text, name, name[0] + 1u);
        else resText(text, KELDCOM_SBIN_STR, kStrUnknown);
        return;
    }
    uint32_t type = 0, cls = 0;
    _KELDCOM_SBIN_GUI_SETUP_PROP_NAME(row.property, &type, &cls, nullptr);
    switch (cls) {
    case KELDCOM_SBIN_CLASS_TEXT: {
        // The length byte is held to the bytes really there: in a 64-byte value that claims 200
        // characters, 63 are copied. The size is at least 1 here, so size - 1 cannot wrap.
        const uint32_t n = std::min<uint32_t>(value[0], size - 1);
        text[0] = uint8_t(n);
        memcpy(text + 1, value + 1, n);
        return;
    }
    case KELDCOM_SBIN_CLASS_NUMBER:
        if (type == KELDCOM_SBIN_TYPE_TIMECODE) {
            const SMPTERec t = SMPTE_FROM_WORD(word);
            return SMPTE_TIME2STRING(&t, text, 1);
        }
        return setText(text, std::to_string(word));
    case KELDCOM_SBIN_CLASS_DATE:
        if (row.match == KELDCOM_SBIN_MATCH_DURATION && size >= sizeof(CPD)) {
            CPD d{};
            // The bytes are converted in a local copy; the row's stored value stays as it is.
            memcpy(&d, value, sizeof d);
            CPD_SWIXEL(&d);
            return CPD_TO_STRING(&d, text);
        }
        if (row.match == KELDCOM_SBIN_MATCH_TIME && size >= sizeof(CPT)) {
            // Hours, minutes, seconds and frames are single bytes, so just the day in bytes 4 to 7
            // needs its byte order changed.
            const CPT t{value[0], value[1], value[2], value[3], int32_t(CORE_GET_BE32(value + 4))};
            return CPT_TO_FORMAT_STRING(&t, kTimestampPattern, text);
        }
        if (row.match == KELDCOM_SBIN_MATCH_WEEKDAYS)
            return KELDCOM_SBIN_WEEKDAYS_TEXT(KELDCOM_SBIN_WEEKDAYS_READ(value, 4), text);
        // This number is signed: a stored FFFFFFFD is shown as -3.
        return setText(text, std::to_string(int32_t(word)));
    case KELDCOM_SBIN_CLASS_KIND:
        // Kinds 1 to 7 are named by the clip kind list and 8 to 13 by list 3349. 0 and anything
        // from 14 up end as unknown.
        if (word && word < kFirstThingKind) return KELDCOM_CLIPKIND_TO_TEXT(word, text);
        if (word >= kFirstThingKind && word <= kLastThingKind) return resText(text, kBinStrings, int16_t(word));
        return resText(text, KELDCOM_SBIN_STR, kStrUnknown);
    case KELDCOM_SBIN_CLASS_BOOL: return resText(text, KELDCOM_SBIN_STR, value[0] ? kStrTrue : kStrFalse);
    case KELDCOM_SBIN_CLASS_RECORD: return KELDCOM_SBIN_GUI_FLAVOR_NAME(word, text);
    default: return resText(text, KELDCOM_SBIN_STR, kStrUnknownClass);
    }
}

}  // namespace

void KELDCOM_SBIN_HEADER_TEXT(uint32_t column, bool form, uint8_t *text)
{
    text[0] = 0;
    if (column >= std::size(kHeaderStrings) || !kHeaderStrings[column]) return;
    if (column == KELDCOM_SBIN_COL_FLAGS && !form) return;
    resText(text, KELDCOM_SBIN_STR, kHeaderStrings[column]);
}

void KELDCOM_SBIN_CELL_TEXT(const KELDCOM_SBIN_CELL_ROW &row, uint32_t column, bool form, NTM_CURS *servers,
                            uint8_t *text, bool *fixed)
{
    // Several paths below return without writing, and their cells must come out empty.
    memset(text, 0, 256);
    if (fixed) *fixed = (row.flags & KELDCOM_SBIN_FIXING_FLAG(column)) != 0;
    uint32_t type = 0, cls = 0;
    switch (column) {
    case KELDCOM_SBIN_COL_PROP: _KELDCOM_SBIN_GUI_SETUP_PROP_NAME(row.property, nullptr, nullptr, text); return;
    case KELDCOM_SBIN_COL_OPER: {
        if (row.property == KELDCOM_SBIN_PROP_FLAGS) return resText(text, KELDCOM_SBIN_STR, kStrFlagsOperator);
        // The table ends at a zero code. Looking the operator up first gives an unlisted one entry
        // 19 instead of the fallback of KELDCOM_SBIN_OPER_NAME.
        for (const KELDCOM_SBIN_OPER_ROW *r = gKELDCOM_SBIN_OPER; r->code; r++)
            if (r->code == row.oper) return KELDCOM_SBIN_OPER_NAME(row.oper, text);
        return resText(text, KELDCOM_SBIN_STR, kStrUnknown);
    }
    case KELDCOM_SBIN_COL_VALUE:
    case KELDCOM_SBIN_COL_AND:
    case KELDCOM_SBIN_COL_TO: {
        // One value is drawn from column 2 across 3 and 4: they hold nothing.
        const uint32_t cell = KELDCOM_SBIN_VALUE_CELL(row.oper, column);
        // The column is checked as well as the cell, so that a single value is written once and
        // not again in columns 3 and 4.
        if (cell == KELDCOM_SBIN_CELL_FROM && column == KELDCOM_SBIN_COL_VALUE)
            return valueText(row, row.from, row.fromSize, servers, text);
        if (cell == KELDCOM_SBIN_CELL_TO) return valueText(row, row.to, row.toSize, servers, text);
        if (column == KELDCOM_SBIN_COL_AND && row.oper == KELDCOM_SBIN_OPER_BETWEEN)
            resText(text, KELDCOM_SBIN_STR, kStrAnd);
        return;
    }
    case KELDCOM_SBIN_COL_MATCH:
        _KELDCOM_SBIN_GUI_SETUP_PROP_NAME(row.property, &type, &cls, nullptr);
        if (!KELDCOM_SBIN_HAS_MATCH(cls, type, row.oper)) return;
        if (cls == KELDCOM_SBIN_CLASS_TEXT)
            return resText(text, KELDCOM_SBIN_STR, int16_t(kStrFirstTextMatch + (row.match <= 2 ? row.match : 0)));
        // Likewise, a date match above 6 is shown under the name of match 0.
        return KELDCOM_SBIN_DTCALC_NAME(row.match <= 6 ? row.match : 0, text);
    case KELDCOM_SBIN_COL_FLAGS:
        if (form) setText(text, KELDCOM_SBIN_ROW_FLAGS_TEXT(row.flags));
        return;
    default: return;
    }
}

void KELDCOM_SBIN_GUI_OPER_DRAW(CPELEMENT *element)
{
    // The name is written straight into the title, which has to be large enough for a
    // length-prefixed text.
    if (element) KELDCOM_SBIN_OPER_NAME(uint32_t(element->value), element->title);
}

void KELDCOM_SBIN_GUI_DTCALC_DRAW(CPELEMENT *element)
{
    if (element) KELDCOM_SBIN_DTCALC_NAME(uint32_t(element->value), element->title);
}
