/*
 * ftmxfer.cpp -- transfers: resolution over this station and its ready
 * agents, execution here by a handler or at the source agent, completion
 * and the delivery of results (see ftmxfer.h).
 *
 * Every change to a row is made on the transfers cursor's copy, then
 * written back at once. Echoes of writes come later, sometimes late and
 * more than once, and replace the cursor's copy; an echo whose status and
 * count are not those last written is an older state: the last written
 * row is put back and the echo is not acted on, so no count or status goes
 * backwards.
 *
 * Divisions: rows; asking; the trigger; resolving; executing; results;
 * sub-transfers; agents' answers; requests of other stations.
 */
#include "app/ftmxfer.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/acmeng.h"
#include "app/ftmblock.h"
#include "app/ftmdb.h"
#include "app/ftmhand.h"
#include "comm/pipe.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/message.h"
#include "db/cursor.h"
#include "db/curshook.h"

namespace {

// Texts for a row's message field or a refusal's reply; a row keeps at most 63 characters of them.
const char kUnknown[] = "Unknown";
const char kNotStarted[] = "Could not start transfer!";
const char kNotDistributed[] = "Could not distribute transfer!";
const char kRefused[] = "FTM could not process transfer request!";
const char kOutside[] = "Path outside the allowed folders!";
const char kNotLoggedOn[] = "Not logged on!";

// The last write of each row this station changed: what it set and the
// whole row as it left it.
struct PendingWrite {
    // These two alone decide whether an echo is old; a difference in another field does not count.
    // The row's bytes are kept only to be put back.
    uint16_t status = 0, outstanding = 0;
    std::vector<uint8_t> latest;
};
// By record id. A matching echo does not remove the entry, since an older echo may still follow;
// the next write replaces it and _FTM_TRANSFER_FORGET drops them all.
std::map<uint32_t, PendingWrite> sPending;
// Requests of other stations added but not yet in the cursor: {record id
// at the requester, the requester's address}.
std::set<std::pair<uint32_t, uint32_t>> sRequested;

/* ---- rows ------------------------------------------------------------------------------ */

NTM_CURS *cursOf(FTM_MOD *m) { return m ? m->transfersCurs : nullptr; }

bool inRange(NTM_CURS *c, uint32_t i) { return c && i < NTM_CURS_RECORD_COUNT(c, 0); }

// The row's present index, or -1 for id 0, an unknown id or no cursor. An index holds only until
// rows move, so code that has called a handler or a callback looks the row up again by id.
int32_t indexOf(FTM_MOD *m, uint32_t id)
{
    NTM_CURS *c = cursOf(m);
    return c && id ? NTM_CURS_RECORD_FIND_BY_ID(c, 0, id) : -1;
}

uint16_t u16At(NTM_CURS *c, uint32_t field, uint32_t i)
{
    // Starts at 0, so a read that stores nothing gives 0.
    uint16_t v = 0;
    NTM_CURS_FIELD_GET(c, 0, field, i, &v, sizeof v);
    return v;
}

uint32_t u32At(NTM_CURS *c, uint32_t field, uint32_t i)
{
    uint32_t v = 0;
    NTM_CURS_FIELD_GET(c, 0, field, i, &v, sizeof v);
    return v;
}

// Changes the cursor's copy only; writeRow must follow for the table to get it. The value is cut
// to 16 bits, which lets callers pass sums such as status + 3u.
void setU16(NTM_CURS *c, uint32_t field, uint32_t i, uint32_t v)
{
    const auto x = uint16_t(v);
    NTM_CURS_FIELD_SET_EXTENDED(c, 0, field, i, &x, sizeof x, NTM_CURS_SET_QUIET);
}

void setU32(NTM_CURS *c, uint32_t field, uint32_t i, uint32_t v)
{
    NTM_CURS_FIELD_SET_EXTENDED(c, 0, field, i, &v, sizeof v, NTM_CURS_SET_QUIET);
}

void urlAt(NTM_CURS *c, uint32_t field, uint32_t i, char *out)   // FTM_URL_SIZE + 1 bytes
{
    // The extra byte stays zero, so a URL that fills all 500 bytes of its field still ends.
    memset(out, 0, FTM_URL_SIZE + 1);
    NTM_CURS_FIELD_GET(c, 0, field, i, out, FTM_URL_SIZE);
}

void callbackAt(NTM_CURS *c, uint32_t i, FTM_CALLBACK *cb)
{
    // Zeroed beforehand: a row without a stored callback unpacks as a local transfer with no
    // handler and no parent.
    uint8_t raw[FTM_CALLBACK_SIZE] = {0};
    NTM_CURS_FIELD_GET(c, 0, FTM_FIELD_CALLBACK, i, raw, sizeof raw);
    FTM_CALLBACK_UNPACK(raw, cb);
}

void messageAt(NTM_CURS *c, uint32_t i, uint8_t *text)   // 64 bytes
{
    memset(text, 0, FTM_NAME_SIZE);
    NTM_CURS_FIELD_GET(c, 0, FTM_FIELD_MESSAGE, i, text, FTM_NAME_SIZE);
    // Limits the stored length to 63 so that whoever reads the text stays within the 64 bytes.
    if (text[0] >= FTM_NAME_SIZE) text[0] = FTM_NAME_SIZE - 1;
}

void setMessage(NTM_CURS *c, uint32_t i, const uint8_t *text)
{
    uint8_t slot[FTM_NAME_SIZE];
    FTM_PSTR_SET(slot, sizeof slot, text);
    NTM_CURS_FIELD_SET_EXTENDED(c, 0, FTM_FIELD_MESSAGE, i, slot, 0, NTM_CURS_SET_QUIET);
}

// C string to length-prefixed text, cut to size - 1 characters: "Unknown" becomes 7 and its seven
// letters. Unlike FTM_PSTR_SET it leaves the bytes behind the text as they were, so the size must
// be between 1 and 256 and the caller clears the rest where that matters.
void pstr(uint8_t *out, uint32_t size, const char *s)
{
    const size_t n = std::min<size_t>(strlen(s), size - 1);
    out[0] = uint8_t(n);
    memcpy(out + 1, s, n);
}

// Sets the status and the reason in the cursor's copy and leaves the writing to the caller.
void fail(NTM_CURS *c, uint32_t i, const char *text)
{
    uint8_t t[FTM_NAME_SIZE];
    pstr(t, sizeof t, text);
    setU16(c, FTM_FIELD_STATUS, i, FTM_STATUS_FAILED);
    setMessage(c, i, t);
}

void paneChanged(FTM_MOD *m) { _FTM_UI_TRANSFERS_CHANGED(m); }

// The row back into the table, remembered until its echo is in.
void writeRow(FTM_MOD *m, uint32_t i)
{
    NTM_CURS *c = cursOf(m);
    if (!inRange(c, i)) return;
    const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 0, i);
    // Remembered only when the write went through. After a failed one the earlier entry stands,
    // and echoes are still measured against the last write that succeeded.
    if (_FTM_DB_TRANSFER_RECORD_MODIFY(c, i)) {
        PendingWrite &p = sPending[id];
        p.status = u16At(c, FTM_FIELD_STATUS, i);
        p.outstanding = u16At(c, FTM_FIELD_DISTRIBUTED, i);
        const uint8_t *r = _NTM_CURS_RECORD_AT(c, 0, i);
        // The raw row, in the cursor's own layout, so that _FTM_TRANSFER_ECHO_IS_OLD can copy it
        // back in one piece.
        p.latest.assign(r, r + c->desc.d.recordSize);
    } else {
        CP_CORE_ERRORC("[FTM] Cannot write a transfer", -1, nullptr);
    }
    paneChanged(m);
}

