/*
 * sbinedit.h -- what the smart-bin filter editor shows and lets the user
 * change in a filter row ('FLTR'): a property's class and the operators
 * offered for it, the flag pattern of the property 'FLAG', week-day sets,
 * the row flags of a query form, which value cells an operator has, which
 * parts of a row a click may change, and the texts of those parts.
 *
 * Values read from a record are checked before they are drawn or edited:
 * a flag pattern must be exactly KELDCOM_SBIN_FLAG_PATTERN_SIZE bytes, a
 * week-day set is four bytes of which only the low seven bits count.
 *
 * Texts are length-prefixed (256 bytes) unless a std::string is returned.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/types.h"

/* ---- properties and operators -------------------------------------------------------- */

// Property classes (bits matched against the operators' masks).
enum : uint32_t {
    KELDCOM_SBIN_CLASS_TEXT = 0x1,
    KELDCOM_SBIN_CLASS_NUMBER = 0x2,
    KELDCOM_SBIN_CLASS_DATE = 0x4,
    KELDCOM_SBIN_CLASS_KIND = 0x8,
    KELDCOM_SBIN_CLASS_BOOL = 0x10,
    KELDCOM_SBIN_CLASS_RECORD = 0x20,
};
// Property ids with their own editors.
constexpr uint32_t KELDCOM_SBIN_PROP_KIND = CP_FOURCC("KIND");
constexpr uint32_t KELDCOM_SBIN_PROP_SERVER = CP_FOURCC("SRVR");
constexpr uint32_t KELDCOM_SBIN_PROP_FLAVOR = CP_FOURCC("FLAV");
constexpr uint32_t KELDCOM_SBIN_PROP_FLAGS = CP_FOURCC("FLAG");
constexpr uint32_t KELDCOM_SBIN_PROP_DATE = CP_FOURCC("DATE");
// Value types that decide a class.
constexpr uint32_t KELDCOM_SBIN_TYPE_DURATION = CP_FOURCC("DURA");
constexpr uint32_t KELDCOM_SBIN_TYPE_TEXT = CP_FOURCC("TEXT");
constexpr uint32_t KELDCOM_SBIN_TYPE_TIMECODE = CP_FOURCC("TC  ");

// Operators without a value, and the one with two.
enum : uint32_t {
    KELDCOM_SBIN_OPER_BETWEEN = 8,
    KELDCOM_SBIN_OPER_FILLED = 9,
    KELDCOM_SBIN_OPER_EMPTY = 10,
};

// Match settings ('DATS') of the date class that choose the value's form.
enum : uint32_t {
    KELDCOM_SBIN_MATCH_TIME = 0,
    KELDCOM_SBIN_MATCH_DURATION = 1,
    KELDCOM_SBIN_MATCH_WEEKDAYS = 5,
};

uint32_t KELDCOM_SBIN_CLASS(uint32_t property, uint32_t valueType);
// The codes of the operators offered for a class, in table order.
std::vector<uint32_t> KELDCOM_SBIN_OPERS_FOR(uint32_t propertyClass);
// 'DATS' after a property was chosen: 1 for a duration, 0 for a text
// property, else the current setting.
uint32_t KELDCOM_SBIN_MATCH_AFTER_PROP(uint32_t propertyClass, uint32_t valueType, uint32_t current);
// Whether the match column has a setting for this row.
bool KELDCOM_SBIN_HAS_MATCH(uint32_t propertyClass, uint32_t valueType, uint32_t oper);

/* ---- row flags ----------------------------------------------------------------------- */

enum : uint32_t {
    KELDCOM_SBIN_ROW_KEEP = 0x1,          // may not be deleted
    KELDCOM_SBIN_ROW_FIX_PROP = 0x2,
    KELDCOM_SBIN_ROW_FIX_OPER = 0x4,
    KELDCOM_SBIN_ROW_FIX_VALUE = 0x8,
    KELDCOM_SBIN_ROW_FIX_MATCH = 0x10,
    KELDCOM_SBIN_ROW_PREDEFINED = 0x20,   // the value is chosen from predefined values
    KELDCOM_SBIN_ROW_MULTIPLE = 0x40,     // several of them
};

