/*
 * comsetup.cpp -- "COM Setup": defaults, file, byte order and getters.
 */
#include "engine/comsetup.h"

#include <cstring>
#include <initializer_list>

#include "app/applsetup.h"
#include "app/clmsess.h"
#include "comm/address.h"
#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "core/prefs.h"
#include "core/setrec.h"
#include "engine/comeng.h"

// The stations read these words of the record at their own offsets.
static_assert(offsetof(KELDCOM_SETUP, materialWait) == KELDCLM_COM_MATERIAL_WAIT &&
              offsetof(KELDCOM_SETUP, language) == KELDCLM_COM_LANGUAGE && KELDCOM_SETUP_SIZE == KELDCLM_COM_SETUP_SIZE);

// The prefix \x09 counts the nine characters of COM Setup. The literal is split because C is a hex
// digit and would otherwise be read as part of the escape.
static const uint8_t kSetupKey[] = "\x09" "COM Setup";

// Works on an aligned local copy, since the stored bytes may lie at any offset of a bus payload.
void KELDCOM_SETUP_ADR_SWIXEL(uint8_t *stored)
{
    CLS_ADR a;
    static_assert(sizeof a == KELDCOM_SETUP_ADR_SIZE);
    memcpy(&a, stored, sizeof a);
    CLS_ADR_SWIXEL(&a);
    memcpy(stored, &a, sizeof a);
}

void KELDCOM_SETUP_DEFAULTS(KELDCOM_SETUP *s)
{
    // Clearing comes first: every field not set below relies on it, the archive address included,
    // which stays all zero.
    memset(s, 0, sizeof *s);
    s->option0 = 1;
    s->option1 = 1;
    CLS_ADR none;
    CLS_ADR_INIT(&none);   // no transport
    CLS_ADR_TO_STORED(&none, s->graphicsAdr);
    // The record is big-endian in memory too, so numbers are converted as they are stored: 60 lies
    // as the bytes 00 00 00 3C.
    s->mirrorSeconds = CORE_BE(KELDCOM_SETUP_MIRROR_DEFAULT);
    s->maintenanceSeconds = CORE_BE(KELDCOM_SETUP_MAINTENANCE_DEFAULT);
    s->trimOption = 1;
}

int32_t KELDCOM_SETUP_READ(KELDCOM_SETUP *s, const CP_FSSPEC *folder)
{
    KELDCOM_SETUP_DEFAULTS(s);
    // FT_PREFS_READ_EX and FT_PREFS_READ read alike here, so the convert
    // flag needs no second attempt.
    const bool made = folder && folder->parID;
    const int32_t status = made ? FT_PREFS_READ(s, sizeof *s, kSetupKey, nullptr, 0, nullptr, folder) : 0;
    // These come after the read and so override the file: a 0 saved in either byte is 1 again at
    // the next read.
    s->componentMatching = 1;
    s->fullDescription = 1;
    return status ? 1 : 0;
}

// The record is written as it lies, being big-endian already. A missing folder and a failed write
// end in the same error message and 0.
int32_t KELDCOM_SETUP_WRITE(const KELDCOM_SETUP *s, const CP_FSSPEC *folder)
{
    // Without the engine folder there is nowhere to keep it.
    if (folder && folder->parID && FT_PREFS_WRITE(s, sizeof *s, kSetupKey, nullptr, 0, folder)) return 1;
    CP_CORE_MESSAGEC("[COM] Could not write the settings", -1, "COM Setup", KELDCOM_LOCATION, 0, CP_MSG_LEVEL_ERROR);
    return 0;
}

