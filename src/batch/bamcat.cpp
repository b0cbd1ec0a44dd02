/*
 * bamcat.cpp -- the scripts' vocabulary (bamcat.h).
 */
#include "batch/bamcat.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/acmlink.h"
#include "app/clmsess.h"
#include "batch/bameng.h"
#include "batch/bamexec.h"
#include "content/comgui.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/datetext.h"
#include "core/objurl.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/hooks.h"

// Turns the numbers that scripts store for commands, trigger events, object kinds and If operands
// into texts and menu positions and back, and lets a user edit them in the record views.
// KELDBAM_DB_INSTALL_HOOKS ties the field hooks to table columns: a display hook copies the
// field's value and passes it to a naming function, while an edit hook changes a copy and stores
// it on success, except that a command's setup is edited in place. The dialogs are reached through
// this shared struct, whose pointers start null, so an edit that needs an absent one returns 0.
// Settings are read at fixed big-endian offsets, so callers must pass a full-size setup buffer.
KELDBAM_UI_EDITORS gKELDBAM_UI_EDITORS;

// The position in this array is the menu position, so inserting or moving an entry shifts the
// result of both index functions and must match menu 3319. The closing -1 is the only thing that
// stops their loops.
const int32_t gKELDBAM_CMD_ORDER[] = {11, 12, 0, 20, 33, 0, 18, 0, 10, 24, 0, 6, 17, 0, 7, 4, 28, 29, 0, 1, 5, 16,
                                      0, 21, 23, 22, 25, 0, 19, 8, 0, 30, -1};