// The row view's columns.
enum : uint32_t {
    KELDCOM_SBIN_COL_PROP = 0,
    KELDCOM_SBIN_COL_OPER = 1,
    KELDCOM_SBIN_COL_VALUE = 2,   // 2 to 4
    KELDCOM_SBIN_COL_AND = 3,
    KELDCOM_SBIN_COL_TO = 4,
    KELDCOM_SBIN_COL_MATCH = 5,
    KELDCOM_SBIN_COL_FLAGS = 6,   // query forms only
};
// What a value column shows and edits.
enum : uint32_t {
    KELDCOM_SBIN_CELL_NONE = 0,   // nothing (no value, or the inert middle)
    KELDCOM_SBIN_CELL_FROM = CP_FOURCC("FROM"),
    KELDCOM_SBIN_CELL_TO = CP_FOURCC("TO  "),
};
uint32_t KELDCOM_SBIN_VALUE_CELL(uint32_t oper, uint32_t column);
// The row flag that fixes a column's part; 0 for none.
uint32_t KELDCOM_SBIN_FIXING_FLAG(uint32_t column);
// Whether a click on a column may change the row: in a query form always,
// in a smart bin unless the part is fixed.
bool KELDCOM_SBIN_EDITABLE(uint32_t rowFlags, uint32_t column, bool form);
bool KELDCOM_SBIN_DELETABLE(uint32_t rowFlags, bool form);
// Column 6 of a query form: what a derived smart bin may do with the row.
std::string KELDCOM_SBIN_ROW_FLAGS_TEXT(uint32_t rowFlags);
// Items of menu 3355 and the row flag each inverts; 0 for a separator.
uint32_t KELDCOM_SBIN_FLAGS_MENU_FLAG(uint32_t item);

/* ---- values -------------------------------------------------------------------------- */

/*
 * The flag pattern of the property 'FLAG', as stored in the row's value
 * (48 bytes, big-endian words; the words at 16 to 39 are zero).
 *   OFFSET SIZE DESCRIPTION
 *   0      4    clip flags that must be set
 *   4      4    clip flags that must be clear
 *   8      4    project flags that must be set
 *   12     4    project flags that must be clear
 *   40     4    material flags that must be set
 *   44     4    material flags that must be clear
 */
constexpr uint32_t KELDCOM_SBIN_FLAG_PATTERN_SIZE = 48;
struct KELDCOM_SBIN_FLAG_PATTERN {
    uint32_t clipSet, clipClear;
    uint32_t projectSet, projectClear;
    uint32_t materialSet, materialClear;
};
// 1 when the stored value is a pattern; else 0 and a zero pattern.
int32_t KELDCOM_SBIN_FLAG_PATTERN_READ(const uint8_t *value, uint32_t size, KELDCOM_SBIN_FLAG_PATTERN *out);
void KELDCOM_SBIN_FLAG_PATTERN_WRITE(const KELDCOM_SBIN_FLAG_PATTERN *p, uint8_t *value);
void _KELDCOM_SBIN_GUI_SETUP_FLAGS_TO_STRING(const KELDCOM_SBIN_FLAG_PATTERN *p, uint8_t *text);

// One bit of the flag-pattern dialog (item list 3480): its group word, its
// bit and the set / clear check boxes.
struct KELDCOM_SBIN_FLAG_BOX {
    uint32_t group;   // 0 clip, 1 material, 2 project
    uint32_t bit;
    uint16_t setItem, clearItem;
};
extern const KELDCOM_SBIN_FLAG_BOX gKELDCOM_SBIN_FLAG_BOXES[];
extern const uint32_t gKELDCOM_SBIN_FLAG_BOX_COUNT;
// The partner of a flag-pattern check box (ticking one clears the other).
uint16_t KELDCOM_SBIN_FLAG_BOX_PARTNER(uint16_t item);

// Week days: bit 0 Monday ... bit 6 Sunday.
constexpr uint32_t KELDCOM_SBIN_WEEKDAYS = 0x7F;
// The set from a stored value (4 bytes, big-endian); 0 when not 4 bytes.
uint32_t KELDCOM_SBIN_WEEKDAYS_READ(const uint8_t *value, uint32_t size);
// The short names of the days in the set, Monday first, joined by ",".
void KELDCOM_SBIN_WEEKDAYS_TEXT(uint32_t days, uint8_t *text);

// Several chosen predefined values as one value: joined by ", ".
std::string KELDCOM_SBIN_JOIN_VALUES(const std::vector<std::string> &chosen);
