/*
 * fieldtext.cpp -- the text forms of field values by type.
 *
 *   type      to text                                  from text
 *   1, 3      8 lower-case hex digits                  hex
 *   2, 4      unsigned decimal                         decimal (32 / low 16 bits)
 *   5, 6      signed decimal                           decimal, signed or unsigned
 *   7, 26     2 decimals; 3 decimals, automatic form   a number
 *   8-11      the text                                 cut to the field
 *   12        a bullet per character                   cut to the field
 *   13        the address's display form               -
 *   14        the path, "-invalid-" when none          -
 *   15        the blob placeholder                     -
 *   16        false / true words                       false word (any case) or empty: 0
 *   17        date, style 1 (or y-m-d numbers)         a date
 *   18        HH:MM:SS:FF                              time code
 *   19        date and time; empty without a day       -
 *   20        the duration                             -
 *   21        "Full Access" or the right words         -
 *   22        id, created, changed, flags              -
 *   23        name, size and content type              -
 *   24        the slot                                 -
 *   25        id " Dest: " id "/" word, in hex         -
 */
#include "db/fieldtext.h"

#include <cstring>
#include <string>

#include "comm/address.h"
#include "core/calendar.h"
#include "core/datetext.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/numbers.h"
#include "core/slots.h"
#include "core/strings.h"
#include "db/hooks.h"