namespace {

// The longest text a length byte can describe; with that byte it fills the 256-byte buffers the
// callers supply.
constexpr uint32_t kMaxText = 255;
constexpr uint32_t kContent = CP_FOURCC("KLDC"), kEvents = CP_FOURCC("KLDE"), kResources = CP_FOURCC("KLDR");
constexpr uint32_t kPbin = CP_FOURCC("pbin");

struct Kind {
    // The position in kKinds is part of the data: item n of the pop-up is kKinds[n - 1], so a new
    // kind has to go where the menu shows it.
    uint32_t kind;
    const char *name;
    uint32_t base, table, connection;
};
// In the order of the kind pop-up's items.
const Kind kKinds[] = {
    {CP_FOURCC("mate"), "Material", kContent, CP_FOURCC("MEDI"), KELDACM_CONN_CONTENT},
    {CP_FOURCC("clip"), "Clip", kContent, CP_FOURCC("CLIP"), KELDACM_CONN_CONTENT},
    {CP_FOURCC("proj"), "Project", kContent, CP_FOURCC("PROJ"), KELDACM_CONN_CONTENT},
    {CP_FOURCC("plst"), "Rundown", kEvents, CP_FOURCC("PLST"), KELDACM_CONN_EVENT},
    {kPbin, "Bin", kContent, CP_FOURCC("PBIN"), KELDACM_CONN_CONTENT},
    {CP_FOURCC("mcon"), "Container", kContent, CP_FOURCC("MCON"), KELDACM_CONN_CONTENT},
    {CP_FOURCC("sorc"), "Source", kResources, CP_FOURCC("SORC"), KELDACM_CONN_RESOURCE},
    {CP_FOURCC("dest"), "Destination", kResources, CP_FOURCC("DEST"), KELDACM_CONN_RESOURCE},
};
constexpr uint32_t kKindCount = sizeof kKinds / sizeof kKinds[0];

// Trigger events by number; the others are "Drop".
const char *const kEvents9[] = {"Drop", "Delete", "Modify", "Delete F1", "Drop", "Ingest Create", "Ingest Start",
                                "Ingest Stop", "Mark In", "Mark Out"};
// Event 4 carries the same name as event 0 and has no menu item. Items and events therefore differ
// by one below it and are equal above it.
constexpr uint32_t kLastEvent = 9, kEventWithoutItem = 4;

const char *const kIfTypes[] = {"Script Variable", "Script Item Variable", "Fixed Value"};
const char *const kIfOperators[] = {"equals", "does not equal", "is NULL", "is not NULL"};

// A zero-terminated text of the setup, at most max characters.
std::string cText(const uint8_t *setup, uint32_t at, uint32_t max)
{
    const char *s = reinterpret_cast<const char *>(setup + at);
    // Bounds the scan by the end of the setup as well as by max, so a text without a terminator
    // cannot run past the buffer. The offset must lie within the setup, since the unsigned
    // subtraction would wrap otherwise.
    const uint32_t room = std::min(max, KELDBAM_COMMAND_SETUP_SIZE - at);
    return std::string(s, strnlen(s, room));
}

// A length-prefixed text of the setup, at most max characters.
std::string pText(const uint8_t *setup, uint32_t at, uint32_t max)
{
    // The length byte comes from stored data, so it is cut to max and to the bytes left after it.
    // A stored length of 200 with max 63 yields 63 characters.
    const uint32_t n = std::min<uint32_t>({setup[at], max, KELDBAM_COMMAND_SETUP_SIZE - at - 1});
    return std::string(reinterpret_cast<const char *>(setup + at + 1), n);
}

std::string ifSummary(const uint8_t *setup)
{
    // The stored count is limited to KELDBAM_IF_MAX before it drives the loop, which keeps the
    // expression offsets within the list.
    const uint32_t count = std::min(CORE_GET_BE32(setup + KELDBAM_IF_COUNT), KELDBAM_IF_MAX);
    if (!count) return "No expressions!";
    // Up to four expressions are shown in full. From five on, three are shown and the line
    // "More..." takes the place of the rest, so both cases give at most four lines.
    const uint32_t shown = count >= 5 ? 3 : count;
    std::string s;
    for (uint32_t i = 0; i < shown; i++) {
        const uint8_t *x = setup + KELDBAM_IF_FIRST + i * KELDBAM_IF_EXPRESSION_SIZE;
        const uint32_t at = uint32_t(x - setup);
        const uint16_t op = CORE_GET_BE16(x + KELDBAM_IFX_OPERATOR);
        const std::string name1 = pText(setup, at + KELDBAM_IFX_NAME1, 63);
        const std::string value2 = pText(setup, at + KELDBAM_IFX_VALUE2, 255);
        // The two null tests have no right-hand operand, so an empty second value is normal for
        // them and is neither marked SKIP nor printed.
        const bool nullTest = op == KELDBAM_IF_IS_NULL || op == KELDBAM_IF_NOT_NULL;
        if (i) s += '\r';
        if (name1.empty() || (value2.empty() && !nullTest)) s += "SKIP: ";
        s += KELDBAM_SCRIPTS_IF_TYPE_TO_STRING(CORE_GET_BE16(x + KELDBAM_IFX_TYPE1));
        s += " \"" + name1 + "\" ";
        s += KELDBAM_SCRIPTS_IF_OPERATOR_TO_STRING(op);
        if (!nullTest) {
            s += ' ';
            s += KELDBAM_SCRIPTS_IF_TYPE_TO_STRING(CORE_GET_BE16(x + KELDBAM_IFX_TYPE2));
            s += " \"" + value2 + "\"";
        }
    }
    if (count >= 5) s += "\rMore...";
    return s;
}

// A session record with user id 0 counts as nobody logged on, so callers need to test only for
// null.
const KELDACM_CLIENT_INFO *loggedOn(void)
{
    const KELDACM_CLIENT_INFO *me = KELDCLM_GET_CURRENT_INFO();
    return me && me->userId ? me : nullptr;
}

/* ---- the field hooks ------------------------------------------------------------------------ */

uint8_t *textOf(NTM_HOOK_PARAM *p) { return static_cast<uint8_t *>(p->text); }

// The field's value, false without one.
template <class T> bool valueOf(const NTM_HOOK_PARAM *p, T *v)
{
    if (!p->data) return false;
    memcpy(v, p->data, sizeof *v);
    return true;
}

// Does not test the data pointer: callers must have had a successful valueOf on the same parameter
// first. The 1 it returns becomes the edit hook's result for a changed value.
template <class T> int32_t store(NTM_HOOK_PARAM *p, const T &v)
{
    memcpy(p->data, &v, sizeof v);
    return 1;
}

int32_t specText(NTM_HOOK_PARAM *p, uintptr_t)
{
    KELDBAM_OBJECT_SPEC spec;
    if (p->text && valueOf(p, &spec)) KELDBAM_OBJTYPE_TO_STRING(&spec, textOf(p));
    return 0;
}

int32_t eventText(NTM_HOOK_PARAM *p, uintptr_t)
{
    uint16_t e;
    if (p->text && valueOf(p, &e)) KELDBAM_TRIGGER_EVENT_TO_STRING(e, textOf(p));
    return 0;
}

int32_t commandText(NTM_HOOK_PARAM *p, uintptr_t)
{
    uint32_t type;
    if (p->text && valueOf(p, &type)) KELDBAM_GET_CMD_NAME(type, textOf(p));
    return 0;
}

int32_t specEdit(NTM_HOOK_PARAM *p, uintptr_t)
{
    KELDBAM_OBJECT_SPEC spec;
    // The dialog works on the local copy, so anything but a result of 1 leaves the field as it
    // was.
    return valueOf(p, &spec) && KELDBAM_EDIT_OBJECT_TYPE(&spec) == 1 ? store(p, spec) : 0;
}

int32_t eventEdit(NTM_HOOK_PARAM *p, uintptr_t)
{
    uint16_t e;
    if (!gKELDBAM_UI_EDITORS.eventPopup || !valueOf(p, &e)) return 0;
    // The field holds 16 bits but the pop-up works on 32, so the value is widened for the call and
    // narrowed again when stored. Passing the field's own address would let the pop-up write past
    // it.
    uint32_t event = e;
    return gKELDBAM_UI_EDITORS.eventPopup(&event) ? store(p, uint16_t(event)) : 0;
}

int32_t commandEdit(NTM_HOOK_PARAM *p, uintptr_t)
{
    uint32_t type;
    if (!gKELDBAM_UI_EDITORS.commandPopup || !valueOf(p, &type)) return 0;
    return gKELDBAM_UI_EDITORS.commandPopup(&type) ? store(p, type) : 0;
}

int32_t setupEdit(NTM_HOOK_PARAM *p, uintptr_t)
{
    // The editor writes all over the setup in place, so a field smaller than
    // KELDBAM_COMMAND_SETUP_SIZE is refused before anything is touched.
    if (!p->data || !p->cursor || !p->field || p->field->size < KELDBAM_COMMAND_SETUP_SIZE) return 0;
    uint32_t type = 0;
    // What the setup's bytes mean depends on the command type, which sits in another field of the
    // same row, so it is fetched through the cursor at the row's index.
    NTM_CURS_FIELD_GET(p->cursor, 1, KELDBAM_F_DESC, p->index, &type, sizeof type);
    return KELDBAM_EDIT_COMMAND_SETTINGS(static_cast<uint8_t *>(p->data), type, p->recordId) == 1 ? 1 : 0;
}

}  // namespace

