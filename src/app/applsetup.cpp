/*
 * applsetup.cpp -- "KELD Setup": defaults, reading over them, and the
 * entity types that are always the application's.
 */
#include "app/applsetup.h"

#include <unistd.h>

#include <cstring>

#include "app/appl.h"
#include "comm/address.h"
#include "comm/server.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/dirs.h"
#include "core/prefs.h"

// Builds, loads and saves the application's settings as one flat block of big-endian bytes.
// Loading starts from the defaults, lays the preference file over them and then forces both entity
// types, so the order of these steps decides which value wins. The field table and its callbacks
// offer the same record to the generic settings code, which holds it as a byte vector that is cast
// to the record type. Fields added by modules hang on one shared extension object.
const uint8_t gcKELD_SETUP_KEY[] = "\x0A" "KELD Setup";
const uint8_t gcKELD_HOST_ENTITY[] = "\x09" "KELD_HOST";

// A length-prefixed text into a field of `size` bytes (length byte
// included), cut to fit.
static void putEntity(uint8_t *field, const uint8_t *text)
{
    // At most 32 characters fit after the length byte: a 40-character name is stored with length
    // 32. The field is cleared before the copy, so no old characters stay behind a shorter text,
    // and `text` must not lie inside `field`.
    const uint8_t n = text[0] < KELD_ENTITY_SIZE - 1 ? text[0] : uint8_t(KELD_ENTITY_SIZE - 1);
    memset(field, 0, KELD_ENTITY_SIZE);
    field[0] = n;
    memcpy(field + 1, text + 1, n);
}

// The computer's name: the core's host variable, else the system's.
static void computerName(uint8_t *out)
{
    // `out` needs 256 bytes. The length is zeroed first, so the name reads as empty when neither
    // source gives one.
    out[0] = 0;
    if (CP_CORE_VAR_GET_STRING(CP_VAR_HOSTNAME, out) && out[0]) return;
    char name[256] = {};
    // One byte less than the buffer is offered, so the last zero survives and a cut name still
    // ends. The length then fits the single length byte.
    if (gethostname(name, sizeof name - 1) != 0) return;
    const size_t n = strnlen(name, 255);
    out[0] = uint8_t(n);
    memcpy(out + 1, name, n);
}

void KELD_APPL_SETUP_DEFAULTS(KELD_APPL_SETUP_REC *s)
{
    if (!s) return;
    // Whatever is not set below stays zero, including the clock part when no clock hook is
    // present.
    memset(s, 0, sizeof *s);
    CLS_ADR adr;
    CLS_ADR_INIT(&adr);
    adr.port = KELD_SETUP_DEFAULT_PORT;
    CLS_ADR_TO_STORED(&adr, s->serverAdr);
    CORE_PUT_BE32(s->server + KELD_SRV_TRANSPORTS, KELD_SRV_T_TCP);
    uint8_t name[256];
    computerName(name);
    putEntity(s->server + KELD_SRV_ENTITY_NAME, name);
    CORE_PUT_BE16(s->server + KELD_SRV_AT_PIPES, KELD_SETUP_DEFAULT_PIPES);
    CORE_PUT_BE16(s->server + KELD_SRV_TCP_PIPES, KELD_SETUP_DEFAULT_PIPES);
    CORE_PUT_BE16(s->server + KELD_SRV_TCP_PORT, KELD_SETUP_DEFAULT_PORT);
    s->server[KELD_SRV_KEEPALIVE] = KELD_SETUP_DEFAULT_KEEPALIVE;
    CORE_PUT_BE16(s->server + KELD_SRV_COMPRESSION, KELD_SETUP_DEFAULT_COMPRESSION);
    if (gKELD_APPL_DEVICES.rtcInitPrefs) gKELD_APPL_DEVICES.rtcInitPrefs(s->rtc);
    // This field lies inside the stored address (bytes 34 to 66), so it is written after the
    // address conversion.
    putEntity(s->serverAdr + KELD_ADR_ENTITY_TYPE, gcKELD_HOST_ENTITY);
    putEntity(s->server + KELD_SRV_ENTITY_TYPE, gcKELD_HOST_ENTITY);
}

