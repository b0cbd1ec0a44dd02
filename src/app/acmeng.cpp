/*
 * acmeng.cpp -- the access-manager engine: "ACM Setup", the access base,
 * application and client registration with the one-logon rules, the logon
 * exchange, container-file registrations, external applications, and the
 * thing-access lookup.
 */
#include "app/acmeng.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/acmadmit.h"
#include "app/acmkeys.h"
#include "app/acmthrottle.h"
#include "app/applsetup.h"
#include "app/acmrows.h"
#include "app/acmlink.h"
#include "app/appl.h"
#include "app/imc.h"
#include "app/ms.h"
#include "app/sysmess.h"
#include "core/async.h"
#include "comm/server.h"
#include "core/byteorder.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/prefs.h"
#include "core/setrec.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/clsserver.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/curshook.h"
#include "db/query.h"
#include "db/record.h"
#include "db/table.h"
#include "db/tabledef.h"
#include "db/tablereg.h"

// Runs the access manager around one heap object, gKELDACM_ENG: KELDACM_INIT builds it with its
// settings, base and keys, and KELDACM_KILL saves the settings and frees it. Messages from
// stations enter through KELDACM_CLS_SRV_DATA, normally in the order application registration,
// logon start, proof, client registration. What a pipe has proved is kept in the engine's auth
// list until KELDACM_CLS_SRV_STATUS hears that the pipe closed. KELDACM_IDLE sends challenges that
// had to wait. The thing-access lookup at the end keeps its own sorted rows, refilled from two
// cursors.
KELDACM_ENG *gKELDACM_ENG;
// The last ids given out. They are raised before use, so the first is 1 and 0 is free to mean
// refused. Neither KELDACM_INIT nor KELDACM_KILL resets them, so a later engine in the same
// process goes on counting.
uint32_t gKELDACM_APID, gKELDACM_CLID;

// The literal is split after the length byte: a hex escape takes in the hex digits that follow it,
// and the A and C of the name would be read as part of it.
const uint8_t gcKELDACM_SETUP_KEY[] = "\x09" "ACM Setup";
const char gcKELDACM_KEYS_FILE[] = "ACM Keys";
const char gcKELDACM_ADMIN_FILE[] = "Administrator Password";

static const char kLocation[] = "KELD ACM";
static const uint8_t kFolder[] = "\x03" "ACM";
static const uint8_t kBaseName[] = "\x06" "ACM DB";
static const char kDefaultDate[] = "dd-mm-yyyy";

