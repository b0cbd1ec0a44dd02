/*
 * rem.cpp -- the resource manager's engine: the resource base, its schema
 * and upgrades, the network device, the clean-ups and the default rows.
 */
#include "app/rem.h"

#include <cstring>
#include <new>

#include "app/appl.h"
#include "app/flav.h"
#include "app/propform.h"
#include "app/remdata.h"
#include "app/remhooks.h"
#include "core/dirs.h"
#include "core/message.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/compare.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/query.h"
#include "db/table.h"
#include "db/tabledef.h"

KELDREM_ENG *gKELDREM_ENG;

namespace {
constexpr uint32_t kBase = KELDREM_BASE_ID;
constexpr uint32_t kLocalFill = NTM_CURS_F_KEEP_COLLIDED | NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;   // 0x1003
constexpr uint32_t kName = CP_FOURCC("NAME"), kDesc = CP_FOURCC("DESC"), kFlag = CP_FOURCC("FLAG"),
                   kData = CP_FOURCC("DATA"), kFlav = CP_FOURCC("FLAV"), kBflv = CP_FOURCC("BFLV"),
                   kKind = CP_FOURCC("KIND"), kDeve = CP_FOURCC("DEVE"), kDevp = CP_FOURCC("DEVP");
constexpr uint16_t kNetworkConnectorKind = 3;
const char kLocation[] = "KELD REM";
const uint8_t kFolder[] = "\x03" "REM";
const uint8_t kBaseName[] = "\x06" "REM DB";

template <class Row> uint32_t countRows(const Row *rows)
{
    uint32_t n = 0;
    while (rows[n].id) n++;
    return n;
}

// Relations declared once the table they follow is up.
void declareRelations(NTM_BASE *base, uint32_t after)
{
    for (const KELDREM_RELATION_DEF *r = gcKELDREM_RELATIONS; r->table; r++)
        if (r->after == after) NTM_BASE_TABLE_CREATE_RELATION(base, r->table, r->field, r->related, r->key, 0);
}

// The mounted descriptor's flags of fields that newer versions show
// differently.
void upgradeMounted(NTM_BASE *base, uint32_t tableId)
{
    if (tableId == CP_FOURCC("PROP")) {
        if (NTM_FIELD *f = NTM_BASE_TABLE_FIELD_GET(base, tableId, kFlag)) f->flags |= NTM_FIELD_F_HIDDEN;
    } else if (tableId == CP_FOURCC("PRFO")) {
        if (NTM_FIELD *f = NTM_BASE_TABLE_FIELD_GET(base, tableId, kFlag))
            f->flags = (f->flags & ~0xFFu) | NTM_FIELD_F_TEXT_HOOK | NTM_FIELD_F_EDIT_HOOK;
    }
}

// The network device and its connector, id 1 each, into an empty device table.
void addNetworkDevice(void)
{
    if (NTM_CURS *any = NTM_CURS_NEW_BY_ALL(kBase, kDeve, nullptr, 0)) {
        NTM_CURS_DISPOSE(&any);
        return;
    }
    _KELDREM_FILL(kBase, kDeve, 1, [](NTM_CURS *c, uint32_t i) {
        uint8_t name[256];
        GET_IND_STRING(name, KELDREM_STR_NETWORK, KELDREM_STR_NETWORK_DEVICE);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, kName, i, name, 0, NTM_CURS_SET_QUIET);
        return 1u;
    });
    _KELDREM_FILL(kBase, kDevp, 1, [](NTM_CURS *c, uint32_t i) {
        uint8_t name[256];
        GET_IND_STRING(name, KELDREM_STR_NETWORK, KELDREM_STR_NETWORK_CONNECTOR);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, kName, i, name, 0, NTM_CURS_SET_QUIET);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, kDeve, i, 1);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, kKind, i, kNetworkConnectorKind);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, kFlav, i, CP_FOURCC("NETW"));
        return 1u;
    });
}