namespace {

std::string hex(uint32_t v)
{
    STR255 t;
    HEX_LONG2STRING(v, t);
    return STR_TEXT(t);
}

std::string cptText(const CPT &t)
{
    STR255 s;
    CPT_TO_STRING(&t, 0, 1, 1, 1, s);
    return STR_TEXT(s);
}

std::string res(int16_t item) { return STR_TEXT(GETRESSTR(NTM_FIELD_STR_LIST, item)); }

// A text field's characters, its length byte held to the field.
std::string fieldText(const uint8_t *p, uint32_t size)
{
    // The size counts the length byte, so a 16-byte field holds at most 15 characters. A size of 0
    // or above 256 sets no tighter limit than the 255 a length byte can express.
    const uint32_t cap = size == 0 || size > 256 ? 255 : size - 1;
    return std::string(reinterpret_cast<const char *>(p + 1), p[0] > cap ? cap : p[0]);
}

// Full access replaces the whole list. Otherwise the words follow the bits upwards from
// NTM_ACCESS_BROWSE, so their order is tied to the bit order. Browse plus the bit two places above
// it gives "Browse Create "; each word brings its own blank, so the text ends with one.
std::string accessText(uint32_t v)
{
    if (v & NTM_ACCESS_FULL) return "Full Access";
    static const char *const words[] = {"Browse ", "Modify ", "Create ", "Delete ", "Upload ",
                                        "Download ", "Change-Templates ", "Create-Users "};
    std::string s;
    for (uint32_t b = 0; b < 8; b++)
        if (v & (NTM_ACCESS_BROWSE << b)) s += words[b];
    return s;
}

// Only the change time is tested for day 0, which reads as "never"; the creation time is converted
// whatever it holds. The flags part appears when any flag is set, even one that has no word here.
std::string headerText(const uint8_t *p)
{
    const NTM_RECORD_HEADER h = NTM_GET<NTM_RECORD_HEADER>(p);
    std::string s = hex(h.recordId) + " Created: " + cptText(h.created) + ", Changed: ";
    s += h.changed.day == 0 ? std::string("never") : cptText(h.changed);
    if (h.flags) {
        s += ", Flags:";
        if (h.flags & NTM_REC_F_DELETED) s += " [DELETED]";
        if (h.flags & NTM_REC_F_ENCIPHERED) s += " [ENCRYPTED]";
    }
    return s;
}

// With a name the size always follows, even when it is 0; without a name the size appears only
// when it is not 0. The content type is appended with a leading blank to whatever came before, so
// a container with no name, length or type gives empty text.
std::string containerText(const uint8_t *p)
{
    const NTM_CONTAINER c = NTM_GET<NTM_CONTAINER>(p);
    STR255 bytes;
    BYTECOUNT_TO_STRING(c.length, bytes);
    std::string s;
    const std::string name = fieldText(c.name, sizeof c.name);
    if (!name.empty()) s = name + ", " + STR_TEXT(bytes);
    else if (c.length) s = STR_TEXT(bytes);
    if (c.dataType) {
        STR255 t;
        FT_OSType_TO_TEXT(c.dataType, t);
        s += " Content = " + STR_TEXT(t);
    }
    return s;
}

// An empty file name means no file is set and gives empty text; "-invalid-" is kept for a named
// file whose path cannot be built. The static copy is shared by all calls, so this must not run on
// two threads at once.
std::string fspecText(const uint8_t *p)
{
    static CP_FSSPEC spec;   // 522 bytes, aligned for the core
    std::memcpy(&spec, p, sizeof spec);
    if (!spec.name[0]) return std::string();
    STR255 path{};
    if (FT_FSSpec2PATHNAME(&spec, path) != 0 || !path[0]) return "-invalid-";
    return STR_TEXT(path);
}

// The text of a value by type; false for types without one.
std::string valueText(const NTM_CURS *c, const NTM_FIELD *f, const uint8_t *p)
{
    // Starts as an empty string, so a converter that writes nothing yields empty text.
    STR255 t{};
    switch (f->type) {
    case NTM_TYPE_RECID:
    case NTM_TYPE_HEX: return hex(NTM_GET<uint32_t>(p));
    case NTM_TYPE_ULONG: return std::to_string(NTM_GET<uint32_t>(p));
    case NTM_TYPE_LONG: return std::to_string(NTM_GET<int32_t>(p));
    case NTM_TYPE_USHORT: return std::to_string(NTM_GET<uint16_t>(p));
    case NTM_TYPE_SHORT: return std::to_string(NTM_GET<int16_t>(p));
    case NTM_TYPE_FLOAT: FLOAT_TO_PSTRING(NTM_GET<float>(p), t); return STR_TEXT(t);
    case NTM_TYPE_DOUBLE: FLOAT_TO_PSTRING_X(NTM_GET<double>(p), t, 3, 1); return STR_TEXT(t);
    case NTM_TYPE_STR15:
    case NTM_TYPE_STR31:
    case NTM_TYPE_STR63:
    case NTM_TYPE_STR255: return fieldText(p, f->size);
    // Built from the length after it is held to the field, so the text shows how long the password
    // is but none of its characters.
    case NTM_TYPE_PASSWORD: return std::string(fieldText(p, f->size).size(), char(NTM_PASSWORD_BULLET));
    case NTM_TYPE_ADDRESS: {
        // Static like the one in fspecText: the next address overwrites it, so the text is taken
        // out before returning.
        static CLS_ADR a;
        std::memcpy(&a, p, sizeof a);
        CLS_ADR_TO_STRING(&a, t);
        return STR_TEXT(t);
    }
    case NTM_TYPE_FSPEC: return fspecText(p);
    case NTM_TYPE_BLOB: return res(NTM_FIELD_STR_BLOB);
    // Only the first byte counts, and any value but 0 is true.
    case NTM_TYPE_BOOL: return res(p[0] ? NTM_FIELD_STR_TRUE : NTM_FIELD_STR_FALSE);
    case NTM_TYPE_DATE: {
        const uint32_t day = NTM_GET<uint32_t>(p);
        if (!day) return std::string();
        DT_DATE d{};
        // Only the day number is stored; the conversion below derives year, month and day from it.
        d.gdn = int32_t(day);
        DT_GDN_TO_DATE(&d);
        // The numeric form is not padded: 5 March 2024 gives "2024-3-5", so these texts do not
        // sort in date order.
        if (c->flags & NTM_CURS_F_NUMERIC_DATES)
            return std::to_string(uint16_t(d.year)) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day);
        DT_DATE_TO_STRING(&d, 1, t);
        return STR_TEXT(t);
    }
    case NTM_TYPE_TIME: {
        const SMPTERec tc = SMPTE_FROM_WORD(NTM_GET<uint32_t>(p));
        SMPTE_TIME2STRING(&tc, t, 1);
        return STR_TEXT(t);
    }
    case NTM_TYPE_CPT: {
        const CPT when = NTM_GET<CPT>(p);
        return when.day == 0 ? std::string() : cptText(when);
    }
    case NTM_TYPE_CPD: {
        const CPD d = NTM_GET<CPD>(p);
        CPD_TO_STRING(&d, t);
        return STR_TEXT(t);
    }
    case NTM_TYPE_ACCESS: return accessText(NTM_GET<uint32_t>(p));
    case NTM_TYPE_RECORD: return headerText(p);
    case NTM_TYPE_CONTAINER: return containerText(p);
    case NTM_TYPE_CPS: {
        static CPS s;
        std::memcpy(&s, p, sizeof s);
        CPS_TO_STRING(&s, t);
        return STR_TEXT(t);
    }
    // Three words at offsets 0, 4 and 8; the values 10, 20 and 1 give "0000000a Dest:
    // 00000014/00000001".
    case NTM_TYPE_SYNCHRO:
        return hex(NTM_GET<uint32_t>(p)) + " Dest: " + hex(NTM_GET<uint32_t>(p + 4)) + "/" +
               hex(NTM_GET<uint32_t>(p + 8));
    default: return std::string();
    }
}

// A short field is never read past its end.
bool fits(const NTM_FIELD *f) { return NTM_FIELD_SIZE_FITS(f->type, f->size) != 0; }

}  // namespace