uint32_t KELDBAM_COMMAND_TYPE_TO_MENU_INDEX(uint32_t type)
{
    for (uint32_t i = 0; gKELDBAM_CMD_ORDER[i] >= 0; i++)
        if (uint32_t(gKELDBAM_CMD_ORDER[i]) == type) return i + 1;
    return 0;
}

// Counts up to the index instead of subscripting, so a position past the end meets the -1 and
// gives 0. Position 4 gives type 20, and position 3, a separator, gives 0.
uint32_t KELDBAM_MENU_INDEX_TO_COMMAND_TYPE(uint32_t index)
{
    for (uint32_t i = 0; index && gKELDBAM_CMD_ORDER[i] >= 0; i++)
        if (i + 1 == index) return uint32_t(gKELDBAM_CMD_ORDER[i]);
    return 0;
}

void KELDBAM_GET_CMD_NAME(uint32_t type, uint8_t *text)
{
    if (!text) return;
    text[0] = 0;
    // The resource item is a signed 16-bit number, hence the upper limit: type 0x10008 would
    // otherwise be narrowed to 8 and show that command's name. Text emptied beforehand and still
    // empty afterwards selects the "no command" text.
    if (type && type <= 0x7FFF) GET_IND_STRING(text, KELDBAM_STR_COMMANDS, int16_t(type));
    if (!text[0]) GET_IND_STRING(text, KELDBAM_STR_LIST, KELDBAM_STR_NO_COMMAND);
}

void KELDBAM_TRIGGER_EVENT_TO_STRING(uint32_t event, uint8_t *text)
{
    if (text) STR_C2P(kEvents9[event <= kLastEvent ? event : 0], text);
}

const char *KELDBAM_OBJKIND_NAME(uint32_t kind)
{
    for (const Kind &k : kKinds)
        if (k.kind == kind) return k.name;
    return "Unknown Type";
}

