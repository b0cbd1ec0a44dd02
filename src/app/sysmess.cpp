/*
 * sysmess.cpp -- system messages: the record, the log lines, the 'masm'
 * module of the access-manager server and the senders.
 */
#include "app/sysmess.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "app/acmeng.h"
#include "app/acmrows.h"
#include "app/appl.h"
#include "app/imc.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/message.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/curshook.h"
#include "db/table.h"
#include "db/tabledef.h"

// Default rows of the message table: id, type and text. The type follows the rules in smwind.h, so
// row 1 with type 4 goes to the addressed client without waiting for OK. Ids must be unique and
// non-zero, because the filler stops at the row with id 0. They have a gap (no 95), so a row's
// index is not its id.
const KELDACM_SMES_ROW gcKELDACM_SMES_ROWS[] = {
    {1, 4, "New timeline created"},
    {2, 3, "Failed to create timeline. Could not initialize"},
    {3, 3, "Failed to duplicate timeline. Source timeline not found"},
    {4, 3, "Failed to duplicate timeline. Could not open source and/or destination timeline(s)"},
    {5, 3, "Failed to duplicate timeline. Could not copy information"},
    {6, 4, "Timeline deleted"},
    {7, 3, "Failed to delete timeline"},
    {8, 3, "Failed to create timeline track(s)"},
    {9, 3, "Failed to delete timeline track(s)"},
    {10, 3, "Failed to add clip to timeline"},
    {11, 3, "Cannot place an empty clip on the timeline"},
    {12, 3, "Failed to execute timeline track edit"},
    {13, 3, "Failed to paste clipboard content on timeline"},
    {14, 3, "Failed to paste clipboard content on timeline. Could not create one or more tracks"},
    {15, 3, "Failed to move timeline content"},
    {16, 3, "Failed to move timeline content. Content not found in DB!"},
    {17, 3, "Failed to move timeline content. Content modify failed"},
    {18, 3, "Failed to edit timeline content"},
    {19, 3, "Failed to edit timeline content. Content not found in DB!"},
    {20, 3, "Failed to modify timeline content"},
    {21, 3, "Failed to modify timeline content. Content not found in DB!"},
    {22, 3, "Failed to process undo request for timeline"},
    {23, 3, "Failed to process redo request for timeline"},
    {24, 3, "Compiling Timeline failed, wrong Settings or wrong Source Clips"},
    {25, 3, "Compiling Timeline failed, there was an error rendering audio or video"},
    {26, 3, "Compiling Timeline failed, there are Clips on the timeline that are not at 100% speed"},
    {27, 3, "Compiling Timeline failed, there is already a final version busy"},
    {28, 3, "The Player can not locate its preroll position on tape"},
    {29, 3, "The Player can not open the requested clip"},
    {30, 3, "The Recorder can not create a new clip"},
    {31, 3, "There is no combination of equipment that can perform this operation"},
    {32, 3, "One or more devices are in use or not functioning properly"},
    {33, 3, "One of the required devices is in Local Mode"},
    {34, 3, "Preparation of transaction failed because one of the commands failed, check the system logs"},
    {35, 4, "FCP Interchange Format export file created"},
    {36, 3, "Failed to create FCP Interchange Format export file"},
    {37, 3, "Insufficient space in database to store level information."},
    {38, 3, "An error occured while saving level information."},
    {39, 2, "Failed to synchronize running order"},
    {40, 2, "Failed to synchronize running order, because it could not be found/created"},
    {41, 5, "Please select a project before opening the editor tab"},
    {42, 3, "Failed to load the selected clip"},
    {43, 5, "Final Version / Compilation Completed"},
    {44, 5, "Word re-index is allready running"},
    {45, 2, "Word re-index started"},
    {46, 2, "Word re-index finished"},
    {47, 3, "Word re-index failed"},
    {48, 3, "An error occured while parsing Packager XML configuration file"},
    {49, 5, "The Packager you're trying to use is not active"},
    {50, 5, "The Packager you're trying to use has no targets, all of it's targets are inactive, or none of it's targets have content and/or metadata"},
    {51, 3, "Failed to pack clip(s) because of incomplete/incorrrect criteria element"},
    {52, 3, "Database error. Clip(s) for packager not found"},
    {53, 4, "The Packager has successfully processed your request"},
    {54, 4, "The Packager is done. Nothing was sent because none of the criteria of any of the targets was met"},
    {55, 4, "The Packager finished one target"},
    {56, 3, "Failed to pack clip(s) because of incomplete/incorrrect metaData element"},
    {57, 3, "Failed to pack clip(s) because of incomplete/incorrrect content element"},
    {58, 3, "Failed to pack clip(s) because proxy format cursor could not be opened"},
    {59, 3, "Failed to pack clip(s), could not start encoding"},
    {60, 4, "Packager: Encoding started"},
    {61, 4, "Packager: Finished one encoding"},
    {62, 3, "Packager: One encoding failed!"},
    {63, 4, "Packager: Encoding done for target"},
    {64, 4, "Packager: Encoding done for all targets"},
    {65, 4, "No need for the Packager to encode any clips"},
    {66, 3, "An error occured while packing clip(s), could not create metadata"},
    {67, 4, "Packager: Creating metadata file(s)"},
    {68, 4, "No need for the Packager to create any metadata files"},
    {69, 4, "Packager: Finished one metadata file"},
    {70, 4, "Packager: Finished all metadata files for one target"},
    {71, 4, "Packager: Finished all metadata files for all targets"},
    {72, 4, "Script executed succesfull"},
    {73, 3, "Script executed with errors"},
    {74, 5, "Script Message"},
    {75, 3, "Failed to pack clip(s) because metadata engine could not be initialized"},
    {76, 3, "Failed to pack clip(s) because of invalid object URL in folder element"},
    {77, 3, "An error occured while packing clip(s), could not create XML metadata file"},
    {78, 3, "Failed to pack clip(s) because the folder for the target could not be created"},
    {79, 4, "Packager: Finished archiving file(s)"},
    {80, 4, "Packager: File transfer done"},
    {81, 4, "Packager: Finished transfering file(s) for all targets"},
    {82, 4, "Packager: Finished transfering file(s) to one destination"},
    {83, 4, "Packager: Finished transfering file(s) for target"},
    {84, 3, "Failed to pack clip(s) because of incomplete/incorrrect transfer element"},
    {85, 4, "No need for the Packager to transfer any files"},
    {86, 4, "Packager: Transfering files"},
    {87, 3, "An error occured while packing clip(s), could not transfer file(s)"},
    {88, 4, "Packager: Transfer progress report"},
    {89, 5, "Restoring Material from Archive Completed"},
    {90, 3, "Restoring Material from Archive Failed"},
    {91, 3, "An error occured while packing clip(s), could not create CSV metadata file"},
    {92, 4, "Packager: Resolving filename"},
    {93, 3, "An error occured while packing clip(s), could not resolve filename"},
    {94, 4, "Packager: Filename resolved"},
    {96, 3, "Failed to pack clip(s) because flavor cursor could not be opened"},
    {97, 3, "Failed to pack clip(s) because container cursor could not be opened"},
    {98, 3, "Failed to pack clip(s), could not start queries for materials"},
    {99, 4, "Packager: Queries for materials started"},
    {100, 4, "Packager: Finished one material query"},
    {101, 4, "Packager: Material queries done for target"},
    {102, 4, "Packager: Material queries done for all targets"},
    {103, 4, "No need for the Packager to export any materials"},
    {104, 4, "Packager: File transfer delegated to FTM"},
    {105, 3, "Failed to pack clip(s) because component cursor could not be opened"},
    {106, 3, "An error occured while creating new scheduled ingest event(s)"},
    {107, 3, "An error occured while modifying scheduled ingest event(s)"},
    {108, 3, "An error occured while deleting scheduled ingest event(s)"},
    {109, 5, "A description field conversion is allready running"},
    {110, 2, "Description field conversion started"},
    {111, 2, "Description field conversion finished"},
    {112, 3, "Description field conversion failed"},
    {113, 4, "Clip material attached/replaced"},
    {114, 3, "Clip material attache/replace error"},
    {115, 4, "-"},
    {116, 3, "-"},
    {117, 1, "There is a device reporting errors. Could be dropping frames or missing a volume"},
    {118, 4, "Launching URL"},
    {0, 0, nullptr},
};

