/*
 * comreq.cpp -- the content client's requests to 'mcom' (comreq.h).
 */
#include "content/comreq.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "app/appl.h"
#include "app/swixel.h"
#include "content/comids.h"
#include "content/comrows.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"

namespace {

constexpr const char *kTag = "[COMREQ]";

// Trims of a clip name: leading and trailing blanks, tabs and line breaks.
constexpr uint32_t kNameTrim = STR_CLEAN_TRAIL_BLANK | STR_CLEAN_TRAIL_CRLF | STR_CLEAN_LEAD_BLANK |
                               STR_CLEAN_TRAIL_TAB | STR_CLEAN_LEAD_CRLF | STR_CLEAN_LEAD_TAB;
// Pins the combined trim bits at compile time, so a changed flag value in the string library stops
// the build instead of silently altering how clip names are cleaned.
static_assert(kNameTrim == 246);

// The material table and the fields read from it.
constexpr uint32_t kMaterials = KELD_COM_T_MATERIAL;   // also the master material's field
enum : uint32_t {
    kName = KELD_COM_F_NAME,
    kContainer = CP_FOURCC("MCON"),
    kFileName = CP_FOURCC("FNAM"),
    kBandwidth = CP_FOURCC("BAWI"),
    kFlavour = CP_FOURCC("FLAV"),
    kKind = CP_FOURCC("KIND"),
    kStatus = CP_FOURCC("MSTA"),
    kFlags = CP_FOURCC("FLAG"),
    kStructure = CP_FOURCC("TYPE"),
    kDuration = CP_FOURCC("DURA"),
    kTrim = CP_FOURCC("TRIM"),
    kData = CP_FOURCC("DATA"),
};
// 'TRIM' holds 32 bytes; its 16-bit word at 24 is the audio CD track.
constexpr uint32_t kTrimSize = 32, kTrimTrackAt = 24;

// The days a trim selection is placed on: a selection across midnight ends
// on the next one.
constexpr int32_t kTrimDay = 10;

// Queues an error with the tag and one number as its info text. The longest such text, the tag, a
// blank and 4294967295, is 19 characters and fits the buffer.
void report(const char *what, int32_t code, uint32_t value)
{
    char info[64];
    snprintf(info, sizeof info, "%s %u", kTag, value);
    CP_CORE_ERRORC(what, code, info);
}

template <class R> void swap32(R &v) { v = CORE_BE(v); }

// The requests of this file go out through here. 1 means the bus accepted the message, and with
// the wait flag also that the wait succeeded. On 0 the request code is the number in the report.
int32_t sendMcom(uint32_t code, const void *data, uint32_t size, KELDACM_IMC_REPLY_HOOK reply, uintptr_t refcon,
                 uint32_t flags)
{
    if (KELDACM_IMC_SEND(KELD_IMC_ID_CONTENT, code, data, size, reply, refcon, flags)) return 1;
    report("The content request did not leave or was not answered", -1, code);
    return 0;
}

/* ---- clip names ---- */

struct NameAnswer {
    // Handed to the reply hook as its refcon. The record is borrowed, so it has to outlive the
    // request.
    KELDCOM_NAME_RECORD *record;
};

// The answered record's name over ours; an answer without a whole record
// leaves the cleaned name.
void clipNameReply(uint32_t code, void *data, uint32_t size, uintptr_t refcon, int32_t, int32_t)
{
    auto *a = reinterpret_cast<NameAnswer *>(refcon);
    // The size check covers the whole 576-byte record, so the name field at 508 can be read below
    // without a further check.
    if (code != KELDCOM_REQ_CLIP_NAME || !data || size < sizeof(KELDCOM_NAME_RECORD)) return;
    const auto *answered = static_cast<const uint8_t *>(data) + offsetof(KELDCOM_NAME_RECORD, name);
    // The length byte comes from the peer, so it is capped. A length of 200 copies 63 characters,
    // which with the length byte just fills the 64-byte field on both sides.
    const uint8_t n = answered[0] > KELDCOM_NAME_MAX ? KELDCOM_NAME_MAX : answered[0];
    memset(a->record->name, 0, sizeof a->record->name);
    a->record->name[0] = n;
    memcpy(a->record->name + 1, answered + 1, n);
}

// Tabs and line breaks inside the name go (the bytes behind it are left).
void stripInnerBreaks(uint8_t *name)
{
    // Compacts in place: n never passes i, so no character is overwritten before it is read. A,
    // tab, B, line feed, C with length 5 becomes ABC with length 3. The 8-bit counter needs a
    // length below 255, which holds because nameRecord passes at most 63.
    uint8_t n = 0;
    for (uint8_t i = 1; i <= name[0]; i++) {
        const uint8_t c = name[i];
        if (c == '\t' || c == '\n' || c == '\r') continue;
        name[++n] = c;
    }
    name[0] = n;
}

/* ---- materials ---- */

struct MaterialAnswer {
    // Collects the reply of a waited add. answered is kept apart from bytes, so that an empty
    // reply can be told from none.
    std::vector<uint8_t> bytes;
    int32_t foreign = 0;
    bool answered = false;
};

void addMaterialReply(uint32_t code, void *data, uint32_t size, uintptr_t refcon, int32_t foreignOrder, int32_t)
{
    auto *a = reinterpret_cast<MaterialAnswer *>(refcon);
    if (code != KELDCOM_REQ_ADD_MATERIAL) return;
    // Set before the copy. If memory then runs out, bytes is empty and readMaterialAnswer refuses
    // it as too short, so the call fails without an exception passing through the bus.
    a->answered = true;
    a->foreign = foreignOrder;
    try {
        if (data && size) a->bytes.assign(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
    } catch (const std::bad_alloc &) {
        a->bytes.clear();
    }
}

// The answer's header and specifications, native, when its size is its
// own count's; 0 otherwise (reported).
int32_t readMaterialAnswer(const uint8_t *bytes, uint32_t size, int32_t foreign, uint32_t *firstWord,
                           KELD_MATERIAL_SPEC **stored, uint16_t *storedCount)
{
    // Everything after this test reads the header, so a shorter or empty answer ends here.
    if (size < sizeof(KELDCOM_ADD_MATERIAL_HEAD)) {
        report("The added materials' answer is too short", -50, size);
        return 0;
    }
    KELDCOM_ADD_MATERIAL_HEAD head;
    memcpy(&head, bytes, sizeof head);
    // Big-endian, as every payload; a peer of the other order wrote this
    // machine's.
    if (!foreign) KELDCOM_ADD_MATERIAL_HEAD_SWIXEL(&head);
    // Both tests are needed: the rest must divide evenly into specifications and their number must
    // equal the count. With a count of 2 only 16 + 2 x 3880 = 7776 bytes pass. The copy below
    // relies on this and makes no bounds check of its own.
    if ((size - sizeof head) % KELD_MATERIAL_SPEC_SIZE || (size - sizeof head) / KELD_MATERIAL_SPEC_SIZE != head.count) {
        report("The added materials' answer does not hold its count", -50, size);
        return 0;
    }
    KELD_MATERIAL_SPEC *specs = nullptr;
    if (stored && head.count) {
        // Cannot overflow: the 16-bit count allows at most 65535 x 3880 = 254275800 bytes.
        const uint32_t length = uint32_t(head.count) * KELD_MATERIAL_SPEC_SIZE;
        specs = static_cast<KELD_MATERIAL_SPEC *>(MEM_NEW_PTR(length, MEM_F_ALLOC));
        if (!specs) {
            report("No memory for the added materials", -108, head.count);
            return 0;
        }
        memcpy(specs, bytes + sizeof head, size_t(head.count) * KELD_MATERIAL_SPEC_SIZE);
        if (!foreign)
            for (uint16_t i = 0; i < head.count; i++) _KELD_SWXL_MATERIAL(&specs[i]);
        for (uint16_t i = 0; i < head.count; i++) specs[i].dataBlock = 0;   // a handle of the sender's
    }
    // The outputs are written only after the last possible failure, so the callers' zeros stand on
    // every return of 0. A count of 0 is a success with a null block. When stored is null no block
    // is made and the count is given as 0.
    if (firstWord) *firstWord = head.clipId;
    if (stored) *stored = specs;
    if (storedCount) *storedCount = stored ? head.count : 0;
    return 1;
}

// The request of code 12: the head (bit 31 added when answer is set) and
// the specifications, big-endian. false (reported) without memory.
bool materialPayload(uint32_t clipId, uint32_t flags, uint16_t count, const KELD_MATERIAL_SPEC *specs, bool answer,
                     std::vector<uint8_t> &payload)
{
    // Zero-initialised, so the padding behind the count leaves as zeros.
    KELDCOM_ADD_MATERIAL_HEAD head{};
    head.clipId = clipId;
    head.flags = answer ? flags | KELDCOM_REQ_F_ANSWER : flags;
    head.count = count;
    try {
        // One contiguous block of header and specifications, the layout readMaterialAnswer checks
        // on the way back.
        payload.resize(sizeof head + size_t(count) * KELD_MATERIAL_SPEC_SIZE);
    } catch (const std::bad_alloc &) {
        report("No memory for the materials to add", -108, count);
        return false;
    }
    KELDCOM_ADD_MATERIAL_HEAD_SWIXEL(&head);
    memcpy(payload.data(), &head, sizeof head);
    for (uint16_t i = 0; i < count; i++) {
        uint8_t *at = payload.data() + sizeof head + size_t(i) * KELD_MATERIAL_SPEC_SIZE;
        memcpy(at, &specs[i], KELD_MATERIAL_SPEC_SIZE);
        // Swaps the copy inside the payload. The caller's specifications stay native and can be
        // used again after the call.
        _KELD_SWXL_MATERIAL(at);
    }
    return true;
}

int32_t sendThing(uint32_t code, const KELDCOM_THING_DATA &d, KELDACM_IMC_REPLY_HOOK reply, uintptr_t refcon,
                  uint32_t sendFlags)
{
    // The swap is done on a copy, because d is the caller's and stays in native order.
    KELDCOM_THING_DATA wire = d;
    KELDCOM_THING_DATA_SWIXEL(&wire);
    return sendMcom(code, &wire, sizeof wire, reply, refcon, sendFlags);
}

}  // namespace

/* ---- records ------------------------------------------------------------------------------- */

void KELDCOM_NAME_RECORD_SWIXEL(KELDCOM_NAME_RECORD *r)
{
    // Only the three 32-bit words have a byte order. The address and the name are byte strings and
    // stay as they are.
    swap32(r->first);
    swap32(r->second);
    swap32(r->container);
}

void KELDCOM_THING_DATA_SWIXEL(KELDCOM_THING_DATA *r)
{
    swap32(r->id);
    swap32(r->flags);
    swap32(r->word);
    swap32(r->unused);
}

void KELDCOM_ADD_MATERIAL_HEAD_SWIXEL(KELDCOM_ADD_MATERIAL_HEAD *r)
{
    swap32(r->clipId);
    swap32(r->flags);
    r->count = CORE_BE(r->count);
}

void KELDCOM_NAME_SHORTEN(const uint8_t *name, uint8_t *out)
{
    // Clears all 64 bytes first, so a null name gives an empty one and a short name carries no old
    // bytes behind it.
    memset(out, 0, 64);
    if (!name) return;
    if (name[0] <= KELDCOM_NAME_MAX) {
        memcpy(out, name, name[0] + 1u);
        return;
    }
    // A name of 70 characters gets length 63: its first 60 characters, then 63 - 60 = 3 dots.
    out[0] = KELDCOM_NAME_MAX;
    memcpy(out + 1, name + 1, KELDCOM_NAME_KEEP);
    memset(out + 1 + KELDCOM_NAME_KEEP, '.', KELDCOM_NAME_MAX - KELDCOM_NAME_KEEP);
}

/* ---- requests ------------------------------------------------------------------------------ */

namespace {

// The request record of a name: false when nothing a clip could be called
// is left of it.
bool nameRecord(const uint8_t *name, uint32_t thingType, KELDCOM_NAME_RECORD *r)
{
    *r = {};
    if (!name || !name[0]) return false;
    // Shortening comes first, because the trims work in place on the 64-byte field. Leading blanks
    // therefore count towards the limit: 70 characters starting with 5 blanks become 63 with the
    // dots, then 58 once the blanks are gone.
    KELDCOM_NAME_SHORTEN(name, r->name);
    STR_CLEANUP_EXTENDED(r->name, kNameTrim);
    stripInnerBreaks(r->name);
    memset(r->name + 1 + r->name[0], 0, sizeof r->name - 1 - r->name[0]);   // what the trims moved leaves no trace
    r->second = thingType;
    // A name made only of blanks, tabs and line breaks ends up empty here and is refused before
    // anything is sent.
    return r->name[0] != 0;
}

// State of one unwaited name check, on the heap because it outlives the call. It belongs to the
// pending request and is freed by the last reply, or by the sender when the send fails.
// answer.record points into the same object, so it must not be copied or moved.
struct AsyncName {
    KELDCOM_NAME_RECORD record;
    NameAnswer answer;
    bool answered;
    KELDCOM_CLIPNAME_HOOK hook;
    uintptr_t refcon;
};

void asyncNameReply(uint32_t code, void *data, uint32_t size, uintptr_t refcon, int32_t order, int32_t last)
{
    auto *a = reinterpret_cast<AsyncName *>(refcon);
    // The same test as in clipNameReply, repeated so that answered is set only when a name was
    // really taken over.
    if (code == KELDCOM_REQ_CLIP_NAME && data && size >= sizeof(KELDCOM_NAME_RECORD)) {
        clipNameReply(code, data, size, reinterpret_cast<uintptr_t>(&a->answer), order, last);
        a->answered = true;
    }
    // The hook may be called several times for one request. Earlier calls only store the name; the
    // last one tells the caller and frees the state. The name passed to the hook lies in that
    // state, so it is gone once the hook has returned.
    if (!last) return;
    a->hook(a->answered ? a->record.name : nullptr, a->refcon);
    delete a;
}

}  // namespace

int32_t KELDCOM_CHECK_CLIPNAME_ASYNC(const uint8_t *name, uint32_t thingType, KELDCOM_CLIPNAME_HOOK hook,
                                     uintptr_t refcon)
{
    if (!hook) return 0;
    auto *a = new (std::nothrow) AsyncName{};
    // The allocation is tested first, since nameRecord writes into the object. Either failure
    // tells the hook at once with null, which keeps the promise of exactly one call.
    if (!a || !nameRecord(name, thingType, &a->record)) {
        delete a;
        hook(nullptr, refcon);
        return 0;
    }
    // The state must be complete before the send, because the reply hook reads these fields.
    a->answer.record = &a->record;
    a->hook = hook;
    a->refcon = refcon;
    // Only the copy is swapped. The kept record stays native and holds the cleaned name the answer
    // is written over.
    KELDCOM_NAME_RECORD wire = a->record;
    KELDCOM_NAME_RECORD_SWIXEL(&wire);
    // A send that fails drops the message without a reply.
    if (sendMcom(KELDCOM_REQ_CLIP_NAME, &wire, sizeof wire, asyncNameReply, reinterpret_cast<uintptr_t>(a), 0))
        return 1;
    // Still owned here, as no reply will come to free it.
    delete a;
    hook(nullptr, refcon);
    return 0;
}

int32_t KELDCOM_CHECK_CLIPNAME(uint8_t *name, uint32_t thingType)
{
    KELDCOM_NAME_RECORD r;
    if (!nameRecord(name, thingType, &r)) return 0;   // nothing a clip could be called
    KELDCOM_NAME_RECORD wire = r;
    KELDCOM_NAME_RECORD_SWIXEL(&wire);
    // The answer goes straight into r on this stack frame, which works because the send waits.
    NameAnswer a{&r};
    if (!sendMcom(KELDCOM_REQ_CLIP_NAME, &wire, sizeof wire, clipNameReply, reinterpret_cast<uintptr_t>(&a),
                  KELDACM_IMC_F_WAIT))
        return 0;
    // Compares with the caller's original name, not the cleaned one. If the module confirms the
    // cleaned name, a name that came in with a leading blank still counts as changed and is
    // replaced.
    if (STR_COMPARE(r.name, name) == 0) return 0;
    memcpy(name, r.name, r.name[0] + 1u);
    return 1;
}

int32_t KELDCOM_ADD_REFERENCED_FILE(uint32_t flavour, uint32_t locationId, const uint8_t *name, const char *address,
                                    uint32_t containerId)
{
    if (!name || !name[0]) return 0;
    KELDCOM_NAME_RECORD r{};
    r.first = locationId;
    r.second = flavour;
    // Copies at most 499 characters into the zeroed record, so the address stays zero-terminated;
    // a longer one is cut.
    if (address) strncpy(r.address, address, sizeof r.address - 1);
    KELDCOM_NAME_SHORTEN(name, r.name);
    r.container = containerId;
    KELDCOM_NAME_RECORD_SWIXEL(&r);
    return sendMcom(KELDCOM_REQ_ADD_REFERENCE, &r, sizeof r, nullptr, 0, 0);
}

int32_t KELDCOM_ADD_MATERIAL(uint32_t clipId, uint32_t flags, uint16_t count, const KELD_MATERIAL_SPEC *specs,
                             uint32_t *firstWord, KELD_MATERIAL_SPEC **stored, uint16_t *storedCount)
{
    // Cleared before the first check, so every return of 0 leaves the outputs zero.
    if (firstWord) *firstWord = 0;
    if (stored) *stored = nullptr;
    if (storedCount) *storedCount = 0;
    if (count && !specs) return 0;
    // Asking for the clip word or the specifications makes the call wait. storedCount alone does
    // not, and then stays 0.
    const bool wait = firstWord || stored;
    std::vector<uint8_t> payload;
    if (!materialPayload(clipId, flags, count, specs, wait, payload)) return 0;
    // Here 1 says only that the request left, not that the materials were added.
    if (!wait) return sendMcom(KELDCOM_REQ_ADD_MATERIAL, payload.data(), uint32_t(payload.size()), nullptr, 0, 0);
    MaterialAnswer a;
    if (!sendMcom(KELDCOM_REQ_ADD_MATERIAL, payload.data(), uint32_t(payload.size()), addMaterialReply,
                  reinterpret_cast<uintptr_t>(&a), KELDACM_IMC_F_WAIT))
        return 0;
    // The wait can succeed with a reply of another code, which addMaterialReply ignores. That
    // counts as a failure too.
    if (!a.answered) {
        report("The added materials were not answered", -1, clipId);
        return 0;
    }
    return readMaterialAnswer(a.bytes.data(), uint32_t(a.bytes.size()), a.foreign, firstWord, stored, storedCount);
}

int32_t KELDCOM_ADD_MATERIAL_LATER(uint32_t clipId, uint32_t flags, uint16_t count, const KELD_MATERIAL_SPEC *specs,
                                   KELDACM_IMC_REPLY_HOOK reply, uintptr_t refcon)
{
    // Without a reply hook the answer could not be heard, so the call is refused before a payload
    // is built.
    if (!reply || (count && !specs)) return 0;
    std::vector<uint8_t> payload;
    if (!materialPayload(clipId, flags, count, specs, true, payload)) return 0;
    return sendMcom(KELDCOM_REQ_ADD_MATERIAL, payload.data(), uint32_t(payload.size()), reply, refcon, 0);
}

int32_t KELDCOM_ADD_MATERIAL_ANSWER(uint32_t code, const void *data, uint32_t size, int32_t foreignOrder,
                                    uint32_t *firstWord, KELD_MATERIAL_SPEC **stored, uint16_t *storedCount)
{
    if (firstWord) *firstWord = 0;
    if (stored) *stored = nullptr;
    if (storedCount) *storedCount = 0;
    if (code != KELDCOM_REQ_ADD_MATERIAL || !data) {
        report("The added materials were not answered", -1, code);
        return 0;
    }
    return readMaterialAnswer(static_cast<const uint8_t *>(data), size, foreignOrder, firstWord, stored, storedCount);
}

int32_t KELDCOM_DELETE_THING(uint32_t thingType, uint32_t recordId, uint32_t flags, uint32_t sendFlags)
{
    return sendThing(KELDCOM_REQ_DELETE, {recordId, flags, thingType, 0}, nullptr, 0, sendFlags);
}

int32_t KELDCOM_DELETE(uint32_t recordId, uint32_t flags, uint32_t sendFlags)
{
    // Bit 0 wins over 0x1000 and is only a local mark. Flags 0x1001 send type clip with 0x1000,
    // flags 0x1000 send type clip unchanged, and flags 0 send type material.
    uint32_t type = KELDCOM_THING_MATERIAL;
    if (flags & KELDCOM_DELETE_F_CLIP) {
        flags &= ~KELDCOM_DELETE_F_CLIP;
        type = KELDCOM_THING_CLIP;
    } else if (flags & KELDCOM_DELETE_F_CLIP_KEEP) {
        type = KELDCOM_THING_CLIP;
    }
    return KELDCOM_DELETE_THING(type, recordId, flags, sendFlags);
}

int32_t KELDCOM_SYNCHRONIZE_MATERIAL(uint32_t materialId, uint32_t flags)
{
    return sendThing(KELDCOM_REQ_MATERIAL_JOB, {materialId, flags, 0, 0}, nullptr, 0, 0);
}

int32_t KELDCOM_ATTACH_MATERIAL_EXT(uint32_t materialId, uint32_t clipId, uint32_t flags,
                                    KELDACM_IMC_REPLY_HOOK reply, uintptr_t refcon)
{
    flags |= KELDCOM_REQ_F_ATTACH;
    // Bit 31 follows the hook and not the caller's flags, so an answer is asked for exactly when
    // something will hear it.
    flags = reply ? flags | KELDCOM_REQ_F_ANSWER : flags & ~KELDCOM_REQ_F_ANSWER;
    return sendThing(KELDCOM_REQ_MATERIAL_JOB, {materialId, flags, clipId, 0}, reply, refcon, 0);
}

int32_t KELDCOM_ATTACH_MATERIAL(uint32_t materialId, uint32_t clipId)
{
    return KELDCOM_ATTACH_MATERIAL_EXT(materialId, clipId, 0, nullptr, 0);
}

// The two unnamed arguments are ignored; the request has no payload.
int32_t KELDCOM_COLLECT_GARBAGE(uint32_t, uint32_t, uint32_t sendFlags)
{
    return sendMcom(KELDCOM_REQ_COLLECT_GARBAGE, nullptr, 0, nullptr, 0, sendFlags);
}

/* ---- material records -------------------------------------------------------------------------- */

uint32_t KELDCOM_MATERIAL_FIND(uint32_t containerId, const uint8_t *name, const CP_FSSPEC *file)
{
    const uint8_t *fileName = file ? file->name : nullptr;
    // With neither name the loop would accept the first record of the container, so this is
    // refused.
    if ((!name || !name[0]) && (!fileName || !fileName[0])) return 0;
    NTM_CURS *c = NTM_CURS_NEW_BY_FIELD(KELD_COM_BASE_ID, kMaterials, nullptr, kContainer, &containerId,
                                        NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO);
    uint32_t found = 0;
    // A cursor that could not be opened skips the loop and gives 0. The search stops at the first
    // record that passes both tests, so among duplicates the cursor's order decides.
    for (uint32_t i = 0; c && !found && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        uint8_t text[64];
        // A field that cannot be read counts as a mismatch, so text is compared only after it was
        // filled.
        if (name && name[0] && (!NTM_CURS_FIELD_GET(c, 0, kName, i, text, sizeof text) || STR_COMPARE(text, name)))
            continue;
        if (fileName && fileName[0] &&
            (!NTM_CURS_FIELD_GET(c, 0, kFileName, i, text, sizeof text) || STR_COMPARE(text, fileName)))
            continue;
        found = NTM_CURS_RECORD_GET_ID(c, 0, i);
    }
    NTM_CURS_DISPOSE(&c);
    // The cursor's own value for no record is turned into 0, the one result callers have to test
    // for.
    return found == NTM_NONE ? 0 : found;
}

int32_t KELDCOM_MATERIAL_CURS2SPEC(NTM_CURS *c, int32_t sel, uint32_t row, KELD_MATERIAL_SPEC *spec)
{
    // spec is not cleared here. What the record does not supply, such as the container id below,
    // keeps the caller's value, so start from an initialised specification.
    if (!c || !spec || row >= NTM_CURS_RECORD_COUNT(c, sel)) return 0;
    const auto get = [&](uint32_t field, void *dst, uint32_t size) { NTM_CURS_FIELD_GET(c, sel, field, row, dst, size); };
    spec->materialId = NTM_CURS_RECORD_GET_ID(c, sel, row);
    get(kMaterials, &spec->masterId, 4);
    // Set first, so an empty field reads as no bandwidth given rather than as a real 0.
    spec->bandwidth = KELD_MATERIAL_NO_BANDWIDTH;
    if (NTM_CURS_FIELD_IS_FILLED(c, sel, kBandwidth, row)) get(kBandwidth, &spec->bandwidth, 4);
    get(kFlavour, &spec->flavor, 4);
    get(kName, spec->name, sizeof spec->name);
    get(kFileName, spec->fileName, sizeof spec->fileName);
    // Read through a 16-bit local, and taken over only when the read succeeds.
    uint16_t kind = 0;
    if (NTM_CURS_FIELD_GET(c, sel, kKind, row, &kind, sizeof kind)) spec->kind = kind;
    get(kStatus, &spec->status, 4);
    get(kFlags, &spec->materialFlags, 4);
    get(kStructure, &spec->typeWord, 4);
    get(kDuration, &spec->duration, sizeof spec->duration);
    // The trim is read whole into a local buffer, so a failed read changes neither the trim nor
    // the track. The track is copied out bytewise, which needs no alignment.
    uint8_t trim[kTrimSize] = {};
    if (NTM_CURS_FIELD_GET(c, sel, kTrim, row, trim, sizeof trim)) {
        memcpy(spec->trim, trim, sizeof trim);
        int16_t track;
        memcpy(&track, trim + kTrimTrackAt, sizeof track);
        spec->cdTrack = track;
    }
    if ((spec->materialFlags & KELD_MATERIAL_MF_DATA) && NTM_CURS_FIELD_IS_FILLED(c, sel, kData, row)) {
        NTM_CONTAINER info{};
        void *data = nullptr;
        // The size stays 0 unless the block is really made, so a failed read or allocation never
        // announces data.
        spec->dataSize = 0;
        if (NTM_CURS_CONTAINER_GET_INFO(c, sel, kData, row, &info) &&
            NTM_CURS_CONTAINER_GET_CONTENT(c, sel, kData, row, &data, 0) && data) {
            spec->dataBlock = KELD_MATERIAL_DATA_NEW(data, info.length);
            if (spec->dataBlock) spec->dataSize = info.length;
        }
        // Releases the block the cursor handed out, whether or not a data block could be made from
        // it.
        MEM_DISPOSE_PTR(&data);
    }
    // A stored duration may lack its total, which is then worked out from the time parts. A total
    // that is already there is not recalculated.
    if (!spec->duration.frameCount) spec->duration.frameCount = CPD_TO_FRAMES(&spec->duration);
    uint32_t container = 0;
    get(kContainer, &container, 4);
    if (container) spec->containerId = container;
    return KELD_MATERIAL_VALIDATE_SPEC(spec);
}

/* ---- trim selections -------------------------------------------------------------------------- */

uint32_t KELDCOM_TRIM_CALCDURATION(CPD *out, const KELDCOM_TRIM *selection)
{
    // Stays zero for a null selection and for one whose moved points have crossed.
    CPD d{};
    if (selection) {
        CPT in{}, end{};
        CPT_SET_TC(&in, selection->in);
        CPT_SET_TC(&end, selection->out);
        in.day = end.day = kTrimDay;
        // At 25 frames a second, 23:59:50:00 to 00:00:10:00 ends on day 11 and lasts 20 seconds,
        // or 500 frames. Equal time codes stay on one day and give 0, not 24 hours. This has to be
        // decided before the points are moved, or a selection trimmed past its own end would look
        // like one across midnight.
        if (CPT_AFTER(&in, &end) && CPT_COMPARE(&in, &end, nullptr) != 0) end.day = kTrimDay + 1;
        if (selection->inFrames) CPT_ADD_FRAMES(&in, selection->inFrames);
        if (selection->outFrames) CPT_SUB_FRAMES(&end, selection->outFrames);
        // Measured only while in is not past end. A 250-frame selection with 25 frames off the
        // start and 50 off the end gives 175; with 200 and 100 the points cross and the result is
        // 0 instead of a negative length.
        if (!CPT_AFTER(&in, &end) || CPT_COMPARE(&in, &end, nullptr) == 0) CPT_COMPARE(&end, &in, &d);
    }
    if (out) *out = d;
    return CPD_TO_FRAMES(&d);
}
