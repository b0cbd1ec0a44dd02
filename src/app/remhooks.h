/*
 * remhooks.h -- the resource base's hooks in the database engine: coded
 * fields shown as words in record views, the specialised editors of
 * devices, destinations, sources, their components and tuner channels in
 * place of the generic record editor, and the trigger that tells every
 * station that the device graph changed.
 *
 * Installed where the base lives (at the engine's start) and at logon on
 * stations that reach the base remotely; installing twice adds nothing.
 *
 * Tuner channel record ('TUNR'.'DATA', 80 bytes, big-endian in the base
 * and in memory: no converter touches it):
 *   OFFSET SIZE DESCRIPTION
 *   0      2    FEC code: 1 1/2, 2 2/3, 3 3/4, 4 5/6, 5 7/8, 6 8/9
 *   2      2    spectrum inversion, non-zero inverted
 *   4      4    presence flags (KELDREM_TUNER_F_*)
 *   8      26   receiver preset name, length-prefixed, <= 25
 *   34     2    modulation: 1 QPSK, 2 8PSK, 3 16QAM, 0 none
 *   36     4    local oscillator, kHz
 *   40     4    service id
 *   44     4    symbol rate, kSym/s
 *   48     4    LNB supply, volts
 *   52     4    satellite frequency, kHz
 *   56     24   zero
 *
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "db/hooks.h"
#include "devices/tuner.h"

struct NTM_CURS;
struct KELDACM_CLIENT_INFO;
struct KELD_MATERIAL_SPEC;

// Broadcast (without data) when a device, component, connector, track,
// wire or route changed.
constexpr uint32_t KELDREM_EVENT_CONFIG_CHANGED = 3303;

// Entries of string list 3476 (KELD_VOCAB_STR) the hooks show.
enum : int16_t {
    KELDREM_STR_ITEM_1 = 1,
    KELDREM_STR_ITEM_2 = 2,
    KELDREM_STR_DEVICE_SETUP = 23,
    KELDREM_STR_DEST_KIND_TITLE = 24,
    KELDREM_STR_SOURCE_KIND_TITLE = 25,
    KELDREM_STR_ITEM_READ_ONLY = 28,
    KELDREM_STR_ITEM_REQUIRED = 29,
    KELDREM_STR_ITEM_20 = 30,
    KELDREM_STR_ITEM_21 = 31,
    KELDREM_STR_ITEM_22 = 32,
    KELDREM_STR_ITEM_23 = 33,
};

// Form-use flags ('PRFO'.'FLAG'): a set bit keeps the form from that kind
// of thing.
enum : uint32_t {
    KELDREM_FORM_NOT_GENERAL = 0x2,
    KELDREM_FORM_NOT_MARKERS = 0x4,
    KELDREM_FORM_NOT_PROJECTS = 0x8,
    KELDREM_FORM_NOT_RUNDOWNS = 0x10,
};

/* ---- tuner channels --------------------------------------------------------------- */

// The receivers' tuning record (devices/tuner.h), by the base's names.
constexpr uint32_t KELDREM_TUNER_SIZE = TUNER_PARAMS_SIZE;
enum : uint32_t {
    KELDREM_TUNER_F_PRESET = TUNER_F_NAME,
    KELDREM_TUNER_F_SID = TUNER_F_SERVICE,
    KELDREM_TUNER_F_FREQUENCY = TUNER_F_TUNING,
    KELDREM_TUNER_F_SYMBOL_RATE = TUNER_F_SYMBOL_RATE,
    KELDREM_TUNER_F_LNB = TUNER_F_LNB_POWER,
    KELDREM_TUNER_F_FEC = TUNER_F_FEC,
    KELDREM_TUNER_F_INVERSION = TUNER_F_INVERSION,
    KELDREM_TUNER_F_OSCILLATOR = TUNER_F_LNB_FREQUENCY,
    KELDREM_TUNER_F_MODULATION = TUNER_F_MODULATION,
};
constexpr uint32_t KELDREM_TUNER_PRESET_MAX = TUNER_NAME_MAX;

// The record with native numbers.
struct KELDREM_TUNER_CHANNEL {
    uint16_t fec;
    uint16_t inversion;
    uint32_t flags;
    uint8_t preset[26];
    uint16_t modulation;
    uint32_t oscillator;     // kHz
    uint32_t sid;
    uint32_t symbolRate;     // kSym/s
    uint32_t lnb;            // volts
    uint32_t frequency;      // kHz
};
void KELDREM_TUNER_READ(const uint8_t *bytes, KELDREM_TUNER_CHANNEL *t);
// All 80 bytes, the unused ones zero.
void KELDREM_TUNER_WRITE(const KELDREM_TUNER_CHANNEL *t, uint8_t *bytes);
// The FEC code's numerator (the denominator is one more); 0 for no code.
uint32_t KELDREM_TUNER_FEC_NUMERATOR(uint16_t code);
// kHz as MHz, or kSym/s as Msym/s: "12.345".
std::string _KELDREM_THOUSANDTHS(uint32_t v);
// The channel's summary line (length-prefixed, 255 at most).
void KELDREM_TUNER_2_TEXT(const KELDREM_TUNER_CHANNEL *t, uint8_t *text);

/* ---- calls into the modules above -------------------------------------------------- */

// Null entries: the field shows nothing, or the edit is left to the
// generic editor.
struct KELDREM_HANDLERS {
    // Administration windows: the visual settings dialog (non-zero when
    // confirmed).
    int32_t (*visualSettingsEdit)(void *settings);
    // Administration windows: 1 confirmed, 0 cancelled.
    int32_t (*editMaterialSpec)(KELD_MATERIAL_SPEC *spec, KELDACM_CLIENT_INFO *info, int32_t isSource);
    int32_t (*editDevice)(NTM_CURS *cursor, KELDACM_CLIENT_INFO *info, uint32_t flags);
    int32_t (*editDeviceComponent)(NTM_CURS *cursor, KELDACM_CLIENT_INFO *info, uint32_t flags);
    int32_t (*editDestination)(NTM_CURS *cursor, uint32_t flags);
    // The record and field editors of the base's tables (ui/app/remedit.h),
    // installed with the base's other hooks.
    void (*installEditHooks)(void);
};
extern KELDREM_HANDLERS gKELDREM_HANDLERS;

// One hook of the base 'KLDR': its kind, table and field.
struct KELDREM_HOOK_ENTRY {
    uint16_t code;
    uint32_t table, field;
    NTM_HOOK_PROC proc;
};
void _KELDREM_HOOKS_REGISTER(const KELDREM_HOOK_ENTRY *entries, size_t count);
// Registers the hooks on the base 'KLDR' (and the editors, where the
// windows are).
void KELDREM_DB_INSTALL_HOOKS(void);