// A destination agent of all zeros, or kind, port and host name empty.
bool thisStation(const FTM_AGENT_ADR &a)
{
    CLS_ADR adr;
    // Copied out because the address is a plain byte array in a packed record and may not be
    // aligned for a CLS_ADR. The station name is not looked at.
    memcpy(&adr, a.adr, sizeof adr);
    return adr.kind == 0 && adr.port == 0 && adr.host[0] == 0;
}

// The port of the first TCP/IP listener that has one; the configured port serves when there is no
// server or no such listener.
uint16_t serverPort(const FTM_MOD *m)
{
    if (m->server)
        for (CLS_EAR *e = m->server->ears; e; e = reinterpret_cast<CLS_EAR *>(e->links.next))
            if (e->kind == CLS_PIPE_KIND_TCPIP && e->port) return e->port;
    return uint16_t(m->prefs.server.tcpPort);
}

// Where another station sends this one's file: its name, TCP/IP, this
// server's port and its IPv4 address as text.
void fillThisStation(const FTM_MOD *m, FTM_AGENT_ADR *out)
{
    memset(out, 0, sizeof *out);
    uint8_t name[256] = {0};
    CLS_GET_MACHINE_NAME(name);
    FTM_PSTR_SET(out->name, sizeof out->name, name);
    CLS_ADR adr;
    CLS_ADR_INIT(&adr);
    adr.kind = CLS_ADR_KIND_TCPIP;
    // The field is signed, but the 16 bits are kept: port 40000 is stored as -25536 and becomes
    // 40000 again when read as unsigned.
    adr.port = int16_t(serverPort(m));
    uint8_t dotted[32] = {0};
    CLS_IP2IPS(CLS_GET_LOCAL_IPADR(nullptr, nullptr), dotted);
    FTM_PSTR_SET(adr.host, sizeof adr.host, dotted);
    memcpy(out->adr, &adr, sizeof out->adr);
}

// The agent's name and address in wire form, as stored in a row whose destination lies at that
// agent.
void agentAdr(const FTM_AGENT *a, FTM_AGENT_ADR *out)
{
    memset(out, 0, sizeof *out);
    FTM_PSTR_SET(out->name, sizeof out->name, a->name);
    memcpy(out->adr, &a->address, sizeof out->adr);
}

// A sub-transfer whose parent no longer executes (it failed, or a restart
// interrupted it) is aborted instead of started.
bool orphaned(FTM_MOD *m, uint32_t i)
{
    NTM_CURS *c = cursOf(m);
    FTM_CALLBACK cb;
    callbackAt(c, i, &cb);
    // Only a local callback with both a format and a parent id marks a sub-transfer; requests of
    // other stations and ordinary local transfers are never orphans.
    if (cb.remote || !cb.format || !cb.recordId) return false;
    const int32_t parent = indexOf(m, cb.recordId);
    // A parent that is gone from the cursor counts like one that has stopped: in both cases nobody
    // is left waiting for the file.
    if (parent >= 0 && u16At(c, FTM_FIELD_STATUS, uint32_t(parent)) == FTM_STATUS_EXECUTING) return false;
    setU16(c, FTM_FIELD_STATUS, i, FTM_STATUS_ABORTED);
    writeRow(m, i);
    return true;
}

}   // namespace

/* ---- the callback record ---------------------------------------------------------------- */

void FTM_CALLBACK_PACK(const FTM_CALLBACK *cb, uint8_t *out)
{
    if (!out) return;
    // Bytes without a field (1 to 3 and 20 to 23 among them) stay zero, and a null callback gives
    // an all-zero record.
    memset(out, 0, FTM_CALLBACK_SIZE);
    if (!cb) return;
    out[0] = cb->remote;
    // Numbers are stored big-endian at fixed offsets, so a stored record reads the same on a host
    // of either byte order. FTM_CALLBACK_UNPACK uses the same offsets; change the two together.
    CORE_PUT_BE32(out + 4, cb->ip);
    CORE_PUT_BE32(out + 8, cb->reference);
    CORE_PUT_BE32(out + 12, cb->instance);
    CORE_PUT_BE32(out + 16, cb->recordId);
    CORE_PUT_BE32(out + 24, cb->format);
}

