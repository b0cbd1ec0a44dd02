/*
 * mosv1seq.cpp -- graphics sequence files (see mosv1seq.h): the entries of
 * an item's graphics, the XML text, and the sequence's way from its clip
 * cursor through the file to the clip's 'GRSR'.
 */
#include "mos/mosv1seq.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "comm/xmlgseq.h"
#include "comm/xmlwrite.h"
#include "core/dirs.h"
#include "core/fsfile.h"
#include "core/msgqueue.h"
#include "core/pools.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "mos/mosro.h"
#include "mos/mosv1ro.h"

namespace {

const char kLocation[] = "KELD MOS 1 sequences";
// Mounted without waiting, raw layout, no query at start.
constexpr uint32_t kClipCursor = NTM_CURS_F_MOUNT_NO_WAIT | NTM_CURS_F_EMPTY_QUERY | NTM_CURS_F_RAW;   // 0x20081

// Each sequence is entered here by _KELD_MOS_V1x_RO_SEQUENCE_NEW and erased first thing in its
// disposal. The asynchronous file and cursor layers are given the serial, never the pointer, so a
// late notice finds no entry instead of reaching freed memory.
std::unordered_map<uint32_t, KELD_MOS_V1X_SEQUENCE *> sLive;
uint32_t sSerial;

KELD_MOS_V1X_SEQUENCE *bySerial(uintptr_t serial)
{
    const auto it = sLive.find(uint32_t(serial));
    return it == sLive.end() ? nullptr : it->second;
}

// Not quiet: disposing the last sequence clears the running order's flag 0x100 and runs its
// completion machine. The sequence is freed on return, so the hooks below leave without touching
// it again.
void dispose(KELD_MOS_V1X_SEQUENCE *s) { _KELD_MOS_V1x_RO_SEQUENCE_DISPOSE(s->ro, s); }

/* ---- the text ---- */

bool add(MEM_BUF *b, const char *text) { return MEM_BUF_ADD_MEM(b, text, uint32_t(strlen(text))) != 0; }

// The text comes back length-prefixed, so the count is text[0] and the characters start at text +
// 1.
bool timeCode(MEM_BUF *b, uint32_t frames)
{
    const SMPTERec tc = SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(frames));
    uint8_t text[16];
    SMPTE_TIME2STRING(&tc, text, 1);
    return MEM_BUF_ADD_MEM(b, text + 1, text[0]) != 0;
}

// The additions are chained, so the first one that fails stops the rest and the answer is false.
// The caller passes lines as false for a HIDE, which then carries the template id but no TAG
// elements.
bool event(MEM_BUF *b, uint32_t frames, const char *action, const KELD_MOS_V1X_SEQUENCE_ENTRY &e, bool lines)
{
    bool ok = add(b, "\r\n\t<EVENT TC=\"") && timeCode(b, frames) && add(b, "\" ACTION=\"") && add(b, action) &&
              add(b, "\" TEMPLATE=\"") && XML_WRITE_STRING(b, e.templateId, XML_FORM_PSTRING) && add(b, "\">");
    for (uint16_t i = 0; ok && lines && e.lines && i < e.lineCount; i++)
        ok = add(b, "\r\n\t\t<TAG>\"") && XML_WRITE_STRING(b, e.lines[i], XML_FORM_PSTRING) && add(b, "\"</TAG>");
    return ok && add(b, "\r\n\t</EVENT>");
}

/* ---- the way of a sequence ---- */

uint32_t fileHook(CP_FS_FILE *, uint32_t code, void *, uint64_t, uintptr_t, int32_t, uintptr_t serial, uintptr_t);

// Runs once the file is open. The finished text is copied out of the growing buffer into a plain
// block, because the write is asynchronous and outlives this function, while the buffer is
// disposed here.
bool writeText(KELD_MOS_V1X_SEQUENCE *s)
{
    MEM_BUF *b = MEM_BUF_NEW(4096, 4096);
    if (!b) return false;
    bool ok = _KELD_MOS_V1x_RO_SEQUENCE_XML_TEXT(s->entries, s->entryCount, b) != 0;
    const uint32_t n = ok ? MEM_BUF_GET_DATASIZE(b) : 0;
    void *text = ok ? MEM_BUF_COPY_DATA(b, nullptr, n) : nullptr;
    MEM_BUF_DISPOSE(&b);
    if (!text) return false;
    // The file layer frees the block once written.
    ok = CP_FS_FILE_WRITE(s->file, text, n, 0, 0, CP_FSFILEIO_F_ASYNC | CP_FSFILEIO_F_OFFSET | CP_FSFILEIO_F_FREE,
                          s->serial) != 0;
    // A write that was not accepted leaves the block with this function.
    if (!ok) MEM_DISPOSE_PTR(&text);
    return ok;
}