// Every record whose ClientID compares so with value is deleted; at once
// (synchronous), or queued with the cursor going once the delete is done.
int32_t disposeWhenDeleted(NTM_CURS *c, int32_t code, void *, uintptr_t)
{
    if (code == NTM_CURS_MSG_DELETED) NTM_CURS_DISPOSE(&c);
    return 0;
}

void deleteByClient(uint32_t tableId, uint32_t value, uint32_t keyType, int32_t synchronous)
{
    NTM_CURS *c = NTM_CURS_NEW_BY_FIELD_EXTENDED(kBase, tableId, nullptr, kDesc, &value, NTM_CURS_F_RAW, keyType);
    if (!c) return;   // nothing found
    NTM_CURS_RECORD_DELETE(c, 0, 1);
    if (synchronous) {
        NTM_CURS_DELETED_DELETE(c, 1);
        NTM_CURS_DISPOSE(&c);
        return;
    }
    NTM_CURS_ADD_HOOK(c, disposeWhenDeleted, 0);
    if (!NTM_CURS_DELETED_DELETE(c, 0) && _NTM_CURS_EXISTS(c)) NTM_CURS_DISPOSE(&c);
}

/* ---- default property forms --------------------------------------------------------- */

void addForm(const KELDREM_FORM_ROW &form)
{
    static const KELDREM_FORM_ROW *sForm;
    sForm = &form;
    if (!_KELDREM_FILL(kBase, CP_FOURCC("PRFO"), 1, [](NTM_CURS *c, uint32_t i) {
            _KELDREM_SET_TEXT(c, kName, i, sForm->name);
            _KELDREM_SET_TEXT(c, kDesc, i, sForm->description);
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, kFlag, i, 0);
            return sForm->id;
        }))
        return;
    static const KELDREM_FORM_ITEM_ROW *sItems;
    sItems = gcKELDREM_INIT_FORM_ITEMS[form.id - 1];
    uint32_t n = 0;
    while (sItems[n].form) n++;
    _KELDREM_FILL(kBase, CP_FOURCC("PRFI"), n, [](NTM_CURS *c, uint32_t i) {
        const KELDREM_FORM_ITEM_ROW &r = sItems[i];
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("PRFO"), i, r.form);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("PROP"), i, r.property);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("SIZE"), i, uint16_t(r.height));
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("IDXx"), i, uint16_t(r.index));
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("BOOL"), i, 0);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, kFlag, i, 0);
        return r.form * 256 + uint32_t(r.index) - 256;
    });
}

int32_t formsHook(NTM_CURS *c, int32_t code, void *, uintptr_t)
{
    if (code == NTM_CURS_MSG_MOUNTED) {
        NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
        if (!NTM_CURS_QUERY(c, nullptr, 0)) NTM_CURS_DISPOSE(&c);
    } else if (code == NTM_CURS_MSG_QUERY_DONE) {
        for (const KELDREM_FORM_ROW *f = gcKELDREM_INIT_FORMS; f->id; f++)
            if (NTM_CURS_RECORD_FIND_BY_ID(c, 0, f->id) < 0) addForm(*f);
        NTM_CURS_DISPOSE(&c);
    } else if (code == NTM_CURS_MSG_ABORTED) {
        NTM_CURS_DISPOSE(&c);
    }
    return 0;
}

// True when the table holds a record.
bool holdsRecords(uint32_t tableId)
{
    NTM_CURS *any = NTM_CURS_NEW_BY_ALL(kBase, tableId, nullptr, 0);
    if (!any) return false;
    NTM_CURS_DISPOSE(&any);
    return true;
}
}  // namespace

/* ---- shared with the flavour table -------------------------------------------------- */

int32_t _KELDREM_FILL(uint32_t baseId, uint32_t tableId, uint32_t n, uint32_t (*set)(NTM_CURS *c, uint32_t i))
{
    NTM_CURS *c = NTM_CURS_NEW(baseId, tableId, kLocalFill, nullptr, nullptr, 0);
    if (!c) return 0;
    int32_t ok = NTM_CURS_SELECTION_CREATE(c, n, 0);
    for (uint32_t i = 0; ok && i < n; i++) {
        const uint32_t id = set(c, i);
        if (id) NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, i, &id, 4, NTM_CURS_SET_QUIET);
    }
    if (ok) ok = NTM_CURS_SELECTION_INSERT(c, 1);
    NTM_CURS_DISPOSE(&c);
    return ok;
}