namespace {
constexpr uint32_t kType = CP_FOURCC("TYPE");
constexpr uint32_t kText = CP_FOURCC("TEXT");
struct SysMessJob;
// Membership also tells whether a job is still alive: the cursor hook and
// _KELD_ACM_SYS_MESS_JOB_ADD look a job's address up here before using it.
std::vector<SysMessJob *> sJobs;   // newest first
void jobDispose(SysMessJob *job);
// Grows with each deletion report until the delay ends, then goes out as one event.
std::vector<uint8_t> sDeleted;     // collected things, big-endian
// Non-null while a flush is pending, which keeps further deletion reports from starting a second
// delay.
CP_ASYNC_REC *sDelay;
bool sRegistered;


// Copies a Pascal string, whose first byte is the length. That byte is at most 255, so at most 256
// bytes are copied; dst must have room for 256, all of which are cleared first. A null src gives
// an empty string.
void pcopy(uint8_t *dst, const uint8_t *src)
{
    memset(dst, 0, 256);
    if (src) memcpy(dst, src, src[0] + 1u);
}

int32_t delayDone(int32_t result, uintptr_t)
{
    // Cleared before the flush, so a report that comes in from here on can start a new delay. With
    // a non-zero result nothing is sent, and what was collected stays in sDeleted.
    sDelay = nullptr;
    if (result == 0) _KELD_ACM_SYS_MESS_DELETE_FLUSH();
    return 0;
}
}  // namespace

