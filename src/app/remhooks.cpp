/*
 * remhooks.cpp -- the resource base's display hooks, editors and device
 * trigger.
 */
#include "app/remhooks.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/imc.h"
#include "app/matspec.h"
#include "app/propform.h"
#include "app/remdata.h"
#include "core/byteorder.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/hooks.h"

KELDREM_HANDLERS gKELDREM_HANDLERS;

namespace {
constexpr uint32_t kBase = KELDREM_BASE_ID;
constexpr uint32_t kData = CP_FOURCC("DATA"), kFlag = CP_FOURCC("FLAG"), kKind = CP_FOURCC("KIND");

// A code and the entry of string list 3476 that names it.
struct Named {
    uint16_t code;
    int16_t index;
};
constexpr Named kDestKinds[] = {{1, 4}, {2, 6}, {3, 5}, {4, 3}, {5, 7}, {6, 8}, {7, 9}, {8, 10}, {9, 11}, {12, 12}, {0, 0}};
constexpr Named kSourceKinds[] = {{1, 7}, {2, 13}, {3, 3}, {4, 14}, {5, 15}, {0, 0}};
constexpr Named kComponentKinds[] = {{1, 16}, {2, 17}, {4, 18}, {5, 19}, {6, 3}, {7, 34}, {8, 35}, {0, 0}};
constexpr Named kConnectorKinds[] = {{1, 20}, {2, 21}, {3, 22}, {0, 0}};

// Property form item flags and their words, in the order they are written.
struct FlagWord {
    uint32_t bit;
    int16_t index;
};
constexpr FlagWord kItemFlags[] = {
    {0x1, KELDREM_STR_ITEM_1},           {0x2, KELDREM_STR_ITEM_2},
    {0x4, KELDREM_STR_ITEM_READ_ONLY},   {0x8, KELDREM_STR_ITEM_REQUIRED},
    {0x100000, KELDREM_STR_ITEM_20},     {0x200000, KELDREM_STR_ITEM_21},
    {0x400000, KELDREM_STR_ITEM_22},     {0x800000, KELDREM_STR_ITEM_23},
};
struct FormWord {
    uint32_t bit;
    const char *word;
};
constexpr FormWord kFormUse[] = {
    {KELDREM_FORM_NOT_GENERAL, "General "},
    {KELDREM_FORM_NOT_MARKERS, "Markers "},
    {KELDREM_FORM_NOT_PROJECTS, "Projects "},
    {KELDREM_FORM_NOT_RUNDOWNS, "Rundowns "},
};

uint8_t *textOf(NTM_HOOK_PARAM *p) { return static_cast<uint8_t *>(p->text); }

// The field's value as a native number of its width (unaligned record).
uint32_t u32Of(const NTM_HOOK_PARAM *p)
{
    uint32_t v = 0;
    if (p->data) memcpy(&v, p->data, sizeof v);
    return v;
}
uint16_t u16Of(const NTM_HOOK_PARAM *p)
{
    uint16_t v = 0;
    if (p->data) memcpy(&v, p->data, sizeof v);
    return v;
}

int32_t showName(NTM_HOOK_PARAM *p, const Named *names, uint16_t code)
{
    uint8_t *text = textOf(p);
    text[0] = 0;
    for (const Named *n = names; n->code; n++)
        if (n->code == code) GET_IND_STRING(text, KELD_VOCAB_STR, n->index);
    return 0;
}

int32_t destKindText(NTM_HOOK_PARAM *p, uintptr_t) { return showName(p, kDestKinds, u16Of(p)); }
int32_t sourceKindText(NTM_HOOK_PARAM *p, uintptr_t) { return showName(p, kSourceKinds, u16Of(p)); }
int32_t componentKindText(NTM_HOOK_PARAM *p, uintptr_t) { return showName(p, kComponentKinds, u16Of(p)); }
int32_t connectorKindText(NTM_HOOK_PARAM *p, uintptr_t) { return showName(p, kConnectorKinds, u16Of(p)); }

int32_t deviceDataText(NTM_HOOK_PARAM *p, uintptr_t)
{
    GET_IND_STRING(textOf(p), KELD_VOCAB_STR, KELDREM_STR_DEVICE_SETUP);
    return 0;
}

int32_t formUseText(NTM_HOOK_PARAM *p, uintptr_t)
{
    const uint32_t flags = u32Of(p);
    std::string s;
    for (const FormWord &w : kFormUse)
        if (!(flags & w.bit)) s += w.word;
    STR_SET_TEXT(textOf(p), s, 255);
    return 0;
}

int32_t itemFlagsText(NTM_HOOK_PARAM *p, uintptr_t)
{
    const uint32_t flags = u32Of(p);
    uint8_t *text = textOf(p);
    text[0] = 0;
    for (const FlagWord &w : kItemFlags) {
        if (!(flags & w.bit)) continue;
        uint8_t word[256];
        GET_IND_STRING(word, KELD_VOCAB_STR, w.index);
        STR_ADD_MAX(text, word, 255);
    }
    return 0;
}

int32_t materialText(NTM_HOOK_PARAM *p, uintptr_t)
{
    uint8_t *text = textOf(p);
    text[0] = 0;
    if (!p->data || !p->field || p->field->size < KELD_MATERIAL_SPEC_SIZE) return 0;
    KELD_MATERIAL_SPEC spec;   // the record's bytes are not aligned
    memcpy(&spec, p->data, sizeof spec);
    KELD_MATERIAL_2_SUMARY(&spec, text, 255);
    return 0;
}

int32_t tunerText(NTM_HOOK_PARAM *p, uintptr_t)
{
    uint8_t *text = textOf(p);
    text[0] = 0;
    if (!p->data || !p->field || p->field->size < KELDREM_TUNER_SIZE) return 0;
    KELDREM_TUNER_CHANNEL t;
    KELDREM_TUNER_READ(static_cast<const uint8_t *>(p->data), &t);
    KELDREM_TUNER_2_TEXT(&t, text);
    return 0;
}

int32_t visualSettingsText(NTM_HOOK_PARAM *p, uintptr_t)
{
    uint8_t *text = textOf(p);
    text[0] = 0;
    if (p->data && p->field && p->field->size >= KELD_VISUAL_SETTINGS_SIZE)
        KELD_REM_PROP_FORM_VISUAL_SETTINGS_TO_STRING(p->data, text, 0, KELD_VS_ALL);
    return 0;
}

int32_t configTrigger(NTM_HOOK_PARAM *, uintptr_t)
{
    KELDACM_IMC_BROADCAST_EVENT(KELDREM_EVENT_CONFIG_CHANGED, nullptr, 0, 0);
    return 1;
}

}  // namespace