void FTM_CALLBACK_UNPACK(const uint8_t *in, FTM_CALLBACK *cb)
{
    if (!cb) return;
    *cb = FTM_CALLBACK{};
    if (!in) return;
    cb->remote = in[0];
    cb->ip = CORE_GET_BE32(in + 4);
    cb->reference = CORE_GET_BE32(in + 8);
    cb->instance = CORE_GET_BE32(in + 12);
    cb->recordId = CORE_GET_BE32(in + 16);
    cb->format = CORE_GET_BE32(in + 24);
}

/* ---- asking ---------------------------------------------------------------------------- */

uint32_t FTM_TRANSFER(const char *source, const char *dest, uint32_t flags, uint16_t priority, uint32_t refcon)
{
    FTM_MOD *m = gFTM;
    if (!m || !source || !source[0]) return 0;
    // A deletion has no destination of its own. The source stands in for it, whatever was passed,
    // so the row has two URLs and resolves like any other.
    if (flags & FTM_FLAG_DELETE) dest = source;
    else if (!dest || !dest[0]) return 0;
    // Neither remote nor with a format: _FTM_TRANSFER_CALLBACK then reports the result through the
    // module's callback, with refcon as the reference.
    FTM_CALLBACK cb{};
    cb.reference = refcon;
    uint8_t raw[FTM_CALLBACK_SIZE];
    FTM_CALLBACK_PACK(&cb, raw);
    // Only adds the row, unresolved; resolving and starting are left to later passes of the
    // trigger. The answer is the new record's id, or 0.
    return _FTM_DB_TRANSFER_ADD(m, source, dest, priority, FTM_STATUS_UNRESOLVED, flags, 0, nullptr, raw);
}

/* ---- the trigger ----------------------------------------------------------------------- */

namespace {

int32_t triggerFired(int32_t result, uintptr_t refcon)
{
    auto *m = reinterpret_cast<FTM_MOD *>(refcon);
    // Cleared before any work so that a change made by the steps below can schedule the next pass.
    m->triggerDelay = nullptr;
    if (result != 0 || m != gFTM || !_FTM_IS_STABLE(m)) return 0;
    NTM_CURS *c = cursOf(m);
    if (!c) return 0;
    // By id: what a step does may reorder the rows.
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) ids.push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
    for (uint32_t id : ids) {
        // Asked again for each row, since a step may itself leave the module unable to go on.
        if (!_FTM_IS_STABLE(m)) break;
        const int32_t i = indexOf(m, id);
        if (i < 0) continue;
        const uint16_t status = u16At(c, FTM_FIELD_STATUS, uint32_t(i));
        // A row takes at most one step here: one resolved in this pass and left queued is executed
        // in a later pass.
        if (status == FTM_STATUS_UNRESOLVED) _FTM_TRANSFER_INIT(m, uint32_t(i));
        else if (status == FTM_STATUS_QUEUED) _FTM_TRANSFER_EXECUTE(m, uint32_t(i));
    }
    return 0;
}

}   // namespace

void _FTM_TRANSFER_TRIGGER(FTM_MOD *m)
{
    // One delay at a time: further calls while it is pending are covered by the pass it will
    // bring.
    if (!m || m->triggerDelay || m->shuttingDown) return;
    CPD wait{};
    wait.seconds = uint8_t(FTM_TRIGGER_SECONDS);
    if (!CP_ASYNC_NEW_DELAY(&m->triggerDelay, 0, &wait, triggerFired, reinterpret_cast<uintptr_t>(m))) {
        // Left null so that the next call can try again instead of taking a failed delay for a
        // pending one.
        m->triggerDelay = nullptr;
        CP_CORE_ERRORC("[FTM] Cannot schedule the transfers", -1, nullptr);
    }
}

/* ---- resolving ------------------------------------------------------------------------- */

void _FTM_TRANSFER_INIT(FTM_MOD *m, uint32_t index)
{
    NTM_CURS *c = cursOf(m);
    if (!_FTM_IS_STABLE(m) || !inRange(c, index)) return;
    // Makes a second call for the same row harmless, as agents would otherwise be asked twice and
    // the count of answers be wrong.
    if (u16At(c, FTM_FIELD_STATUS, index) != FTM_STATUS_UNRESOLVED) return;
    if (orphaned(m, index)) return;
    char source[FTM_URL_SIZE + 1], dest[FTM_URL_SIZE + 1];
    urlAt(c, FTM_FIELD_SOURCE, index, source);
    urlAt(c, FTM_FIELD_DEST, index, dest);
    const uint32_t flags = u32At(c, FTM_FIELD_FLAGS, index);
    const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 0, index);
    // Begins with the answer that needs no agent: queued, with source and destination here. An
    // all-zero destination agent means this station. Only when agents are asked does the status
    // become initializing.
    setU16(c, FTM_FIELD_STATUS, index, FTM_STATUS_QUEUED);
    setU32(c, FTM_FIELD_SOURCE_AGENT, index, FTM_THIS_STATION);
    const FTM_AGENT_ADR here{};
    NTM_CURS_FIELD_SET_EXTENDED(c, 0, FTM_FIELD_DEST_AGENT, index, &here, sizeof here, NTM_CURS_SET_QUIET);
    const uint32_t sourceType = _FTM_RESOLVE_OBJECT_PATH(source, nullptr);
    const uint32_t destType = _FTM_RESOLVE_OBJECT_PATH(dest, nullptr);
    setU16(c, FTM_FIELD_SOURCE_TYPE, index, sourceType);
    setU16(c, FTM_FIELD_DEST_TYPE, index, destType);
    setU16(c, FTM_FIELD_DISTRIBUTED, index, 0);
    // With both paths local no agent could offer a better type, so none is asked.
    if (sourceType != FTM_PATH_LOCAL || destType != FTM_PATH_LOCAL) {
        // With no agent ready it stays queued with this station's types.
        if (const uint32_t asked = _FTM_AGENT_REQUEST_OBJECT_PATH(m, id, source, dest, flags)) {
            // The field counts the answers still to come: with 3 agents asked it is 3, and each
            // reply takes one off. While a transfer executes, the same field counts its
            // sub-transfers instead.
            setU16(c, FTM_FIELD_DISTRIBUTED, index, asked);
            setU16(c, FTM_FIELD_STATUS, index, FTM_STATUS_INITIALIZING);
        }
    }
    writeRow(m, index);
}