// Swaps the numbers and the time in place and leaves the strings alone. Running it twice restores
// the record, so senders use it before sending and the message hook after receiving.
void KELD_ACM_SYS_MESS_SWIXEL(KELDACM_SYS_MESS *m)
{
    if (!m) return;
    KELDACM_SWAP(m->moduleBits);
    KELDACM_SWAP(m->code);
    KELDACM_SWAP(m->clientId);
    KELDACM_SWAP(m->messageId);
    KELDACM_SWAP(m->type);
    CPT_SWIXEL(&m->time);
}

// Each thing is two 32-bit words, so a count of 3 converts 6 words. A null list is ignored. The
// same call serves both directions.
void KELD_ACM_SYS_MESS_DELETE_SWIXEL(void *list, uint32_t count)
{
    auto *w = static_cast<uint32_t *>(list);
    for (uint32_t i = 0; list && i < count * 2; i++) {
        uint32_t v;
        // Goes through memcpy because the message hook passes a byte vector, so the words are not
        // read through a cast pointer.
        memcpy(&v, w + i, 4);
        v = CORE_BE(v);
        memcpy(w + i, &v, 4);
    }
}

// The position in kTags is the bit number, so the order of the names must not change. The lowest
// set bit wins: bits 0x6 have bits 1 and 2 set and give "KELD CLT". Bits beyond the list, or none
// at all, give the plain "KELD".
const char *KELD_ACM_SYS_MESS_TAG(uint32_t bits)
{
    static const char *const kTags[] = {"KELD COM", "KELD CLT", "KELD EVM", "KELD HAM", "KELD ACM",
                                        "KELD REM", "KELD BAM", "KELD PRM", "KELD MOS", "KELD FTM",
                                        "KELD RFU", "KELD RG",  "KELD DTQ"};
    for (uint32_t i = 0; i < sizeof kTags / sizeof *kTags; i++)
        if (bits & (1u << i)) return kTags[i];
    return "KELD";
}

// Writes the line without asking whether logging is active for the module;
// KELD_ACM_SYS_MESS_LOG_MESSAGE makes that test first.
void _KELD_ACM_SYS_MESS_LOG_MESSAGE(uint32_t bits, const uint8_t *text, const uint8_t *detail, int32_t code)
{
    // A Pascal string has at most 255 characters, so 256 bytes also hold the closing zero. A null
    // text or detail stays an empty string.
    char t[256] = {}, d[256] = {};
    if (text) STR_P2C(text, t);
    if (detail) STR_P2C(detail, d);
    // The sign of the code alone sets the level: 0 and above is logged as a message, below 0 as an
    // error.
    CP_CORE_MESSAGEC(t, code, d, KELD_ACM_SYS_MESS_TAG(bits), CP_MSG_F_ALWAYS_LOG,
                     code >= 0 ? CP_MSG_LEVEL_MESSAGE : CP_MSG_LEVEL_ERROR);
}