void KELDBAM_OBJTYPE_TO_STRING(const KELDBAM_OBJECT_SPEC *spec, uint8_t *text)
{
    if (!text) return;
    text[0] = 0;
    if (!spec) return;
    std::string s = KELDBAM_OBJKIND_NAME(spec->kind);
    // The name's length byte is cut to KELDBAM_OBJECT_NAME_MAX so that a bad length cannot read
    // beyond the name. An empty name leaves the kind alone, without the colon.
    const std::string name(reinterpret_cast<const char *>(spec->name + 1),
                           std::min<uint32_t>(spec->name[0], KELDBAM_OBJECT_NAME_MAX));
    if (!name.empty()) s += ": " + name;
    STR_SET_TEXT(text, s, kMaxText);
}

const char *KELDBAM_SCRIPTS_IF_TYPE_TO_STRING(uint32_t type) { return kIfTypes[type <= 2 ? type : 0]; }

const char *KELDBAM_SCRIPTS_IF_OPERATOR_TO_STRING(uint32_t op) { return kIfOperators[op <= 3 ? op : 0]; }

uint32_t KELDBAM_EVENT_MENU_ITEM_TO_EVENT(uint32_t item)
{
    if (!item || item > kLastEvent) return 0;
    // Item 4 gives event 3 and item 5 gives event 5, stepping over event 4. The 0 returned for an
    // item out of range is also the number of event 0, so a caller who must tell them apart has to
    // check the item first.
    return item <= kEventWithoutItem ? item - 1 : item;
}

uint32_t KELDBAM_EVENT_TO_MENU_ITEM(uint32_t event)
{
    // Event 4 is turned away before the shift; event 3 would map to item 4 and event 5 to item 5,
    // so no item is left for it.
    if (event == kEventWithoutItem || event > kLastEvent) return 0;
    return event < kEventWithoutItem ? event + 1 : event;
}

uint32_t KELDBAM_KIND_MENU_ITEM_TO_KIND(uint32_t item) { return item && item <= kKindCount ? kKinds[item - 1].kind : 0; }

uint32_t KELDBAM_KIND_TO_MENU_ITEM(uint32_t kind)
{
    for (uint32_t i = 0; i < kKindCount; i++)
        if (kKinds[i].kind == kind) return i + 1;
    return 0;
}

// Any of the three outputs may be null when the caller does not need it. For an unknown kind they
// stay unwritten, so the result must be checked before they are used.
int32_t KELDBAM_KIND_TABLE(uint32_t kind, uint32_t *base, uint32_t *table, uint32_t *connection)
{
    for (const Kind &k : kKinds) {
        if (k.kind != kind) continue;
        if (base) *base = k.base;
        if (table) *table = k.table;
        if (connection) *connection = k.connection;
        return 1;
    }
    return 0;
}

void KELDBAM_SETUP_GET_DURATION(const uint8_t *setup, CPD *out)
{
    if (!setup || !out) return;
    // Copies the structure whole, then replaces the two multi-byte numbers with their host-order
    // values. The setter mirrors this, and the two must change together or stored delays will no
    // longer read back the same.
    memcpy(out, setup + KELDBAM_SETUP_FIRST, sizeof *out);
    out->days = CORE_GET_BE16(setup + KELDBAM_SETUP_FIRST + offsetof(CPD, days));
    out->frameCount = CORE_GET_BE32(setup + KELDBAM_SETUP_FIRST + offsetof(CPD, frameCount));
}

void KELDBAM_SETUP_SET_DURATION(uint8_t *setup, const CPD *d)
{
    if (!setup || !d) return;
    memcpy(setup + KELDBAM_SETUP_FIRST, d, sizeof *d);
    CORE_PUT_BE16(setup + KELDBAM_SETUP_FIRST + offsetof(CPD, days), d->days);
    CORE_PUT_BE32(setup + KELDBAM_SETUP_FIRST + offsetof(CPD, frameCount), d->frameCount);
}