/* ---- tuner channels --------------------------------------------------------------------- */

std::string _KELDREM_THOUSANDTHS(uint32_t v)
{
    char b[24];
    snprintf(b, sizeof b, "%u.%03u", v / 1000, v % 1000);
    return b;
}

void KELDREM_TUNER_READ(const uint8_t *b, KELDREM_TUNER_CHANNEL *t)
{
    *t = {};
    t->fec = CORE_GET_BE16(b + 0);
    t->inversion = CORE_GET_BE16(b + 2);
    t->flags = CORE_GET_BE32(b + 4);
    memcpy(t->preset, b + 8, sizeof t->preset);
    if (t->preset[0] > KELDREM_TUNER_PRESET_MAX) t->preset[0] = KELDREM_TUNER_PRESET_MAX;
    t->modulation = CORE_GET_BE16(b + 34);
    t->oscillator = CORE_GET_BE32(b + 36);
    t->sid = CORE_GET_BE32(b + 40);
    t->symbolRate = CORE_GET_BE32(b + 44);
    t->lnb = CORE_GET_BE32(b + 48);
    t->frequency = CORE_GET_BE32(b + 52);
}

void KELDREM_TUNER_WRITE(const KELDREM_TUNER_CHANNEL *t, uint8_t *b)
{
    memset(b, 0, KELDREM_TUNER_SIZE);
    CORE_PUT_BE16(b + 0, t->fec);
    CORE_PUT_BE16(b + 2, t->inversion);
    CORE_PUT_BE32(b + 4, t->flags);
    memcpy(b + 8, t->preset, sizeof t->preset);
    if (b[8] > KELDREM_TUNER_PRESET_MAX) b[8] = KELDREM_TUNER_PRESET_MAX;
    CORE_PUT_BE16(b + 34, t->modulation);
    CORE_PUT_BE32(b + 36, t->oscillator);
    CORE_PUT_BE32(b + 40, t->sid);
    CORE_PUT_BE32(b + 44, t->symbolRate);
    CORE_PUT_BE32(b + 48, t->lnb);
    CORE_PUT_BE32(b + 52, t->frequency);
}

uint32_t KELDREM_TUNER_FEC_NUMERATOR(uint16_t code)
{
    uint32_t n = code;
    if (n > 3) n++;
    if (n > 5) n++;
    return n;
}