// Returns 1 when the line was written and 0 when logging is switched off for these module bits.
int32_t KELD_ACM_SYS_MESS_LOG_MESSAGE(uint32_t bits, const uint8_t *text, const uint8_t *detail, int32_t code)
{
    if (!KELDACM_MODULE_LOG_ACTIVE(bits)) return 0;
    _KELD_ACM_SYS_MESS_LOG_MESSAGE(bits, text, detail, code);
    return 1;
}

/* ---- the engine's part ---------------------------------------------------------------- */

int32_t KELD_ACM_SYS_MESS_INIT(NTM_BASE *base)
{
    // The type is a 16-bit field and the text a Str255; the table filler and the cursor hook read
    // and write them in exactly these forms.
    static const NTM_TABLE_FIELD_DEF kFields[] = {
        {KELDACM_SMES_TABLE, kType, "Type", NTM_TYPE_USHORT, 0, 0},
        {KELDACM_SMES_TABLE, kText, "Text", NTM_TYPE_STR255, 0, 0},
        {0, 0, nullptr, 0, 0, 0},
    };
    // Without a base the table step is skipped and the module is still registered. The return
    // value reports the registration only.
    if (base)
        NTM_BASE_TABLE_UP(base, KELDACM_SMES_TABLE, "System Messages", kFields, 0,
                          "Cannot make the system-message table");
    sRegistered = KELDACM_IMC_REGISTER_MODULE_EXT(KELDACM_SYSMESS_ID, _KELD_ACM_SYS_MESS_IMC_HOOK, 0, 0, 0, 0, 0) != 0;
    return sRegistered ? 1 : 0;
}

void KELD_ACM_SYS_MESS_KILL(void)
{
    // The pointer is cleared before the abort, so code that runs during the abort no longer finds
    // a pending delay. The abort result passed here is not the 0 that delayDone needs for a flush.
    if (CP_ASYNC_REC *d = sDelay) {
        sDelay = nullptr;
        CP_ASYNC_ABORT(d, CP_ASYNC_ABORTED);
    }
    // Things collected but not yet sent are dropped, not broadcast. The loop that follows ends
    // because jobDispose takes each job out of sJobs.
    sDeleted.clear();
    while (!sJobs.empty()) jobDispose(sJobs.front());
    sRegistered = false;
}

// Builds all rows in memory first and inserts them with one call, so a row that cannot be built
// returns 0 before anything has been written.
int32_t KELD_ACM_SYS_MESS_TABLES_FILL(NTM_BASE *base)
{
    std::vector<KELDACM_ROW> rows;
    for (const KELDACM_SMES_ROW *r = gcKELDACM_SMES_ROWS; r->id; r++) {
        KELDACM_ROW row = KELDACM_ROW_NEW(base, KELDACM_SMES_TABLE, r->id);
        // Narrowed to a 16-bit local because the field is a USHORT and the row setter is given the
        // address and size of the value.
        const uint16_t type = uint16_t(r->type);
        if (!KELDACM_ROW_SET(base, KELDACM_SMES_TABLE, &row, kType, &type, sizeof type) ||
            !KELDACM_ROW_SET_PSTR(base, KELDACM_SMES_TABLE, &row, kText, r->text))
            return 0;
        rows.push_back(std::move(row));
    }
    const int32_t ok = KELDACM_ROWS_INSERT_NEW(base, KELDACM_SMES_TABLE, rows, KELDACM_ROWS_SYNC);
    if (!ok) CP_CORE_ERRORC("Cannot write the default system messages", -1, "KELD ACM");
    return ok;
}

/* ---- jobs: a message completed from its record -------------------------------------------- */