namespace {

// Zeroes the whole field first, so no earlier bytes stay behind the text, and cuts a longer name
// to KELDACM_NAME_SIZE - 1 characters. A null source gives an empty name. dst must have room for
// KELDACM_NAME_SIZE bytes.
void copyName(uint8_t *dst, const uint8_t *src)
{
    memset(dst, 0, KELDACM_NAME_SIZE);
    if (!src) return;
    const uint8_t n = src[0] < KELDACM_NAME_SIZE - 1 ? src[0] : uint8_t(KELDACM_NAME_SIZE - 1);
    dst[0] = n;
    memcpy(dst + 1, src + 1, n);
}

// A length-prefixed text field from a peer: its length byte bounded by the field.
void boundName(uint8_t *field, uint32_t size)
{
    // A length of 200 in a 64-byte field becomes 63. Without this, pstr would read past the end of
    // the field.
    if (field[0] > size - 1) field[0] = uint8_t(size - 1);
}

std::string pstr(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

// The logon state of a pipe, found by a linear search; with make set, a zeroed entry is added when
// there is none. Adding or erasing entries can move the others, so do not keep the pointer across
// such a call. gKELDACM_ENG must be set.
KELDACM_PIPE_AUTH *authOf(uint32_t pipe, bool make)
{
    KELDACM_ENG *e = gKELDACM_ENG;
    for (KELDACM_PIPE_AUTH &a : e->auth)
        if (a.pipe == pipe) return &a;
    if (!make) return nullptr;
    KELDACM_PIPE_AUTH a{};
    a.pipe = pipe;
    e->auth.push_back(a);
    return &e->auth.back();
}

bool pipeHasClient(uint32_t pipe)
{
    for (const KELDACM_USER_ENTRY &u : gKELDACM_ENG->users)
        for (const KELDACM_CLIENT_ENTRY &c : u.clients)
            if (c.pipe == pipe) return true;
    return false;
}

bool applRegistered(uint32_t pipe)
{
    for (const KELDACM_APPL_ENTRY &a : gKELDACM_ENG->applications)
        if (a.pipe == pipe) return true;
    return false;
}

// A settings record and the answer's own words, sent big-endian.
void sendSettings(CLS_SERVER *server, CLS_PIPE *pipe, uint32_t applId)
{
    KELDACM_SETTINGS s = gKELDACM_ENG->settings.settings;
    s.applId = applId;
    s.accepted = KELDACM_ACCEPTED;
    KELDACM_SETTINGS_SWIXEL(&s);
    CLS_SERVER_SEND(server, pipe, &s, KELDACM_MSG_APPL_ANSWER, sizeof s);
}

void sendWord(CLS_SERVER *server, CLS_PIPE *pipe, uint32_t type, uint32_t word)
{
    const uint32_t be = CORE_BE(word);
    CLS_SERVER_SEND(server, pipe, &be, type, sizeof be);
}

// A field of a container-file message: length-prefixed, cut to its 64 bytes.
void contFileText(const uint8_t *bytes, uint32_t offset, uint8_t out[64])
{
    // The 64-byte result holds the length byte and at most 63 characters: a length byte of 70
    // gives 63. The caller has checked the message size, so the offset lies inside the message.
    out[0] = std::min<uint8_t>(bytes[offset], 63);
    memcpy(out + 1, bytes + offset + 1, out[0]);
}

// Messages 101 (file at 0, container at 68) and 104 (the create-clip
// record: container at 68, file at 216, in its longer form a duration at
// 484) for the content engine, from a user who may create materials.
int32_t registerContainerFile(uint32_t pipe, uint32_t type, const uint8_t *bytes, uint32_t size)
{
    const uint32_t rights = KELDACM_USER_RIGHTS(KELDACM_PIPE_USER(pipe), KELDACM_RIGHTS_MATERIALS);
    if (!(rights & (NTM_ACCESS_FULL | NTM_ACCESS_CREATE))) {
        CP_CORE_MESSAGEC("Container file refused: no right to create materials", -1, "", kLocation,
                         CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_ERROR);
        return 0;
    }
    uint8_t file[64], container[64];
    const KELD_APPL_ENGINE_HANDLERS &h = gKELD_APPL_ENGINE;
    if (type == KELDACM_MSG_CONT_FILE) {
        if (size != KELDACM_CONT_FILE_SIZE || !h.comContainerRegisterFile) return 0;
        contFileText(bytes, KELDACM_CONT_FILE_NAME, file);
        contFileText(bytes, KELDACM_CONT_FILE_CONTAINER, container);
        return h.comContainerRegisterFile(file, container);
    }
    if ((size != KELDACM_CONT_FILE_EXT_SIZE && size != KELDACM_CONT_FILE_EXT_SIZE2) || !h.comContainerRegisterFileExt)
        return 0;
    contFileText(bytes, KELDACM_CONT_FILE_EXT_NAME, file);
    contFileText(bytes, KELDACM_CONT_FILE_CONTAINER, container);
    // The short form ends where the duration would stand, so its duration counts as 0.
    const uint32_t duration = size == KELDACM_CONT_FILE_EXT_SIZE2 ? CORE_GET_BE32(bytes + KELDACM_CONT_FILE_EXT_SIZE) : 0;
    return h.comContainerRegisterFileExt(file, container, bytes, duration);
}

}  // namespace

/* ---- "ACM Setup" ----------------------------------------------------------------- */

void KELDACM_SETUP_SWIXEL(KELDACM_SETUP *s)
{
    if (!s) return;
    KELDACM_SWAP(s->logMask);
    KELDACM_SETTINGS_SWIXEL(&s->settings);
    KELDACM_SWAP(s->zero);
}

void KELDACM_SETTINGS_MEND(KELDACM_SETTINGS *s)
{
    // Just the length byte is tested: 1 to 31 characters fit behind it in the 32-byte field.
    // Anything else, such as the 0xFF the defaults leave there, is replaced by the 10 characters
    // of kDefaultDate.
    if (s->dateFormat[0] >= 1 && s->dateFormat[0] <= 31) return;
    memset(s->dateFormat, 0, sizeof s->dateFormat);
    STR_C2P(kDefaultDate, s->dateFormat);
}

void KELDACM_SETUP_DEFAULTS(KELDACM_SETUP *s)
{
    memset(s, 0, sizeof *s);
    s->logMask = 0xFFFFFFFF;
    // This also sets the date format's length byte to 255, which KELDACM_SETTINGS_MEND below
    // replaces. onePerUser and onePerLocation lie outside settings and stay 0, so both one-logon
    // rules are off by default.
    memset(&s->settings, 0xFF, sizeof s->settings);
    s->settings.reserved24 = 0;
    memset(s->settings.propColumns, 0, sizeof s->settings.propColumns);
    KELDACM_SETTINGS_MEND(&s->settings);
}

int32_t KELDACM_SETUP_READ(KELDACM_SETUP *stored, const CP_FSSPEC *folder)
{
    KELDACM_SETUP_DEFAULTS(stored);
    // The defaults are put in file order before the read, so the record has one byte order whether
    // a file was there or not. The caller swaps it back, as KELDACM_INIT does.
    KELDACM_SETUP_SWIXEL(stored);
    return FT_PREFS_READ(stored, sizeof *stored, gcKELDACM_SETUP_KEY, nullptr, 0, nullptr, folder) > 0 ? 1 : 0;
}

namespace {

// Offsets are into the stored record, so a field inside settings adds the offset of settings to
// its own. The date format's range of 1 to 31 characters is the one KELDACM_SETTINGS_MEND keeps.
const CP_SETREC_FIELD kSetrecFields[] = {
    {"logMask", offsetof(KELDACM_SETUP, logMask), CP_SETF_UINT, 4, 0, 0, nullptr, 0, 0},
    {"dateFormat", offsetof(KELDACM_SETUP, settings) + offsetof(KELDACM_SETTINGS, dateFormat), CP_SETF_PSTR, 32, 1,
     31, nullptr, 0, 0},
    {"logoffMinutes", offsetof(KELDACM_SETUP, settings) + offsetof(KELDACM_SETTINGS, logoffMinutes), CP_SETF_UINT, 4,
     0, 0, nullptr, 0, 0},
    {"onePerUser", offsetof(KELDACM_SETUP, onePerUser), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"onePerLocation", offsetof(KELDACM_SETUP, onePerLocation), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
};

bool setrecFolder(const CP_FSSPEC *settings, CP_FSSPEC *out, int32_t create)
{
    return KELD_APPL_MODULE_FOLDER(settings, kFolder, out, create);
}

}  // namespace

const CP_SETREC_DESC gcKELDACM_SETUP_SETREC = {
    .name = "ACM Setup",
    .where = "KELD Modules/ACM",
    .size = sizeof(KELDACM_SETUP),
    .flags = 0,
    .fields = kSetrecFields,
    .fieldCount = sizeof kSetrecFields / sizeof kSetrecFields[0],
    .defaults =
        [](uint8_t *rec) {
            auto *s = reinterpret_cast<KELDACM_SETUP *>(rec);
            // The descriptor's callbacks deal in the stored byte order, so the defaults are
            // swapped here just like a record read from disk.
            KELDACM_SETUP_DEFAULTS(s);
            KELDACM_SETUP_SWIXEL(s);
        },
    .load =
        [](const CP_FSSPEC *settings, std::vector<uint8_t> *bytes) -> int32_t {
            bytes->assign(sizeof(KELDACM_SETUP), 0);
            auto *s = reinterpret_cast<KELDACM_SETUP *>(bytes->data());
            CP_FSSPEC folder;
            if (setrecFolder(settings, &folder, 0)) return KELDACM_SETUP_READ(s, &folder);
            KELDACM_SETUP_DEFAULTS(s);   // no folder yet: nothing made for a read
            KELDACM_SETUP_SWIXEL(s);
            return 0;
        },
    .save = [](const CP_FSSPEC *settings, const std::vector<uint8_t> &bytes) -> int32_t {
        CP_FSSPEC folder;
        return setrecFolder(settings, &folder, 1) &&
                       FT_PREFS_WRITE(bytes.data(), bytes.size(), gcKELDACM_SETUP_KEY, nullptr, 0, &folder)
                   ? 1
                   : 0;
    },
    .changed = nullptr,
};

/* ---- the access base ---------------------------------------------------------------- */

namespace {
using SchemaField = NTM_TABLE_FIELD_DEF;
struct SchemaTable {
    uint32_t table;
    const char *name;
};
constexpr uint32_t kIndexedUnique = NTM_FIELD_F_INDEXED | NTM_FIELD_F_UNIQUE | NTM_FIELD_F_DEFAULT_SORT;
// The closing row with table 0 ends the loop in _KELDACM_ADD_TABLES, so a new table goes before
// it.
const SchemaTable gcKELDACM_TABLES[] = {
    {CP_FOURCC("USER"), "Users"},          {CP_FOURCC("GRUP"), "Groups"}, {CP_FOURCC("USGR"), "User-2-Group"},
    {CP_FOURCC("AXES"), "Access-2-Thing"}, {CP_FOURCC("HIDE"), "Hidden"}, {KELDACM_KEY_TABLE_ID, "Keys"},
    {0, nullptr},
};
// One list serves the whole base: _KELDACM_ADD_TABLES passes it for each table, and the first
// column tells which table a field belongs to. The blob sizes are part of the stored format: the
// group's DATA is filled from a KELDACM_SETTINGS and PRFS from the group rights, so a change to
// either has to agree with the size here.
const SchemaField gcKELDACM_FIELDS[] = {
    {CP_FOURCC("USER"), CP_FOURCC("NAME"), "Username", NTM_TYPE_STR63, 0, kIndexedUnique},
    {CP_FOURCC("USER"), CP_FOURCC("PASS"), "Password", NTM_TYPE_PASSWORD, 0, 0},
    {CP_FOURCC("GRUP"), CP_FOURCC("NAME"), "Groupname", NTM_TYPE_STR63, 0, kIndexedUnique},
    {CP_FOURCC("GRUP"), CP_FOURCC("DATA"), "Settings", NTM_TYPE_BLOB, 196, NTM_FIELD_F_HIDDEN},
    {CP_FOURCC("GRUP"), CP_FOURCC("PRFS"), "Rights", NTM_TYPE_BLOB, 216, NTM_FIELD_F_HIDDEN},
    {CP_FOURCC("USGR"), CP_FOURCC("USER"), "User", NTM_TYPE_RECID, 0, NTM_FIELD_F_INDEXED},
    {CP_FOURCC("USGR"), CP_FOURCC("GRUP"), "Group", NTM_TYPE_RECID, 0, NTM_FIELD_F_INDEXED},
    {CP_FOURCC("AXES"), CP_FOURCC("USER"), "User", NTM_TYPE_RECID, 0, NTM_FIELD_F_INDEXED},
    {CP_FOURCC("AXES"), CP_FOURCC("GRUP"), "Group", NTM_TYPE_RECID, 0, NTM_FIELD_F_INDEXED},
    {CP_FOURCC("AXES"), CP_FOURCC("LOCA"), "Location", NTM_TYPE_RECID, 0, NTM_FIELD_F_INDEXED},
    {CP_FOURCC("AXES"), CP_FOURCC("KIND"), "Module", NTM_TYPE_HEX, 0, NTM_FIELD_F_INDEXED},
    {CP_FOURCC("AXES"), CP_FOURCC("TYPE"), "ObjectID", NTM_TYPE_HEX, 0, NTM_FIELD_F_INDEXED},
    {CP_FOURCC("AXES"), CP_FOURCC("FLAG"), "Access", NTM_TYPE_ACCESS, 0, 0},
    {CP_FOURCC("HIDE"), CP_FOURCC("TYPE"), "Type", NTM_TYPE_HEX, 0, 0},
    {CP_FOURCC("HIDE"), CP_FOURCC("ID  "), "ID", NTM_TYPE_HEX, 0, 0},
    {CP_FOURCC("HIDE"), CP_FOURCC("GRUP"), "Group", NTM_TYPE_RECID, 0, NTM_FIELD_F_INDEXED},
    {CP_FOURCC("HIDE"), CP_FOURCC("FLAG"), "Flags", NTM_TYPE_HEX, 0, 0},
    {KELDACM_KEY_TABLE_ID, KELDACM_KEY_FIELD_ID, "Key", NTM_TYPE_BLOB, sizeof(KELDACM_KEY), NTM_FIELD_F_HIDDEN},
    {0, 0, nullptr, 0, 0, 0},
};
// (table, field) -> the related table's 'NAME' in the same base.
struct SchemaRelation {
    uint32_t table, field, related;
};
// The Location field of 'AXES' is not listed, because its related table is in another base;
// _KELDACM_ADD_TABLES declares that relation itself.
const SchemaRelation gcKELDACM_RELATIONS[] = {
    {CP_FOURCC("USGR"), CP_FOURCC("USER"), CP_FOURCC("USER")}, {CP_FOURCC("USGR"), CP_FOURCC("GRUP"), CP_FOURCC("GRUP")},
    {CP_FOURCC("HIDE"), CP_FOURCC("GRUP"), CP_FOURCC("GRUP")}, {CP_FOURCC("AXES"), CP_FOURCC("USER"), CP_FOURCC("USER")},
    {CP_FOURCC("AXES"), CP_FOURCC("GRUP"), CP_FOURCC("GRUP")}, {0, 0, 0},
};
constexpr uint32_t kResourceBase = CP_FOURCC("KLDR");
}  // namespace

// _KELDACM_ADD_TABLES: every table mounted, or made when missing; fields
// that newer versions added are added; the relations declared (the
// location's once the resource base is there). 1 when every table is up.
int32_t _KELDACM_ADD_TABLES(NTM_BASE *base)
{
    if (!base) return 0;
    int32_t ok = 1;
    for (const SchemaTable *t = gcKELDACM_TABLES; t->table; t++) {
        const int32_t up = NTM_BASE_TABLE_UP(base, t->table, t->name, gcKELDACM_FIELDS, NTM_TABLE_UP_ADD_MISSING,
                                             "Cannot make a table of the access base");
        // No result and NTM_TABLE_UP_LACKS both count as a failure, but the loop goes on, so the
        // remaining tables are still brought up.
        if (!up || (up & NTM_TABLE_UP_LACKS)) ok = 0;
        // The marks land in the engine, so KELDACM_INIT has to set gKELDACM_ENG before it calls
        // this. They tell tables made just now from tables that were already there.
        if (gKELDACM_ENG && (up & NTM_TABLE_UP_MADE)) {
            if (t->table == KELDACM_KEY_TABLE_ID) gKELDACM_ENG->keyTableMade = 1;
            if (t->table == CP_FOURCC("USER")) gKELDACM_ENG->usersMade = 1;
        }
    }
    const uint32_t key = CP_FOURCC("NAME");
    for (const SchemaRelation *r = gcKELDACM_RELATIONS; r->table; r++)
        NTM_BASE_TABLE_CREATE_RELATION(base, r->table, r->field, r->related, key, 0);
    if (NTM_BASE_FIND(kResourceBase))
        NTM_BASE_TABLE_CREATE_RELATION(base, CP_FOURCC("AXES"), CP_FOURCC("LOCA"), CP_FOURCC("LOCA"), key,
                                       kResourceBase);
    return ok;
}

// _KELDACM_FILL_TABLES: the Administrator, the administrators' group
// with every option and right, and the one in the other. A row whose id
// is there already stays as it is.
int32_t _KELDACM_FILL_TABLES(NTM_BASE *base)
{
    const uint32_t user = CP_FOURCC("USER"), group = CP_FOURCC("GRUP"), member = CP_FOURCC("USGR");
    KELDACM_ROW admin = KELDACM_ROW_NEW(base, user, KELDACM_USER_ADMIN);
    KELDACM_ROW_SET_PSTR(base, user, &admin, CP_FOURCC("NAME"), "Administrator");
    KELDACM_ROW admins = KELDACM_ROW_NEW(base, group, 1);
    KELDACM_ROW_SET_PSTR(base, group, &admins, CP_FOURCC("NAME"), "System Administrators");
    KELDACM_SETTINGS settings{};
    memset(settings.uiMasks, 0xFF, sizeof settings.uiMasks);
    KELDACM_ROW_SET(base, group, &admins, CP_FOURCC("DATA"), &settings, sizeof settings);
    uint8_t rights[KELDACM_GROUP_RIGHTS_SIZE];
    memset(rights, 0xFF, sizeof rights);
    KELDACM_ROW_SET(base, group, &admins, CP_FOURCC("PRFS"), rights, sizeof rights);
    KELDACM_ROW both = KELDACM_ROW_NEW(base, member, 1);
    // Both fields of the membership hold record id 1. The group above was made with id 1; for the
    // row to point at the Administrator too, KELDACM_USER_ADMIN has to be 1.
    const uint32_t one = 1;
    KELDACM_ROW_SET(base, member, &both, CP_FOURCC("USER"), &one, sizeof one);
    KELDACM_ROW_SET(base, member, &both, CP_FOURCC("GRUP"), &one, sizeof one);
    // The chain stops at the first failure, and the membership goes in last, so it is not written
    // before the user and group rows it points to.
    const int32_t ok = KELDACM_ROWS_INSERT_NEW(base, user, {admin}, KELDACM_ROWS_SYNC) &&
                       KELDACM_ROWS_INSERT_NEW(base, group, {admins}, KELDACM_ROWS_SYNC) &&
                       KELDACM_ROWS_INSERT_NEW(base, member, {both}, KELDACM_ROWS_SYNC);
    if (!ok) CP_CORE_ERRORC("Cannot write the access base's first rows", -1, kLocation);
    return ok;
}

/* ---- start and end --------------------------------------------------------------- */

// The remote database engine asks before it serves a station's pipe.
static int32_t admitPipe(CLS_PIPE *pipe, uint32_t baseId, uint32_t tableId, uint16_t action)
{
    return pipe && KELDACM_DB_ADMIT(pipe->handle, baseId, tableId, action);
}
// Takes group and others' rights off the folder and everything in it.
static void ownerOnly(const std::string &folder)
{
    namespace fs = std::filesystem;
    // With an error_code the filesystem calls report instead of throwing, so an entry that cannot
    // be changed does not end the start with an exception.
    std::error_code ec;
    fs::permissions(folder, fs::perms::owner_all, ec);
    bool mended = false;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::file_status st = it->symlink_status(ec);
        // fs::permissions follows a symbolic link and would change its target, which may lie
        // outside the folder.
        if (ec || fs::is_symlink(st)) continue;
        // Entries already closed to group and others are left alone, so a folder in order gives no
        // message. For example a file with 0644 becomes 0600, and a directory with 0755 becomes
        // 0700.
        if ((st.permissions() & (fs::perms::group_all | fs::perms::others_all)) == fs::perms::none) continue;
        fs::permissions(it->path(), fs::is_directory(st) ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write, ec);
        mended = true;
    }
    if (mended) CP_CORE_MESSAGEC("Access base made its owner's alone", 0, folder.c_str(), "ACM", CP_MSG_F_ALWAYS_LOG,
                                 CP_MSG_LEVEL_MESSAGE);
}


void KELDACM_INIT(const CP_FSSPEC *modules)
{
    // Does nothing while an engine exists, so KELDACM_KILL must come before a new start.
    if (gKELDACM_ENG || !modules) return;
    auto *e = new (std::nothrow) KELDACM_ENG{};
    if (!e) {
        CP_CORE_ERRORC("Out of memory for the access manager", -108, kLocation);
        return;
    }
    gKELDACM_ENG = e;
    if (!FT_GET_DIR_ID(modules, kFolder, &e->folder, 1) || FT_SPEC_TO_PATH(&e->folder, e->folderPath) != 0) {
        CP_CORE_ERRORC("Cannot make the access manager's folder", -1, "ACM");
        // An empty folderPath is the mark for no folder: the settings are then neither read below
        // nor written in KELDACM_KILL, and the defaults stand.
        e->folderPath.clear();
    }
    // The access base is its owner's alone: the folder is made so, and what
    // an older run left readable to others is mended; files made inside it
    // later (a table, an index rewritten as it grows) are the owner's from
    // their creation.
    if (!e->folderPath.empty()) ownerOnly(e->folderPath);
    KELDACM_SETUP_DEFAULTS(&e->settings);
    if (!e->folderPath.empty()) {
        KELDACM_SETUP stored;
        KELDACM_SETUP_READ(&stored, &e->folder);
        KELDACM_SETUP_SWIXEL(&stored);
        e->settings = stored;
    }
    // A stored file can hold a bad date format too, so the record is mended after the read and not
    // just in the defaults.
    KELDACM_SETTINGS_MEND(&e->settings.settings);
    // The access base with its tables, relations and default rows, the
    // system messages, and the users' keys.
    e->base = NTM_BASE_NEW(&e->folder, kBaseName, KELDACM_BASE_ID);
    // A lost key table is the keys check's to answer (logons without a key
    // refused until --reset-admin-password): it is made afresh, the old
    // folder kept beside.
    NTM_TABLE_ACCEPT_LOSS(KELDACM_BASE_ID, KELDACM_KEY_TABLE_ID);
    if (e->base) _KELDACM_ADD_TABLES(e->base);
    if (gKELD_APPL_ACM.imcRegisterModule)
        gKELD_APPL_ACM.imcRegisterModule(KELDACM_IMC_ID, _KELD_ACM_IMC_HOOK, 0, 0, 0, 0, 0);
    KELD_ACM_SYS_MESS_INIT(e->base);
    // The first rows and the keys need a mounted base. If the mount fails the engine still runs,
    // but no keys are loaded here.
    if (e->base && NTM_BASE_MOUNT_EXT(e->base, 0, gKELD_REINDEX)) {
        _KELDACM_FILL_TABLES(e->base);
        KELD_ACM_SYS_MESS_TABLES_FILL(e->base);
        _KELDACM_KEYS_OPEN(e);
    }
    // Salts, keys and the access rows are for this user alone.
    _KELDACM_FILES_PRIVATE(e->folderPath);
    // The guards go in once the keys step is done. KELDACM_KILL takes them out before the base
    // closes, so the database engine does not ask an engine that is going away.
    NTM_CLS_SERVER_SET_ADMISSION(admitPipe);
    NTM_CLS_SERVER_SET_ROW_FILTER(&gKELDACM_ROW_FILTER);
    if (gKELDACM_ENG_UI.monitorAdd) gKELDACM_ENG_UI.monitorAdd();
    if (gKELD_APPL_XMLI.premSrvInit) gKELD_APPL_XMLI.premSrvInit(modules);
    CP_CORE_MESSAGEC("Access manager started", 0, e->folderPath.c_str(), kLocation, CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_MESSAGE);
}

KELDACM_ENG_UI_HANDLERS gKELDACM_ENG_UI;

void KELDACM_KILL(void)
{
    KELDACM_ENG *e = gKELDACM_ENG;
    if (!e) return;
    if (!e->folderPath.empty()) {
        // Swapped in a copy: the live settings stay in host order for the calls that still run
        // below.
        KELDACM_SETUP s = e->settings;
        KELDACM_SETUP_SWIXEL(&s);
        FT_PREFS_WRITE(&s, sizeof s, gcKELDACM_SETUP_KEY, nullptr, 0, &e->folder);
    }
    NTM_CLS_SERVER_SET_ADMISSION(nullptr);
    NTM_CLS_SERVER_SET_ROW_FILTER(nullptr);
    if (gKELD_APPL_XMLI.premSrvKill) gKELD_APPL_XMLI.premSrvKill();
    if (gKELDACM_ENG_UI.monitorRemove) gKELDACM_ENG_UI.monitorRemove();
    KELD_ACM_SYS_MESS_KILL();
    // The lookup's cursors on this base go with it.
    if (const NTM_CURS *c = gKELD_ACM_THING_ACCESS_HIDE_CURS; c && !c->client) _KELDACM_THING_ACCESS_RESET();
    if (e->base) NTM_BASE_KILL(&e->base);
    _KELDACM_FILES_PRIVATE(e->folderPath);   // what was written at the end too
    // Nonces and key copies are wiped in place before delete gives the memory back.
    for (KELDACM_PIPE_AUTH &a : e->auth) sodium_memzero(&a, sizeof a);
    for (KELDACM_KEY &k : e->keys) sodium_memzero(&k, sizeof k);
    KELDACM_THROTTLE_RESET();
    delete e;
    // Cleared last, so that the calls above can still find the engine through the global.
    gKELDACM_ENG = nullptr;
}

static void sendDeferredChallenges(void);

void KELDACM_IDLE(void)
{
    if (gKELDACM_ENG && gKELDACM_ENG->server) sendDeferredChallenges();
}
void KELDACM_DB_INSTALL_HOOKS(void) {}

int32_t KELDACM_MODULE_LOG_ACTIVE(uint32_t bits)
{
    return gKELDACM_ENG && (gKELDACM_ENG->settings.logMask & bits) ? 1 : 0;
}

/* ---- applications and clients ------------------------------------------------------ */

uint32_t _KELDACM_APPL_REGISTER(const KELDACM_APPL_INFO *info, uint32_t pipe)
{
    KELDACM_ENG *e = gKELDACM_ENG;
    if (!e || !info) return 0;
    KELDACM_APPL_ENTRY a{};
    a.info = *info;
    // The texts come from the caller's message and are printed by pstr below, so their length
    // bytes are bounded before the entry is stored.
    boundName(a.info.name, sizeof a.info.name);
    boundName(a.info.ipText, sizeof a.info.ipText);
    a.applId = ++gKELDACM_APID;
    a.pipe = pipe;
    CPT_GET(&a.time);
    e->applications.push_back(a);
    char line[160];
    snprintf(line, sizeof line, "id %u, %s at %s, mask 0x%X", a.applId, pstr(a.info.name).c_str(),
             pstr(a.info.ipText).c_str(), a.info.mask);
    CP_CORE_MESSAGEC("Application registered", 0, line, kLocation, CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_MESSAGE);
    return a.applId;
}

void _KELDACM_APPL_UNREGISTER(uint32_t pipe)
{
    KELDACM_ENG *e = gKELDACM_ENG;
    if (!e) return;
    std::erase_if(e->applications, [&](const KELDACM_APPL_ENTRY &a) { return a.pipe == pipe; });
}

// Adds a client under its user, making the user's entry with the first client, and gives the new
// client id, or 0 when refused. It checks the one-logon rules but not the identity: whoever calls
// it for a message from a pipe must first compare the user id with what the pipe proved, as
// KELDACM_CLS_SRV_DATA does.
uint32_t _KELDACM_CLIENT_REGISTER(const KELDACM_CLIENT_INFO *info, uint32_t pipe)
{
    KELDACM_ENG *e = gKELDACM_ENG;
    if (!e || !info || info->userId == KELDACM_USER_NONE) return 0;
    const uint32_t user = info->userId;
    const bool exempt = user == KELDACM_USER_ADMIN;
    auto u = std::find_if(e->users.begin(), e->users.end(), [&](const auto &x) { return x.userId == user; });
    // onePerUser refuses a second client whatever its location. The Administrator passes both
    // rules.
    if (u != e->users.end() && !u->clients.empty() && e->settings.onePerUser && !exempt) return 0;
    const uint32_t location = info->locationId == 0xFFFFFFFF ? 0 : info->locationId;
    if (e->settings.onePerLocation && !exempt) {
        // A client without a location cannot be told apart by place, so this rule refuses it. The
        // loop compares with the same user's clients: one at location 7 blocks that user's second
        // client at 7, but not one at 8.
        if (!location) return 0;
        if (u != e->users.end())
            for (const KELDACM_CLIENT_ENTRY &c : u->clients)
                if (c.locationId == location) return 0;
    }
    if (u == e->users.end()) {
        KELDACM_USER_ENTRY n{};
        copyName(n.name, info->userName);
        boundName(n.name, sizeof n.name);
        n.userId = user;
        CPT_GET(&n.firstLogon);
        e->users.push_back(std::move(n));
        // push_back may have moved the entries, so u is taken anew and not kept from the search.
        u = e->users.end() - 1;
    }
    KELDACM_CLIENT_ENTRY c{};
    // The location's name comes from the resource base; until it is read
    // the list's own text for an empty location stands.
    GET_IND_STRING(c.location, KELDACM_STRINGS, KELDACM_STR_NO_LOCATION);
    copyName(c.machine, info->machine);
    copyName(c.appName, info->appName);
    c.locationId = location;
    c.clientId = ++gKELDACM_CLID;
    c.pipe = pipe;
    CPT_GET(&c.time);
    u->clients.push_back(c);
    char line[160];
    snprintf(line, sizeof line, "client %u, user %u (%s)", c.clientId, user, pstr(u->name).c_str());
    CP_CORE_MESSAGEC("Client registered", 0, line, kLocation, CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_MESSAGE);
    return c.clientId;
}

// _KELDACM_CLIENT_UNREGISTER_BROADCAST: event 3322, {pipe, client id, zeros}.
static void clientGoneBroadcast(uintptr_t pipe, uintptr_t clientId, uintptr_t, uintptr_t)
{
    uint8_t record[KELDACM_CLIENT_GONE_SIZE] = {};
    CORE_PUT_BE32(record, uint32_t(pipe));
    CORE_PUT_BE32(record + 4, uint32_t(clientId));
    KELDACM_IMC_BROADCAST_EVENT(KELDACM_EVENT_CLIENT_GONE, record, sizeof record, 0);
}

// Removes one client: by id when clientId is not 0, otherwise the first one found on the pipe,
// which is why KELDACM_CLS_SRV_STATUS calls it in a loop. An id or pipe with no client changes
// nothing.
void _KELDACM_CLIENT_UNREGISTER(uint32_t pipe, uint32_t clientId)
{
    KELDACM_ENG *e = gKELDACM_ENG;
    if (!e) return;
    for (auto u = e->users.begin(); u != e->users.end(); ++u) {
        auto c = std::find_if(u->clients.begin(), u->clients.end(), [&](const KELDACM_CLIENT_ENTRY &x) {
            return clientId ? x.clientId == clientId : x.pipe == pipe;
        });
        if (c == u->clients.end()) continue;
        // Copied before the erase, because the id and the pipe are still needed for the clean-up
        // and the broadcast.
        const KELDACM_CLIENT_ENTRY gone = *c;
        u->clients.erase(c);
        // Erasing the user's entry makes u invalid; the function returns below without another
        // step of the loop.
        if (u->clients.empty()) e->users.erase(u);
        // A client of a station leaves its data in the resource base (and,
        // with the content engine, the content base) behind.
        if (gone.pipe && gKELD_APPL_REM.cleanupClient) gKELD_APPL_REM.cleanupClient(gone.clientId);
        if (gone.pipe && gKELD_APPL_ENGINE.comCleanupClient) gKELD_APPL_ENGINE.comCleanupClient(gone.clientId);
        // Everybody hears of it, from outside whatever handler is running.
        CP_ASYNC_NEW_DEFERRED_CALLBACK(0, gone.pipe, gone.clientId, 0, 0, clientGoneBroadcast);
        char line[64];
        snprintf(line, sizeof line, "client %u", gone.clientId);
        CP_CORE_MESSAGEC("Client unregistered", 0, line, kLocation, CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_MESSAGE);
        return;
    }
}

// The first registered client whose `key` word is `value`; null none.
static const KELDACM_CLIENT_ENTRY *clientWith(uint32_t KELDACM_CLIENT_ENTRY::*key, uint32_t value)
{
    // 0 means no id and, as a pipe, a client that does not come from a station, so it is not
    // searched for; it would otherwise match the first local client.
    if (!gKELDACM_ENG || !value) return nullptr;
    for (const KELDACM_USER_ENTRY &u : gKELDACM_ENG->users)
        for (const KELDACM_CLIENT_ENTRY &c : u.clients)
            if (c.*key == value) return &c;
    return nullptr;
}

uint32_t _KELDACM_CLIENT_FIND_PIPE(uint32_t clientId)
{
    const KELDACM_CLIENT_ENTRY *c = clientWith(&KELDACM_CLIENT_ENTRY::clientId, clientId);
    return c ? c->pipe : 0;
}

uint32_t _KELDACM_PIPE_CLIENT(uint32_t pipe)
{
    const KELDACM_CLIENT_ENTRY *c = clientWith(&KELDACM_CLIENT_ENTRY::pipe, pipe);
    return c ? c->clientId : 0;
}

// Fills the name, user, location, machine and application of info, and leaves it untouched when
// the id is unknown. A client that had sent all ones as its location comes back with 0.
int32_t KELDACM_CLIENT_FIND_BY_ID(uint32_t clientId, KELDACM_CLIENT_INFO *info)
{
    if (!gKELDACM_ENG || !info) return 0;
    for (const KELDACM_USER_ENTRY &u : gKELDACM_ENG->users)
        for (const KELDACM_CLIENT_ENTRY &c : u.clients)
            if (c.clientId == clientId) {
                copyName(info->userName, u.name);
                info->userId = u.userId;
                info->locationId = c.locationId;
                copyName(info->machine, c.machine);
                copyName(info->appName, c.appName);
                return 1;
            }
    return 0;
}

/* ---- logon checks -------------------------------------------------------------------- */

const KELDACM_KEY *_KELDACM_KEY_FIND(const uint8_t *name)
{
    if (!gKELDACM_ENG || !name || !name[0]) return nullptr;
    if (!KELD_MS_AM_I_MASTER()) _KELDACM_KEYS_RELOAD();   // a slave's keys are its master's
    // The pointer returned lies in the engine's key list, so copy what is needed before anything
    // reloads that list; beginAuth takes the whole record.
    for (const KELDACM_KEY &k : gKELDACM_ENG->keys)
        if (STR_COMPARE(k.name, name) == 0) return &k;
    if (gKELDACM_ENG->keysLost)
        CP_CORE_ERRORC("Logon refused: the key table \"Keys\" of the access base is damaged or missing", -1,
                       "start keld with --reset-admin-password");
    return nullptr;
}

// Checks a password at hand, without an exchange: the record's own salt and limits give the stored
// key again, which is compared in constant time. Gives the user id, or 0 for an unknown name, an
// empty password or a wrong one. The count of failed proofs is neither asked nor raised here.
uint32_t _KELDACM_VERIFY_LOCAL(const uint8_t *name, const uint8_t *password)
{
    const KELDACM_KEY *k = _KELDACM_KEY_FIND(name);
    uint8_t stored[KELDACM_KEY_SIZE];
    if (!k || !KELDACM_AUTH_DERIVE(password, k->salt, k->opsLimit, k->memLimitKiB, nullptr, stored, nullptr))
        return 0;
    const bool ok = sodium_memcmp(stored, k->storedKey, sizeof stored) == 0;
    return ok ? k->userId : 0;
}

// A logon exchange begun on a pipe: the name and the peer's nonce in,
// the challenge (big-endian) made. A name without a key gets a decoy salt
// and can never prove anything. The seconds the challenge must wait
// (failed proofs on this pipe or for this name), 0 none.
static uint32_t beginAuth(uint32_t handle, KELDACM_AUTH_START *start, uint8_t door)
{
    boundName(start->name, sizeof start->name);
    KELDACM_PIPE_AUTH *a = authOf(handle, true);
    // A new start drops what the pipe had proved before, the slave mark included, so a failed
    // second logon does not leave the first proof in force.
    a->verifiedUser = 0;
    a->slave = 0;
    a->pending = 1;
    a->door = door;
    memcpy(a->clientNonce, start->clientNonce, sizeof a->clientNonce);
    // A fresh nonce for each exchange makes an old proof useless, since the digest changes with
    // it.
    KELDACM_AUTH_RANDOM(a->serverNonce, sizeof a->serverNonce);
    if (const KELDACM_KEY *k = _KELDACM_KEY_FIND(start->name)) {
        a->key = *k;
        a->known = 1;
    } else {
        memset(&a->key, 0, sizeof a->key);
        copyName(a->key.name, start->name);
        // A repeated name gets the same salt again, as a real user's would, and the default limits
        // are those KELDACM_AUTH_MAKE_KEY gives to new keys. The random stored key lets checkAuth
        // run the same steps as for a known name.
        KELDACM_AUTH_DECOY_SALT(start->name, a->key.salt);
        KELDACM_AUTH_DEFAULT_LIMITS(&a->key.opsLimit, &a->key.memLimitKiB);
        KELDACM_AUTH_RANDOM(a->key.storedKey, sizeof a->key.storedKey);
        a->known = 0;
    }
    // The digest binds the name as the station typed it.
    copyName(a->key.name, start->name);
    KELDACM_AUTH_CHALLENGE &c = a->challenge;
    c = {};
    memcpy(c.salt, a->key.salt, sizeof c.salt);
    memcpy(c.serverNonce, a->serverNonce, sizeof c.serverNonce);
    c.opsLimit = a->key.opsLimit;
    c.memLimitKiB = a->key.memLimitKiB;
    // From here the stored challenge is big-endian, ready to go out as it is, at once or later;
    // KELDACM_DOOR_START swaps its own copy back.
    KELDACM_AUTH_CHALLENGE_SWIXEL(&c);
    a->deferred = 0;
    const uint32_t wait = KELDACM_THROTTLE_WAIT(handle, start->name);
    if (wait) {
        a->deferred = 1;
        _CLS_LATER(&a->sendAt, wait);
    }
    return wait;
}

// 3314: the answer is the challenge; after failed proofs it waits, and
// the engine's idle sends it when the time comes.
static void authStart(CLS_SERVER *server, CLS_PIPE *pipe, KELDACM_AUTH_START *start)
{
    if (beginAuth(pipe->handle, start, 0)) return;
    const KELDACM_PIPE_AUTH *a = authOf(pipe->handle, false);
    CLS_SERVER_SEND(server, pipe, &a->challenge, KELDACM_MSG_AUTH_CHALLENGE, sizeof a->challenge);
}

// Challenges whose delay is over go out.
static void sendDeferredChallenges(void)
{
    KELDACM_ENG *e = gKELDACM_ENG;
    for (KELDACM_PIPE_AUTH &a : e->auth) {
        // Entries begun through a door are skipped, because the door sends the challenge in its
        // own words.
        if (a.door || !a.deferred || !_CLS_PASSED(&a.sendAt)) continue;
        // Cleared before the send and even when the pipe is gone, so a challenge is tried once.
        // For a station's pipe the cleared flag also tells checkAuth that a proof may now count.
        a.deferred = 0;
        if (CLS_PIPE *pipe = CLS_PIPE_FROM_HANDLE(a.pipe))
            CLS_SERVER_SEND(e->server, pipe, &a.challenge, KELDACM_MSG_AUTH_CHALLENGE, sizeof a.challenge);
    }
}

// The proof of the exchange under way on the pipe: the result (host
// order) carries the user id (0 refused) and, when accepted, the server's
// signature; a refusal reads the same whatever was wrong. The pipe's
// failures in a row in *failures.
static uint32_t checkAuth(uint32_t handle, const KELDACM_AUTH_PROOF *proof, KELDACM_AUTH_RESULT *r,
                          uint32_t *failures)
{
    KELDACM_PIPE_AUTH *a = authOf(handle, false);
    *r = {};
    *failures = 0;
    // Random bytes stand in for the signature in a refusal, so the result does not show by a blank
    // field which step failed.
    KELDACM_AUTH_RANDOM(r->serverSignature, sizeof r->serverSignature);
    if (!a || !a->pending) return 0;
    // One challenge takes one proof, right or wrong; the next try needs a new start with a new
    // nonce.
    a->pending = 0;
    uint8_t digest[KELDACM_KEY_SIZE];
    KELDACM_AUTH_DIGEST(a->key.name, a->clientNonce, a->serverNonce, a->key.salt, digest);
    // A proof sent before its challenge went out cannot pass.
    // (A door sends it itself, at sendAt.)
    CPT now;
    _CLS_NOW(&now);
    // For a station, deferred still set means that the challenge has not been sent. A door's flag
    // is not cleared by the idle, so there the clock decides: with a wait of 4 seconds, a proof
    // after 3 is early and one after 5 is not.
    const bool early = a->deferred && (!a->door || CPT_AFTER(&a->sendAt, &now));
    a->deferred = 0;
    // known is tested last, so the proof for an unknown name costs the same work before it is
    // refused.
    if (!early && KELDACM_AUTH_CHECK_PROOF(a->key.storedKey, digest, proof->proof) && a->known) {
        a->verifiedUser = a->key.userId;
        r->userId = a->key.userId;
        KELDACM_AUTH_SERVER_SIGNATURE(a->key.serverKey, digest, r->serverSignature);
        KELDACM_THROTTLE_PASSED(handle, a->key.name);
    } else {
        *failures = KELDACM_THROTTLE_FAILED(handle, a->key.name);
        char info[96];
        snprintf(info, sizeof info, "%s, %u in a row on the pipe", pstr(a->key.name).c_str(), *failures);
        CP_CORE_MESSAGEC("Logon refused", 0, info, kLocation, CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_MESSAGE);
        if (*failures >= KELDACM_THROTTLE_CLOSE_AFTER)   // the door closes the pipe
            CP_CORE_MESSAGEC("Too many failed logons: the pipe is closed", 0, info, kLocation, CP_MSG_F_ALWAYS_LOG,
                             CP_MSG_LEVEL_MESSAGE);
    }
    // The key copy is wiped once the exchange is decided; verifiedUser keeps the outcome for later
    // messages.
    sodium_memzero(&a->key, sizeof a->key);
    return r->userId;
}

// 3316: the proof, answered with its result; a proved pipe leaves the
// guard's hold, too many failures close it.
static void authProof(CLS_SERVER *server, CLS_PIPE *pipe, const KELDACM_AUTH_PROOF *proof)
{
    KELDACM_AUTH_RESULT r;
    uint32_t failures = 0;
    if (checkAuth(pipe->handle, proof, &r, &failures)) CLS_SERVER_PIPE_ADMIT(server, pipe, 0);
    if (failures >= KELDACM_THROTTLE_CLOSE_AFTER) CLS_SERVER_PIPE_DROP(server, pipe);
    KELDACM_AUTH_RESULT_SWIXEL(&r);
    CLS_SERVER_SEND(server, pipe, &r, KELDACM_MSG_AUTH_RESULT, sizeof r);
}

/* ---- doors of this process that carry a logon in their own words ------------------------ */

uint32_t KELDACM_DOOR_START(uint32_t pipe, const KELDACM_AUTH_START *start, KELDACM_AUTH_CHALLENGE *challenge)
{
    if (!gKELDACM_ENG || !pipe || !start || !challenge) return 0;
    // beginAuth bounds the name in place, so it works on a copy and the caller's record stays as
    // it was.
    KELDACM_AUTH_START s = *start;
    const uint32_t wait = beginAuth(pipe, &s, 1);
    *challenge = authOf(pipe, false)->challenge;
    // The stored challenge is big-endian; the door gets it in host order. The result is the number
    // of seconds the door has to hold it back, 0 for none, since the idle does not send it.
    KELDACM_AUTH_CHALLENGE_SWIXEL(challenge);
    return wait;
}

uint32_t KELDACM_DOOR_PROOF(uint32_t pipe, const KELDACM_AUTH_PROOF *proof, KELDACM_AUTH_RESULT *result,
                            uint32_t *failures)
{
    uint32_t n = 0;
    KELDACM_AUTH_RESULT r{};
    const uint32_t user = gKELDACM_ENG && pipe && proof ? checkAuth(pipe, proof, &r, &n) : 0;
    if (result) *result = r;
    if (failures) *failures = n;
    return user;
}

// Does for a door what KELDACM_CLS_SRV_STATUS does for a closed station pipe: wipes and removes
// the logon state and lets the throttle forget the pipe. Without this call the proof would stay on
// record for that pipe number.
void KELDACM_DOOR_FORGET(uint32_t pipe)
{
    KELDACM_ENG *e = gKELDACM_ENG;
    if (!e || !pipe) return;
    std::erase_if(e->auth, [&](KELDACM_PIPE_AUTH &a) {
        if (a.pipe != pipe) return false;
        sodium_memzero(&a, sizeof a);
        return true;
    });
    KELDACM_THROTTLE_FORGET_PIPE(pipe);
}

/* ---- the server's handlers ------------------------------------------------------------- */

int32_t KELDACM_CLS_SRV_DATA(void *serverV, uint32_t type, void *data, uint32_t size, void *pipeV)
{
    auto *server = static_cast<CLS_SERVER *>(serverV);
    auto *pipe = static_cast<CLS_PIPE *>(pipeV);
    // 1 means the message was dealt with, 0 that its type is not handled here.
    if (!gKELDACM_ENG || !pipe) return 0;
    gKELDACM_ENG->server = server;
    // The object service first: it takes only pipes of registered applications.
    if (gKELD_APPL_XMLI.premSrvData &&
        gKELD_APPL_XMLI.premSrvData(server, pipe, type, data, size, applRegistered(pipe->handle)))
        return 1;
    // This first switch just sorts: the engine's own types go on below, bus types are handed over
    // or refused, others go back to the caller.
    switch (type) {
    case KELDACM_MSG_APPL_REGISTER:
    case KELDACM_MSG_CLIENT_REGISTER:
    case KELDACM_MSG_CLIENT_UNREGISTER:
    case KELDACM_MSG_AUTH_START:
    case KELDACM_MSG_AUTH_PROOF:
    case KELDACM_MSG_CONT_FILE:
    case KELDACM_MSG_CONT_FILE_EXT:
    case KELDACM_MSG_SLAVE_REGISTER:
        break;
    case KELDACM_MSG_IMC_SEND:
    case KELDACM_MSG_EVENT:
    case KELDACM_MSG_MODULE_ANNOUNCE:
    case KELDACM_MSG_REMOTE_REPLY:
        // The bus takes traffic from logged-on stations only; a request
        // goes back as nobody's, so that a waiting sender wakes.
        if (KELDACM_BUS_ADMIT(pipe->handle, type)) return _KELDACM_IMC_SERVER_DATA(server, type, data, size, pipe);
        CP_CORE_MESSAGEC("Bus traffic refused: the station is not logged on", -1, "", kLocation, 0, CP_MSG_LEVEL_ERROR);
        if (type == KELDACM_MSG_IMC_SEND && data) CLS_SERVER_SEND(server, pipe, data, KELDACM_MSG_IMC_RETURN, size);
        // The refused message is disposed of here; an admitted one was passed on together with its
        // data.
        MEM_DISPOSE_PTR(&data);
        return 1;
    default:
        return 0;
    }
    if (!data) return 1;
    const uint32_t handle = pipe->handle;
    auto *bytes = static_cast<uint8_t *>(data);
    switch (type) {
    case KELDACM_MSG_APPL_REGISTER:
        if (size == sizeof(KELDACM_APPL_INFO)) {
            KELDACM_APPL_INFO info;
            memcpy(&info, bytes, sizeof info);
            KELDACM_APPL_INFO_SWIXEL(&info);
            // A re-registration on the same pipe replaces the earlier entry.
            _KELDACM_APPL_UNREGISTER(handle);
            if (const uint32_t id = _KELDACM_APPL_REGISTER(&info, handle)) {
                sendSettings(server, pipe, id);
                CLS_SERVER_PIPE_ADMIT(server, pipe, CLS_SERVER_ADMIT_UNTIMED);   // now the logon, untimed
            }
        }
        break;
    case KELDACM_MSG_CLIENT_REGISTER: {
        // id stays 0 for a wrong size, an unregistered application, an unproved user or a broken
        // one-logon rule; the station gets the same answer 0 for each.
        uint32_t id = 0;
        if (size == sizeof(KELDACM_CLIENT_INFO) && applRegistered(handle)) {
            KELDACM_CLIENT_INFO info;
            memcpy(&info, bytes, sizeof info);
            KELDACM_CLIENT_INFO_SWIXEL(&info);
            // Only the user this pipe proved, or the guest.
            const KELDACM_PIPE_AUTH *a = authOf(handle, false);
            // The middle test is needed: a pipe that has an entry but proved nothing holds
            // verifiedUser 0 and would otherwise match a message that claims user 0.
            const bool verified = a && a->verifiedUser && a->verifiedUser == info.userId;
            if (verified || info.userId == KELDACM_USER_GUEST) id = _KELDACM_CLIENT_REGISTER(&info, handle);
            if (id) CLS_SERVER_PIPE_ADMIT(server, pipe, 0);   // the guest logged on too
            else CP_CORE_MESSAGEC("Client refused: its user did not log on here", 0, "", kLocation, CP_MSG_F_ALWAYS_LOG,
                                  CP_MSG_LEVEL_MESSAGE);
        }
        sendWord(server, pipe, KELDACM_MSG_CLIENT_ANSWER, id);
        break;
    }
    case KELDACM_MSG_CLIENT_UNREGISTER:
        if (size >= 4) {
            const uint32_t id = CORE_GET_BE32(bytes);
            // Only a client of the same pipe; its last one logs the pipe off.
            if (id && _KELDACM_CLIENT_FIND_PIPE(id) == handle) {
                _KELDACM_CLIENT_UNREGISTER(handle, id);
                if (!pipeHasClient(handle)) KELDACM_PIPE_LOG_OFF(handle);
            }
        }
        break;
    case KELDACM_MSG_AUTH_START:
        // An application must be registered before a logon can start. The proof case need not ask
        // again, because checkAuth refuses a pipe with no exchange pending.
        if (size == sizeof(KELDACM_AUTH_START) && applRegistered(handle))
            authStart(server, pipe, reinterpret_cast<KELDACM_AUTH_START *>(bytes));
        break;
    case KELDACM_MSG_AUTH_PROOF:
        if (size == sizeof(KELDACM_AUTH_PROOF))
            authProof(server, pipe, reinterpret_cast<const KELDACM_AUTH_PROOF *>(bytes));
        break;
    case KELDACM_MSG_SLAVE_REGISTER: {
        // Only the Administrator's proof on this pipe makes it a slave's.
        KELDACM_PIPE_AUTH *a = authOf(handle, false);
        const bool admitted = a && a->verifiedUser == KELDACM_USER_ADMIN && applRegistered(handle);
        // Written for both outcomes, so a refused request also takes an earlier slave mark away.
        if (a) a->slave = admitted;
        char info[32];
        snprintf(info, sizeof info, "pipe %u", handle);
        CP_CORE_MESSAGEC(admitted ? "Slave admitted" : "Slave refused: no proof", 0, info, kLocation,
                         CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_MESSAGE);
        sendWord(server, pipe, KELDACM_MSG_SLAVE_ANSWER, admitted ? 1 : 0);
        break;
    }
    case KELDACM_MSG_CONT_FILE:
    case KELDACM_MSG_CONT_FILE_EXT:
        // Taken only from logged-on stations; answered whatever the size:
        // KELDACM_CONT_FILE_ANSWER when the content engine registered the
        // file, 0 when it did not or the pipe's user may not create materials.
        if (!KELDACM_BUS_ADMIT(handle, type)) break;
        sendWord(server, pipe, KELDACM_MSG_CONT_FILE_ANSWER,
                 registerContainerFile(handle, type, bytes, size) ? uint32_t(KELDACM_CONT_FILE_ANSWER) : 0u);
        break;
    default:
        break;
    }
    // The cases of the second switch all come through here, so a new case must leave by break and
    // not by return, or data would not be disposed of.
    MEM_DISPOSE_PTR(&data);
    return 1;
}

int32_t KELDACM_CLS_SRV_STATUS(void *pipeV, int32_t code)
{
    auto *pipe = static_cast<CLS_PIPE *>(pipeV);
    KELDACM_ENG *e = gKELDACM_ENG;
    if (e && pipe && gKELD_APPL_XMLI.premSrvStatus) gKELD_APPL_XMLI.premSrvStatus(pipe, code);
    if (!e || !pipe || code != KELD_PIPE_CLOSED) return 0;
    const uint32_t handle = pipe->handle;
    _KELDACM_APPL_UNREGISTER(handle);
    _KELDACM_IMC_UNREGISTER_REMOTE_MODULE(handle);
    // Every client of the pipe goes.
    while (pipeHasClient(handle)) _KELDACM_CLIENT_UNREGISTER(handle, 0);
    std::erase_if(e->auth, [&](KELDACM_PIPE_AUTH &a) {
        if (a.pipe != handle) return false;
        sodium_memzero(&a, sizeof a);
        return true;
    });
    KELDACM_THROTTLE_FORGET_PIPE(handle);
    return 0;
}

int32_t KELDACM_CLS_SRV_DATA_FILE(void *, uint32_t, void *, uint32_t, void *) { return 0; }

uint32_t _KELDACM_PIPE_VERIFIED_USER(uint32_t pipe)
{
    const KELDACM_PIPE_AUTH *a = gKELDACM_ENG ? authOf(pipe, false) : nullptr;
    return a ? a->verifiedUser : 0;
}

int32_t KELDACM_PIPE_PROVED(uint32_t pipe)
{
    const uint32_t user = KELDACM_PIPE_USER(pipe);
    return user && user != KELDACM_USER_GUEST ? 1 : 0;
}

int32_t _KELDACM_PIPE_IS_SLAVE(uint32_t pipe)
{
    const KELDACM_PIPE_AUTH *a = gKELDACM_ENG ? authOf(pipe, false) : nullptr;
    return a && a->slave && a->verifiedUser == KELDACM_USER_ADMIN;
}

/* ---- external applications ------------------------------------------------------------- */

int32_t _KELD_ACM_MAIN_REGISTER_EXTERNAL_APPLICATION(const uint8_t *entry)
{
    KELDACM_ENG *e = gKELDACM_ENG;
    if (!e || !entry) return 0;
    // An entry is a kind byte, a length byte and text in a fixed KELDACM_EXT_ENTRY_SIZE bytes. It
    // is rebuilt in a zeroed item with the length cut to fit, so the list takes in no bytes from
    // behind the text.
    uint8_t item[KELDACM_EXT_ENTRY_SIZE] = {};
    item[0] = entry[0];
    const uint8_t n = entry[1] < KELDACM_EXT_ENTRY_SIZE - 2 ? entry[1] : uint8_t(KELDACM_EXT_ENTRY_SIZE - 2);
    item[1] = n;
    memcpy(item + 2, entry + 2, n);
    // extApps is one flat run of entries, walked in steps of the entry size. An entry already
    // there answers 1 and is not added twice, so registering again changes nothing.
    for (size_t at = 0; at + KELDACM_EXT_ENTRY_SIZE <= e->extApps.size(); at += KELDACM_EXT_ENTRY_SIZE) {
        const uint8_t *x = e->extApps.data() + at;
        if (x[0] == item[0] && STR_COMPARE_CASE(x + 1, item + 1) == 0) return 1;
    }
    if (item[0] != KELDACM_EXT_KIND_ACCEPTED) return 0;
    e->extApps.insert(e->extApps.end(), item, item + sizeof item);
    return 1;
}

int32_t _KELD_ACM_IMC_HOOK(void *message, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t,
                           int32_t mode)
{
    // 0 leaves the message to others. A request with this code gets a reply in any case, also when
    // data is null or too short, so that its sender hears a refusal.
    if (mode != KELD_IMC_MODE_REQUEST || !gKELDACM_ENG || code != KELDACM_IMC_EXT_REGISTER) return 0;
    const bool ok = data && size >= KELDACM_EXT_ENTRY_SIZE &&
                    _KELD_ACM_MAIN_REGISTER_EXTERNAL_APPLICATION(static_cast<const uint8_t *>(data));
    KELDACM_IMC_REPLY(static_cast<KELDACM_IMC_MSG *>(message), ok ? KELDACM_IMC_EXT_ACCEPTED : KELDACM_IMC_EXT_REFUSED,
                      nullptr, 0, 0);
    return 1;
}

/* ---- thing access ------------------------------------------------------------------------ */

static std::vector<KELDACM_HIDE_ROW> sHide;
static std::vector<KELDACM_USGR_ROW> sUsgr;
// The groups of sGroupsUser alone, kept so that repeated lookups for one user need no pass through
// sUsgr; a lookup for another user rebuilds the list.
static std::vector<uint32_t> sGroups;          // gKELD_ACM_THING_ACCESS_GROUP_LIST
static uint32_t sGroupsUser;                   // 0: none built

// The order of sHide, used by both the sort and the binary search, which must agree. flag is left
// out, so rows with the same id, group and type count as equal and are found together.
static bool hideLess(const KELDACM_HIDE_ROW &a, const KELDACM_HIDE_ROW &b)
{
    if (a.id != b.id) return a.id < b.id;
    if (a.group != b.group) return a.group < b.group;
    return a.type < b.type;
}

static void buildGroups(uint32_t user)
{
    sGroups.clear();
    for (const KELDACM_USGR_ROW &r : sUsgr)
        if (r.user == user) sGroups.push_back(r.group);
    sGroupsUser = user;
}

void _KELDACM_THING_ACCESS_SET_ROWS(const KELDACM_HIDE_ROW *hide, uint32_t hideCount, const KELDACM_USGR_ROW *usgr,
                                    uint32_t usgrCount)
{
    sHide.assign(hide, hide + (hide ? hideCount : 0));
    std::sort(sHide.begin(), sHide.end(), hideLess);
    sUsgr.assign(usgr, usgr + (usgr ? usgrCount : 0));
    // The cached groups came from the old rows and would be stale; 0 means that none were built.
    if (sGroupsUser) buildGroups(sGroupsUser);
}

void _KELDACM_THING_ACCESS_RESET(void)
{
    for (NTM_CURS **c : {&gKELD_ACM_THING_ACCESS_HIDE_CURS, &gKELD_ACM_THING_ACCESS_USER2GROUP_CURS})
        if (*c) {
            // The hook comes off first, so the disposal below is not reported back to it.
            NTM_CURS_REM_HOOK(*c, _KELDACM_THING_ACCESS_CURS_HOOK, 0);
            NTM_CURS_DISPOSE(c);
        }
    sHide.clear();
    sUsgr.clear();
    sGroups.clear();
    sGroupsUser = 0;
}

/* ---- the thing-access cursors -------------------------------------------------------------- */

NTM_CURS *gKELD_ACM_THING_ACCESS_HIDE_CURS, *gKELD_ACM_THING_ACCESS_USER2GROUP_CURS;

namespace {
uint32_t cursWord(NTM_CURS *c, uint32_t field, uint32_t index)
{
    const uint8_t *p = NTM_CURS_FIELD_GET_PTR(c, 0, field, index);
    return p ? NTM_GET<uint32_t>(p) : 0;
}

// The rows both cursors hold now become the lookup's.
void rowsFromCursors(void)
{
    // Both lists are built anew each time, so a change to one row needs no patching. While the
    // membership cursor has no rows yet its list is empty, and KELDACM_THING_ACCESS_GET then
    // answers all ones for ordinary users.
    std::vector<KELDACM_HIDE_ROW> hide;
    std::vector<KELDACM_USGR_ROW> usgr;
    if (NTM_CURS *c = gKELD_ACM_THING_ACCESS_HIDE_CURS)
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++)
            hide.push_back({cursWord(c, CP_FOURCC("TYPE"), i), cursWord(c, CP_FOURCC("ID  "), i),
                            cursWord(c, CP_FOURCC("GRUP"), i), cursWord(c, CP_FOURCC("FLAG"), i)});
    if (NTM_CURS *c = gKELD_ACM_THING_ACCESS_USER2GROUP_CURS)
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++)
            usgr.push_back({cursWord(c, CP_FOURCC("USER"), i), cursWord(c, CP_FOURCC("GRUP"), i)});
    _KELDACM_THING_ACCESS_SET_ROWS(hide.data(), uint32_t(hide.size()), usgr.data(), uint32_t(usgr.size()));
}