void _KELDREM_SET_TEXT(NTM_CURS *c, uint32_t fieldId, uint32_t i, const char *text)
{
    uint8_t p[256];
    STR_C2P(text, p);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, fieldId, i, p, 0, NTM_CURS_SET_QUIET);
}

/* ---- start and end ------------------------------------------------------------------ */

void KELDREM_INIT(const CP_FSSPEC *modules)
{
    if (gKELDREM_ENG || !modules) return;
    auto *e = new (std::nothrow) KELDREM_ENG{};
    if (!e) {
        CP_CORE_ERRORC("Out of memory for the resource manager", -108, kLocation);
        return;
    }
    gKELDREM_ENG = e;
    if (!FT_GET_DIR_ID(modules, kFolder, &e->folder, 1)) {
        CP_CORE_ERRORC("Cannot make the resource manager's folder", -1, "REM");
        return;
    }
    e->base = NTM_BASE_NEW(&e->folder, kBaseName, kBase);
    if (!e->base) {
        CP_CORE_ERRORC("Cannot open the resource base", -1, "REM DB");
        return;
    }
    KELD_FLAV_INSTALL_HOOKS(kBase);
    KELD_FLAV_ADD_TABLES(e->base, kBase);
    KELDREM_DB_INSTALL_HOOKS();
    for (const KELDREM_TABLE_DEF *t = gcKELDREM_TABLES; t->table; t++) {
        const int32_t up = NTM_BASE_TABLE_UP(e->base, t->table, t->name, gcKELDREM_FIELDS, NTM_TABLE_UP_ADD_MISSING,
                                             KELDREM_TABLE_ERROR);
        if (up & NTM_TABLE_UP_MOUNTED) upgradeMounted(e->base, t->table);
        declareRelations(e->base, t->table);
    }
    for (const KELDREM_TABLE_DEF *t = gcKELDREM_TABLES; t->table; t++)
        if (t->flags) NTM_BASE_TABLE_SET_FLAGS(e->base, t->table, t->flags, t->flags);
    if (gKELD_CONVERT) NTM_BASE_CONVERT(e->base);
    NTM_BASE_MOUNT_EXT(e->base, 0, gKELD_REINDEX);
    addNetworkDevice();
    KELD_FLAV_FILL_TABLES(kBase);
    KELDREM_DB_CLEANUP();
    KELDREM_DB_FILL();
}

void KELDREM_KILL(void)
{
    KELDREM_ENG *e = gKELDREM_ENG;
    if (!e) return;
    if (e->base) NTM_BASE_KILL(&e->base);
    delete e;
    gKELDREM_ENG = nullptr;
}

void KELDREM_IDLE(void) {}

void KELDREM_DB_CLEANUP(void)
{
    for (uint32_t t : {CP_FOURCC("DEVI"), CP_FOURCC("DEST"), CP_FOURCC("SORC")})
        deleteByClient(t, 0, NTM_KEY_GREATER, 1);
}

void KELDREM_DB_CLEANUP_CLIENT(uint32_t clientId)
{
    for (uint32_t t : {CP_FOURCC("DEST"), CP_FOURCC("SORC")}) deleteByClient(t, clientId, NTM_KEY_EQUAL, 0);
}