namespace {
// One system message waiting for its table row. It keeps the request that still needs a reply, its
// own copy of the record in this station's order, and the cursor fetching the row. It lives from
// _KELD_ACM_SYS_MESS_JOB_ADD until the cursor hook has finished it or the module is shut down.
struct SysMessJob {
    KELDACM_IMC_MSG *msg;
    KELDACM_SYS_MESS m;
    NTM_CURS *cursor;
};

void jobDispose(SysMessJob *job)
{
    // Taken off the list first: if disposing the cursor calls the hook again, the hook no longer
    // finds the job and returns without touching it.
    std::erase(sJobs, job);
    if (job->cursor) {
        NTM_CURS *c = job->cursor;
        job->cursor = nullptr;
        // The hook is removed with the same function and user value it was installed with, before
        // the cursor goes, because the job it points to is about to be deleted.
        NTM_CURS_REM_HOOK(c, _KELD_ACM_SYS_MESS_JOB_CURS_HOOK, reinterpret_cast<uintptr_t>(job));
        NTM_CURS_DISPOSE(&c);
    }
    delete job;
}
}  // namespace

// Starts the lookup of the message's type and text. On 1 the job owns the reply, which the cursor
// hook sends later; on 0 the caller has to deal with the request itself.
int32_t _KELD_ACM_SYS_MESS_JOB_ADD(KELDACM_IMC_MSG *msg, const KELDACM_SYS_MESS *m)
{
    auto *job = new (std::nothrow) SysMessJob{msg, *m, nullptr};
    if (!job) return 0;
    // Listed before the cursor exists, because the hook ignores a job that is not in the list, and
    // the fetch below may call it before returning.
    sJobs.insert(sJobs.begin(), job);
    job->cursor = NTM_CURS_NEW(KELDACM_BASE_ID, KELDACM_SMES_TABLE, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO |
                               NTM_CURS_F_NO_AUTO_QUERY, nullptr, _KELD_ACM_SYS_MESS_JOB_CURS_HOOK,
                               reinterpret_cast<uintptr_t>(job));
    // On failure the job may already be gone, so the list is searched by address, without reading
    // the job, before it is disposed of.
    if (!job->cursor || !NTM_CURS_FETCH_BY_ID(job->cursor, &job->m.messageId, 1, 0, 0)) {
        // The fetch may have ended the job already.
        if (std::find(sJobs.begin(), sJobs.end(), job) != sJobs.end()) jobDispose(job);
        return 0;
    }
    return 1;
}

// Completes the message once the query has ended: type and text come from the row, then it is
// logged, the request is answered, the record is broadcast and the job deleted. Other cursor codes
// are ignored.
int32_t _KELD_ACM_SYS_MESS_JOB_CURS_HOOK(NTM_CURS *c, int32_t code, void *, uintptr_t user)
{
    auto *job = reinterpret_cast<SysMessJob *>(user);
    // The user value is only compared with the list here, not followed, so a late call for a
    // finished job does no harm.
    if ((code != NTM_CURS_MSG_QUERY_DONE && code != NTM_CURS_MSG_ABORTED) ||
        std::find(sJobs.begin(), sJobs.end(), job) == sJobs.end())
        return 0;
    KELDACM_SYS_MESS &m = job->m;
    // An empty result gives null pointers, which lead to the fallback below. An aborted query
    // takes the same path, so the sender gets an answer in that case too.
    const uint8_t *type = NTM_CURS_RECORD_COUNT(c, 0) ? NTM_CURS_FIELD_GET_PTR(c, 0, kType, 0) : nullptr;
    const uint8_t *text = NTM_CURS_RECORD_COUNT(c, 0) ? NTM_CURS_FIELD_GET_PTR(c, 0, kText, 0) : nullptr;
    if (type && text) {
        m.type = NTM_GET<uint16_t>(type);
        memcpy(m.text, text, text[0] + 1u);
    } else {
        uint8_t note[64];
        STR_C2P("Could not find message in database.", note);
        KELD_ACM_SYS_MESS_LOG_MESSAGE(KELD_MOD_ACCESS, note, nullptr, int32_t(m.messageId));
        // A message whose id has no row is still shown, as an error with a fixed text. The log
        // line above carries the id that was not found.
        m.type = KELDACM_SMES_ERROR_ALL;
        memset(m.text, 0, sizeof m.text);
        STR_C2P("Unknown error!", m.text);
    }
    KELD_ACM_SYS_MESS_LOG_MESSAGE(m.moduleBits, m.text, m.detail, int32_t(m.messageId));
    KELDACM_IMC_REPLY(job->msg, KELDACM_SYSMESS_ANSWER, nullptr, 0, 0);
    // Swapped on a copy, because the conversion works in place and the job's record is kept in
    // this station's order.
    KELDACM_SYS_MESS out = m;
    KELD_ACM_SYS_MESS_SWIXEL(&out);
    KELDACM_IMC_BROADCAST_EVENT(KELDACM_SYSMESS_EVENT, &out, sizeof out, 0);
    // Must come last, since m refers into the job.
    jobDispose(job);
    return 0;
}