// True means only that the open was started; its outcome reaches fileHook as CP_FS_FILE_OPENED or
// CP_FS_FILE_OPEN_FAILED. The name is built into s->spec, where writeName reads it again after the
// text is written.
bool createFile(KELD_MOS_V1X_SEQUENCE *s)
{
    if (!gKELD_MOS) return false;
    const CP_FSSPEC &folder = gKELD_MOS->settings.graphicsFolder;
    s->spec = folder;
    if (!FT_GET_DIR_ID(&folder, nullptr, &s->spec, 0)) {
        CP_CORE_ERRORC("The graphics folder is not there", -43, kLocation);
        return false;
    }
    _KELD_MOS_V1x_RO_SEQUENCE_FILE_NAME(s->clipId, s->spec.name);
    return CP_FS_FILE_OPEN(&s->spec, CP_FS_FILE_F_WRITE | CP_FS_FILE_F_ASYNC, fileHook, s->serial, &s->file) != 0;
}

// The clip's 'GRSR' becomes the file's name.
bool writeName(KELD_MOS_V1X_SEQUENCE *s)
{
    NTM_CURS *c = s->cursor;
    if (!c || NTM_CURS_RECORD_COUNT(c, 0) < 1) return false;
    // The order matters: old selection data is dropped, the fetched record is loaded into the
    // selection, and only then is the one field changed and the selection written back.
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (!NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0)) return false;
    // The stored value includes the length byte, hence the + 1: a name of 27 characters is written
    // as 28 bytes.
    if (!NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELD_MOS_V1X_F_GRSR, 0, s->spec.name, uint32_t(s->spec.name[0]) + 1,
                                     NTM_CURS_SET_QUIET))
        return false;
    // As with the file, success here means only that the change was sent; cursorHook ends the
    // sequence on NTM_CURS_MSG_MODIFIED.
    return NTM_CURS_SELECTION_MODIFY(c, 0) != 0;
}

uint32_t fileHook(CP_FS_FILE *, uint32_t code, void *, uint64_t, uintptr_t, int32_t result, uintptr_t serial,
                  uintptr_t)
{
    KELD_MOS_V1X_SEQUENCE *s = bySerial(serial);
    if (!s) return 0;
    switch (code) {
    case CP_FS_FILE_OPENED:
        if (!writeText(s)) {
            CP_CORE_ERRORC("Cannot write a sequence file", -1, kLocation);
            dispose(s);
        }
        break;
    case CP_FS_FILE_WRITE_DONE:
        if (result) {
            CP_CORE_ERRORC("Cannot write a sequence file", result, kLocation);
            // A failed write goes no further, so the clip's 'GRSR' is not changed to name that
            // file.
            dispose(s);
        } else if (!writeName(s)) {
            CP_CORE_ERRORC("Cannot name the sequence file in its clip", -1, kLocation);
            dispose(s);
        }
        break;
    case CP_FS_FILE_OPEN_FAILED:
        CP_CORE_ERRORC("Cannot open a sequence file", result, kLocation);
        dispose(s);
        break;
    default: break;
    }
    return 1;
}

int32_t cursorHook(NTM_CURS *c, int32_t code, void *param, uintptr_t serial)
{
    KELD_MOS_V1X_SEQUENCE *s = bySerial(serial);
    if (!s) return 0;
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        // The cursor can mount before NTM_CURS_NEW has returned, when s->cursor is still null. The
        // notice is then only noted, and _KELD_MOS_V1x_RO_SEQUENCE_NEW starts the fetch itself
        // once it has stored the cursor.
        if (!s->cursor) {
            s->mountedEarly = 1;   // inside NTM_CURS_NEW: the fetch starts there
        } else if (!NTM_CURS_FETCH_BY_ID(c, &s->clipId, 1, 0, 0)) {
            dispose(s);
        }
        break;
    case NTM_CURS_MSG_MOUNT_REFUSED: dispose(s); break;
    case NTM_CURS_MSG_QUERY_DONE:
        // A clip that is not there (an objID of another system) ends here.
        if (NTM_CURS_RECORD_COUNT(c, 0) < 1 || !createFile(s)) dispose(s);
        break;
    // The end of the way whether or not the change succeeded: a refusal is logged, and the running
    // order stops waiting for this sequence either way.
    case NTM_CURS_MSG_MODIFIED:
        if (p && !p->flag) CP_CORE_ERRORC("Cannot name the sequence file in its clip", -1, kLocation);
        dispose(s);
        break;
    default: break;
    }
    return 0;
}

}  // namespace

/* ---- entries ---- */