/* ---- executing ------------------------------------------------------------------------- */

namespace {

void executeHere(FTM_MOD *m, uint32_t index, uint32_t id, const char *source, const char *dest, uint32_t flags)
{
    NTM_CURS *c = cursOf(m);
    // Before anything looks at the file: nothing outside the roots is read.
    if (_FTM_CONFINED_PATH(m, source).empty()) {
        fail(c, index, kOutside);
        writeRow(m, index);
        return;
    }
    // 0 means that no existing file was found; an unrecognised file has a format of its own and
    // goes on to the default handler.
    const uint32_t format = _FTM_OBJURL_TO_FILE_FORMAT(m, source);
    if (!format) {
        fail(c, index, "Source file not found!");
        writeRow(m, index);
        return;
    }
    FTM_HANDLER *h = nullptr;
    // With the flag set the format's own handler is passed over, so a movie goes as one plain file
    // without the media it references.
    if (!(flags & FTM_FLAG_NO_SUB_TRANSFER)) h = _FTM_HANDLER_FIND_BY_FILE_FORMAT(m, format);
    if (!h) h = _FTM_HANDLER_GET_DEFAULT(m);
    if (!h) {
        fail(c, index, kNotStarted);
        writeRow(m, index);
        return;
    }
    if (!_FTM_HANDLER_SEND_MESSAGE(h, FTM_HMSG_MAY_START, nullptr, nullptr)) return;   // busy: stays queued
    FTM_TRANSFER_INFO info{};
    info.recordId = id;
    // Cut to the record's fields; info is zeroed, so both stay terminated.
    memcpy(info.source, source, strnlen(source, sizeof info.source - 1));
    memcpy(info.dest, dest, strnlen(dest, sizeof info.dest - 1));
    info.flags = flags;
    NTM_CURS_FIELD_GET(c, 0, FTM_FIELD_DEST_AGENT, index, &info.destAgent, sizeof info.destAgent);
    // Executing, and written, before the handler starts it: a handler that
    // ends it at once finds it executing, and an echo of an older write
    // that arrives meanwhile does not take it back.
    setU16(c, FTM_FIELD_STATUS, index, FTM_STATUS_EXECUTING);
    setU16(c, FTM_FIELD_DISTRIBUTED, index, 0);
    writeRow(m, index);
    // The handler puts in the number of sub-transfers it created; it stays 0 for a single file.
    uint16_t count = 0;
    const uint32_t started = _FTM_HANDLER_SEND_MESSAGE(h, FTM_HMSG_START, &info, &count);
    // The handler may have added or ended rows, so the old index is no longer used. If the row
    // itself is gone there is nothing to update.
    const int32_t now = indexOf(m, id);
    if (now < 0) return;
    const auto i = uint32_t(now);
    // Any answer but 1 is a failure. The count is stored only while the row still executes: a
    // handler may have completed it during the call, and an ended row must not get a count back.
    if (started != 1) fail(c, i, kNotStarted);
    else if (u16At(c, FTM_FIELD_STATUS, i) == FTM_STATUS_EXECUTING) setU16(c, FTM_FIELD_DISTRIBUTED, i, count);
    writeRow(m, i);
}

void distribute(FTM_MOD *m, uint32_t index, FTM_AGENT *agent, uint32_t id, const char *source, const char *dest,
                uint32_t flags)
{
    NTM_CURS *c = cursOf(m);
    if (agent->status != FTM_AGENT_READY) return;   // stays queued
    FTM_AGENT_ADR destAgent{};
    NTM_CURS_FIELD_GET(c, 0, FTM_FIELD_DEST_AGENT, index, &destAgent, sizeof destAgent);
    // All zeros would mean the agent's own station once the request arrives there. This station's
    // real address is filled in, so the file comes here.
    if (thisStation(destAgent)) fillThisStation(m, &destAgent);
    const uint16_t priority = u16At(c, FTM_FIELD_PRIORITY, index);
    if (_FTM_AGENT_REQUEST_TRANSFER(m, agent, id, source, dest, priority, flags, &destAgent)) {
        // The agent has been asked but has not answered; its reply makes it distributed. The count
        // of 1 stands for the one transfer running there.
        setU16(c, FTM_FIELD_STATUS, index, FTM_STATUS_DISTRIBUTING);
        setU16(c, FTM_FIELD_DISTRIBUTED, index, 1);
    } else {
        fail(c, index, kNotDistributed);
    }
    writeRow(m, index);
}

}   // namespace