void KELDCOM_SETUP_SWIXEL(void *record)
{
    // By offsets: a bus payload need not be aligned for the record.
    auto *p = static_cast<uint8_t *>(record);
    KELDCOM_SETUP_ADR_SWIXEL(p + offsetof(KELDCOM_SETUP, graphicsAdr));
    // On a little-endian machine CORE_BE reverses the value between the big-endian read and write:
    // 00 00 00 3C becomes 3C 00 00 00, and a second call brings it back. A word left off this
    // list, such as archiveProject or language, keeps the sender's order.
    for (size_t at : {offsetof(KELDCOM_SETUP, graphicsContainer), offsetof(KELDCOM_SETUP, container),
                      offsetof(KELDCOM_SETUP, materialWait), offsetof(KELDCOM_SETUP, xmlImportFirstScan),
                      offsetof(KELDCOM_SETUP, mirrorSeconds),
                      offsetof(KELDCOM_SETUP, maintenanceSeconds), offsetof(KELDCOM_SETUP, defaultContainer),
                      offsetof(KELDCOM_SETUP, destination)})
        CORE_PUT_BE32(p + at, CORE_BE(CORE_GET_BE32(p + at)));
}

uint8_t KELD_COM_SETUP_AUTO_SET_MARKER_CREATOR(void) { return gKELDCOM_ENG ? gKELDCOM_ENG->setup.markerCreator : 0; }
uint8_t KELD_COM_SETUP_AUTO_SET_CLIP_CREATOR(void) { return gKELDCOM_ENG ? gKELDCOM_ENG->setup.clipCreator : 0; }
uint8_t KELD_COM_SETUP_QUERIES_SMALL_PART_START(void)
{
    return gKELDCOM_ENG ? gKELDCOM_ENG->setup.smallPartQueries : 0;
}
uint32_t KELD_COM_SETUP_GET_DEFAULT_NFT_CONTAINER(void)
{
    // Unlike the one-byte settings above, the id has to be turned to the machine's order first.
    return gKELDCOM_ENG ? CORE_BE(gKELDCOM_ENG->setup.defaultContainer) : 0;
}
uint32_t KELD_COM_SETUP_XML_IMPORT_FIRST_SCAN(void)
{
    const uint32_t s = gKELDCOM_ENG ? CORE_BE(gKELDCOM_ENG->setup.xmlImportFirstScan) : 0;
    // No engine and a stored 0 both arrive here as 0 and give 30, so the shortest wait that can be
    // set is 1 second.
    return s ? s : KELDCOM_SETUP_XML_FIRST_SCAN_DEFAULT;
}

/* ---- the field table ------------------------------------------------------------------ */