void KELDBAM_COMMAND_SETUP_TO_INFO_STRING(const uint8_t *setup, uint32_t type, uint8_t *text)
{
    if (!setup || !text) return;
    std::string s;
    switch (type) {
    case KELDBAM_CMD_PACKAGER: {
        s = "Packager file: ";
        const std::string url = cText(setup, KELDBAM_SETUP_FIRST, 1024);
        uint8_t file[256] = {};
        if (!url.empty() && CP_FS_OBJ_OBJURL_GET_VAL(url.c_str(), OBJURL_FILE, 0, file)) s += STR_TEXT(file);
        break;
    }
    case KELDBAM_CMD_MESSAGE:
        s = pText(setup, KELDBAM_SETUP_FIRST, kMaxText);
        break;
    case KELDBAM_CMD_BINS_ADD:
    case KELDBAM_CMD_BINS_REMOVE:
        s = "Number of Bins: " + std::to_string(CORE_GET_BE32(setup + KELDBAM_SETUP_FIRST));
        break;
    case KELDBAM_CMD_DELAY: {
        CPD d{};
        KELDBAM_SETUP_GET_DURATION(setup, &d);
        uint8_t t[256] = {};
        CPD_TO_STRING(&d, t);
        s = "Delay: " + STR_TEXT(t);
        break;
    }
    case KELDBAM_CMD_LAUNCH_URL:
        s = "URL: " + cText(setup, KELDBAM_SETUP_FIRST, KELDBAM_SETUP_URL_MAX) + "\rLaunch on Server: " +
            (setup[KELDBAM_SETUP_LAUNCH_ON_SERVER] ? "yes" : "no");
        break;
    case KELDBAM_CMD_HTTP_POST:
        // The parts can reach 306 characters (5 + 100 + 15 + 100 + 1 + 22 + 63), more than the
        // kMaxText given to STR_SET_TEXT at the end. The variable comes last, so it is the part
        // that long texts put at risk.
        s = "URL: " + cText(setup, KELDBAM_SETUP_FIRST, KELDBAM_SETUP_HTTP_TEXT_MAX) + "\rMessage Body: " +
            cText(setup, KELDBAM_SETUP_HTTP_BODY, KELDBAM_SETUP_HTTP_TEXT_MAX) + "\r" +
            (setup[KELDBAM_SETUP_HTTP_ITEM_VAR] ? "Script Item Variable: " : "Script Variable: ") +
            pText(setup, KELDBAM_SETUP_HTTP_VAR, 63);
        break;
    case KELDBAM_CMD_IF:
        s = ifSummary(setup);
        break;
    default:
        // Type 0 and types above KELDBAM_CMD_IF without a case of their own leave the summary
        // empty; only the lower ones get this text.
        if (type && type < KELDBAM_CMD_IF) s = "No summary available";
        break;
    }
    STR_SET_TEXT(text, s, kMaxText);
}

int32_t KELDBAM_EDIT_COMMAND_SETTINGS(uint8_t *setup, uint32_t type, uint32_t stepId)
{
    KELDACM_CLIENT_INFO *me = const_cast<KELDACM_CLIENT_INFO *>(loggedOn());
    if (!setup || !me) return 0;
    // Records which settings pane the dialog is to show. It must run before
    // KELDGUI_REM_EDIT_DSTPROPS, which gets no command type and has only the setup to go by.
    const auto pane = [setup](uint32_t p) { CORE_PUT_BE32(setup + KELDBAM_SETUP_PANE, p); };
    switch (type) {
    case KELDBAM_CMD_MESSAGE: {
        if (!gKELDBAM_UI_EDITORS.askText) return 0;
        uint8_t t[256] = {}, prompt[256];
        // The question is asked on a local copy, and the setup takes the text only when the answer
        // is OK.
        STR_COPY_MAX(t, setup + KELDBAM_SETUP_FIRST, kMaxText);
        STR_C2P("Enter Text", prompt);
        if (gKELDBAM_UI_EDITORS.askText(t, prompt)) STR_COPY_MAX(setup + KELDBAM_SETUP_FIRST, t, kMaxText);
        return 1;
    }
    case KELDBAM_CMD_DELAY: {
        if (!gKELDBAM_UI_EDITORS.askDuration) return 0;
        pane(KELDBAM_PANE_DELAY);
        CPD d{};
        KELDBAM_SETUP_GET_DURATION(setup, &d);
        uint8_t title[256];
        STR_C2P("Enter Delay", title);
        if (gKELDBAM_UI_EDITORS.askDuration(&d, title)) KELDBAM_SETUP_SET_DURATION(setup, &d);
        return 1;
    }
    case KELDBAM_CMD_PURGE:
    case KELDBAM_CMD_ARCHIVE_1:
    case KELDBAM_CMD_ARCHIVE_3:
    case KELDBAM_CMD_ARCHIVE_2:
    case KELDBAM_CMD_ARCHIVE_5: {
        static const struct { uint32_t type; uint8_t kind; } kArchive[] = {
            {KELDBAM_CMD_PURGE, 4}, {KELDBAM_CMD_ARCHIVE_1, 1}, {KELDBAM_CMD_ARCHIVE_3, 3},
            {KELDBAM_CMD_ARCHIVE_2, 2}, {KELDBAM_CMD_ARCHIVE_5, 5}};
        // Writes the job kind that belongs to the type, since the five commands share one pane:
        // type 22 stores kind 3 and type 23 stores kind 2, so the kinds do not follow the order of
        // the types.
        for (const auto &a : kArchive)
            if (a.type == type) setup[KELDBAM_SETUP_ARCHIVE_KIND] = a.kind;
        pane(KELDBAM_PANE_ARCHIVE);
        break;
    }
    case KELDBAM_CMD_BINS_ADD:
    case KELDBAM_CMD_BINS_REMOVE:
        pane(KELDBAM_PANE_BINS);
        // Written for both commands, so a setup that held a removal before is reset to 0 when the
        // command is now an addition.
        setup[KELDBAM_SETUP_BIN_REMOVE] = type == KELDBAM_CMD_BINS_REMOVE ? 1 : 0;
        break;
    case KELDBAM_CMD_SET_PROPS:
        pane(KELDBAM_PANE_SET_PROPS);
        // Offset 372 is shared: in archive commands it holds the server id. The step id may
        // therefore be written only for this type.
        CORE_PUT_BE32(setup + KELDBAM_SETUP_STEP_ID, stepId);
        break;
    default:
        if (const KELDBAM_COMMAND_DESC *d = KELDBAM_COMMAND_DESC_OF(type))
            if (d->pane) pane(d->pane);
        break;
    }
    return KELDGUI_REM_EDIT_DSTPROPS(setup, me, 0);
}