// The text is emptied first, so a failure leaves an empty string. A field flagged for the hook
// asks it first, and a hook answer of 0 falls back to the built-in form. 0 is returned only
// without a text buffer, field or data; a field whose size does not fit its type still answers 1.
int32_t NTM_CURS_FIELD_DATA_TO_STRING(NTM_CURS *c, uint32_t fieldId, const void *data, uint8_t *text)
{
    if (!text) return 0;
    text[0] = 0;
    const NTM_FIELD *f = c ? NTM_DESC_FIELD_GET(&c->desc, fieldId) : nullptr;
    if (!f || !data) return 0;
    if ((f->flags & NTM_FIELD_F_TEXT_HOOK) && _NTM_CALL_FIELD_TO_STRING(c, f, data, text)) return 1;
    if (!fits(f)) return 1;
    STR_SET_TEXT(text, valueText(c, f, static_cast<const uint8_t *>(data)), 255);
    return 1;
}

// Always answers 1. A dash stands for no value at all: an unknown field, no such record, or a
// field not marked as filled where the descriptor keeps fill flags. A filled field with an empty
// value gives empty text instead.
int32_t NTM_CURS_DATA_TO_STRING(NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t index, uint8_t *text)
{
    if (!text) return 1;
    const NTM_FIELD *f = c ? NTM_DESC_FIELD_GET(&c->desc, fieldId) : nullptr;
    const uint8_t *r = _NTM_CURS_RECORD_AT(c, sel, index);
    if (!f || !r || (NTM_DESC_HAS_FILL_FLAGS(&c->desc) && !NTM_FIELD_FILLED(r, f))) {
        STR_C2P("-", text);
        return 1;
    }
    NTM_CURS_FIELD_DATA_TO_STRING(c, fieldId, r + f->offset, text);
    return 1;
}

// Unlike the way to text, the hook is asked for every field, flagged or not. An answer of 1 does
// not mean that data was written: a misfitting size or a type without a text form leaves it
// untouched, so callers prepare it first, as the text import does with zeros. A null text counts
// as empty.
int32_t NTM_CURS_STRING_TO_FIELD_DATA(NTM_CURS *c, uint32_t fieldId, const uint8_t *text, void *data)
{
    const NTM_FIELD *f = c ? NTM_DESC_FIELD_GET(&c->desc, fieldId) : nullptr;
    if (!f || !data) return 0;
    STR255 empty = {0};
    if (!text) text = empty;
    if (_NTM_CALL_STRING_TO_FIELD(c, f, data, text)) return 1;
    if (!fits(f)) return 1;
    uint8_t *p = static_cast<uint8_t *>(data);
    int32_t n = 0;
    switch (f->type) {
    case NTM_TYPE_RECID:
    case NTM_TYPE_HEX: NTM_PUT<uint32_t>(p, HEX_STRING2LONG(text)); break;
    case NTM_TYPE_ULONG:
    case NTM_TYPE_LONG: NTM_PUT<int32_t>(p, STRING_TO_NUM(text, &n)); break;
    case NTM_TYPE_USHORT:
    // Only the low 16 bits are kept: 70000 is stored as 4464, and -1 as 65535, which a signed
    // field reads back as -1.
    case NTM_TYPE_SHORT: NTM_PUT<uint16_t>(p, uint16_t(STRING_TO_NUM(text, &n))); break;
    case NTM_TYPE_FLOAT: NTM_PUT<float>(p, float(PSTRING_TO_FLOAT(text))); break;
    case NTM_TYPE_DOUBLE: NTM_PUT<double>(p, PSTRING_TO_FLOAT_X(text)); break;
    case NTM_TYPE_STR15:
    case NTM_TYPE_STR31:
    case NTM_TYPE_STR63:
    case NTM_TYPE_STR255:
    case NTM_TYPE_PASSWORD: {
        // Twenty characters for a 16-byte field are cut to 15. Bytes behind the new text keep
        // their old content; the length byte alone marks the end.
        const uint32_t cap = f->size > 256 ? 255 : f->size - 1;
        const uint8_t len = uint8_t(text[0] > cap ? cap : text[0]);
        std::memmove(p + 1, text + 1, len);
        p[0] = len;
        break;
    }
    case NTM_TYPE_BOOL: {
        STR255 no;
        STR_COPY(no, GETRESSTR(NTM_FIELD_STR_LIST, NTM_FIELD_STR_FALSE));
        // Anything but empty text or the false word is true, so "0" stores 1 unless it is that
        // word.
        p[0] = text[0] == 0 || STR_COMPARE(text, no) == 0 ? 0 : 1;
        break;
    }
    case NTM_TYPE_DATE: {
        // Zeroed first, so a date the parser leaves unset is stored as day 0, which valueText
        // shows as empty.
        DT_DATE d{};
        DT_STRING_TO_DATE(text, &d);
        NTM_PUT<uint32_t>(p, uint32_t(d.gdn));
        break;
    }
    case NTM_TYPE_TIME: {
        // Seeded with the no-time value rather than zero, since zero could be read as a time of
        // day.
        SMPTERec tc = SMPTE_FROM_WORD(SMPTE_NO_TIME);
        SMPTE_STRING2TIME(&tc, text);
        NTM_PUT<uint32_t>(p, SMPTE_TO_WORD(&tc));
        break;
    }
    default: break;   // no text form: left as it is
    }
    return 1;
}