int32_t KELD_APPL_SETUP_READ(KELD_APPL_SETUP_REC *s, const CP_FSSPEC *folder)
{
    if (!s) return 0;
    KELD_APPL_SETUP_DEFAULTS(s);
    CP_FSSPEC settings;
    // `folder` may now point at the local `settings`, which lives until the function returns.
    if (!folder && FT_GET_SETTINGS_FOLDER(&settings)) folder = &settings;
    // A missing or shorter file leaves the defaults in the bytes not read.
    const int32_t status = folder ? FT_PREFS_READ(s, sizeof *s, gcKELD_SETUP_KEY, nullptr, 0, nullptr, folder) : 0;
    // Repeated after the read, because the file's bytes may have replaced the types that the
    // defaults had set.
    putEntity(s->serverAdr + KELD_ADR_ENTITY_TYPE, gcKELD_HOST_ENTITY);
    putEntity(s->server + KELD_SRV_ENTITY_TYPE, gcKELD_HOST_ENTITY);
    return status;
}

int32_t KELD_APPL_SETUP_WRITE(const KELD_APPL_SETUP_REC *s, const CP_FSSPEC *folder)
{
    // A null record, no settings folder and a failed write all give 0.
    if (!s) return 0;
    CP_FSSPEC settings;
    if (!folder && FT_GET_SETTINGS_FOLDER(&settings)) folder = &settings;
    return folder && FT_PREFS_WRITE(s, sizeof *s, gcKELD_SETUP_KEY, nullptr, 0, folder) ? 1 : 0;
}

int32_t KELD_APPL_MODULE_FOLDER(const CP_FSSPEC *settings, const uint8_t *sub, CP_FSSPEC *out, int32_t create)
{
    static const uint8_t kModules[] = "\x0C" "KELD Modules";
    CP_FSSPEC modules;
    // The calls are chained: `sub` is looked up only once the modules' folder is there.
    return settings && sub && out && FT_GET_DIR_ID(settings, kModules, &modules, create) &&
                   FT_GET_DIR_ID(&modules, sub, out, create)
               ? 1
               : 0;
}

/* ---- the field table ------------------------------------------------------------------ */

namespace {

// Table offsets count from the start of the whole record, so server fields add 456; the server
// name is at 456 + 4 = 460.
constexpr uint32_t kSrv = offsetof(KELD_APPL_SETUP_REC, server);

const CP_SETREC_FIELD kFields[] = {
    CLS_ADR_FIELDS("access", 0),
    CLS_SERVER_SETTINGS_FIELDS("server", kSrv),
    {"serverName", kSrv + KELD_SRV_ENTITY_NAME, CP_SETF_PSTR, KELD_ENTITY_SIZE, 0, 0, nullptr, 0, 0},
};

void setrecDefaults(uint8_t *rec) { KELD_APPL_SETUP_DEFAULTS(reinterpret_cast<KELD_APPL_SETUP_REC *>(rec)); }

int32_t setrecLoad(const CP_FSSPEC *settings, std::vector<uint8_t> *bytes)
{
    bytes->assign(sizeof(KELD_APPL_SETUP_REC), 0);
    // A shorter or longer file (status 2 or 3) still counts as loaded. With 0 the vector holds the
    // defaults.
    return KELD_APPL_SETUP_READ(reinterpret_cast<KELD_APPL_SETUP_REC *>(bytes->data()), settings) > 0 ? 1 : 0;
}

int32_t setrecSave(const CP_FSSPEC *settings, const std::vector<uint8_t> &bytes)
{
    // The vector must hold a whole record, as 1840 bytes are taken from its start.
    return KELD_APPL_SETUP_WRITE(reinterpret_cast<const KELD_APPL_SETUP_REC *>(bytes.data()), settings);
}

// Filled when a module adds fields and consulted after each field change.
CP_SETREC_EXTENSION sAdded;

void setrecChanged(uint8_t *rec, const CP_SETREC_FIELD *f)
{
    CLS_ADR_STORED_FIELD_CHANGED(rec, 0, f);
    CP_SETREC_EXTENSION_CHANGED(&sAdded, rec, f);
}

}  // namespace

// Its table grows by the fields the modules add.
CP_SETREC_DESC gcKELD_SETUP_SETREC = {
    .name = "KELD Setup",
    .where = "",
    .size = sizeof(KELD_APPL_SETUP_REC),
    .flags = 0,
    .fields = kFields,
    .fieldCount = sizeof kFields / sizeof kFields[0],
    .defaults = setrecDefaults,
    .load = setrecLoad,
    .save = setrecSave,
    .changed = setrecChanged,
};

int32_t KELD_APPL_SETUP_ADD_FIELDS(const CP_SETREC_FIELD *fields, uint32_t count, CP_SETREC_CHANGED changed)
{
    return CP_SETREC_EXTEND(&gcKELD_SETUP_SETREC, &sAdded, fields, count, changed);
}