void _FTM_TRANSFER_EXECUTE(FTM_MOD *m, uint32_t index)
{
    NTM_CURS *c = cursOf(m);
    if (!_FTM_IS_STABLE(m) || !inRange(c, index)) return;
    if (u16At(c, FTM_FIELD_STATUS, index) != FTM_STATUS_QUEUED) return;
    if (orphaned(m, index)) return;
    const uint32_t flags = u32At(c, FTM_FIELD_FLAGS, index);
    uint16_t sourceType = u16At(c, FTM_FIELD_SOURCE_TYPE, index);
    const uint16_t destType = u16At(c, FTM_FIELD_DEST_TYPE, index);
    const uint32_t holder = u32At(c, FTM_FIELD_SOURCE_AGENT, index);
    FTM_AGENT *agent = holder == FTM_THIS_STATION ? nullptr : _FTM_AGENT_FIND_BY_ID(m, holder);
    // The agent that held the source is no longer known, so the source counts as not found even
    // though its stored type was good.
    if (holder != FTM_THIS_STATION && !agent) sourceType = FTM_PATH_ILLEGAL;
    if (sourceType == FTM_PATH_ILLEGAL || destType == FTM_PATH_ILLEGAL) {
        std::string text = "No source found!";
        // Puts the text together from what is missing: both give "No source and destination
        // found!", only the destination gives "No destination found!". A deletion names just the
        // source, its two URLs being the same.
        if (!(flags & FTM_FLAG_DELETE)) {
            text = "No ";
            if (!sourceType) text += "source ";
            if (!sourceType && !destType) text += "and ";
            if (!destType) text += "destination ";
            text += "found!";
        }
        fail(c, index, text.c_str());
        writeRow(m, index);
        return;
    }
    char source[FTM_URL_SIZE + 1], dest[FTM_URL_SIZE + 1];
    urlAt(c, FTM_FIELD_SOURCE, index, source);
    urlAt(c, FTM_FIELD_DEST, index, dest);
    const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 0, index);
    // An agent here means that the source lies at another station, which then does the sending;
    // otherwise a handler of this station carries it out.
    if (agent) distribute(m, index, agent, id, source, dest, flags);
    else executeHere(m, index, id, source, dest, flags);
}

int32_t _FTM_TRANSFER_COMPLETED(FTM_MOD *m, uint32_t recordId, int32_t success, const uint8_t *text)
{
    NTM_CURS *c = cursOf(m);
    const int32_t found = indexOf(m, recordId);
    if (found < 0) return 0;
    const auto i = uint32_t(found);
    // A second report, or one for a row aborted meanwhile, changes nothing and answers 0.
    if (u16At(c, FTM_FIELD_STATUS, i) != FTM_STATUS_EXECUTING) return 0;
    // Holds for failures as much as successes: the row stays executing until the count is 0, so
    // the handler has to account for its sub-transfers before it reports the end.
    if (u16At(c, FTM_FIELD_DISTRIBUTED, i)) {
        CP_CORE_ERRORC("Transfer completed while sub-transfers still busy", -1, "_FTM_TRANSFER_COMPLETED");
        return 0;
    }
    if (success) {
        setU16(c, FTM_FIELD_STATUS, i, FTM_STATUS_DONE);
    } else if (text && text[0]) {
        setU16(c, FTM_FIELD_STATUS, i, FTM_STATUS_FAILED);
        setMessage(c, i, text);
    } else {
        fail(c, i, kUnknown);
    }
    writeRow(m, i);
    return 1;
}

/* ---- results ----------------------------------------------------------------------------- */

namespace {

// The requester's connection: its address and instance, user or control.
CLS_PIPE *requesterPipe(FTM_MOD *m, const FTM_CALLBACK &cb)
{
    // Both address and instance must match, so a result goes to the program that asked and not to
    // another one at the same address.
    const FTM_CONN *conn = _FTM_SERVER_CONNECTION_FIND(m, 0, 0, cb.ip, cb.instance);
    return conn && conn->pipe ? CLS_PIPE_FROM_HANDLE(conn->pipe) : nullptr;
}

}   // namespace

void _FTM_TRANSFER_CALLBACK(FTM_MOD *m, uint32_t index)
{
    NTM_CURS *c = cursOf(m);
    if (!inRange(c, index)) return;
    const uint16_t status = u16At(c, FTM_FIELD_STATUS, index);
    // Relies on done, failed and aborted being neighbours in the status numbering; a row whose
    // result was already delivered falls outside and is left alone.
    if (status < FTM_STATUS_DONE || status > FTM_STATUS_ABORTED) return;
    const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 0, index);
    FTM_CALLBACK cb;
    callbackAt(c, index, &cb);
    uint8_t text[FTM_NAME_SIZE];
    messageAt(c, index, text);
    if (cb.remote) {
        CLS_PIPE *pipe = m->server ? requesterPipe(m, cb) : nullptr;
        if (!pipe) return;   // delivered when the requester announces itself
        FTM_MSG_TRANSFER_DONE d;
        FTM_MSG_INIT(FTM_TRANSFER_DONE, &d);
        d.success = status == FTM_STATUS_DONE;
        // The requester's own record id, which is what it knows the transfer by; this station's id
        // would mean nothing there.
        d.recordId = cb.recordId;
        d.reference = cb.reference;
        if (status != FTM_STATUS_DONE) FTM_PSTR_SET(d.text, sizeof d.text, text);
        // When sending fails the status stays as it is, and a later call can deliver the result
        // again.
        if (!CLS_SERVER_SEND(m->server, pipe, &d, FTM_TRANSFER_DONE, sizeof d)) return;
    } else if (cb.format) {
        // A result of a sub-transfer goes to the handler that created it, found by the stored
        // format, or to the default handler when that one is no longer registered.
        FTM_HANDLER *h = _FTM_HANDLER_FIND_BY_FILE_FORMAT(m, cb.format);
        if (!h) h = _FTM_HANDLER_GET_DEFAULT(m);
        FTM_SUB_PAIR pair{id, cb.recordId};
        const uint32_t message = status == FTM_STATUS_DONE     ? FTM_HMSG_SUB_DONE
                                 : status == FTM_STATUS_FAILED ? FTM_HMSG_SUB_FAILED
                                                               : FTM_HMSG_SUB_ABORTED;
        if (h) _FTM_HANDLER_SEND_MESSAGE(h, message, &pair, message == FTM_HMSG_SUB_DONE ? nullptr : text);
    } else {
        const int32_t code = status == FTM_STATUS_DONE     ? FTM_RESULT_DONE
                             : status == FTM_STATUS_FAILED ? FTM_RESULT_FAILED
                                                           : FTM_RESULT_ABORTED;
        // The answer is not looked at: the row counts as delivered even when no callback is set.
        _FTM_TRANSFER_SEND_MESSAGE(id, code, code == FTM_RESULT_FAILED ? text : nullptr, cb.reference);
    }
    // What the receiver did may have moved the row.
    const int32_t now = indexOf(m, id);
    // If the receiver removed the row or gave it another status, that change stands.
    if (now < 0 || u16At(c, FTM_FIELD_STATUS, uint32_t(now)) != status) return;
    // Each ended status has its delivered form 3 above it, which keeps the result from being sent
    // twice. Statuses may be renumbered only if that distance is kept.
    setU16(c, FTM_FIELD_STATUS, uint32_t(now), status + 3u);
    writeRow(m, uint32_t(now));
}