int32_t KELDBAM_EDIT_OBJECT_TYPE(KELDBAM_OBJECT_SPEC *spec)
{
    if (!spec || !gKELDBAM_UI_EDITORS.objectDialog) return 0;
    return gKELDBAM_UI_EDITORS.objectDialog(spec);
}

void KELDBAM_DB_INSTALL_HOOKS(void)
{
    // The same field constant means different things from table to table: KELDBAM_F_DATA is an
    // event in BATR, a command's setup in STEP and an object spec in COFI. A hook must therefore
    // be paired with the right table, because its proc copies as many bytes as its own type has.
    // The last entry concerns whole records, so its field is 0.
    const struct {
        uint16_t code;
        uint32_t table, field;
        NTM_HOOK_PROC proc;
    } kHooks[] = {
        {NTM_HOOK_FIELD_TO_STRING, KELDBAM_TABLE_BATR, KELDBAM_F_FLAG, specText},
        {NTM_HOOK_FIELD_EDIT, KELDBAM_TABLE_BATR, KELDBAM_F_FLAG, specEdit},
        {NTM_HOOK_FIELD_TO_STRING, KELDBAM_TABLE_BATR, KELDBAM_F_DATA, eventText},
        {NTM_HOOK_FIELD_EDIT, KELDBAM_TABLE_BATR, KELDBAM_F_DATA, eventEdit},
        {NTM_HOOK_FIELD_TO_STRING, KELDBAM_TABLE_STEP, KELDBAM_F_FROM, specText},
        {NTM_HOOK_FIELD_EDIT, KELDBAM_TABLE_STEP, KELDBAM_F_FROM, specEdit},
        {NTM_HOOK_FIELD_TO_STRING, KELDBAM_TABLE_STEP, KELDBAM_F_DESC, commandText},
        {NTM_HOOK_FIELD_EDIT, KELDBAM_TABLE_STEP, KELDBAM_F_DESC, commandEdit},
        {NTM_HOOK_FIELD_EDIT, KELDBAM_TABLE_STEP, KELDBAM_F_DATA, setupEdit},
        {NTM_HOOK_FIELD_TO_STRING, KELDBAM_TABLE_COFI, KELDBAM_F_FLAG, specText},
        {NTM_HOOK_FIELD_EDIT, KELDBAM_TABLE_COFI, KELDBAM_F_FLAG, specEdit},
        {NTM_HOOK_FIELD_TO_STRING, KELDBAM_TABLE_COFI, KELDBAM_F_DATA, specText},
        {NTM_HOOK_FIELD_EDIT, KELDBAM_TABLE_COFI, KELDBAM_F_DATA, specEdit},
        {NTM_HOOK_INSERT_RECORD_DONE, KELDBAM_TABLE_COFI, 0, _KELDBAM_QUEUE_INSERTED_HOOK},
    };
    for (const auto &h : kHooks) NTM_HOOK_REGISTER(h.code, KELD_BAM_BASE_ID, h.table, h.field, h.proc, 0);
}