void queryAll(NTM_CURS *c)
{
    NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
    if (!c->query || !NTM_CURS_QUERY(c, nullptr, 0))
        CP_CORE_ERRORC("Cannot read the hidden things and group members", -1, kLocation);
}
}  // namespace

int32_t _KELDACM_THING_ACCESS_CURS_HOOK(NTM_CURS *c, int32_t code, void *, uintptr_t)
{
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        // Mounted again (a re-opened connection): every row anew.
        queryAll(c);
        break;
    case NTM_CURS_MSG_LIST:
    case NTM_CURS_MSG_RECEIVED:
    case NTM_CURS_MSG_ECHO_ADDED:
    case NTM_CURS_MSG_ECHO_REMOVED:
    case NTM_CURS_MSG_ECHO_LIST_MODIFIED:
    case NTM_CURS_MSG_ECHO_LIST_DELETED:
        // While more rows are on their way the lookup keeps the old set. It is replaced when
        // nothing is pending, so it does not work on a half-read one.
        if (!c->pendingCount) rowsFromCursors();
        break;
    case NTM_CURS_MSG_QUERY_DONE:
        rowsFromCursors();
        break;
    // Without this the globals would point to a cursor that is gone, and the next reset would
    // dispose of it again.
    case NTM_CURS_MSG_DISPOSED:
        // Gone with its connection's cursors (a logoff): forgotten here too.
        for (NTM_CURS **g : {&gKELD_ACM_THING_ACCESS_HIDE_CURS, &gKELD_ACM_THING_ACCESS_USER2GROUP_CURS})
            if (*g == c) *g = nullptr;
        break;
    default:
        break;
    }
    return 0;
}