KELD_MOS_V1X_SEQUENCE_ENTRY *_KELD_MOS_V1x_RO_SEQUENCE_ENTRIES(const MOS_ITEM *item, uint16_t *count)
{
    if (count) *count = 0;
    if (!item || !count) return nullptr;
    const uint32_t n = MEM_LLD_COUNT(item->subItems);
    // The count is handed back in 16 bits and the loop index has 16 bits too, so a longer list is
    // refused rather than cut short.
    if (!n || n > 0xFFFF) return nullptr;
    // Cleared memory is needed: entries without graphics lines, and those not yet reached when an
    // allocation fails, must have a null lines pointer for the freeing loop.
    auto *entries = static_cast<KELD_MOS_V1X_SEQUENCE_ENTRY *>(
        MEM_NEW_PTR(uint32_t(n * sizeof(KELD_MOS_V1X_SEQUENCE_ENTRY)), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!entries) return nullptr;
    uint16_t i = 0;
    for (const MOS_ITEM *sub = item->subItems; sub; sub = reinterpret_cast<const MOS_ITEM *>(sub->link.next), i++) {
        KELD_MOS_V1X_SEQUENCE_ENTRY &e = entries[i];
        STR_COPY_MAX(e.templateId, sub->superTemplateId, 128);
        // Negative times become 0 before the conversion to unsigned; -1 would otherwise turn into
        // 4294967295 fields. A duration brought to 0 this way keeps its entry but is left out of
        // the XML text.
        e.start = uint32_t(std::max<int32_t>(sub->edStart, 0));
        e.duration = uint32_t(std::max<int32_t>(sub->edDur, 0));
        if (sub->superCount && sub->superLines) {
            const uint32_t size = uint32_t(sub->superCount) * KELD_MOS_V1X_SEQ_LINE_SIZE;
            e.lines = static_cast<uint8_t(*)[KELD_MOS_V1X_SEQ_LINE_SIZE]>(MEM_NEW_PTR(size, MEM_F_ALLOC));
            if (!e.lines) {
                *count = i;
                _KELD_MOS_V1x_RO_SEQUENCE_ENTRIES_FREE(&entries, uint16_t(i + 1));
                return nullptr;
            }
            memcpy(e.lines, sub->superLines, size);
            e.lineCount = sub->superCount;
        }
    }
    *count = uint16_t(n);
    return entries;
}

void _KELD_MOS_V1x_RO_SEQUENCE_ENTRIES_FREE(KELD_MOS_V1X_SEQUENCE_ENTRY **entries, uint16_t count)
{
    if (!entries || !*entries) return;
    for (uint16_t i = 0; i < count; i++)
        if ((*entries)[i].lines) MEM_DISPOSE_PTR(&(*entries)[i].lines);
    MEM_DISPOSE_PTR(entries);
}

/* ---- the text ---- */

void _KELD_MOS_V1x_RO_SEQUENCE_FILE_NAME(uint32_t clipId, uint8_t *name)
{
    char text[40];
    // Clip 0x1a2b gives "KELD1_OBJECT_0x00001a2b.xml", 27 characters whatever the id, so the name
    // buffer needs 28 bytes with its length byte.
    snprintf(text, sizeof text, "KELD1_OBJECT_0x%08x.xml", clipId);
    STR_C2P(text, name);
}

// Each entry with a duration becomes two points, its start (0) and its end (1). XML_GSEQ_ORDER
// turns the points into steps, and each step is written as one event. On a failure, out may
// already hold part of the text.
int32_t _KELD_MOS_V1x_RO_SEQUENCE_XML_TEXT(const KELD_MOS_V1X_SEQUENCE_ENTRY *entries, uint16_t count, MEM_BUF *out)
{
    if (!out || (count && !entries)) return 0;
    std::vector<XML_GSEQ_POINT> points;
    for (uint16_t i = 0; i < count; i++) {
        if (!entries[i].duration) continue;   // a graphic of no length is never shown
        // Fields become frames by halving, and an odd field is dropped from start and duration
        // separately: start 101 with duration 50 gives an in point at frame 50 and an out point at
        // frame 75.
        const uint32_t in = entries[i].start / 2;
        // The index i counts skipped entries as well, so p.entry still picks the right element of
        // entries below.
        points.push_back({in, 0, i, entries[i].templateId});
        points.push_back({in + entries[i].duration / 2, 1, i, entries[i].templateId});
    }
    const std::vector<XML_GSEQ_STEP> steps = XML_GSEQ_ORDER(&points);
    if (!add(out, "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<SEQUENCE>")) return 0;
    for (const XML_GSEQ_STEP &step : steps) {
        // step.point is an index into points as they stand after XML_GSEQ_ORDER, which was given
        // the vector by pointer, so points must not be changed between that call and this loop.
        const XML_GSEQ_POINT &p = points[step.point];
        if (!event(out, uint32_t(p.time), XML_GSEQ_ACTION_TEXT(step.action), entries[p.entry],
                   step.action != XML_GSEQ_HIDE))
            return 0;
    }
    return add(out, "\r\n</SEQUENCE>") ? 1 : 0;
}

/* ---- life ---- */

int32_t _KELD_MOS_V1x_RO_SEQUENCE_NEW(KELD_MOS_V1X_RO *ro, uint32_t clipId, KELD_MOS_V1X_SEQUENCE_ENTRY *entries,
                                      uint16_t count)
{
    auto *s = ro && entries ? static_cast<KELD_MOS_V1X_SEQUENCE *>(
                                  MEM_NEW_PTR(sizeof(KELD_MOS_V1X_SEQUENCE), MEM_F_ALLOC | MEM_F_CLEAR))
                            : nullptr;
    if (!s) {
        // The entries belong to this function from the call on, so they are freed even when no
        // sequence comes into being. The caller must not use them afterwards, whatever the answer.
        _KELD_MOS_V1x_RO_SEQUENCE_ENTRIES_FREE(&entries, count);
        return 0;
    }
    s->ro = ro;
    s->clipId = clipId;
    s->entries = entries;
    s->entryCount = count;
    // Serial 0 is skipped when the counter wraps: after 0xFFFFFFFF comes 1.
    s->serial = ++sSerial ? sSerial : ++sSerial;
    sLive[s->serial] = s;
    // Linked and counted before the cursor is made, because cursorHook may run inside NTM_CURS_NEW
    // and its disposal unlinks the sequence and counts it down. Flag 0x100 is not set here.
    MEM_LLD_LINK_END(s, &ro->sequences);
    ro->sequenceCount++;
    NTM_CURS *c = ro->record ? NTM_CURS_NEW(BASE_PLAYOUT_BASE_ID, BASE_PLAYOUT_CLIP_TABLE, kClipCursor,
                                            ro->record->client, cursorHook, s->serial)
                             : nullptr;
    // Without its cursor the sequence goes at once: the running order is
    // not kept waiting for a file that cannot come.
    if (!c || !bySerial(s->serial)) {
        if (bySerial(s->serial)) _KELD_MOS_V1x_RO_SEQUENCE_DISPOSE(ro, s, 1);
        if (c) NTM_CURS_DISPOSE(&c);
        return 0;
    }
    s->cursor = c;
    // If the cursor has not mounted yet, nothing is fetched here; cursorHook does it on
    // NTM_CURS_MSG_MOUNTED.
    if (s->mountedEarly && !NTM_CURS_FETCH_BY_ID(c, &s->clipId, 1, 0, 0)) {
        _KELD_MOS_V1x_RO_SEQUENCE_DISPOSE(ro, s, 1);
        return 0;
    }
    return 1;
}

void _KELD_MOS_V1x_RO_SEQUENCE_DISPOSE(KELD_MOS_V1X_RO *ro, KELD_MOS_V1X_SEQUENCE *s, int32_t quiet)
{
    if (!ro || !s) return;
    // Erased before the cursor and the file are closed, so that a notice raised by the closing
    // finds nothing and cannot dispose the sequence a second time.
    sLive.erase(s->serial);
    if (s->cursor) NTM_CURS_DISPOSE(&s->cursor);
    if (s->file) CP_FS_FILE_CLOSE(&s->file, 0);
    _KELD_MOS_V1x_RO_SEQUENCE_ENTRIES_FREE(&s->entries, s->entryCount);
    MEM_LLD_UNLINK(s, &ro->sequences);
    MEM_DISPOSE_PTR(&s);
    if (ro->sequenceCount) ro->sequenceCount--;
    // With three sequences the first two disposals stop here, at counts 2 and 1; the third goes on
    // to clear the flag. A quiet disposal stops here even at 0 and leaves the flag as it was.
    if (ro->sequenceCount || quiet) return;
    ro->flags &= ~KELD_MOS_V1X_RO_F_SEQUENCES;
    // Comes last, after the sequence is unlinked and the flag cleared, because the completion
    // machine waits while any pending bit is set.
    if (ro->record) _KELD_MOS_V1x_RO_MODIFY_TEST_DONE(ro->record, ro);
}

// Takes the head of the list each time, since each disposal unlinks it. Being quiet, it does not
// run the completion machine.
void _KELD_MOS_V1x_RO_SEQUENCE_DISPOSE_ALL(KELD_MOS_V1X_RO *ro)
{
    while (ro && ro->sequences) _KELD_MOS_V1x_RO_SEQUENCE_DISPOSE(ro, ro->sequences, 1);
}