void _FTM_TRANSFER_CALLBACK_TRIGGER(FTM_MOD *m)
{
    NTM_CURS *c = cursOf(m);
    if (!c) return;
    // Collected by id first, because delivering a result writes rows and may move them.
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        const uint16_t status = u16At(c, FTM_FIELD_STATUS, i);
        if (status == FTM_STATUS_DONE || status == FTM_STATUS_FAILED) ids.push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
    }
    for (uint32_t id : ids)
        if (const int32_t i = indexOf(m, id); i >= 0) _FTM_TRANSFER_CALLBACK(m, uint32_t(i));
    paneChanged(m);
}

int32_t _FTM_TRANSFER_SEND_MESSAGE(uint32_t recordId, int32_t code, const uint8_t *text, uint32_t reference)
{
    FTM_MOD *m = gFTM;
    if (!m || !m->callback) return 0;
    m->callback(recordId, code, 0, text, m->callbackRefcon, reference);
    return 1;
}

int32_t _FTM_TRANSFER_FIND(FTM_MOD *m, uint32_t requesterId, uint32_t ip)
{
    // Record ids are counted by each station for itself, so two requesters may use the same one;
    // only id and address together identify a request. Rows that have ended match as well.
    NTM_CURS *c = cursOf(m);
    if (!c) return -1;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        FTM_CALLBACK cb;
        callbackAt(c, i, &cb);
        if (cb.remote && cb.recordId == requesterId && cb.ip == ip) {
            // The cursor now shows the row, so the interim note of the request has served its
            // purpose.
            sRequested.erase({requesterId, ip});
            return int32_t(i);
        }
    }
    return -1;
}

/* ---- sub-transfers ------------------------------------------------------------------------ */

int32_t _FTM_TRANSFER_SUB_GET_COUNT(FTM_MOD *m, uint32_t parent, uint16_t *count)
{
    const int32_t i = indexOf(m, parent);
    if (i < 0) return 0;
    const uint16_t n = u16At(cursOf(m), FTM_FIELD_DISTRIBUTED, uint32_t(i));
    // The caller may pass null to learn only whether the parent exists.
    if (count) *count = n;
    return 1;
}

int32_t _FTM_TRANSFER_SUB_DECREASE_COUNT(FTM_MOD *m, uint32_t parent, uint8_t *none)
{
    NTM_CURS *c = cursOf(m);
    const int32_t found = indexOf(m, parent);
    if (found < 0) return 0;
    const auto i = uint32_t(found);
    uint16_t n = u16At(c, FTM_FIELD_DISTRIBUTED, i);
    // Never goes below 0, as a 16-bit count would wrap to 65535 and the parent could not complete.
    if (n) n--;
    else
        CP_CORE_ERRORC("_FTM_TRANSFER_DECREASE_SUB_COUNT called with no sub-transfers left.", -1,
                       "_FTM_TRANSFER_DECREASE_SUB_COUNT");
    setU16(c, FTM_FIELD_DISTRIBUTED, i, n);
    // Tells the handler that the last one is in: from 2 the count becomes 1 and none is 0, from 1
    // it becomes 0 and none is 1. It is not touched when the parent is not found.
    if (none) *none = n == 0;
    writeRow(m, i);
    return 1;
}

void _FTM_TRANSFER_SUB_TRANSFERS_ABORT(FTM_MOD *m, uint32_t parent, const uint8_t *text)
{
    NTM_CURS *c = cursOf(m);
    // Parent 0 must not get through: ordinary local transfers carry 0 as their callback's record
    // id and would all be aborted.
    if (!c || !parent) return;
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        FTM_CALLBACK cb;
        callbackAt(c, i, &cb);
        // Only this station's sub-transfers: a remote callback's word there
        // is another station's record id.
        if (!cb.remote && cb.recordId == parent && u16At(c, FTM_FIELD_STATUS, i) < FTM_STATUS_DONE)
            ids.push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
    }
    for (uint32_t id : ids) {
        const int32_t i = indexOf(m, id);
        if (i < 0) continue;
        setU16(c, FTM_FIELD_STATUS, uint32_t(i), FTM_STATUS_ABORTED);
        // Without a text the row keeps the message it had.
        if (text && text[0]) setMessage(c, uint32_t(i), text);
        writeRow(m, uint32_t(i));
    }
    paneChanged(m);
}

/* ---- agents' answers ------------------------------------------------------------------------ */