int32_t _KELDACM_THING_ACCESS_INIT(void)
{
    // Cursors of an earlier start are disposed of first, so this can be called again without
    // leaving them behind.
    _KELDACM_THING_ACCESS_RESET();
    KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    CLS_CLIENT *client = ctx ? ctx->conn[KELDACM_CONN_ACCESS] : nullptr;
    // Raw rows: the group and user fields are the records' ids.
    // A remote mount is not waited for: it is asked from the connection's
    // own status handler.
    const uint32_t flags = NTM_CURS_F_RAW | NTM_CURS_F_NO_AUTO_QUERY | (client ? uint32_t(NTM_CURS_F_MOUNT_NO_WAIT) : 0u);
    NTM_CURS *hide = NTM_CURS_NEW(KELDACM_BASE_ID, CP_FOURCC("HIDE"), flags, client, _KELDACM_THING_ACCESS_CURS_HOOK, 0);
    NTM_CURS *usgr = NTM_CURS_NEW(KELDACM_BASE_ID, CP_FOURCC("USGR"), flags, client, _KELDACM_THING_ACCESS_CURS_HOOK, 0);
    // Set before the queries below start, because rowsFromCursors, called from the hook, reads the
    // cursors through these globals.
    gKELD_ACM_THING_ACCESS_HIDE_CURS = hide;
    gKELD_ACM_THING_ACCESS_USER2GROUP_CURS = usgr;
    if (!hide || !usgr) {
        CP_CORE_ERRORC("Cannot open the hidden things and group members", -1, kLocation);
        _KELDACM_THING_ACCESS_RESET();
        return 0;
    }
    // A cursor mounted at once (a local base) starts here; one still
    // mounting starts when it hears it is mounted.
    for (NTM_CURS *c : {hide, usgr})
        if (c->mounted && !c->query) queryAll(c);
    return 1;
}