void KELDREM_TUNER_2_TEXT(const KELDREM_TUNER_CHANNEL *t, uint8_t *text)
{
    static const char *const kModulations[] = {"", "QPSK, ", "8PSK, ", "16QAM, "};
    std::string s;
    if (t->flags & KELDREM_TUNER_F_PRESET) s = STR_TEXT(t->preset);
    if (t->flags & KELDREM_TUNER_F_FREQUENCY) {
        if (!s.empty()) s += ", ";
        s += "Sat. ";
        if ((t->flags & KELDREM_TUNER_F_MODULATION) && t->modulation < 4) s += kModulations[t->modulation];
        s += _KELDREM_THOUSANDTHS(t->frequency) + " MHz";
        if ((t->flags & KELDREM_TUNER_F_INVERSION) && t->inversion) s += " Inv.";
        if (t->flags & KELDREM_TUNER_F_FEC) {
            const uint32_t n = KELDREM_TUNER_FEC_NUMERATOR(t->fec);
            s += " - " + std::to_string(n) + "/" + std::to_string(n + 1);
        }
        if (t->flags & KELDREM_TUNER_F_SYMBOL_RATE) s += " - " + _KELDREM_THOUSANDTHS(t->symbolRate) + " Msym";
        const bool osc = t->flags & KELDREM_TUNER_F_OSCILLATOR, lnb = t->flags & KELDREM_TUNER_F_LNB;
        if (osc || lnb) s += " LNB";
        if (osc) {
            s += " ";
            s += _KELDREM_THOUSANDTHS(t->oscillator);
            s += lnb ? " MHz," : " MHz";
        }
        if (lnb) {
            s += " ";
            s += std::to_string(t->lnb);
            s += " V";
        }
    }
    if (t->flags & KELDREM_TUNER_F_SID) {
        if (!s.empty()) s += " ";
        s += "SID " + std::to_string(t->sid);
    }
    STR_SET_TEXT(text, s, 255);
}

/* ---- installing ------------------------------------------------------------------------- */

void _KELDREM_HOOKS_REGISTER(const KELDREM_HOOK_ENTRY *entries, size_t count)
{
    for (size_t i = 0; i < count; i++)
        NTM_HOOK_REGISTER(entries[i].code, kBase, entries[i].table, entries[i].field, entries[i].proc, 0);
}

void KELDREM_DB_INSTALL_HOOKS(void)
{
    const KELDREM_HOOK_ENTRY entries[] = {
        {NTM_HOOK_FIELD_TO_STRING, CP_FOURCC("PRFO"), kFlag, formUseText},
        {NTM_HOOK_FIELD_TO_STRING, CP_FOURCC("PRFI"), kFlag, itemFlagsText},
        {NTM_HOOK_FIELD_TO_STRING, CP_FOURCC("DEST"), kData, destKindText},
        {NTM_HOOK_FIELD_TO_STRING, CP_FOURCC("SORC"), kData, sourceKindText},
        {NTM_HOOK_FIELD_TO_STRING, CP_FOURCC("DSTC"), kData, materialText},
        {NTM_HOOK_FIELD_TO_STRING, CP_FOURCC("SRCC"), kData, materialText},
        {NTM_HOOK_FIELD_TO_STRING, CP_FOURCC("DEVI"), kData, deviceDataText},
        {NTM_HOOK_FIELD_TO_STRING, CP_FOURCC("DEVI"), kKind, componentKindText},
        {NTM_HOOK_FIELD_TO_STRING, CP_FOURCC("DEVP"), kKind, connectorKindText},
        {NTM_HOOK_TABLE_TRIGGER, CP_FOURCC("DEVI"), 0, configTrigger},
        {NTM_HOOK_TABLE_TRIGGER, CP_FOURCC("DEVE"), 0, configTrigger},
        {NTM_HOOK_TABLE_TRIGGER, CP_FOURCC("DEVP"), 0, configTrigger},
        {NTM_HOOK_TABLE_TRIGGER, CP_FOURCC("DEVT"), 0, configTrigger},
        {NTM_HOOK_TABLE_TRIGGER, CP_FOURCC("WIRE"), 0, configTrigger},
        {NTM_HOOK_TABLE_TRIGGER, CP_FOURCC("ROUT"), 0, configTrigger},
        {NTM_HOOK_FIELD_TO_STRING, CP_FOURCC("TUNR"), kData, tunerText},
        {NTM_HOOK_FIELD_TO_STRING, CP_FOURCC("VISE"), kData, visualSettingsText},
    };
    _KELDREM_HOOKS_REGISTER(entries, sizeof entries / sizeof entries[0]);
    if (gKELDREM_HANDLERS.installEditHooks) gKELDREM_HANDLERS.installEditHooks();
}
