/*
 * sbinedit.cpp -- the filter rows' classes, cells, flags and value texts
 * (sbinedit.h).
 */
#include "content/sbinedit.h"

#include <cstring>

#include "content/sbinnames.h"
#include "core/resources.h"
#include "core/strings.h"

namespace {

// Entries of list 3350: the days' short names, Monday first.
constexpr int16_t kStrFirstShortDay = 38;

constexpr uint32_t kMaxPart = 254;   // each part of the row-flags text

// The bytes are widened before the shift: a uint8_t promotes to a signed int, where a first byte
// of 0x80 or more shifted by 24 would reach the sign bit.
uint32_t getBig(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void putBig(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Byte offsets of the pattern's words.
enum : uint32_t {
    kClipSet = 0,
    kClipClear = 4,
    kProjectSet = 8,
    kProjectClear = 12,
    kMaterialSet = 40,
    kMaterialClear = 44,
};

// Both texts start with a space, so addGroup can append them straight after the label or after one
// another.
struct FlagText {
    uint32_t bit;
    const char *set, *clear;
};
// The bits here and in the two tables below are those of gKELDCOM_SBIN_FLAG_BOXES, group by group.
// A bit added only there would have check boxes but no word in the text. The order of the rows is
// the order of the words.
const FlagText kClipTexts[] = {
    {0x4, " Placeholder", " Not placeholder"},
    {0x200, " Sub-clip", " Not sub-clip"},
    {0x100, " Locked", " Not locked"},
};
const FlagText kMaterialTexts[] = {
    {0x1, " Proxy", " Not proxy"},
    {0x80, " External Ref.", " Not Ext. Ref."},
    {0x200, " Internal", " Not internal"},
    {0x400, " Locked", " Not locked"},
};
const FlagText kProjectTexts[] = {
    {0x1, " News story", " Not news story"},
    {0x2, " Time line", " Not time line"},
};

// Appends one group, or nothing, not even the label, when both its words are zero. A bit in both
// words reads as set, since that is tested first; a bit missing from the table gives no word. A
// set word of 0x4 and a clear word of 0x100 for the clip give "Clip: Placeholder Not locked".
template <size_t N>
void addGroup(std::string &out, const char *label, uint32_t set, uint32_t clear, const FlagText (&texts)[N])
{
    if (!set && !clear) return;
    if (!out.empty()) out += ' ';
    out += label;
    for (const FlagText &t : texts) {
        if (set & t.bit)
            out += t.set;
        else if (clear & t.bit)
            out += t.clear;
    }
}

// Cuts the whole text built so far, not just the part being added. With the present names the
// longest text has 88 characters, so nothing is lost unless the names grow.
std::string cut(std::string s) { return s.size() > kMaxPart ? s.substr(0, kMaxPart) : s; }

}  // namespace

// The property is looked at before its value type, so the kind, server and flavor properties keep
// their class whatever type comes with them. An unlisted type gives 0, which matches no operator's
// mask, so KELDCOM_SBIN_OPERS_FOR then returns an empty list.
uint32_t KELDCOM_SBIN_CLASS(uint32_t property, uint32_t valueType)
{
    if (property == KELDCOM_SBIN_PROP_KIND) return KELDCOM_SBIN_CLASS_KIND;
    if (property == KELDCOM_SBIN_PROP_SERVER || property == KELDCOM_SBIN_PROP_FLAVOR) return KELDCOM_SBIN_CLASS_RECORD;
    switch (valueType) {
    case CP_FOURCC("BOOL"): return KELDCOM_SBIN_CLASS_BOOL;
    case CP_FOURCC("CPT "):
    case CP_FOURCC("CPTT"):
    // A duration shares the date class and its operators, so code that must tell the two apart has
    // to look at the value type as well.
    case KELDCOM_SBIN_TYPE_DURATION: return KELDCOM_SBIN_CLASS_DATE;
    case KELDCOM_SBIN_TYPE_TIMECODE:
    case CP_FOURCC("UL  "): return KELDCOM_SBIN_CLASS_NUMBER;
    case CP_FOURCC("STRG"):
    case KELDCOM_SBIN_TYPE_TEXT: return KELDCOM_SBIN_CLASS_TEXT;
    default: return 0;
    }
}

// Relies on the zero code that ends the table. The number class 0x2, for example, is in the masks
// 0x3F, 0x06 and 0x17 and gives the codes 1, 2, 6, 7, 8, 9 and 10.
std::vector<uint32_t> KELDCOM_SBIN_OPERS_FOR(uint32_t propertyClass)
{
    std::vector<uint32_t> codes;
    for (const KELDCOM_SBIN_OPER_ROW *r = gKELDCOM_SBIN_OPER; r->code; r++)
        if (r->classes & propertyClass) codes.push_back(r->code);
    return codes;
}

uint32_t KELDCOM_SBIN_MATCH_AFTER_PROP(uint32_t propertyClass, uint32_t valueType, uint32_t current)
{
    if (valueType == KELDCOM_SBIN_TYPE_DURATION) return KELDCOM_SBIN_MATCH_DURATION;
    if (propertyClass == KELDCOM_SBIN_CLASS_TEXT) return 0;
    return current;
}

bool KELDCOM_SBIN_HAS_MATCH(uint32_t propertyClass, uint32_t valueType, uint32_t oper)
{
    if (oper == KELDCOM_SBIN_OPER_FILLED || oper == KELDCOM_SBIN_OPER_EMPTY) return false;
    if (propertyClass == KELDCOM_SBIN_CLASS_TEXT) return true;
    // A duration has its setting fixed by KELDCOM_SBIN_MATCH_AFTER_PROP, so there is nothing to
    // choose.
    return propertyClass == KELDCOM_SBIN_CLASS_DATE && valueType != KELDCOM_SBIN_TYPE_DURATION;
}

// With a one-value operator columns 2, 3 and 4 all stand for the first value. BETWEEN splits them:
// 2 is the first value, 3 is inert and 4 is the second.
uint32_t KELDCOM_SBIN_VALUE_CELL(uint32_t oper, uint32_t column)
{
    if (column < KELDCOM_SBIN_COL_VALUE || column > KELDCOM_SBIN_COL_TO) return KELDCOM_SBIN_CELL_NONE;
    if (oper == KELDCOM_SBIN_OPER_FILLED || oper == KELDCOM_SBIN_OPER_EMPTY) return KELDCOM_SBIN_CELL_NONE;
    if (oper != KELDCOM_SBIN_OPER_BETWEEN) return KELDCOM_SBIN_CELL_FROM;
    if (column == KELDCOM_SBIN_COL_VALUE) return KELDCOM_SBIN_CELL_FROM;
    return column == KELDCOM_SBIN_COL_TO ? KELDCOM_SBIN_CELL_TO : KELDCOM_SBIN_CELL_NONE;
}

uint32_t KELDCOM_SBIN_FIXING_FLAG(uint32_t column)
{
    switch (column) {
    case KELDCOM_SBIN_COL_PROP: return KELDCOM_SBIN_ROW_FIX_PROP;
    case KELDCOM_SBIN_COL_OPER: return KELDCOM_SBIN_ROW_FIX_OPER;
    // The value's columns share one flag, so both ends of a BETWEEN are fixed together.
    case KELDCOM_SBIN_COL_VALUE:
    case KELDCOM_SBIN_COL_AND:
    case KELDCOM_SBIN_COL_TO: return KELDCOM_SBIN_ROW_FIX_VALUE;
    case KELDCOM_SBIN_COL_MATCH: return KELDCOM_SBIN_ROW_FIX_MATCH;
    default: return 0;
    }
}

bool KELDCOM_SBIN_EDITABLE(uint32_t rowFlags, uint32_t column, bool form)
{
    if (form) return true;
    // KELDCOM_SBIN_FIXING_FLAG gives 0 for this column, so without this test the next line would
    // call it editable.
    if (column == KELDCOM_SBIN_COL_FLAGS) return false;   // a smart bin has no such column
    return !(rowFlags & KELDCOM_SBIN_FIXING_FLAG(column));
}

bool KELDCOM_SBIN_DELETABLE(uint32_t rowFlags, bool form) { return form || !(rowFlags & KELDCOM_SBIN_ROW_KEEP); }

// A fixing flag that is clear adds its name, so the text lists what is still allowed: 0x23 gives
// "Edit: Operator, Value, Match. Predefined Value." and 0x1F gives an empty text.
// KELDCOM_SBIN_ROW_MULTIPLE has no effect here without KELDCOM_SBIN_ROW_PREDEFINED.
std::string KELDCOM_SBIN_ROW_FLAGS_TEXT(uint32_t rowFlags)
{
    std::string out;
    if (!(rowFlags & KELDCOM_SBIN_ROW_KEEP)) out = "Allow filter delete.";
    const struct {
        uint32_t flag;
        const char *name;
    } parts[] = {{KELDCOM_SBIN_ROW_FIX_PROP, "Property"},
                 {KELDCOM_SBIN_ROW_FIX_OPER, "Operator"},
                 {KELDCOM_SBIN_ROW_FIX_VALUE, "Value"},
                 {KELDCOM_SBIN_ROW_FIX_MATCH, "Match"}};
    std::string edit;
    for (const auto &p : parts)
        if (!(rowFlags & p.flag)) edit += std::string(edit.empty() ? "" : ", ") + p.name;
    if (!edit.empty()) out = cut(out + (out.empty() ? "" : " ") + "Edit: " + edit + ".");
    if (rowFlags & KELDCOM_SBIN_ROW_PREDEFINED)
        out = cut(out + (out.empty() ? "" : " ") +
                  (rowFlags & KELDCOM_SBIN_ROW_MULTIPLE ? "Multiple Predefined Values." : "Predefined Value."));
    return out;
}

uint32_t KELDCOM_SBIN_FLAGS_MENU_FLAG(uint32_t item)
{
    switch (item) {
    case 1: return KELDCOM_SBIN_ROW_KEEP;
    case 3: return KELDCOM_SBIN_ROW_FIX_PROP;
    case 4: return KELDCOM_SBIN_ROW_FIX_OPER;
    case 5: return KELDCOM_SBIN_ROW_FIX_VALUE;
    case 6: return KELDCOM_SBIN_ROW_FIX_MATCH;
    case 8: return KELDCOM_SBIN_ROW_PREDEFINED;
    case 9: return KELDCOM_SBIN_ROW_MULTIPLE;
    default: return 0;
    }
}

// The size is checked before a word is read. The result is filled by position, so the reads must
// stay in the order of the struct's fields, project before material.
int32_t KELDCOM_SBIN_FLAG_PATTERN_READ(const uint8_t *value, uint32_t size, KELDCOM_SBIN_FLAG_PATTERN *out)
{
    *out = {};
    if (!value || size != KELDCOM_SBIN_FLAG_PATTERN_SIZE) return 0;
    *out = {getBig(value + kClipSet),    getBig(value + kClipClear),     getBig(value + kProjectSet),
            getBig(value + kProjectClear), getBig(value + kMaterialSet), getBig(value + kMaterialClear)};
    return 1;
}

void KELDCOM_SBIN_FLAG_PATTERN_WRITE(const KELDCOM_SBIN_FLAG_PATTERN *p, uint8_t *value)
{
    // Clears the words at 16 to 39, which none of the writes below reach. The value must have room
    // for 48 bytes.
    memset(value, 0, KELDCOM_SBIN_FLAG_PATTERN_SIZE);
    putBig(value + kClipSet, p->clipSet);
    putBig(value + kClipClear, p->clipClear);
    putBig(value + kProjectSet, p->projectSet);
    putBig(value + kProjectClear, p->projectClear);
    putBig(value + kMaterialSet, p->materialSet);
    putBig(value + kMaterialClear, p->materialClear);
}

// Names the material group before the project group, unlike the stored order. A pattern of zeros
// gives an empty text.
void _KELDCOM_SBIN_GUI_SETUP_FLAGS_TO_STRING(const KELDCOM_SBIN_FLAG_PATTERN *p, uint8_t *text)
{
    std::string out;
    addGroup(out, "Clip:", p->clipSet, p->clipClear, kClipTexts);
    addGroup(out, "Material:", p->materialSet, p->materialClear, kMaterialTexts);
    addGroup(out, "Project:", p->projectSet, p->projectClear, kProjectTexts);
    STR_SET_TEXT(text, out, 255);
}

// KELDCOM_SBIN_FLAG_BOX_PARTNER finds the other box by arithmetic, so a set box needs an odd item
// number and its clear box the next even one, as 7 and 8 or 29 and 30.
const KELDCOM_SBIN_FLAG_BOX gKELDCOM_SBIN_FLAG_BOXES[] = {
    {0, 0x4, 7, 8},    {0, 0x200, 9, 10},  {0, 0x100, 29, 30}, {1, 0x1, 11, 12},  {1, 0x80, 17, 18},
    {1, 0x200, 19, 20}, {1, 0x400, 21, 22}, {2, 0x1, 23, 24},   {2, 0x2, 25, 26},
};
// Counted here because the header declares the array without a size, so sizeof cannot be applied
// to it elsewhere.
const uint32_t gKELDCOM_SBIN_FLAG_BOX_COUNT = sizeof gKELDCOM_SBIN_FLAG_BOXES / sizeof gKELDCOM_SBIN_FLAG_BOXES[0];

uint16_t KELDCOM_SBIN_FLAG_BOX_PARTNER(uint16_t item) { return item & 1 ? uint16_t(item + 1) : uint16_t(item - 1); }

uint32_t KELDCOM_SBIN_WEEKDAYS_READ(const uint8_t *value, uint32_t size)
{
    if (!value || size != 4) return 0;
    // Drops the bits above Sunday: a stored 0x85 becomes 0x05, Monday and Wednesday.
    return getBig(value) & KELDCOM_SBIN_WEEKDAYS;
}

// Bit k takes entry 38 + k, so 0x05 joins entries 38 and 40. Bits above 6 are not looked at, and
// an empty set gives an empty text.
void KELDCOM_SBIN_WEEKDAYS_TEXT(uint32_t days, uint8_t *text)
{
    std::string out;
    for (int16_t k = 0; k < 7; k++) {
        if (!(days & (1u << k))) continue;
        uint8_t name[256];
        GET_IND_STRING(name, KELDCOM_SBIN_STR, int16_t(kStrFirstShortDay + k));
        out += (out.empty() ? "" : ",") + STR_TEXT(name);
    }
    STR_SET_TEXT(text, out, 255);
}

std::string KELDCOM_SBIN_JOIN_VALUES(const std::vector<std::string> &chosen)
{
    std::string out;
    for (const std::string &s : chosen) out += (out.empty() ? "" : ", ") + s;
    return out;
}