// Combines the flags of the matching rows of a user's groups by and. With 0x3 for group 4 and 0x1
// for group 5, a member of both gets 0x1: a bit stays set only when each matching row has it. A
// group without a row for the thing takes no part, and with no matching row at all the result is
// 0. When groups is given, user is not looked at and the cached list is left alone.
uint32_t KELDACM_THING_ACCESS_GET(uint32_t user, uint32_t type, uint32_t id, const uint32_t *groups, uint32_t count)
{
    if (!groups) {
        // These answers come before any row is looked at: no user gives all ones, the
        // Administrator 0, and a user in no group all ones again.
        if (user == KELDACM_USER_NONE) return 0xFFFFFFFF;
        if (user == KELDACM_USER_ADMIN) return 0;
        if (user != sGroupsUser) buildGroups(user);
        if (sGroups.empty()) return 0xFFFFFFFF;
        groups = sGroups.data();
        count = uint32_t(sGroups.size());
    }
    if (sHide.empty()) return 0;
    // All ones is the neutral start for the and; hit tells an untouched start from a real result
    // of all ones.
    uint32_t result = 0xFFFFFFFF;
    bool hit = false;
    for (uint32_t g = 0; g < count; g++) {
        const KELDACM_HIDE_ROW key{type, id, groups[g], 0};
        auto [lo, hi] = std::equal_range(sHide.begin(), sHide.end(), key, hideLess);
        for (auto r = lo; r != hi; ++r) {
            result &= r->flag;
            hit = true;
        }
    }
    return hit ? result : 0;
}