void _FTM_TRANSFER_PATH_REPLY(FTM_MOD *m, FTM_AGENT *agent, const FTM_MSG_REPLY_OBJECT_PATH *r)
{
    NTM_CURS *c = cursOf(m);
    if (!c || !agent || !r) return;
    const int32_t found = indexOf(m, r->recordId);
    if (found < 0) return;
    const auto i = uint32_t(found);
    const uint16_t outstanding = u16At(c, FTM_FIELD_DISTRIBUTED, i);
    // An answer counts only while answers are awaited; one that comes late, after the row moved
    // on, can change neither the types nor the count.
    if (u16At(c, FTM_FIELD_STATUS, i) != FTM_STATUS_INITIALIZING || !outstanding) return;
    // Source and destination are judged separately, so the two may end up at different agents.
    if (_FTM_PATH_TYPE_TAKES_OVER(u16At(c, FTM_FIELD_SOURCE_TYPE, i), r->sourceType)) {
        setU16(c, FTM_FIELD_SOURCE_TYPE, i, r->sourceType);
        setU32(c, FTM_FIELD_SOURCE_AGENT, i, agent->id);
    }
    if (_FTM_PATH_TYPE_TAKES_OVER(u16At(c, FTM_FIELD_DEST_TYPE, i), r->destType)) {
        setU16(c, FTM_FIELD_DEST_TYPE, i, r->destType);
        // The full address is stored, not just the agent's id, because the station that sends the
        // file needs it to connect there.
        FTM_AGENT_ADR adr;
        agentAdr(agent, &adr);
        NTM_CURS_FIELD_SET_EXTENDED(c, 0, FTM_FIELD_DEST_AGENT, i, &adr, sizeof adr, NTM_CURS_SET_QUIET);
    }
    // Taken off for every answer, also one that offered nothing better; otherwise the row would
    // wait for ever.
    setU16(c, FTM_FIELD_DISTRIBUTED, i, outstanding - 1u);
    writeRow(m, i);
}

namespace {

// The row of a transfer the agent runs for us, in one of the statuses; -1
// when there is none (or another agent holds its source).
int32_t heldBy(FTM_MOD *m, const FTM_AGENT *agent, uint32_t id, std::initializer_list<uint16_t> statuses)
{
    NTM_CURS *c = cursOf(m);
    const int32_t i = indexOf(m, id);
    // A record id alone is not enough: an agent may change only a row whose source it holds.
    if (i < 0 || !agent || u32At(c, FTM_FIELD_SOURCE_AGENT, uint32_t(i)) != agent->id) return -1;
    const uint16_t status = u16At(c, FTM_FIELD_STATUS, uint32_t(i));
    for (uint16_t s : statuses)
        if (s == status) return i;
    return -1;
}

}   // namespace

void _FTM_TRANSFER_REPLY(FTM_MOD *m, const FTM_AGENT *agent, const FTM_MSG_REPLY_TRANSFER *r)
{
    if (!r) return;
    // Only a row still waiting for the reply takes it, so a reply handled after the done message
    // does not bring an ended row back.
    const int32_t found = heldBy(m, agent, r->recordId, {FTM_STATUS_DISTRIBUTING});
    if (found < 0) return;
    NTM_CURS *c = cursOf(m);
    const auto i = uint32_t(found);
    // The count stays at 1 until the done message arrives. A refusal's text may have 66 characters
    // here, and the row keeps 63.
    if (r->accepted) setU16(c, FTM_FIELD_STATUS, i, FTM_STATUS_DISTRIBUTED);
    else if (r->text[0]) fail(c, i, std::string(reinterpret_cast<const char *>(r->text + 1), r->text[0]).c_str());
    else fail(c, i, kRefused);
    writeRow(m, i);
}

void _FTM_TRANSFER_DONE(FTM_MOD *m, const FTM_AGENT *agent, const FTM_MSG_TRANSFER_DONE *d)
{
    if (!d) return;
    // Distributing is accepted too, since the result may be handled before the reply to the
    // request.
    const int32_t found = heldBy(m, agent, d->recordId, {FTM_STATUS_DISTRIBUTING, FTM_STATUS_DISTRIBUTED});
    if (found < 0) return;
    NTM_CURS *c = cursOf(m);
    const auto i = uint32_t(found);
    if (d->success) {
        setU16(c, FTM_FIELD_STATUS, i, FTM_STATUS_DONE);
        // The agent's transfer is over, so nothing is outstanding any more.
        setU16(c, FTM_FIELD_DISTRIBUTED, i, 0);
    } else if (d->text[0]) {
        setU16(c, FTM_FIELD_STATUS, i, FTM_STATUS_FAILED);
        setMessage(c, i, d->text);
    } else {
        fail(c, i, kUnknown);
    }
    writeRow(m, i);
}

/* ---- requests of other stations ----------------------------------------------------------------- */

namespace {

// Where a client program's address lies on this machine (a local or a
// mounted path); a path for another machine is that one's to check.
bool onThisMachine(const char *url)
{
    // Illegal and remote types both answer false.
    const uint32_t type = _FTM_RESOLVE_OBJECT_PATH(url, nullptr);
    return type == FTM_PATH_LOCAL || type == FTM_PATH_SHARED;
}

// Why a request is refused, or null: only a station that proved a user
// over its pipe asks, and a path the request puts on this station lies inside the
// roots -- another station's source always, its destination when it is
// to stay here, a client program's paths where they lie on this machine.
const char *refusal(FTM_MOD *m, CLS_PIPE *pipe, uint32_t code, const FTM_MSG_REQUEST_TRANSFER *q)
{
    // Comes before anything else, so no path is resolved for a station that has not proved a user.
    // A missing pipe is refused in the same way.
    if (!pipe || !KELDACM_PIPE_PROVED(pipe->handle)) return kNotLoggedOn;
    const bool client = code == FTM_REQUEST_CLIENT_TRANSFER;
    if ((!client || onThisMachine(q->source)) && _FTM_CONFINED_PATH(m, q->source).empty()) return kOutside;
    if (q->flags & FTM_FLAG_DELETE) return nullptr;   // the source is what goes
    // A client's request does not use the agent field, so its destination is judged by the path;
    // another station's request says with an all-zero agent that the file stays here.
    const bool destHere = client ? onThisMachine(q->dest) : thisStation(q->destAgent);
    if (destHere && _FTM_CONFINED_PATH(m, q->dest).empty()) return kOutside;
    return nullptr;
}

}   // namespace

