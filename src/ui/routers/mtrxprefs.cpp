/*
 * mtrxprefs.cpp -- an older router's settings panels (see mtrxprefs.h).
 *
 * Each name panel keeps its copy of the names in sNames[panel] from the
 * panel's start (message 18) to its end (19); confirming (38) writes the
 * whole copy to the names file.
 */
#include "ui/routers/mtrxprefs.h"

#include <algorithm>
#include <cstring>

#include "commui/hostsel.h"
#include "controls/fieldvalue.h"
#include "controls/ppdialog.h"
#include "controls/popup.h"
#include "controls/rowedit.h"
#include "controls/rowview.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/memory.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/prefpanels.h"
#include "routers/mtrx.h"
#include "ui/routers/rtrfields.h"

namespace {

constexpr uint32_t kNameMax = 32;
constexpr uint16_t kRowHeight = 16;
constexpr uint16_t kWidths[MTRX_NAMES_COLUMNS] = {200, 60};
constexpr int16_t kSwatchInset = 2;

using NumberField = RTR_NUMBER_FIELD;

/* ---- "General" ---------------------------------------------------------------------------------- */

constexpr NumberField kGeneralFields[] = {
    {MTRX_GEN_E_INPUTS, "Inputs", 1, 256},
    {MTRX_GEN_E_OUTPUTS, "Outputs", 1, 256},
    {MTRX_GEN_E_LAYERS, "Layers", 1, MTRX_UNITS_MAX},
    {MTRX_GEN_E_DEV_NUM, "Dev Num", 0, 255},
    {MTRX_GEN_E_CMD_DELAY, "Cmd Delay", 0, 100},
    {MTRX_GEN_E_STABLE_DELAY, "Stable Status Delay", 0, 150},
    {MTRX_GEN_E_CHUNK, "Status Chunksize", 0, MTRX_CHUNK_MAX},
    {MTRX_GEN_E_POLL_DELAY, "Poll Delay", 0, 4000},
};
constexpr const char *kChunkLabel = "Status Chunksize";
constexpr const char *kLeaveAloneLabel = "Leave alone:";

// What a type enables of elements 5, 6, 7, 8, 9, 12, 13, 15 and 16.
struct Enabling {
    uint16_t types[3];
    bool devNum, connection, addressing1, addressing2, cmdDelay, stable, chunk, option0, option1;
};
constexpr Enabling kEnabling[] = {
    {{2}, true, true, true, true, true, false, false, false, false},
    {{3}, true, true, false, false, true, true, true, false, false},
    {{4, 5}, false, true, false, false, true, true, true, false, false},
    {{6, 10, 11}, false, true, false, false, true, false, false, false, false},
    {{7}, true, true, false, false, true, false, true, false, false},
    {{8}, false, true, false, false, true, true, false, false, false},
    {{9}, true, true, true, false, true, true, true, false, true},
    {{12}, true, true, false, false, true, false, false, true, true},
};

const Enabling &enablingOf(uint16_t type)
{
    static constexpr Enabling kNone = {{1}, false, false, false, false, false, false, false, false, false};
    for (const Enabling &e : kEnabling)
        for (uint16_t t : e.types)
            if (t && t == type) return e;
    return kNone;
}

uint16_t chosenType(CPWIND *w)
{
    CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(w->elements, MTRX_GEN_E_TYPE);
    const auto *pu = e ? static_cast<const N_PU *>(e->hookData) : nullptr;
    return pu ? N_PU_GETVAL(pu) : uint16_t(MTRX_TYPE_NONE);
}

void enableFor(CPWIND *w, uint16_t type)
{
    const Enabling &e = enablingOf(type);
    CP_ELEMENT_SETSTATE(w, MTRX_GEN_E_DEV_NUM, e.devNum);
    CP_ELEMENT_SETSTATE(w, MTRX_GEN_E_CONNECTION, e.connection);
    CP_ELEMENT_SETSTATE(w, MTRX_GEN_E_ADDRESSING1, e.addressing1);
    CP_ELEMENT_SETSTATE(w, MTRX_GEN_E_ADDRESSING2, e.addressing2);
    CP_ELEMENT_SETSTATE(w, MTRX_GEN_E_CMD_DELAY, e.cmdDelay);
    CP_ELEMENT_SETSTATE(w, MTRX_GEN_E_STABLE_DELAY, e.stable);
    CP_ELEMENT_SETSTATE(w, MTRX_GEN_E_CHUNK, e.chunk);
    CP_ELEMENT_SETSTATE(w, MTRX_GEN_E_OPTION_OFF, e.option0);
    CP_ELEMENT_SETSTATE(w, MTRX_GEN_E_OPTION_ON, e.option1);
    uint8_t label[32];
    STR_C2P(type == MTRX_TYPE_7 ? kLeaveAloneLabel : kChunkLabel, label);
    CP_ELEMENT_SET_PROPERTY(w, MTRX_GEN_E_CHUNK, CP_ELEMENT_P_TITLE, label);
}

void generalOpening(CPWIND *w, const MTRX_SETTINGS &s)
{
    if (N_PU *pu = N_PU_INIT(nullptr, MTRX_PREFS_TYPE_MENU, w, MTRX_GEN_E_TYPE, 0)) N_PU_SETVAL(pu, s.type);
    const int32_t values[] = {s.inputs,   s.outputs,     s.layers,    s.devNum,
                              s.cmdDelay, s.stableDelay, s.chunkSize, MTRX_POLL_DELAY(s.packed)};
    for (size_t i = 0; i < std::size(kGeneralFields); i++) RTR_NUMBER_MAKE(w, kGeneralFields[i], values[i]);
    CP_ELEMENT_SETGROUP(w, MTRX_GEN_E_ADDRESSING1, 1);
    CP_ELEMENT_SETGROUP(w, MTRX_GEN_E_ADDRESSING2, 1);
    CP_ELEMENT_SETGROUP(w, MTRX_GEN_E_OPTION_OFF, 2);
    CP_ELEMENT_SETGROUP(w, MTRX_GEN_E_OPTION_ON, 2);
    CP_ELEMENT_SETVAL(w, MTRX_GEN_E_ADDRESSING1, s.addressing == 1);
    CP_ELEMENT_SETVAL(w, MTRX_GEN_E_ADDRESSING2, s.addressing != 1);
    const bool option = s.packed & MTRX_PACKED_OPTION;
    CP_ELEMENT_SETVAL(w, MTRX_GEN_E_OPTION_OFF, !option);
    CP_ELEMENT_SETVAL(w, MTRX_GEN_E_OPTION_ON, option);
    CP_ELEMENT_SETVAL(w, MTRX_GEN_E_READ_ONLY, (s.packed & MTRX_PACKED_READ_ONLY) != 0);
    CP_ELEMENT_SETVAL(w, MTRX_GEN_E_REPLIES_ONLY, s.repliesOnly != 0);
    enableFor(w, s.type);
}

uint16_t clampedNumber(CPWIND *w, int16_t element)
{
    for (const NumberField &f : kGeneralFields)
        if (f.element == element)
            return uint16_t(std::clamp<int32_t>(RTR_NUMBER_OF(w, element), int32_t(f.minimum), int32_t(f.maximum)));
    return 0;
}

void generalConfirmed(CPWIND *w, MTRX_SETTINGS *s)
{
    s->type = chosenType(w);
    const uint16_t pollDelay = clampedNumber(w, MTRX_GEN_E_POLL_DELAY);
    s->packed = uint16_t((CP_ELEMENT_GETVAL(w, MTRX_GEN_E_READ_ONLY) ? MTRX_PACKED_READ_ONLY : 0) | (pollDelay << 1) |
                         (CP_ELEMENT_GETVAL(w, MTRX_GEN_E_OPTION_ON) ? MTRX_PACKED_OPTION : 0));
    s->repliesOnly = CP_ELEMENT_GETVAL(w, MTRX_GEN_E_REPLIES_ONLY) ? 1 : 0;
    s->inputs = clampedNumber(w, MTRX_GEN_E_INPUTS);
    s->outputs = clampedNumber(w, MTRX_GEN_E_OUTPUTS);
    s->layers = clampedNumber(w, MTRX_GEN_E_LAYERS);
    s->devNum = clampedNumber(w, MTRX_GEN_E_DEV_NUM);
    s->cmdDelay = clampedNumber(w, MTRX_GEN_E_CMD_DELAY);
    s->stableDelay = clampedNumber(w, MTRX_GEN_E_STABLE_DELAY);
    s->chunkSize = clampedNumber(w, MTRX_GEN_E_CHUNK);
    s->addressing = CP_ELEMENT_GETVAL(w, MTRX_GEN_E_ADDRESSING1) ? 1 : 2;
}

/* ---- "Sony DVS" --------------------------------------------------------------------------------- */

int16_t dvsElement(uint16_t unit, int16_t field) { return int16_t((unit - 1) * MTRX_DVS_FIELDS + field); }

void dvsOpening(CPWIND *w, const MTRX_SETTINGS &s)
{
    for (uint16_t n = 1; n <= MTRX_UNITS_MAX; n++) {
        const std::string k = std::to_string(n);
        const uint16_t u = uint16_t(n - 1);
        const struct {
            int16_t field;
            std::string label;
            double minimum, maximum;
            int32_t value;
        } fields[] = {
            {MTRX_DVS_E_UNIT_ADR, "Unit Adr " + k, 0, 255, s.unitAdr[u]},
            {MTRX_DVS_E_NUM_IN, "Num In " + k, 1, 255, s.numIn[u]},
            {MTRX_DVS_E_NUM_OUT, "Num Out " + k, 1, 255, s.numOut[u]},
            {MTRX_DVS_E_OFFSET_IN, "Offset In " + k, -32000, 32000, s.offsetIn[u]},
            {MTRX_DVS_E_OFFSET_OUT, "Offset Out " + k, -32000, 32000, s.offsetOut[u]},
        };
        for (const auto &f : fields) {
            const int16_t element = dvsElement(n, f.field);
            RTR_NUMBER_MAKE(w, {element, f.label.c_str(), f.minimum, f.maximum}, f.value);
            CP_ELEMENT_SETSTATE(w, uint32_t(element), n == 1 || s.layers > n - 1);
        }
    }
}

void dvsConfirmed(CPWIND *w, MTRX_SETTINGS *s)
{
    for (uint16_t n = 1; n <= MTRX_UNITS_MAX; n++) {
        const uint16_t u = uint16_t(n - 1);
        const auto get = [&](int16_t field, int32_t lo, int32_t hi) {
            return std::clamp(RTR_NUMBER_OF(w, dvsElement(n, field)), lo, hi);
        };
        s->unitAdr[u] = uint8_t(get(MTRX_DVS_E_UNIT_ADR, 0, 255));
        s->numIn[u] = uint8_t(get(MTRX_DVS_E_NUM_IN, 1, 255));
        s->numOut[u] = uint8_t(get(MTRX_DVS_E_NUM_OUT, 1, 255));
        s->offsetIn[u] = int16_t(get(MTRX_DVS_E_OFFSET_IN, -32000, 32000));
        s->offsetOut[u] = int16_t(get(MTRX_DVS_E_OFFSET_OUT, -32000, 32000));
    }
}

/* ---- the name panels ---------------------------------------------------------------------------- */

enum : int32_t { kLayersPanel = 1, kInputsPanel = 2, kOutputsPanel = 3 };

struct NamePanel {
    MTRX_SETTINGS *settings;
    MTRX_NAME *copy;       // the whole names array
    uint16_t layers, inputs, outputs;
    N_RV *rows;
    uint32_t editRow;
    uint8_t editText[256];
};
NamePanel sNames[4];   // by panel

uint32_t rowCount(const NamePanel &p, int32_t panel)
{
    return panel == kLayersPanel   ? p.layers
           : panel == kInputsPanel ? uint32_t(p.layers) * p.inputs
                                   : uint32_t(p.layers) * p.outputs;
}

// The record a row shows.
MTRX_NAME *recordOf(NamePanel &p, int32_t panel, uint32_t row)
{
    if (!p.copy || row >= rowCount(p, panel)) return nullptr;
    if (panel == kLayersPanel) return &p.copy[row];
    const uint16_t per = panel == kInputsPanel ? p.inputs : p.outputs;
    const uint16_t layer = uint16_t(row / per + 1), k = uint16_t(row % per + 1);
    return const_cast<MTRX_NAME *>(MTRX_GET_NAME(p.copy, layer, panel == kInputsPanel ? k : 0,
                                                 panel == kOutputsPanel ? k : 0, p.layers, p.inputs, p.outputs));
}

template <int32_t Panel> void drawName(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT r, uint32_t)
{
    NamePanel &p = sNames[Panel];
    CPGDI *g = N_RV_GET_GDI(rv);
    if (!g) return;
    uint8_t text[64];
    if (code == N_RV_CODE_HEADER) {
        DRW_STRING_BOX(g, RTR_PSTR(column == MTRX_NAMES_C_NAME ? "Name" : "Color", text), r, 0);
        return;
    }
    const MTRX_NAME *n = code == N_RV_CODE_CELL ? recordOf(p, Panel, row) : nullptr;
    if (!n) return;
    if (column == MTRX_NAMES_C_NAME) {
        STR_COPY_MAX(text, n->name, 33);
        r.left = int16_t(r.left + 3);
        DRW_STRING_BOX(g, text, r, 0);
        return;
    }
    CP_RECT swatch{int16_t(r.top + kSwatchInset), int16_t(r.left + kSwatchInset), int16_t(r.bottom - kSwatchInset),
                   int16_t(r.right - kSwatchInset)};
    CP_RGB before;
    GDI_GET_FORE(g, &before);
    GDI_SET_FORE_RGB(g, n->red, n->green, n->blue);
    DRW_PAINT_RECT(g, &swatch);
    GDI_SET_FORE_RGB(g, before.red, before.green, before.blue);
    DRW_FRAME_RECT(g, &swatch);
}

template <int32_t Panel> void namesOpening(CPWIND *w, MTRX_SETTINGS *s)
{
    NamePanel &p = sNames[Panel];
    if (p.copy) MEM_DISPOSE_PTR(reinterpret_cast<void **>(&p.copy));
    p = {};
    p.settings = s;
    p.layers = std::clamp<uint16_t>(s->layers, 1, MTRX_UNITS_MAX);
    p.inputs = std::clamp<uint16_t>(s->inputs, 1, 256);
    p.outputs = std::clamp<uint16_t>(s->outputs, 1, 256);
    MTRX_SETTINGS sized = *s;
    sized.layers = p.layers;
    sized.inputs = p.inputs;
    sized.outputs = p.outputs;
    p.copy = _MTRX_LOAD_NAMES(&sized);
    if (!p.copy) {
        const uint32_t count = uint32_t(p.layers) * (1u + p.inputs + p.outputs);
        p.copy = static_cast<MTRX_NAME *>(MEM_NEW_PTR(count * MTRX_NAME_SIZE, MEM_F_ALLOC | MEM_F_CLEAR));
    }
    p.rows = N_RV_INIT_NEW(w, MTRX_NAMES_E_ROWS, MTRX_NAMES_E_BAR, 0, 0, 0, 0, 0, MTRX_NAMES_COLUMNS, 0,
                           drawName<Panel>, 0);
    if (!p.rows) return;
    p.rows->rowHeight = kRowHeight;
    p.rows->headerHeight = kRowHeight;
    for (uint16_t c = 0; c < MTRX_NAMES_COLUMNS; c++) p.rows->slots[c].width = kWidths[c];
    N_RV_SETMAX(p.rows, p.copy ? rowCount(p, Panel) : 0);
}

// A click on a cell of the selected row: the name typed in, or the colour
// picked.
template <int32_t Panel> void namesHit(void)
{
    NamePanel &p = sNames[Panel];
    uint16_t column = 0, row = 0;
    if (!p.rows || N_RV_HANDLE_EXTENDED(p.rows, nullptr, nullptr, &column) != N_RV_R_SAME ||
        !N_RV_GET_FIRST_SELECTED(p.rows, &row))
        return;
    MTRX_NAME *n = recordOf(p, Panel, row);
    if (!n) return;
    p.editRow = row;
    if (column == MTRX_NAMES_C_NAME) {
        STR_COPY_MAX(p.editText, n->name, kNameMax);
        N_RV_HANDLE_TEXT_INPUT_BEGIN(p.rows, row, column, N_RV_EDIT_TEXT, 0, kNameMax, p.editText, 0);
    } else if (column == MTRX_NAMES_C_COLOR) {
        CP_RGB c{n->red, n->green, n->blue};
        if (CP_STDDLG_ASK_COLOR(&c, nullptr)) {
            n->red = c.red;
            n->green = c.green;
            n->blue = c.blue;
        }
        N_RV_REDRAW_ONE(p.rows, row);
    }
}

template <int32_t Panel>
uint32_t namesHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    NamePanel &p = sNames[Panel];
    auto *s = static_cast<MTRX_SETTINGS *>(user);
    switch (msg) {
    case CP_WM_INIT:
        if (s) namesOpening<Panel>(w, s);
        break;
    case CP_WM_HIT:
        if (index == MTRX_NAMES_E_ROWS) {
            namesHit<Panel>();
            return 1;
        }
        break;
    case CP_WM_RVENTRYEND:
        if (index == MTRX_NAMES_E_ROWS)
            if (MTRX_NAME *n = recordOf(p, Panel, p.editRow)) STR_COPY_MAX(n->name, p.editText, kNameMax);
        return 0;
    case CP_WM_PANEDONE:
        if (p.copy && p.settings) {
            MTRX_SETTINGS sized = *p.settings;
            sized.layers = p.layers;
            sized.inputs = p.inputs;
            sized.outputs = p.outputs;
            _MTRX_SAVE_NAMES(&sized, p.copy);
        }
        break;
    case CP_WM_KILLED:
        if (p.rows) _N_RV_FORGET_TEXT_INPUT(p.rows);
        if (p.copy) MEM_DISPOSE_PTR(reinterpret_cast<void **>(&p.copy));
        p = {};
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

bool namesLeftOut(void)
{
    uint8_t code[256] = {0};
    return CP_CORE_VAR_GET_STRING(CP_VAR_COMPANY, code) && code[0] == 4 &&
           CORE_GET_BE32(code + 1) == MTRX_PREFS_COMPANY_NO_NAMES;
}

}  // namespace

int32_t MTRX_PREFS(MTRX_SETTINGS *settings)
{
    if (!settings) return 0;
    uint8_t title[32];
    PP_DIALOG *d = PP_INIT(0, 0, RTR_PSTR("Router Settings:", title));
    if (!d) return 0;
    MTRX_PREFS_APPEND(d, settings);
    const int32_t ok = PP_HANDLE_PANEL(d) ? 1 : 0;
    PP_KILL(d);
    return ok;
}

void MTRX_PREFS_APPEND(PP_DIALOG *d, MTRX_SETTINGS *settings)
{
    if (!d || !settings) return;
    uint8_t name[32];
    PP_ADD_PANEL(d, RTR_PSTR("General", name), MTRX_PREFS_GENERAL_DITL, MTRX_PREFS_GENERAL_ICON, _MTRX_PREFS_PANEL,
                 settings, MTRX_PREFS_PANEL_GENERAL);
    PP_ADD_PANEL(d, RTR_PSTR("Sony DVS", name), MTRX_PREFS_DVS_DITL, MTRX_PREFS_DVS_ICON, _MTRX_PREFS_MULTI_PANEL,
                 settings, MTRX_PREFS_PANEL_DVS);
    if (namesLeftOut()) return;
    PP_ADD_PANEL(d, RTR_PSTR("Layers", name), MTRX_PREFS_NAMES_DITL, MTRX_PREFS_NAMES_ICON, _MTRX_PREFS_PANEL_NAMES1,
                 settings, MTRX_PREFS_PANEL_LAYERS);
    PP_ADD_PANEL(d, RTR_PSTR("Inputs", name), MTRX_PREFS_NAMES_DITL, MTRX_PREFS_NAMES_ICON, _MTRX_PREFS_PANEL_NAMES2,
                 settings, MTRX_PREFS_PANEL_INPUTS);
    PP_ADD_PANEL(d, RTR_PSTR("Outputs", name), MTRX_PREFS_NAMES_DITL, MTRX_PREFS_NAMES_ICON, _MTRX_PREFS_PANEL_NAMES3,
                 settings, MTRX_PREFS_PANEL_OUTPUTS);
}

uint32_t _MTRX_PREFS_PANEL(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *s = static_cast<MTRX_SETTINGS *>(user);
    if (!s) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    switch (msg) {
    case CP_WM_INIT: generalOpening(w, *s); break;
    case CP_WM_VALUE:
        if (index == MTRX_GEN_E_TYPE && a) {   // the user's choice
            enableFor(w, chosenType(w));
            return 1;
        }
        break;
    case CP_WM_HIT:
        if (index == MTRX_GEN_E_CONNECTION) {
            uint8_t prompt[32];
            CLS_SELECT_HOST(&s->connection, RTR_PSTR("Select Connection", prompt));
            return 1;
        }
        break;
    case CP_WM_PANEDONE: generalConfirmed(w, s); break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

uint32_t _MTRX_PREFS_MULTI_PANEL(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                 void *user)
{
    auto *s = static_cast<MTRX_SETTINGS *>(user);
    if (s && msg == CP_WM_INIT) dvsOpening(w, *s);
    if (s && msg == CP_WM_PANEDONE) dvsConfirmed(w, s);
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

uint32_t _MTRX_PREFS_PANEL_NAMES1(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                  void *user)
{
    return namesHook<kLayersPanel>(w, msg, a, index, e, b, user);
}

uint32_t _MTRX_PREFS_PANEL_NAMES2(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                  void *user)
{
    return namesHook<kInputsPanel>(w, msg, a, index, e, b, user);
}

uint32_t _MTRX_PREFS_PANEL_NAMES3(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                  void *user)
{
    return namesHook<kOutputsPanel>(w, msg, a, index, e, b, user);
}

N_RV *_MTRX_PREFS_NAMES_ROWS(int32_t panel) { return panel >= 1 && panel <= 3 ? sNames[panel].rows : nullptr; }