void KELDREM_DB_FILL(void)
{
    // The forms complete in the cursor's hook once its query has run.
    NTM_CURS_NEW(kBase, CP_FOURCC("PRFO"), kLocalFill | NTM_CURS_F_EMPTY_QUERY, nullptr, formsHook, 0);
    _KELDREM_FILL(kBase, CP_FOURCC("PROP"), countRows(gcKELDINIT_PROP), [](NTM_CURS *c, uint32_t i) {
        const KELDINIT_PROP_ROW &r = gcKELDINIT_PROP[i];
        _KELDREM_SET_TEXT(c, kName, i, r.name);
        _KELDREM_SET_TEXT(c, kDesc, i, r.description);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, kFlav, i, r.format);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, kFlag, i, r.flags);
        return r.id;
    });
    _KELDREM_FILL(kBase, CP_FOURCC("TRCK"), countRows(gcKELDINIT_TRACK), [](NTM_CURS *c, uint32_t i) {
        const KELDINIT_TRACK_ROW &r = gcKELDINIT_TRACK[i];
        _KELDREM_SET_TEXT(c, kName, i, r.name);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, kFlag, i, r.flags);
        return r.id;
    });
    _KELDREM_FILL(kBase, CP_FOURCC("COMP"), countRows(gcKELDINIT_COMP), [](NTM_CURS *c, uint32_t i) {
        const KELDINIT_COMP_ROW &r = gcKELDINIT_COMP[i];
        _KELDREM_SET_TEXT(c, kName, i, r.name);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, kBflv, i, r.baseFlavor);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("NUMB"), i, r.layer);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("COLO"), i, r.color, sizeof r.color, NTM_CURS_SET_QUIET);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("CUNT"), i, r.channels);
        return r.id;
    });
    _KELDREM_FILL(kBase, kBflv, countRows(gcKELDINIT_BFLV), [](NTM_CURS *c, uint32_t i) {
        _KELDREM_SET_TEXT(c, kName, i, gcKELDINIT_BFLV[i].name);
        return gcKELDINIT_BFLV[i].id;
    });
    _KELDREM_FILL(kBase, CP_FOURCC("COMO"), countRows(gcKELDINIT_COMO), [](NTM_CURS *c, uint32_t i) {
        _KELDREM_SET_TEXT(c, kName, i, gcKELDINIT_COMO[i].name);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, kBflv, i, gcKELDINIT_COMO[i].baseFlavor);
        return gcKELDINIT_COMO[i].id;
    });
    if (!holdsRecords(CP_FOURCC("COTR"))) {
        uint32_t n = 0;
        while (gcKELDINIT_COMP2TRCK[n].component) n++;
        _KELDREM_FILL(kBase, CP_FOURCC("COTR"), n, [](NTM_CURS *c, uint32_t i) {
            const KELDINIT_COMP2TRCK_ROW &r = gcKELDINIT_COMP2TRCK[i];
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, kFlav, i, r.format);
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("TRCK"), i, r.track);
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("COMP"), i, r.component);
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, kData, i, r.view);
            return 0u;
        });
    }
    if (!holdsRecords(CP_FOURCC("LANG"))) {
        uint32_t n = 0;
        while (gcKELDINIT_LANGUAGES[n]) n++;
        _KELDREM_FILL(kBase, CP_FOURCC("LANG"), n, [](NTM_CURS *c, uint32_t i) {
            _KELDREM_SET_TEXT(c, kName, i, gcKELDINIT_LANGUAGES[i]);
            return 0u;
        });
    }
    _KELDREM_FILL(kBase, CP_FOURCC("VISE"), countRows(gcKELDINIT_VISUAL_SETTINGS), [](NTM_CURS *c, uint32_t i) {
        const KELDINIT_VISE_ROW &r = gcKELDINIT_VISUAL_SETTINGS[i];
        uint8_t settings[KELD_VISUAL_SETTINGS_SIZE];
        const KELD_VISUAL_SETTINGS v{r.words[0], r.words[1], r.words[2], r.words[3], r.words[4], r.words[5],
                                     r.words[6], r.words[7], {r.words[8], r.words[9], r.words[10], r.words[11]}};
        KELD_VISUAL_SETTINGS_WRITE(&v, settings);
        _KELDREM_SET_TEXT(c, kName, i, r.name);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, kData, i, settings, sizeof settings, NTM_CURS_SET_QUIET);
        return r.id;
    });
}

void KELDREM_REGISTER(void)
{
    gKELD_APPL_REM = {
        .engine = {KELDREM_INIT, KELDREM_IDLE, KELDREM_KILL, nullptr},
        .cleanupClient = KELDREM_DB_CLEANUP_CLIENT,
    };
}