void _FTM_TRANSFER_REQUESTED(FTM_MOD *m, CLS_PIPE *pipe, uint32_t code, const FTM_MSG_REQUEST_TRANSFER *q)
{
    if (!m || !q) return;
    // Worked out before looking for a repeat, so a request accepted earlier is still refused if it
    // comes again over a pipe without a proved user.
    const char *refused = refusal(m, pipe, code, q);
    // A repeated request is accepted again without a second transfer.
    bool accepted = !refused && (sRequested.count({q->recordId, q->ip}) || _FTM_TRANSFER_FIND(m, q->recordId, q->ip) >= 0);
    if (!accepted && !refused) {
        const bool client = code == FTM_REQUEST_CLIENT_TRANSFER;
        FTM_CALLBACK cb{};
        // Marks the row as another station's. Its result then goes out as a transfer-done message
        // to this address and instance, with the requester's id and reference.
        cb.remote = 1;
        cb.ip = q->ip;
        cb.reference = q->reference;
        cb.instance = q->instance;
        cb.recordId = q->recordId;
        uint8_t raw[FTM_CALLBACK_SIZE];
        FTM_CALLBACK_PACK(&cb, raw);
        // A client's request starts unresolved and is resolved here. Another station has already
        // done that and picked this one as the source, so its row is queued at once, with the
        // destination agent it sent.
        const uint32_t id = _FTM_DB_TRANSFER_ADD(m, q->source, q->dest, uint16_t(q->priority),
                                                 client ? FTM_STATUS_UNRESOLVED : FTM_STATUS_QUEUED, q->flags,
                                                 client ? 0 : FTM_THIS_STATION, client ? nullptr : &q->destAgent, raw);
        accepted = id != 0;
        // The new row is not in the cursor yet, and a repeat arriving before it would not be found
        // there; this entry bridges the gap.
        if (accepted) sRequested.insert({q->recordId, q->ip});
    }
    FTM_MSG_REPLY_TRANSFER r;
    FTM_MSG_INIT(FTM_REPLY_TRANSFER, &r);
    r.recordId = q->recordId;
    r.reference = q->reference;
    r.accepted = accepted ? 1 : 0;
    if (refused) {
        // The reply was zeroed by FTM_MSG_INIT, so the bytes behind the text are zero although
        // pstr does not clear them.
        pstr(r.text, sizeof r.text, refused);
        uint8_t dotted[32];
        CLS_IP2IPS(pipe ? pipe->peerIP : 0, dotted);
        CP_CORE_ERRORC("[FTM] A transfer request was refused", -1,
                       (std::string(refused) + " from " + std::string(reinterpret_cast<const char *>(dotted + 1), dotted[0]))
                           .c_str());
    } else if (!accepted) {
        pstr(r.text, sizeof r.text, kRefused);
        CP_CORE_ERRORC("[FTM] A transfer request could not be stored", -1, q->source);
    }
    // The reply goes out whatever the decision, as long as there is a pipe and a server to send
    // it.
    if (pipe && m->server) CLS_SERVER_SEND(m->server, pipe, &r, FTM_REPLY_TRANSFER, sizeof r);
}

/* ---- echoes -------------------------------------------------------------------------------- */

int32_t _FTM_TRANSFER_ECHO_IS_OLD(FTM_MOD *m, uint32_t index)
{
    NTM_CURS *c = cursOf(m);
    if (!inRange(c, index)) return 0;
    const auto p = sPending.find(NTM_CURS_RECORD_GET_ID(c, 0, index));
    // A row this station has not written has nothing to be compared with, so its echo is taken as
    // current.
    if (p == sPending.end()) return 0;
    // Echoes may come late and more than once: only one that shows what
    // was written last is acted on.
    if (u16At(c, FTM_FIELD_STATUS, index) == p->second.status &&
        u16At(c, FTM_FIELD_DISTRIBUTED, index) == p->second.outstanding)
        return 0;
    // Say the count was written as 2 and then as 1, and the echo of 2 comes late: the row with 1
    // is put back, so the next answer leads to 0 and not to 1 again. The size test keeps a row of
    // another layout from being overwritten.
    if (p->second.latest.size() == c->desc.d.recordSize)
        memcpy(_NTM_CURS_RECORD_AT(c, 0, index), p->second.latest.data(), p->second.latest.size());
    return 1;
}

// Writes made outside this module's own code have to come through here as well, or their echoes
// would be taken for old ones and undone.
void _FTM_TRANSFER_WRITE(FTM_MOD *m, uint32_t index) { writeRow(m, index); }

void _FTM_TRANSFER_REGISTER(void)
{
    // The code alone decides which record the message is read as, so it must already have that
    // code's layout and host-order numbers. Other codes are ignored.
    gFTM_AGENT_REPLY = [](FTM_AGENT *agent, uint32_t code, const void *message) {
        FTM_MOD *m = agent->module;
        if (code == FTM_REPLY_OBJECT_PATH)
            _FTM_TRANSFER_PATH_REPLY(m, agent, static_cast<const FTM_MSG_REPLY_OBJECT_PATH *>(message));
        else if (code == FTM_REPLY_TRANSFER)
            _FTM_TRANSFER_REPLY(m, agent, static_cast<const FTM_MSG_REPLY_TRANSFER *>(message));
        else if (code == FTM_TRANSFER_DONE)
            _FTM_TRANSFER_DONE(m, agent, static_cast<const FTM_MSG_TRANSFER_DONE *>(message));
    };
}

// Left in place, the old entries would make freshly loaded rows look like late echoes and
// overwrite them, and a new request could be taken for a repeat.
void _FTM_TRANSFER_FORGET(void)
{
    sPending.clear();
    sRequested.clear();
}