// Sends everything collected as one event: a header with the number of things in big-endian, then
// the things, which are stored big-endian already. With nothing collected no event goes out.
void _KELD_ACM_SYS_MESS_DELETE_FLUSH(void)
{
    if (sDeleted.empty()) return;
    const uint32_t count = uint32_t(sDeleted.size() / KELDACM_THING_SIZE);
    // The header bytes start as zero, and the count is written over the first four.
    std::vector<uint8_t> event(KELDACM_DELETED_HEADER);
    CORE_PUT_BE32(event.data(), count);
    event.insert(event.end(), sDeleted.begin(), sDeleted.end());
    // Emptied before the broadcast, so things reported while it runs go into a new batch instead
    // of being cleared unsent.
    sDeleted.clear();
    KELDACM_IMC_BROADCAST_EVENT(KELDACM_SYSMESS_DELETED_EVENT, event.data(), uint32_t(event.size()), 0);
}

int32_t _KELD_ACM_SYS_MESS_IMC_HOOK(void *message, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t flags,
                                    int32_t mode)
{
    // Returns 0 for anything that is not a request, and for codes it does not know; 1 means the
    // request was taken.
    if (mode != KELD_IMC_MODE_REQUEST) return 0;
    auto *msg = static_cast<KELDACM_IMC_MSG *>(message);
    // With the flag set the data already lies in this station's order. A message record is then
    // not swapped, while a deletion list is, because sDeleted is kept big-endian.
    const bool bigEndian = !(flags & KELDACM_IMC_HF_FOREIGN);
    if (code == KELDACM_SYSMESS_REQUEST) {
        // A missing or short record is dropped but still answered, so the sender is not left
        // waiting for a reply.
        if (!data || size < KELDACM_SYSMESS_SIZE) {
            KELDACM_IMC_REPLY(msg, KELDACM_SYSMESS_ANSWER, nullptr, 0, 0);
            return 1;
        }
        KELDACM_SYS_MESS m;
        // Converted on a copy, which leaves the received data as it came.
        memcpy(&m, data, sizeof m);
        if (bigEndian) KELD_ACM_SYS_MESS_SWIXEL(&m);
        // Id 0 marks a line meant only for the log, as KELDACM_IMC_DEBUG_MESSAGE sends it: the
        // text comes with the record, no row is looked up and nothing is broadcast. Any other id
        // starts a job, and the reply waits until that job is done.
        if (!m.messageId) {
            KELD_ACM_SYS_MESS_LOG_MESSAGE(m.moduleBits, m.text, m.detail, int32_t(m.code));
            KELDACM_IMC_REPLY(msg, KELDACM_SYSMESS_ANSWER, nullptr, 0, 0);
            return 1;
        }
        if (!_KELD_ACM_SYS_MESS_JOB_ADD(msg, &m)) {
            uint8_t note[64];
            STR_C2P("Could not initiate system message job...", note);
            KELD_ACM_SYS_MESS_LOG_MESSAGE(KELD_MOD_ACCESS, note, nullptr, -1);
            // The table text is not available without a job, so the sender's detail is logged in
            // its place, with the message id as the code.
            KELD_ACM_SYS_MESS_LOG_MESSAGE(m.moduleBits, m.detail, nullptr, int32_t(m.messageId));
            KELDACM_IMC_REPLY(msg, KELDACM_SYSMESS_ANSWER, nullptr, 0, 0);
        }
        return 1;
    }
    if (code == KELDACM_SYSMESS_DELETED) {
        // Whole things only; leftover bytes at the end are ignored. No data gives 0, which
        // collects nothing but is still answered.
        const uint32_t count = data ? size / KELDACM_THING_SIZE : 0;
        if (count) {
            std::vector<uint8_t> list(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + count * KELDACM_THING_SIZE);
            if (!bigEndian) KELD_ACM_SYS_MESS_DELETE_SWIXEL(list.data(), count);   // kept big-endian
            sDeleted.insert(sDeleted.end(), list.begin(), list.end());
            // The first report starts the delay and later ones join the batch without extending
            // it, so a steady stream of deletions cannot put the flush off for ever.
            if (!sDelay) {
                CPD five{};
                five.seconds = KELDACM_DELETED_SECONDS;
                CP_ASYNC_NEW_DELAY(&sDelay, 0, &five, delayDone, 0);
            }
        }
        KELDACM_IMC_REPLY(msg, KELDACM_SYSMESS_ANSWER, nullptr, 0, 0);
        return 1;
    }
    return 0;
}