namespace {

// The entry for language in the table below passes the count 3 by hand; a language added here
// needs that number raised too.
const CP_SETREC_ENUM kLanguages[] = {{"roman", 0}, {"cyrillic", 1}, {"hebrew", 2}};

#define COM_FIELD(name, member, type, size, lo, hi) \
    {name, offsetof(KELDCOM_SETUP, member), type, size, lo, hi, nullptr, 0, 0}
// Only part of the record is listed: option0, option1, the archive properties, the finder options
// and the names beside the ids have no entry, nor do componentMatching and fullDescription, which
// each read sets to 1 anyway.
const CP_SETREC_FIELD kSetrecFields[] = {
    CLS_ADR_FIELDS("graphics", offsetof(KELDCOM_SETUP, graphicsAdr)),
    COM_FIELD("graphicsContainer", graphicsContainer, CP_SETF_UINT, 4, 0, 0),
    COM_FIELD("previewDevice", previewDevice, CP_SETF_PSTR, KELDCOM_SETUP_NAME_SIZE, 0, 0),
    COM_FIELD("container", container, CP_SETF_UINT, 4, 0, 0),
    COM_FIELD("materialWait", materialWait, CP_SETF_UINT, 4, 0, 86400),
    COM_FIELD("trackMaterials", trackMaterials, CP_SETF_BOOL, 1, 0, 1),
    COM_FIELD("autoGarbage", autoGarbage, CP_SETF_BOOL, 1, 0, 1),
    COM_FIELD("xmlImportFirstScan", xmlImportFirstScan, CP_SETF_UINT, 4, 0, 86400),
    COM_FIELD("mirrorSeconds", mirrorSeconds, CP_SETF_UINT, 4, 0, 86400),
    COM_FIELD("maintenanceSeconds", maintenanceSeconds, CP_SETF_UINT, 4, 0, 604800),
    COM_FIELD("deleteUnreferenced", deleteUnreferenced, CP_SETF_BOOL, 1, 0, 1),
    COM_FIELD("markerCreator", markerCreator, CP_SETF_BOOL, 1, 0, 1),
    COM_FIELD("defaultContainer", defaultContainer, CP_SETF_UINT, 4, 0, 0),
    CLS_ADR_FIELDS("archive", offsetof(KELDCOM_SETUP, archiveAdr)),
    CLS_ADR_SERIAL_PORT_FIELD("archiveSerialPort", offsetof(KELDCOM_SETUP, archiveAdr)),
    COM_FIELD("archiveProject", archiveProject, CP_SETF_UINT, 4, 0, 0),
    {"archiveBin", offsetof(KELDCOM_SETUP, archiveBin) + offsetof(KELDCOM_SETUP_ITEM, id), CP_SETF_UINT, 4, 0, 0, nullptr,
     0, 0},
    {"retrieveScript", offsetof(KELDCOM_SETUP, retrieveScript) + offsetof(KELDCOM_SETUP_ITEM, id), CP_SETF_UINT, 4, 0, 0,
     nullptr, 0, 0},
    {"rejectScript", offsetof(KELDCOM_SETUP, rejectScript) + offsetof(KELDCOM_SETUP_ITEM, id), CP_SETF_UINT, 4, 0, 0,
     nullptr, 0, 0},
    COM_FIELD("destination", destination, CP_SETF_UINT, 4, 0, 0),
    COM_FIELD("trimOption", trimOption, CP_SETF_BOOL, 1, 0, 1),
    COM_FIELD("clipCreator", clipCreator, CP_SETF_BOOL, 1, 0, 1),
    COM_FIELD("smallPartQueries", smallPartQueries, CP_SETF_BOOL, 1, 0, 1),
    {"language", offsetof(KELDCOM_SETUP, language), CP_SETF_ENUM, 4, 0, 0, kLanguages, 3, 0},
};
#undef COM_FIELD

// The folder in out may be used only when this returns true, which is why load passes a null
// pointer otherwise.
bool setrecFolder(const CP_FSSPEC *settings, CP_FSSPEC *out, int32_t create)
{
    static const uint8_t kEngineFolder[] = "\x03" "COM";
    return KELD_APPL_MODULE_FOLDER(settings, kEngineFolder, out, create);
}

}  // namespace

// The callbacks cast raw bytes to the struct, so a buffer handed to defaults, save or changed must
// hold all 1556 bytes.
const CP_SETREC_DESC gcKELDCOM_SETUP_SETREC = {
    .name = "COM Setup",
    .where = "KELD Modules/COM",
    .size = KELDCOM_SETUP_SIZE,
    .flags = 0,
    .fields = kSetrecFields,
    .fieldCount = sizeof kSetrecFields / sizeof kSetrecFields[0],
    .defaults = [](uint8_t *rec) { KELDCOM_SETUP_DEFAULTS(reinterpret_cast<KELDCOM_SETUP *>(rec)); },
    .load =
        [](const CP_FSSPEC *settings, std::vector<uint8_t> *bytes) -> int32_t {
            bytes->assign(KELDCOM_SETUP_SIZE, 0);
            CP_FSSPEC folder;   // none yet: the defaults, and nothing made for a read
            const bool there = setrecFolder(settings, &folder, 0);
            // The result is 0 when no file was read, yet bytes then holds the defaults.
            return KELDCOM_SETUP_READ(reinterpret_cast<KELDCOM_SETUP *>(bytes->data()), there ? &folder : nullptr);
        },
    .save = [](const CP_FSSPEC *settings, const std::vector<uint8_t> &bytes) -> int32_t {
        CP_FSSPEC folder;
        // The folder is made if needed, and the && keeps the write from running on an unset folder
        // when that fails.
        return setrecFolder(settings, &folder, 1) &&
               KELDCOM_SETUP_WRITE(reinterpret_cast<const KELDCOM_SETUP *>(bytes.data()), &folder);
    },
    .changed =
        [](uint8_t *rec, const CP_SETREC_FIELD *f) {
            CLS_ADR_STORED_FIELD_CHANGED(rec, offsetof(KELDCOM_SETUP, graphicsAdr), f);
            CLS_ADR_STORED_FIELD_CHANGED(rec, offsetof(KELDCOM_SETUP, archiveAdr), f);
        },
};