/* ---- senders ------------------------------------------------------------------------------ */

int32_t KELDACM_IMC_SYSTEM_MESSAGE(uint32_t messageId, uint32_t bits, uint32_t clientId, const uint8_t *text)
{
    // Type and text stay zero, because the server fills them in from the row of messageId. That id
    // must not be 0, or the server only logs the record and no client is shown it.
    KELDACM_SYS_MESS m{};
    m.moduleBits = bits;
    m.clientId = clientId;
    m.messageId = messageId;
    CPT_GET(&m.time);
    // The caller's text travels as the detail, as a Pascal string of up to 255 characters. A null
    // text leaves the detail empty.
    if (text) {
        const uint8_t n = text[0];
        m.detail[0] = n;
        memcpy(m.detail + 1, text + 1, n);
    }
    KELD_ACM_SYS_MESS_SWIXEL(&m);
    return KELDACM_IMC_SEND(KELDACM_SYSMESS_ID, KELDACM_SYSMESS_REQUEST, &m, sizeof m, nullptr, 0, 0);
}

int32_t KELDACM_IMC_DEBUG_MESSAGE(uint32_t bits, const uint8_t *text, const uint8_t *detail, int32_t code)
{
    // When the access module runs on this station, the line is written directly and nothing is
    // sent. It goes through the filtered logger, yet the result is 1 even if logging is off for
    // these bits.
    if (KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_ACCESS) && gKELDACM_ENG) {
        KELD_ACM_SYS_MESS_LOG_MESSAGE(bits, text, detail, code);
        return 1;
    }
    // Logged here without the filter and then sent as well, so the line appears both on this
    // station and, where logging is active for the module, at the server. The message id stays 0,
    // which makes the server log it only.
    _KELD_ACM_SYS_MESS_LOG_MESSAGE(bits, text, detail, code);
    KELDACM_SYS_MESS m{};
    m.moduleBits = bits;
    m.code = uint32_t(code);
    // Both strings go through pcopy, which takes a null pointer as an empty string.
    pcopy(m.text, text);
    pcopy(m.detail, detail);
    KELD_ACM_SYS_MESS_SWIXEL(&m);
    return KELDACM_IMC_SEND(KELDACM_SYSMESS_ID, KELDACM_SYSMESS_REQUEST, &m, sizeof m, nullptr, 0, 0);
}

// Tells the server which things were deleted; it collects them and broadcasts them later in one
// event. Returns 0 for a null or empty list, otherwise the result of the send.
int32_t KELDACM_IMC_THINGS_DELETED(const uint32_t *things, uint32_t count)
{
    if (!things || !count) return 0;
    // Two words for each thing, so 3 things copy 6 words. The byte order is changed in this copy,
    // and the caller's list stays as it was.
    std::vector<uint32_t> list(things, things + 2 * size_t(count));
    KELD_ACM_SYS_MESS_DELETE_SWIXEL(list.data(), count);
    return KELDACM_IMC_SEND(KELDACM_SYSMESS_ID, KELDACM_SYSMESS_DELETED, list.data(),
                            count * KELDACM_THING_SIZE, nullptr, 0, 0);
}
