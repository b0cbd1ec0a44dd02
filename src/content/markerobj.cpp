/*
 * markerobj.cpp -- marker objects (markerobj.h).
 *
 * Divisions, in order: finding objects and telling owners; records of the
 * marker cursor; key apply; descriptions; the load chain and the cursors'
 * hooks; requests to the marker server; the public calls.
 *
 * Every owner message may close the object: after one, the object is
 * looked up again by id and the work stops when it is gone or closed.
 */
#include "content/markerobj.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/clmsess.h"
#include "app/imc.h"
#include "app/propform.h"
#include "content/comids.h"
#include "content/matorigin.h"
#include "content/thingprop.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/query.h"

// Keeps a linked list of marker objects, each showing the markers of one clip to an owner who
// hears of changes through a hook. Mounted cursors drive a chain of asynchronous steps: clip
// record, material origin, markers, descriptions. The marker cursor's list 0 holds the stored
// records, and list 1, its selection, is what the owner sees; key apply rebuilds the second from
// the first and adds generated markers. Adds, edits and deletions go out as server requests and do
// not touch the lists themselves. Callbacks carry an object's id, not its address, and a count of
// outstanding operations delays disposal until the last has answered.
KELD_COM_MARKER_OBJ *gKELD_COM_MARKER;
// The last id given. OPEN raises it before use and RESET leaves it alone, so short of a wrap a
// late answer for a disposed object finds nothing rather than a newer object.
uint32_t gKELD_COM_MARKER_ID;
// 1 once the event catcher is registered. All objects share the one registration, and it outlives
// them: closing the last object does not undo it.
uint8_t gKELD_COM_MARKER_EVENT_CATCHER;

namespace {

constexpr const char *kWhere = "[MARK]";

// The array of five takes exactly four characters and the closing zero, so a shorter name has to
// be padded with blanks, as in "TO  " and "ID  "; anything else does not compile.
constexpr uint32_t F(const char (&s)[5]) { return CP_FOURCC(s); }

constexpr uint32_t kClipTable = F("CLIP"), kMarkTable = F("MARK"), kBinTable = F("INBI");
constexpr uint32_t kFClip = F("CLIP"), kFDate = F("DATE"), kFName = F("NAME"), kFType = F("TYPE"), kFFlag = F("FLAG"),
                   kFOffs = F("OFFS"), kFSrce = F("SRCE"), kFDura = F("DURA"), kFFrom = F("FROM"), kFTo = F("TO  "),
                   kFId = F("ID  "), kFBin = F("PBIN");
constexpr uint32_t kClipThing = F("clip"), kMarkThing = F("mark");
constexpr uint32_t kPropDesc = F("DESC"), kPropOrigin = F("MORI"), kKindText = F("TEXT");

// Cursor options: asynchronous mounts, raw layout; the listed ones answer
// an empty query with nothing.
constexpr uint32_t kListedFlags = NTM_CURS_F_MOUNT_NO_WAIT | NTM_CURS_F_EMPTY_QUERY | NTM_CURS_F_RAW;
constexpr uint32_t kClipFlags = NTM_CURS_F_MOUNT_NO_WAIT | NTM_CURS_F_RAW;
constexpr uint32_t kBothMounted = KELD_COM_MARKER_S_CLIP_MOUNTED | KELD_COM_MARKER_S_MARK_MOUNTED;

/* ---- finding objects and telling owners ---- */

// The object of an id, closed or not.
KELD_COM_MARKER_OBJ *find(uintptr_t id) { return _KELD_COM_MARKER_FIND(uint32_t(id)); }

// The object of an id while it takes calls and tells its owner.
KELD_COM_MARKER_OBJ *live(uintptr_t id)
{
    KELD_COM_MARKER_OBJ *m = find(id);
    // A closed object stays in the list while operations are outstanding. Completions therefore
    // look it up with find, so that they can count down and dispose it, while calls and owner
    // messages go through this test.
    return m && !(m->state & KELD_COM_MARKER_S_CLOSED) ? m : nullptr;
}

// Does nothing for a null or closed object, so callers need no test of their own. The data often
// points at a local of the caller, as in tellCount, and is good only while the hook runs.
void tell(KELD_COM_MARKER_OBJ *m, uint32_t message, void *data = nullptr, uint32_t argument = 0)
{
    if (m && m->hook && !(m->state & KELD_COM_MARKER_S_CLOSED)) m->hook(m->id, message, data, argument, m->refcon);
}

// A count as the data of a message (5, 7, 8).
void tellCount(KELD_COM_MARKER_OBJ *m, uint32_t message, uint32_t count) { tell(m, message, &count, count); }

// A read in flight is left to answer: its answer finds no entry.
void dropDescription(KELD_COM_MARKER_DESC &d)
{
    d.job = 0;
    KELD_COM_PROP_DATA_DISPOSE(&d.data);
}

void dropDescriptions(KELD_COM_MARKER_OBJ *m)
{
    for (KELD_COM_MARKER_DESC &d : m->descriptions) dropDescription(d);
    m->descriptions.clear();
    // The count goes with the entries and message 8 is not sent for them; the load that follows
    // counts afresh.
    m->awaited = 0;
}

// Out of the list, its cursors gone, message 1 when the owner had 0 and
// was not told of the close yet.
void dispose(KELD_COM_MARKER_OBJ *m)
{
    // Taken first, while the state still tells whether the owner heard message 0. CLOSE and
    // cursorRefused set the closed bit when they send message 1 themselves, which keeps it from
    // being sent twice.
    const bool tellClose = (m->state & KELD_COM_MARKER_S_READY) && !(m->state & KELD_COM_MARKER_S_CLOSED);
    MEM_LLD_UNLINK(m, &gKELD_COM_MARKER);   // notices from here on find no object
    for (NTM_CURS **c : {&m->clipCurs, &m->markCurs, &m->binCurs})
        if (*c) NTM_CURS_DISPOSE(c);
    dropDescriptions(m);
    // The hook is called directly, with the object already out of the list: a close from inside it
    // finds no object, so the delete below happens once.
    if (tellClose && m->hook) m->hook(m->id, KELD_COM_MARKER_MSG_CLOSED, nullptr, 0, m->refcon);
    delete m;
}

// One asynchronous operation completed; false when the chain stops here:
// the object was closed (and is disposed once nothing is outstanding).
bool finish(KELD_COM_MARKER_OBJ *m)
{
    // Each request adds 1 before it is sent and its answer comes here; the two mounts of OPEN
    // share a single 1. Example: a close during the marker query leaves the count at 1, the answer
    // brings it to 0, and the object is disposed here. After false the caller must not touch the
    // object.
    if (m->outstanding) m->outstanding--;
    if (!(m->state & KELD_COM_MARKER_S_CLOSE_ASKED)) return true;
    if (!m->outstanding) dispose(m);
    return false;
}

/* ---- records of the marker cursor ---- */

// The fields of the marker table (null when the table lacks one).
struct MarkFields {
    // The helpers below accept a null field: filled answers false, getWord gives 0, putWord and
    // putText do nothing. A table without one of these fields thus needs no special case in the
    // callers.
    const NTM_FIELD *type, *date, *offs, *name, *flag, *srce;
    explicit MarkFields(const NTM_CURS *c)
        : type(NTM_CURS_GET_FIELD(c, kFType)), date(NTM_CURS_GET_FIELD(c, kFDate)), offs(NTM_CURS_GET_FIELD(c, kFOffs)),
          name(NTM_CURS_GET_FIELD(c, kFName)), flag(NTM_CURS_GET_FIELD(c, kFFlag)), srce(NTM_CURS_GET_FIELD(c, kFSrce))
    {
    }
};

// A field's value is followed by one status byte, and its bit 0 says that the value is set. This
// tells a stored 0 from a field never written.
bool filled(const uint8_t *r, const NTM_FIELD *f) { return f && (r[f->offset + f->size] & 1); }

uint32_t getWord(const uint8_t *r, const NTM_FIELD *f)
{
    if (!f) return 0;
    const uint8_t *v = r + f->offset;
    // Fields of 1, 2 and 4 bytes are read whole and of a longer one the first four bytes. A size
    // of 0 or 3 reads as 0.
    switch (f->size) {
    case 1: return v[0];
    case 2: return NTM_GET<uint16_t>(v);
    default: return f->size >= 4 ? NTM_GET<uint32_t>(v) : 0;
    }
}

void putWord(uint8_t *r, const NTM_FIELD *f, uint32_t value)
{
    if (!f) return;
    uint8_t *v = r + f->offset;
    switch (f->size) {
    case 1: v[0] = uint8_t(value); break;
    case 2: NTM_PUT<uint16_t>(v, uint16_t(value)); break;
    default:
        if (f->size < 4) return;
        NTM_PUT<uint32_t>(v, value);
    }
    // Marks the value as set. A field too short for a word returned above without being marked.
    v[f->size] |= 1;
}

void putText(uint8_t *r, const NTM_FIELD *f, const std::string &text)
{
    if (!f || !f->size) return;
    uint8_t *v = r + f->offset;
    // One byte of the field goes to the length, so a field of 16 bytes holds at most 15
    // characters; longer text is cut. The clearing below removes what an older, longer text left
    // behind, and stops short of the status byte.
    const size_t n = std::min<size_t>({text.size(), f->size - 1, KELD_COM_MARKER_REMARK_MAX});
    memset(v, 0, f->size);
    v[0] = uint8_t(n);
    memcpy(v + 1, text.data(), n);
    v[f->size] |= 1;
}

// A record begins with its id, outside the described fields; generate writes its own ids to the
// same place.
uint32_t recordId(const uint8_t *r) { return NTM_GET<uint32_t>(r); }

uint32_t framesOf(uint32_t tcWord)
{
    const SMPTERec t = SMPTE_FROM_WORD(tcWord);
    return SMPTE_TIME2FRAMES(&t);
}

uint32_t clipFrames(const KELD_COM_MARKER_OBJ *m) { return CPD_TO_FRAMES(&m->duration); }

// A displayed marker's record, or null.
const uint8_t *shown(const KELD_COM_MARKER_OBJ *m, uint32_t index)
{
    return m->markCurs ? _NTM_CURS_RECORD_AT(m->markCurs, 1, index) : nullptr;
}

/* ---- key apply ---- */

bool inSmartBin(const KELD_COM_MARKER_OBJ *m, uint32_t markerId)
{
    // The caller has checked that there is a bin cursor. An item names its marker in the item's
    // own id field; when the table lacks that field, no marker counts as being in the bin.
    const NTM_CURS *b = m->binCurs;
    const NTM_FIELD *f = NTM_CURS_GET_FIELD(b, kFId);
    for (uint32_t i = 0; f && i < b->recordCount; i++)
        if (getWord(_NTM_CURS_RECORD_AT(b, 0, i), f) == markerId) return true;
    return false;
}

// Percent markers, then interval markers, appended as blank records with
// ids from 1.
void generate(const KELD_COM_MARKER_OBJ *m, const MarkFields &f, uint32_t size, std::vector<uint8_t> &list)
{
    const uint32_t frames = clipFrames(m);
    // startLoad clears both the duration and the loaded bit, so nothing is generated from the
    // figures of the previous clip while a new one loads.
    if (!frames || !(m->state & KELD_COM_MARKER_S_LOADED)) return;
    // Both kinds share the counter, so ids are unique within one list, but the next key apply may
    // give them to other positions. ITEM_EDIT takes ids below the first stored one as not stored
    // and adds a marker instead.
    uint32_t nextId = 1;
    const auto add = [&](uint32_t position, uint32_t type, const std::string &remark) {
        const size_t at = list.size();
        // The record's address is taken after the resize, which may move the storage. The new
        // bytes are zero, so a field not written below reads as unset.
        list.resize(at + size, 0);
        uint8_t *r = list.data() + at;
        NTM_PUT<uint32_t>(r, nextId++);
        // The position counts from the start of the clip; adding the clip's start puts it on the
        // scale of the stored markers' dates, which the sort and the removal of duplicates
        // compare.
        putWord(r, f.date, SMPTE_FRAMES2TIME(position + m->clipStart));
        putWord(r, f.type, type);
        putWord(r, f.flag, 0);
        putText(r, f.name, remark);
        if (const NTM_FIELD *clip = NTM_CURS_GET_FIELD(m->markCurs, kFClip)) putWord(r, clip, m->clipId);
    };
    if (m->keys[KELD_MARKER_TYPE_PERCENT] && m->percentCount >= 2) {
        // At least two markers are needed, or the division would be by zero. Five markers give a
        // step of 25 and the labels 0%, 25%, 50%, 75% and 100%; on 1000 frames they start out at
        // 0, 250, 500, 750 and 1000.
        const uint32_t n = m->percentCount, step = 100 / (n - 1);
        for (uint32_t k = 0, p = 0; k < n; k++, p += step) {
            // The product is made in 64 bits, since a percentage times a long clip's frame count
            // can pass 32 bits.
            uint32_t position = p == 0 ? 0 : p < 100 ? uint32_t(uint64_t(p) * frames / 100) : frames;
            // Frames count from 0, so the end of a clip of 1000 frames is frame 999, not 1000. A
            // position of 0 is left alone, as it would wrap.
            if (k == n - 1 && position) position--;
            add(position, KELD_MARKER_TYPE_PERCENT, std::to_string(p) + "%");
        }
    }
    if (m->keys[KELD_MARKER_TYPE_INTERVAL] && m->intervalFrames) {
        // The 1 added is for the marker at the start: 1000 frames with an interval of 250 give
        // five, at 0, 250, 500, 750 and 999. The cap bounds the list when a short interval meets a
        // long clip.
        const uint32_t n = std::min(frames / m->intervalFrames + 1, KELD_COM_MARKER_MAX_INTERVALS);
        for (uint32_t k = 0; k < n; k++) {
            uint32_t position = k * m->intervalFrames;
            if (k == n - 1 && position) position--;
            add(position, KELD_MARKER_TYPE_INTERVAL, {});
        }
    }
}

bool isVirtual(uint32_t type) { return type == KELD_MARKER_TYPE_PERCENT || type == KELD_MARKER_TYPE_INTERVAL; }

}  // namespace

// Builds the shown list anew from the stored records, so it can run after any change without
// undoing the last result first. Without an object or a marker cursor it does nothing; a negative
// message rebuilds without telling the owner. The owner may close the object in the hook, so
// callers look it up again before going on.
void _KELD_COM_MARKER_KEY_APPLY(KELD_COM_MARKER_OBJ *m, int32_t message)
{
    NTM_CURS *c = m ? m->markCurs : nullptr;
    if (!c) return;
    const uint32_t id = m->id;
    const uint32_t size = c->desc.d.recordSize;
    const MarkFields f(c);
    std::vector<uint8_t> list;
    // 1. The stored markers of the shown types; jumps always, for the offsets.
    const bool binFilter = m->smartBinId && m->binCurs;
    for (uint32_t i = 0; i < c->recordCount; i++) {
        const uint8_t *r = _NTM_CURS_RECORD_AT(c, 0, i);
        const uint32_t type = getWord(r, f.type);
        // The range is tested before the key is read, as a stored type may lie outside the key
        // table; such a record is hidden. Jumps pass even with their key off, because step 4 needs
        // them.
        if (!(type < KELD_MARKER_TYPES && m->keys[type]) && type != KELD_MARKER_TYPE_TC_JUMP) continue;
        if (binFilter && !inSmartBin(m, recordId(r))) continue;
        list.insert(list.end(), r, r + size);
    }
    // 2. The generated ones.
    generate(m, f, size, list);
    uint32_t n = uint32_t(size ? list.size() / size : 0);
    // 3. In the cursor's order ('DATE').
    auto *block = static_cast<uint8_t *>(n ? MEM_NEW_PTR(uint32_t(list.size()), MEM_F_ALLOC) : nullptr);
    if (n && !block) {
        CP_CORE_ERRORC("No memory for the markers shown", -108, kWhere);
        n = 0;
    }
    // The records are copied into a block from the core's allocator, which is handed to the cursor
    // as its selection and is not released here. From there on the steps work on copies; the
    // stored records in list 0 stay as they were.
    if (n) memcpy(block, list.data(), list.size());
    NTM_CURS_SELECTION_SET(c, block, n);
    // Disposing the object disposes its cursor too, so the cursor may be used only once the object
    // is found again and still holds it.
    if (!(m = live(id)) || m->markCurs != c) return;
    // The sort key itself was set when the cursor was mounted. Steps 4 and 6 depend on the order:
    // one carries a jump forward to later markers, the other compares neighbours only.
    NTM_CURS_SORT(c, 1, 0, 0, NTM_CURS_SORT_NOW);
    if (!(m = live(id))) return;
    // 4. Offsets count from the material origin, restarted by each jump.
    uint32_t origin = m->materialOrigin, restart = 0;
    // Example: a jump at frame 500 whose offset is frame 90000 gives a marker at 620 the offset
    // 90000 + 620 - 500 = 90120. Before the first jump the offset is the material origin plus the
    // position. A jump without an offset of its own restarts nothing and gets a computed one like
    // the others.
    for (uint32_t i = 0; i < c->selectionCount; i++) {
        uint8_t *r = _NTM_CURS_RECORD_AT(c, 1, i);
        const uint32_t position = framesOf(getWord(r, f.date));
        if (getWord(r, f.type) == KELD_MARKER_TYPE_TC_JUMP && filled(r, f.offs)) {
            restart = position;
            origin = framesOf(getWord(r, f.offs));
        } else {
            // The smaller of the two is subtracted so that the unsigned difference cannot wrap.
            putWord(r, f.offs, SMPTE_FRAMES2TIME(origin + position - std::min(restart, position)));
        }
    }
    // 5. Hidden jumps go.
    const auto removeAt = [&](uint32_t i) {
        uint8_t *r = c->selection + size_t(i) * size;
        memmove(r, r + size, size_t(c->selectionCount - i - 1) * size);
        c->selectionCount--;
    };
    // Done after step 4, which has read the jumps by now. Going from the end, a removal moves only
    // records that were already looked at, so none is skipped.
    if (!m->keys[KELD_MARKER_TYPE_TC_JUMP])
        for (uint32_t i = c->selectionCount; i-- > 0;)
            if (getWord(c->selection + size_t(i) * size, f.type) == KELD_MARKER_TYPE_TC_JUMP) removeAt(i);
    // 6. A generated marker on the position of another goes: a stored one
    // beats it; of two generated ones the interval marker goes.
    if (m->keys[KELD_MARKER_TYPE_PERCENT] || m->keys[KELD_MARKER_TYPE_INTERVAL]) {
        // After a removal the index stays, so the survivor meets its next neighbour too. With a
        // percent, a stored and an interval marker on one position, the percent marker goes first,
        // then the interval marker, and the stored one remains. Two stored markers on one position
        // both stay.
        for (uint32_t i = 0; i + 1 < c->selectionCount;) {
            const uint8_t *a = c->selection + size_t(i) * size, *b = a + size;
            if (getWord(a, f.date) != getWord(b, f.date)) {
                i++;
                continue;
            }
            const uint32_t ta = getWord(a, f.type), tb = getWord(b, f.type);
            if (!isVirtual(ta) && !isVirtual(tb)) {
                i++;
            } else if (!isVirtual(ta)) {
                removeAt(i + 1);
            } else if (!isVirtual(tb)) {
                removeAt(i);
            } else {
                // Two percent markers can also meet on a very short clip: with 2 frames and five
                // percentages, 0% and 25% fall on frame 0 and the other three on frame 1. The
                // later one of each pair goes until one is left on each frame.
                removeAt(ta == KELD_MARKER_TYPE_INTERVAL ? i : i + 1);
            }
        }
    }
    // When the steps above took out the last record, the selection is set to no block at all, as
    // it is when nothing was to be shown from the start.
    if (!c->selectionCount) NTM_CURS_SELECTION_SET(c, nullptr, 0);
    if (!(m = live(id))) return;
    if (message >= 0) tellCount(m, uint32_t(message), c->selectionCount);
}

namespace {

/* ---- descriptions ---- */

KELD_COM_MARKER_DESC *descriptionOf(KELD_COM_MARKER_OBJ *m, uint32_t markerId)
{
    for (KELD_COM_MARKER_DESC &d : m->descriptions)
        if (d.markerId == markerId) return &d;
    return nullptr;
}

// Reads in flight by the refcon their answers carry: (object, marker). An
// entry's job is the refcon of its latest read; an older answer is dropped.
std::map<uint32_t, std::pair<uint32_t, uint32_t>> sReads;
// The last refcon given to a read. 0 is skipped when it wraps, because a job of 0 means that no
// read is in flight.
uint32_t sReadNext;

void descriptionArrived(int32_t status, uint32_t job, KELD_PROP_DATA *data, uint32_t refcon);

// One awaited description less; message 8 with count when none is left.
void awaitedDone(KELD_COM_MARKER_OBJ *m, KELD_COM_MARKER_DESC &d, uint32_t count)
{
    // The flag lets an entry count once: later reads of the same marker do not lower the count
    // again. The message may close the object, so neither the object nor the entry may be used
    // after this call.
    if (!(d.flags & KELD_COM_MARKER_DESC_AWAITED)) return;
    d.flags &= ~KELD_COM_MARKER_DESC_AWAITED;
    if (m->awaited && --m->awaited == 0) tellCount(m, KELD_COM_MARKER_MSG_DESCRIPTIONS, count);
}

uint32_t shownCount(const KELD_COM_MARKER_OBJ *m) { return m->markCurs ? m->markCurs->selectionCount : 0; }

// The marker's 'DESC' read (again); the answer may come before the call
// returns. A read that cannot be sent is no longer awaited.
void descriptionRead(KELD_COM_MARKER_OBJ *m, uint32_t markerId)
{
    KELD_COM_MARKER_DESC *d = descriptionOf(m, markerId);
    if (!d) return;
    if (!++sReadNext) ++sReadNext;
    // A new number for each read makes the latest one win. If a description is asked for as 7 and
    // again as 8 before 7 answers, the entry's job is 8, and answer 7 is thrown away whenever it
    // comes.
    const uint32_t token = sReadNext, id = m->id;
    try {
        sReads[token] = {id, markerId};
    } catch (const std::bad_alloc &) {
        CP_CORE_ERRORC("No memory for a marker's description", -108, kWhere);
        awaitedDone(m, *d, shownCount(m));
        return;
    }
    // The job and the entry in sReads must both be in place before the call below, since an answer
    // arriving inside it would otherwise match nothing and be dropped.
    d->job = token;
    if (KELD_COM_PROP_GET_EXT(markerId, kMarkThing, kPropDesc, nullptr, 0, descriptionArrived, token, 0)) return;
    sReads.erase(token);
    // An owner's hook may have run during the call, so object and entry are looked up again. A
    // different job means that a newer read has taken over, and it will settle the entry itself.
    if (!(m = find(id)) || !(d = descriptionOf(m, markerId)) || d->job != token) return;
    d->job = 0;
    awaitedDone(m, *d, shownCount(m));
}

// An entry for the marker, unless it has one; false when none was made.
bool descriptionEntry(KELD_COM_MARKER_OBJ *m, uint32_t markerId, uint32_t flags)
{
    if (descriptionOf(m, markerId)) return false;
    try {
        // Growing the vector may move the entries, so a pointer to one must not be kept across a
        // call that can add or remove descriptions.
        m->descriptions.push_back({markerId, 0, flags, nullptr});
    } catch (const std::bad_alloc &) {
        CP_CORE_ERRORC("No memory for a marker's description", -108, kWhere);
        return false;
    }
    if (flags & KELD_COM_MARKER_DESC_AWAITED) m->awaited++;
    return true;
}

void descriptionAdd(KELD_COM_MARKER_OBJ *m, uint32_t markerId)
{
    // A marker that already has an entry is not read again here. Entries made this way are not
    // awaited and so do not hold back message 8.
    if (descriptionEntry(m, markerId, 0)) descriptionRead(m, markerId);
}

void descriptionArrived(int32_t status, uint32_t, KELD_PROP_DATA *data, uint32_t refcon)
{
    const auto read = sReads.find(refcon);
    KELD_COM_MARKER_OBJ *m = nullptr;
    KELD_COM_MARKER_DESC *d = nullptr;
    // The entry in sReads goes with its answer, whether or not the object is still there. From
    // here on this function owns the data: each path stores it in the entry or disposes of it.
    if (read != sReads.end()) {
        const auto [id, markerId] = read->second;
        sReads.erase(read);
        if ((m = find(id))) d = descriptionOf(m, markerId);
    }
    if (!d || d->job != refcon) {
        KELD_COM_PROP_DATA_DISPOSE(&data);
        return;
    }
    d->job = 0;
    if (status != KELD_COM_PROP_VALUE && status != KELD_COM_PROP_EMPTY) {
        // A failed read keeps what was there; the load does not wait for it.
        KELD_COM_PROP_DATA_DISPOSE(&data);
        awaitedDone(m, *d, shownCount(m));
        return;
    }
    // The text is read as a C string: one that does not end in a zero gets one.
    if (data && data->value && data->size && data->value[data->size - 1]) {
        // The zero has to be in the stored value itself, because ITEM_FIELD_GET hands out a
        // pointer to it rather than a copy.
        std::vector<uint8_t> text(data->value, data->value + data->size);
        text.push_back(0);
        KELD_PROP_DATA *ended = KELD_PROP_DATA_NEW(data->format, data->name, text.data(), uint32_t(text.size()));
        KELD_COM_PROP_DATA_DISPOSE(&data);
        data = ended;
    }
    KELD_COM_PROP_DATA_DISPOSE(&d->data);
    d->data = data;
    // Noted before the owner is told, as the hook may close the object or drop the entry. Message
    // 7 for this text goes out before the message 8 that the last awaited text brings.
    const uint32_t id = m->id, markerId = d->markerId, count = shownCount(m);
    tellCount(m, KELD_COM_MARKER_MSG_CHANGED, count);
    if (!(m = find(id)) || !(d = descriptionOf(m, markerId))) return;
    awaitedDone(m, *d, count);
}

void descriptionDelete(KELD_COM_MARKER_OBJ *m, uint32_t markerId)
{
    auto it = std::find_if(m->descriptions.begin(), m->descriptions.end(),
                           [&](const KELD_COM_MARKER_DESC &d) { return d.markerId == markerId; });
    if (it == m->descriptions.end()) return;
    // Read before the entry is erased. A marker deleted while its description is awaited has to be
    // counted as done, or message 8 would never come: the late answer finds no entry to count.
    const bool awaited = it->flags & KELD_COM_MARKER_DESC_AWAITED;
    dropDescription(*it);
    m->descriptions.erase(it);
    if (awaited && m->awaited && --m->awaited == 0)
        tellCount(m, KELD_COM_MARKER_MSG_DESCRIPTIONS, m->markCurs ? m->markCurs->recordCount : 0);
}

// The text written as the marker's 'DESC', then read back as its entry.
void descriptionStore(KELD_COM_MARKER_OBJ *m, uint32_t markerId, const char *text)
{
    // Null is written as an empty text, and the size includes the closing zero, so even that
    // writes one byte.
    const char *t = text ? text : "";
    if (!KELD_COM_PROP_SET_EXT(markerId, kMarkThing, t, uint32_t(strlen(t) + 1), kPropDesc, nullptr, 0, nullptr, 0, 0,
                               kKindText))
        return;   // reported by the properties client
    // This reads only for a marker without an entry. One that has an entry is read again when the
    // event catcher gets a property change for it.
    descriptionAdd(m, markerId);
}

/* ---- the load chain ---- */

bool setClipKey(NTM_CURS *c, uint32_t fieldId, uint32_t value)
{
    if (!c) return false;
    // Sets a single equality key on the given cursor, for the clip of the markers as well as for
    // the bin of the items. The query is made at first use and stays with the cursor; clearing it
    // keeps an earlier key from narrowing the new one.
    if (!c->query && !(c->query = NTM_QUERY_NEW(&c->desc))) return false;
    NTM_QUERY_CLEAR(c->query);
    return NTM_QUERY_SET_KEY_VALUE(c->query, fieldId, NTM_KEY_EQUAL, &value, nullptr) != 0;
}

// Loaded with nothing: messages 5 and 8 with 0.
void loadedEmpty(KELD_COM_MARKER_OBJ *m)
{
    const uint32_t id = m->id;
    m->state |= KELD_COM_MARKER_S_LOADED;
    tellCount(m, KELD_COM_MARKER_MSG_LOADED, 0);
    if ((m = live(id))) tellCount(m, KELD_COM_MARKER_MSG_DESCRIPTIONS, 0);
}

void startLoad(KELD_COM_MARKER_OBJ *m)
{
    const uint32_t id = m->id;
    // While this bit is off, SELECT_CLIP holds a new clip back as pending instead of starting a
    // second load over this one.
    m->state &= ~KELD_COM_MARKER_S_LOADED;
    NTM_CURS_DATA_DISPOSE(m->clipCurs, 0);
    if (!(m = live(id))) return;
    NTM_CURS_DATA_DISPOSE(m->markCurs, 0);
    if (!(m = live(id))) return;
    NTM_CURS_DATA_DISPOSE(m->markCurs, 1);
    if (!(m = live(id))) return;
    m->clipStart = m->materialOrigin = 0;
    m->duration = CPD{};
    tell(m, KELD_COM_MARKER_MSG_RELOAD);
    if (!(m = live(id))) return;
    if (!m->clipId) {
        // Replaces the key of the previous clip, so that the cursor's query no longer names it.
        setClipKey(m->markCurs, kFClip, 0);
        loadedEmpty(m);
        return;
    }
    // Counted before the fetch, because the answer may run clipFetched inside the call and counts
    // down there. When the fetch fails no answer comes, and finish below takes the 1 back.
    m->outstanding++;
    if (!NTM_CURS_FETCH_BY_ID(m->clipCurs, &m->clipId, 1, 0, 0)) {
        if ((m = find(id)) && finish(m)) {
            char info[32];
            snprintf(info, sizeof info, "clip %u", m->clipId);
            CP_CORE_ERRORC("The clip of a marker list could not be fetched", -1, info);
            loadedEmpty(m);
        }
    }
}

// A clip asked for during the load becomes the clip, and the load starts
// again; true when it did.
bool takePending(KELD_COM_MARKER_OBJ *m)
{
    if (!(m->state & KELD_COM_MARKER_S_CLIP_PENDING)) return false;
    m->state &= ~KELD_COM_MARKER_S_CLIP_PENDING;
    // If clip 7 is loading and the owner selects 9 and then 7 again, the pending clip is the one
    // being loaded, and the load simply goes on.
    if (m->pendingClipId == m->clipId) return false;
    m->clipId = m->pendingClipId;
    startLoad(m);
    return true;
}

void clipInfo(KELD_COM_MARKER_OBJ *m, KELD_COM_MARKER_CLIP_INFO *info)
{
    *info = {};
    info->clipId = m->clipId;
    info->duration = m->duration;
    info->from = m->clipStart;
    info->materialOrigin = m->materialOrigin;
    NTM_CURS *c = m->clipCurs;
    if (c && c->recordCount) {
        NTM_CURS_FIELD_GET(c, 0, kFName, 0, info->name, sizeof info->name);
        // The first byte is the length of the name; it is held to the buffer so that a reader who
        // trusts it stays inside.
        info->name[0] = std::min<uint8_t>(info->name[0], sizeof info->name - 1);
        const uint8_t *r = _NTM_CURS_RECORD_AT(c, 0, 0);
        info->to = getWord(r, NTM_CURS_GET_FIELD(c, kFTo));
    }
}

void tellClipInfo(KELD_COM_MARKER_OBJ *m)
{
    KELD_COM_MARKER_CLIP_INFO info;
    clipInfo(m, &info);
    tell(m, KELD_COM_MARKER_MSG_CLIP_INFO, &info);
}

// The clip record's duration and start (0 when unset).
void readClip(KELD_COM_MARKER_OBJ *m)
{
    NTM_CURS *c = m->clipCurs;
    // Both values are reset first, so a clip changed to have no duration or start does not keep
    // the old ones. This also runs on a change of the record, not only during a load.
    m->duration = CPD{};
    m->clipStart = 0;
    if (!c || !c->recordCount) return;
    const uint8_t *r = _NTM_CURS_RECORD_AT(c, 0, 0);
    const NTM_FIELD *dura = NTM_CURS_GET_FIELD(c, kFDura);
    if (filled(r, dura) && dura->size >= sizeof(CPD)) memcpy(&m->duration, r + dura->offset, sizeof(CPD));
    const NTM_FIELD *from = NTM_CURS_GET_FIELD(c, kFFrom);
    if (filled(r, from)) m->clipStart = getWord(r, from);
}

// The origin is known: message 2, then the clip's markers are asked for.
void queryMarkers(KELD_COM_MARKER_OBJ *m)
{
    const uint32_t id = m->id;
    tellClipInfo(m);
    if (!(m = live(id))) return;
    m->outstanding++;
    if (setClipKey(m->markCurs, kFClip, m->clipId) && NTM_CURS_QUERY(m->markCurs, nullptr, 0)) return;
    // Looked up with find rather than live: a closed object still has its 1 to give back, and
    // finish disposes it when that was the last.
    if (!(m = find(id)) || !finish(m)) return;
    char info[32];
    snprintf(info, sizeof info, "clip %u", m->clipId);
    CP_CORE_ERRORC("The markers of a clip could not be asked for", -1, info);
    loadedEmpty(m);
}

void originArrived(int32_t status, uint32_t, KELD_PROP_DATA *data, uint32_t refcon)
{
    KELD_COM_MARKER_OBJ *m = find(refcon);
    // The order matters: the answer is counted first, even for an object being closed, and only a
    // surviving object may start over with a pending clip. In each of these cases the origin
    // belongs to a load nobody wants any more.
    if (!m || !finish(m) || takePending(m)) {
        KELD_COM_PROP_DATA_DISPOSE(&data);
        return;
    }
    // The size is checked up to the end of the four timecode bytes before they are read. With any
    // other answer the origin stays at the 0 that startLoad gave it, and the load goes on.
    if (status == KELD_COM_PROP_VALUE && data && data->value && data->size >= KELD_PROP_MORI_IN + sizeof(SMPTERec)) {
        const uint8_t *o = data->value + KELD_PROP_MORI_IN;
        const SMPTERec t{o[0], o[1], o[2], o[3]};
        m->materialOrigin = SMPTE_TIME2FRAMES(&t);
    }
    KELD_COM_PROP_DATA_DISPOSE(&data);
    queryMarkers(m);
}

void clipFetched(KELD_COM_MARKER_OBJ *m)
{
    if (!finish(m) || takePending(m)) return;
    const uint32_t id = m->id;
    if (!m->clipCurs->recordCount) {
        // Set before the owner is told, so that a clip selected inside the hook starts its own
        // load; held as pending, it would have no answer left to pick it up.
        m->state |= KELD_COM_MARKER_S_LOADED;
        uint8_t text[256] = {};
        GET_IND_STRING(text, KELD_COM_MARKER_STR, KELD_COM_MARKER_STR_NO_CLIP);
        tell(m, KELD_COM_MARKER_MSG_NO_CLIP, text);
        if ((m = live(id))) loadedEmpty(m);
        return;
    }
    readClip(m);
    m->outstanding++;
    if (KELD_COM_PROP_GET_EXT(m->clipId, kClipThing, kPropOrigin, nullptr, 0, originArrived, id, 0)) return;
    // Not sent (reported by the client): the markers come without an origin.
    if ((m = find(id)) && finish(m)) queryMarkers(m);
}

void markersQueried(KELD_COM_MARKER_OBJ *m)
{
    if (!finish(m) || takePending(m)) return;
    const uint32_t id = m->id;
    // Has to come before key apply, which generates no percent or interval markers for an object
    // that is not loaded.
    m->state |= KELD_COM_MARKER_S_LOADED;
    _KELD_COM_MARKER_KEY_APPLY(m, KELD_COM_MARKER_MSG_LOADED);
    if (!(m = live(id))) return;
    NTM_CURS *c = m->markCurs;
    std::vector<uint32_t> ids;
    // The ids are copied out because the reads below can run the owner's hook, during which the
    // cursor's records may change.
    for (uint32_t i = 0; i < c->recordCount; i++) ids.push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
    // Every entry is awaited before the first read goes: an answer may come
    // while it is sent.
    std::vector<uint32_t> reads;
    for (uint32_t markerId : ids)
        if (descriptionEntry(m, markerId, KELD_COM_MARKER_DESC_AWAITED)) reads.push_back(markerId);
    if (!m->awaited) {
        tellCount(m, KELD_COM_MARKER_MSG_DESCRIPTIONS, ids.empty() ? 0 : c->selectionCount);
        return;
    }
    for (uint32_t markerId : reads) {
        descriptionRead(m, markerId);
        if (!(m = live(id))) return;
    }
}

// Both cursors mounted: message 0 and the first load.
void checkReady(KELD_COM_MARKER_OBJ *m)
{
    if ((m->state & kBothMounted) != kBothMounted || (m->state & KELD_COM_MARKER_S_READY)) return;
    const uint32_t id = m->id;
    // Gives back the single 1 that OPEN counted for both mounts. If the owner closed the object in
    // the meantime it ends here, without message 0 and so without message 1.
    if (!finish(m)) return;
    m->state |= KELD_COM_MARKER_S_READY;
    tell(m, KELD_COM_MARKER_MSG_READY);
    if ((m = live(id))) startLoad(m);
}

/* ---- the cursors' hooks ---- */

// The server refused the clip or the marker cursor (a user who may not
// browse the table): the object can never load. An owner who has not
// closed it hears message 1 once; the object goes, even while its close
// waits for the open to complete.
void cursorRefused(KELD_COM_MARKER_OBJ *m, uint32_t tableId)
{
    const uint32_t id = m->id;
    if (!(m->state & KELD_COM_MARKER_S_CLOSED)) {
        NTM_CURS_REPORT_REFUSED("[MARK] The server refused a cursor of a marker object", KELD_COM_BASE_ID, tableId,
                                m->clipId);
        // Set before the hook runs: a close from inside it finds no live object, and dispose sends
        // no second message 1. It is also why the hook is called directly, since tell is silent
        // for a closed object.
        m->state |= KELD_COM_MARKER_S_CLOSED;
        if (m->hook) m->hook(id, KELD_COM_MARKER_MSG_CLOSED, nullptr, 0, m->refcon);
    }
    if ((m = find(id))) dispose(m);
}

int32_t clipHook(NTM_CURS *c, int32_t code, void *param, uintptr_t id)
{
    KELD_COM_MARKER_OBJ *m = find(id);
    // dispose takes the object out of the list before its cursors go, so notices that their
    // disposal causes end here.
    if (!m) return 0;
    const auto *n = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        // Stored here as well as in OPEN, since the mount may happen before NTM_CURS_NEW has
        // returned the cursor.
        m->clipCurs = c;
        m->state |= KELD_COM_MARKER_S_CLIP_MOUNTED;
        checkReady(m);
        break;
    case NTM_CURS_MSG_MOUNT_REFUSED: cursorRefused(m, kClipTable); break;
    // Passed on even for a closed object, unlike a change: the answer must be counted, or the
    // object would wait for its disposal for ever.
    case NTM_CURS_MSG_QUERY_DONE: clipFetched(m); break;
    case NTM_CURS_MSG_CHANGED:
        if (m->state & KELD_COM_MARKER_S_CLOSED) break;
        // A new duration or start moves the generated markers, hence the key apply after the owner
        // has heard the new figures.
        readClip(m);
        tellClipInfo(m);
        if ((m = live(id))) _KELD_COM_MARKER_KEY_APPLY(m, KELD_COM_MARKER_MSG_CHANGED);
        break;
    case NTM_CURS_MSG_ECHO_REMOVED: {
        uint32_t clip = n->recordId;
        tell(m, KELD_COM_MARKER_MSG_CLIP_DELETED, &clip, clip);
        break;
    }
    default: break;
    }
    return 0;
}

int32_t markHook(NTM_CURS *c, int32_t code, void *param, uintptr_t id)
{
    KELD_COM_MARKER_OBJ *m = find(id);
    if (!m) return 0;
    const auto *n = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        m->markCurs = c;
        // Key apply only asks for the sort to be run, so its key is set here, once, unless the
        // cursor has it already.
        if (!NTM_CURS_SORT(c, 1, kFDate, 0, NTM_CURS_SORT_IS_KEY)) NTM_CURS_SORT(c, 1, kFDate, 0, NTM_CURS_SORT_ADD);
        m->state |= KELD_COM_MARKER_S_MARK_MOUNTED;
        checkReady(m);
        break;
    case NTM_CURS_MSG_MOUNT_REFUSED: cursorRefused(m, kMarkTable); break;
    case NTM_CURS_MSG_QUERY_DONE: markersQueried(m); break;
    case NTM_CURS_MSG_ECHO_ADDED:
        if (m->state & KELD_COM_MARKER_S_CLOSED) break;
        // The new marker gets its description entry before the list is rebuilt. The read may
        // answer at once and reach the owner, so the object is looked up again.
        descriptionAdd(m, NTM_CURS_RECORD_GET_ID(c, 0, n->index));
        if ((m = live(id))) _KELD_COM_MARKER_KEY_APPLY(m, KELD_COM_MARKER_MSG_CHANGED);
        break;
    case NTM_CURS_MSG_CHANGED:
    case NTM_CURS_MSG_LIST:
        if (!(m->state & KELD_COM_MARKER_S_CLOSED)) _KELD_COM_MARKER_KEY_APPLY(m, KELD_COM_MARKER_MSG_CHANGED);
        break;
    case NTM_CURS_MSG_ECHO_REMOVED:
        if (!(m->state & KELD_COM_MARKER_S_CLOSED)) descriptionDelete(m, n->recordId);
        break;
    default: break;
    }
    return 0;
}

// The smart bin's items asked for again; key apply follows their arrival.
void binQuery(KELD_COM_MARKER_OBJ *m)
{
    const uint32_t id = m->id;
    NTM_CURS_DATA_DISPOSE(m->binCurs, 0);
    if (!(m = live(id))) return;
    if (m->smartBinId && !(setClipKey(m->binCurs, kFBin, m->smartBinId) && NTM_CURS_QUERY(m->binCurs, nullptr, 0))) {
        char info[32];
        snprintf(info, sizeof info, "bin %u", m->smartBinId);
        CP_CORE_ERRORC("The items of a smart bin could not be asked for", -1, info);
    }
    // With bin 0 this brings back the markers that the old bin hid. With a new bin the stored
    // markers stay hidden until its items arrive, because an empty bin contains none of them;
    // generated ones are not filtered by it.
    if ((m = live(id))) _KELD_COM_MARKER_KEY_APPLY(m, KELD_COM_MARKER_MSG_CHANGED);
}

int32_t binHook(NTM_CURS *c, int32_t code, void *, uintptr_t id)
{
    KELD_COM_MARKER_OBJ *m = find(id);
    if (!m) return 0;
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        m->binCurs = c;
        // Gives back the 1 counted in SMART_BIN_SET. The bin asked for last is read from the
        // object, so a bin set while the cursor was mounting is the one queried.
        if (finish(m)) binQuery(m);
        break;
    case NTM_CURS_MSG_MOUNT_REFUSED:
        // No smart-bin filter; the next bin set asks again.
        if (!(m->state & KELD_COM_MARKER_S_CLOSED))
            NTM_CURS_REPORT_REFUSED("[MARK] The server refused the cursor of a smart bin's items", KELD_COM_BASE_ID,
                                    kBinTable, m->smartBinId);
        if (m->binCurs == c) NTM_CURS_DISPOSE(&m->binCurs);
        if (finish(m)) _KELD_COM_MARKER_KEY_APPLY(m, KELD_COM_MARKER_MSG_CHANGED);
        break;
    case NTM_CURS_MSG_CHANGED:
    case NTM_CURS_MSG_ECHO_ADDED:
    case NTM_CURS_MSG_LIST:
    case NTM_CURS_MSG_QUERY_DONE:
        if (!(m->state & KELD_COM_MARKER_S_CLOSED)) _KELD_COM_MARKER_KEY_APPLY(m, KELD_COM_MARKER_MSG_CHANGED);
        break;
    default: break;
    }
    return 0;
}

/* ---- requests to the marker server ---- */

// Adds and edits in flight, by the reply hook's refcon: what a failure
// report names.
struct Sent {
    uint32_t code;
    uint32_t markerId;
    std::string remark;
    KELD_COM_MARKER_DONE done;   // hears the answer, once
    uintptr_t refcon;
};
std::map<uintptr_t, Sent> sSent;
uintptr_t sSentNext;

void putPString(uint8_t *to, const uint8_t *from)
{
    // A null source leaves the target as it is, which in a zeroed buffer reads as an empty string.
    // The target needs room for the length byte and the longest remark; longer text is cut.
    if (!from) return;
    const uint8_t n = std::min<uint8_t>(from[0], KELD_COM_MARKER_REMARK_MAX);
    to[0] = n;
    memcpy(to + 1, from + 1, n);
}

// The creator named in a request: the client record's user, else the
// station's logged-on one; null when nobody is.
const uint8_t *creatorOf(const KELD_COM_MARKER_OBJ *m)
{
    if (m && m->client) return m->client->userName;
    return gFCL ? gFCL->info.userName : nullptr;
}

int32_t send(uint32_t code, const std::vector<uint8_t> &payload, uint32_t markerId, const uint8_t *remark,
             KELD_COM_MARKER_DONE done = nullptr, uintptr_t refcon = 0)
{
    const uintptr_t token = ++sSentNext;
    // Only these two are remembered for their answer. A deletion's reply finds no entry and is
    // ignored, and a quick add is sent without a reply hook.
    const bool reported = code == KELD_COM_MARKER_ADD || code == KELD_COM_MARKER_CHANGE;
    if (reported) {
        try {
            // Entered before the request goes out, since the reply may come at once. When sending
            // fails the entry is removed again below, and the caller learns of it from the return
            // value, not from the done hook.
            sSent[token] = Sent{code, markerId, remark ? std::string(reinterpret_cast<const char *>(remark + 1),
                                                                     std::min<uint8_t>(remark[0], 63))
                                                       : std::string(),
                                done, refcon};
        } catch (const std::bad_alloc &) {
            CP_CORE_ERRORC("No memory for a marker request", -108, kWhere);
            return 0;
        }
    }
    const int32_t sent = KELDACM_IMC_SEND(KELD_IMC_ID_MARKER, code, payload.data(), uint32_t(payload.size()),
                                          code == KELD_COM_MARKER_QUICK_ADD ? nullptr : _KELD_COM_MARKER_IMC_REPLY_HOOK,
                                          token, 0);
    if (!sent) {
        sSent.erase(token);
        char info[48];
        snprintf(info, sizeof info, "code %u marker %u", code, markerId);
        CP_CORE_ERRORC("A marker request could not be sent", -1, info);
    }
    return sent;
}

// A loop marker needs one of its two ends and no rating bit 0.
bool loopValid(const KELD_COM_MARKER_ITEM &item)
{
    return item.type != KELD_MARKER_TYPE_LOOP ||
           ((item.flags & (KELD_MARKER_LOOP_IN | KELD_MARKER_LOOP_OUT)) && !(item.flags & 1));
}

bool clipValid(uint32_t clip) { return clip && clip != KELD_COM_MARKER_NO_CLIP; }

}  // namespace

std::vector<uint8_t> _KELD_COM_MARKER_REQUEST_MAKE(uint32_t mask, const uint8_t *creator,
                                                   const KELD_COM_MARKER_ITEM &item, const char *text)
{
    // An absent or empty text adds nothing and has size 0; "abc" adds 4 bytes, its closing zero
    // included.
    const size_t textSize = text && text[0] ? strlen(text) + 1 : 0;
    // The block starts as zeros, so a string that is not given has length 0. Numbers are written
    // big-endian, whatever the order of the machine.
    std::vector<uint8_t> b(KELD_COM_MARKER_REQUEST_SIZE + textSize, 0);
    uint8_t *p = b.data();
    CORE_PUT_BE32(p + KELD_COM_MARKER_REQ_MASK, mask);
    putPString(p + KELD_COM_MARKER_REQ_CREATOR, creator);
    CORE_PUT_BE32(p + KELD_COM_MARKER_REQ_ID, item.recordId);
    CORE_PUT_BE32(p + KELD_COM_MARKER_REQ_CLIP, item.clipId);
    CORE_PUT_BE32(p + KELD_COM_MARKER_REQ_CONTEXT, item.clipDuration);
    CORE_PUT_BE32(p + KELD_COM_MARKER_REQ_CONTEXT + 4, item.clipStart);
    CORE_PUT_BE32(p + KELD_COM_MARKER_REQ_CONTEXT + 8, item.materialOrigin);
    CORE_PUT_BE32(p + KELD_COM_MARKER_REQ_TC, SMPTE_TO_WORD(&item.position));
    CORE_PUT_BE32(p + KELD_COM_MARKER_REQ_TYPE, item.type);
    CORE_PUT_BE32(p + KELD_COM_MARKER_REQ_SUB_CLIP, item.source);
    // The low flag bits travel in a byte of their own, taken from the rating; the same bits in the
    // flags are masked out below. ITEM_DATA_GET splits a stored flag word in the same way, so an
    // item read there can be sent back unchanged.
    p[KELD_COM_MARKER_REQ_LOW_FLAGS] = item.rating;
    CORE_PUT_BE32(p + KELD_COM_MARKER_REQ_FLAGS, item.flags & ~KELD_MARKER_LOW_FLAGS);
    putPString(p + KELD_COM_MARKER_REQ_REMARK, item.remark);
    CORE_PUT_BE32(p + KELD_COM_MARKER_REQ_TEXT_SIZE, uint32_t(textSize));
    if (textSize) memcpy(p + KELD_COM_MARKER_REQUEST_SIZE, text, textSize);
    return b;
}

void _KELD_COM_MARKER_IMC_REPLY_HOOK(uint32_t code, void *, uint32_t, uintptr_t refcon, int32_t, int32_t last)
{
    auto it = sSent.find(refcon);
    if (it == sSent.end()) return;
    // A copy, because the entry is erased before the done hook is called, and that hook may send
    // another request and change the map.
    const Sent s = it->second;
    const bool failed = code == KELD_COM_MARKER_ADD_FAILED || code == KELD_COM_MARKER_CHANGE_FAILED ||
                        code == uint32_t(KELDACM_IMC_LOST);
    // The answer to a request that worked carries the request's code plus 1. A lost connection
    // counts as a failure, so the caller is not left waiting.
    const bool answered = failed || code == s.code + 1;
    if (last || answered) sSent.erase(it);
    if (answered && s.done) s.done(failed ? 0 : 1, s.markerId, s.refcon);
    if (!failed) return;
    char info[128];
    snprintf(info, sizeof info, "marker %u \"%s\", answer %d", s.markerId, s.remark.c_str(), int32_t(code));
    CP_CORE_ERRORC(s.code == KELD_COM_MARKER_ADD ? "The marker server did not add a marker"
                                                 : "The marker server did not change a marker",
                   -1, info);
}

int32_t _KELD_COM_MARKER_IMC_EVENT_CATCHER(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t,
                                           int32_t mode)
{
    // In this mode the event is only brought into the machine's byte order; acting on it is left
    // to a later call in event mode.
    if (mode == KELD_IMC_MODE_SWAP_EVENT) return KELD_COM_PROPERTY_EVENT_SWIXEL(code, data, size);
    if (mode != KELD_IMC_MODE_EVENT || code != KELD_COM_EVENT_PROPERTY || !data) return 0;
    const uint32_t count = size / KELD_COM_PROPERTY_EVENT_SIZE;
    std::vector<uint32_t> objects;
    // The ids are gathered first because a read can run an owner's hook, and that may close
    // objects and unlink them from the list being walked.
    for (KELD_COM_MARKER_OBJ *m = gKELD_COM_MARKER; m; m = m->next) objects.push_back(m->id);
    for (uint32_t id : objects) {
        for (uint32_t i = 0; i < count; i++) {
            KELD_COM_MARKER_OBJ *m = live(id);
            if (!m) break;
            uint32_t w[4];
            memcpy(w, static_cast<const uint8_t *>(data) + size_t(i) * KELD_COM_PROPERTY_EVENT_SIZE, sizeof w);
            // The second word is the marker's id. descriptionRead ignores a marker without an
            // entry, so objects that do not hold it send no request.
            if (w[2] == kMarkThing && w[3] == kPropDesc) descriptionRead(m, w[1]);
        }
    }
    return 0;
}

KELD_COM_MARKER_OBJ *_KELD_COM_MARKER_FIND(uint32_t id)
{
    for (KELD_COM_MARKER_OBJ *m = gKELD_COM_MARKER; id && m; m = m->next)
        if (m->id == id) return m;
    return nullptr;
}

void _KELD_COM_MARKER_RESET(void)
{
    while (gKELD_COM_MARKER) {
        // Without a hook dispose tells nobody. It unlinks the head of the list, which is what
        // moves this loop on.
        gKELD_COM_MARKER->hook = nullptr;
        dispose(gKELD_COM_MARKER);
    }
    gKELD_COM_MARKER_EVENT_CATCHER = 0;
    sSent.clear();
    sReads.clear();
}

/* ---- the public calls ---- */

uint32_t KELD_COM_MARKER_OPEN(uint32_t clipId, KELDACM_CLIENT_INFO *client, uint32_t callerWord,
                              KELD_COM_MARKER_HOOK hook, uintptr_t refcon)
{
    // Clip 0 is accepted and gives an object with an empty list, to be filled by SELECT_CLIP; the
    // no-clip value is not.
    if (clipId == KELD_COM_MARKER_NO_CLIP || !hook) return 0;
    CLS_CLIENT *conn = KELDACM_CLIENT_CONNECTION(client, KELDACM_CONN_CONTENT);
    // Having no content connection is no error by itself, and the cursors are then made with a
    // null one. It fails only when the client record names a connection that can no longer be had.
    if (client && client->conn[KELDACM_CONN_CONTENT] && !conn) {
        CP_CORE_ERRORC("The client's content connection is gone", -1, kWhere);
        return 0;
    }
    if (!gKELD_COM_MARKER_EVENT_CATCHER) {
        if (!KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_MARKER_EVENTS, _KELD_COM_MARKER_IMC_EVENT_CATCHER, 0, 0, 0, 0,
                                             0)) {
            CP_CORE_ERRORC("The description changes of markers cannot be caught", -1, kWhere);
            return 0;
        }
        gKELD_COM_MARKER_EVENT_CATCHER = 1;
    }
    auto *m = new (std::nothrow) KELD_COM_MARKER_OBJ{};
    if (!m) {
        CP_CORE_ERRORC("No memory for a marker object", -108, kWhere);
        return 0;
    }
    // The object is in the list and has its id before any cursor is made, because the cursors'
    // hooks find it by that id.
    MEM_LLD_LINK_END(m, &gKELD_COM_MARKER);
    const uint32_t id = m->id = ++gKELD_COM_MARKER_ID;
    m->client = client;
    m->callerWord = callerWord;
    m->clipId = clipId;
    m->hook = hook;
    m->refcon = refcon;
    // Stands for both mounts together. A close before they are done waits for it instead of
    // disposing cursors that are still being mounted.
    m->outstanding = 1;
    // Type 0 is shown from the start, which includes markers whose type was never set; the other
    // types stay hidden until KEY_SET turns them on.
    m->keys[0] = 1;
    // A local base mounts at once: its hooks run inside NTM_CURS_NEW.
    NTM_CURS *marks = NTM_CURS_NEW(KELD_COM_BASE_ID, kMarkTable, kListedFlags, conn, markHook, id);
    // The mount hook may have stored the cursor already, or the owner may have closed the object
    // from inside a hook, in which case there is none to store it in.
    if ((m = find(id)) && marks && !m->markCurs) m->markCurs = marks;
    NTM_CURS *clip = m ? NTM_CURS_NEW(KELD_COM_BASE_ID, kClipTable, kClipFlags, conn, clipHook, id) : nullptr;
    if ((m = find(id)) && clip && !m->clipCurs) m->clipCurs = clip;
    if (!m) return 0;
    if (!marks || !clip) {
        CP_CORE_ERRORC("A cursor of a marker object could not be made", -1, kWhere);
        m->state |= KELD_COM_MARKER_S_CLOSED;   // no message: the owner never had the object
        // Whichever cursor was made is put into the object so that dispose releases it; the
        // missing one is null and skipped.
        m->markCurs = marks;
        m->clipCurs = clip;
        dispose(m);
        return 0;
    }
    return live(id) ? id : 0;
}

void KELD_COM_MARKER_CLOSE(uint32_t id)
{
    KELD_COM_MARKER_OBJ *m = live(id);
    if (!m) return;
    // With nothing outstanding, dispose sends message 1 itself, since the closed bit is not set
    // yet. Otherwise the owner is told below and the object lives on unseen until its last answer
    // reaches finish.
    m->state |= KELD_COM_MARKER_S_CLOSE_ASKED;
    if (!m->outstanding) {
        dispose(m);
        return;
    }
    const bool ready = m->state & KELD_COM_MARKER_S_READY;
    m->state |= KELD_COM_MARKER_S_CLOSED;
    if (ready && m->hook) m->hook(id, KELD_COM_MARKER_MSG_CLOSED, nullptr, 0, m->refcon);
}

int32_t KELD_COM_MARKER_SELECT_CLIP(uint32_t id, uint32_t clipId)
{
    KELD_COM_MARKER_OBJ *m = live(id);
    if (!m || clipId == KELD_COM_MARKER_NO_CLIP) return 0;
    if (!(m->state & KELD_COM_MARKER_S_READY)) {
        m->clipId = clipId;   // the first load takes it
        return 1;
    }
    if (!(m->state & KELD_COM_MARKER_S_LOADED)) {
        // The next answer of the running load picks it up in takePending; a further selection
        // before that simply replaces it.
        m->pendingClipId = clipId;
        m->state |= KELD_COM_MARKER_S_CLIP_PENDING;
        return 1;
    }
    if (clipId == m->clipId) return 1;
    m->clipId = clipId;
    // Answers still on their way for the old clip's markers then find no entry and are dropped.
    dropDescriptions(m);
    startLoad(m);
    return 1;
}

int32_t KELD_COM_MARKER_SMART_BIN_SET(uint32_t id, uint32_t smartBinId)
{
    KELD_COM_MARKER_OBJ *m = live(id);
    if (!m) return 0;
    if (smartBinId && smartBinId == m->smartBinId) return 1;
    m->smartBinId = smartBinId;
    if (m->binCurs) {
        binQuery(m);
        return 1;
    }
    m->outstanding++;
    CLS_CLIENT *conn = KELDACM_CLIENT_CONNECTION(m->client, KELDACM_CONN_CONTENT);
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kBinTable, kListedFlags, conn, binHook, id);
    if (!(m = find(id))) return c ? 1 : 0;
    if (!c) {
        CP_CORE_ERRORC("The cursor of a smart bin's items could not be made", -1, kWhere);
        finish(m);
        return 0;
    }
    if (!m->binCurs) m->binCurs = c;
    return 1;
}

int32_t KELD_COM_MARKER_KEY_SET(uint32_t id, uint32_t type, uint32_t on, uint32_t value)
{
    KELD_COM_MARKER_OBJ *m = live(id);
    if (!m || type >= KELD_MARKER_TYPES) return 0;
    uint32_t *parameter = nullptr, wanted = 0;
    if (type == KELD_MARKER_TYPE_PERCENT) {
        parameter = &m->percentCount;
        wanted = value;
        // Refused before anything is changed, so the key and its value stay as they were. When the
        // key is turned off the value is not looked at.
        if (on && wanted < 2) return 0;
    } else if (type == KELD_MARKER_TYPE_INTERVAL) {
        parameter = &m->intervalFrames;
        // The value is in seconds and is kept in frames of the format in force at this moment: 10
        // seconds at 25 frames per second are 250.
        wanted = uint32_t(float(value) * gSMTPE[SMPTE_GET_FORMAT()].perSecond);
        if (on && !wanted) return 0;
    }
    // The key is its type's number; key 0, which has none, is 1.
    const uint32_t key = on ? std::max<uint32_t>(type, 1) : 0;
    bool changed = m->keys[type] != key;
    m->keys[type] = key;
    // Turning a key off keeps its number. A call that changes neither the key nor the number
    // rebuilds nothing and sends no message.
    if (parameter && on && *parameter != wanted) {
        *parameter = wanted;
        changed = true;
    }
    if (changed) _KELD_COM_MARKER_KEY_APPLY(m, KELD_COM_MARKER_MSG_CHANGED);
    return 1;
}

int32_t KELD_COM_MARKER_ITEM_COUNT_GET(uint32_t id, uint32_t *count)
{
    const KELD_COM_MARKER_OBJ *m = live(id);
    // For an unknown or closed object the count is still written, as 0, although the call answers
    // 0.
    if (count) *count = m && m->markCurs ? m->markCurs->selectionCount : 0;
    return m && count ? 1 : 0;
}

int32_t KELD_COM_MARKER_ITEM_INDEX_GET(uint32_t id, uint32_t recordId, uint32_t *index)
{
    const KELD_COM_MARKER_OBJ *m = live(id);
    if (!m || !index || !m->markCurs) return 0;
    const int32_t at = NTM_CURS_RECORD_FIND_BY_ID(m->markCurs, 1, recordId);
    if (at < 0) return 0;
    *index = uint32_t(at);
    return 1;
}

KELD_COM_MARKER_ITEM *KELD_COM_MARKER_ITEM_DATA_GET(uint32_t id, uint32_t index)
{
    KELD_COM_MARKER_OBJ *m = live(id);
    const uint8_t *r = m ? shown(m, index) : nullptr;
    if (!r) return nullptr;
    // The item is a copy that the caller releases with ITEM_DATA_DISPOSE; later changes to the
    // list do not reach it.
    auto *item = static_cast<KELD_COM_MARKER_ITEM *>(MEM_NEW_PTR(sizeof(KELD_COM_MARKER_ITEM), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!item) {
        CP_CORE_ERRORC("No memory for a marker item", -108, kWhere);
        return nullptr;
    }
    const MarkFields f(m->markCurs);
    item->recordId = recordId(r);
    item->clipId = m->clipId;
    item->clipDuration = clipFrames(m);
    item->clipStart = m->clipStart;
    item->materialOrigin = m->materialOrigin;
    item->position = SMPTE_FROM_WORD(getWord(r, f.date));
    item->type = getWord(r, f.type);
    item->source = filled(r, f.srce) ? getWord(r, f.srce) : 0;
    const uint32_t flags = getWord(r, f.flag);
    item->rating = uint8_t(flags & KELD_MARKER_LOW_FLAGS);
    item->flags = flags & ~KELD_MARKER_LOW_FLAGS;
    if (f.name) putPString(item->remark, r + f.name->offset);
    const KELD_COM_MARKER_DESC *d = descriptionOf(m, item->recordId);
    if (d && d->data && d->data->value && d->data->size) {
        // One cleared byte more than the value ends the text in any case. If this allocation
        // fails, the item is still returned, without a description.
        item->description = static_cast<char *>(MEM_NEW_PTR(d->data->size + 1, MEM_F_ALLOC | MEM_F_CLEAR));
        if (item->description) memcpy(item->description, d->data->value, d->data->size);
    }
    return item;
}

void KELD_COM_MARKER_ITEM_DATA_DISPOSE(KELD_COM_MARKER_ITEM **item)
{
    if (!item || !*item) return;
    MEM_DISPOSE_PTR(&(*item)->description);
    MEM_DISPOSE_PTR(item);
}

int32_t KELD_COM_MARKER_ITEM_FIELD_GET(uint32_t id, uint32_t selector, uint32_t index, void *out)
{
    KELD_COM_MARKER_OBJ *m = live(id);
    const uint8_t *r = m ? shown(m, index) : nullptr;
    if (!r || !out) return 0;
    const MarkFields f(m->markCurs);
    const uint32_t type = getWord(r, f.type);
    switch (selector) {
    case KELD_COM_MARKER_FIELD_ID: NTM_PUT<uint32_t>(out, recordId(r)); return 1;
    case KELD_COM_MARKER_FIELD_OFFSET: {
        const SMPTERec t = SMPTE_FROM_WORD(getWord(r, f.offs));
        memcpy(out, &t, sizeof t);
        return 1;
    }
    case KELD_COM_MARKER_FIELD_OFFSET_TEXT: {
        const SMPTERec t = SMPTE_FROM_WORD(getWord(r, f.offs));
        SMPTE_TIME2STRING(&t, static_cast<uint8_t *>(out), 1);
        return 1;
    }
    case KELD_COM_MARKER_FIELD_FRAMES: NTM_PUT<uint32_t>(out, framesOf(getWord(r, f.date))); return 1;
    case KELD_COM_MARKER_FIELD_REMARK:
        memset(out, 0, 64);
        if (f.name) putPString(static_cast<uint8_t *>(out), r + f.name->offset);
        return 1;
    case KELD_COM_MARKER_FIELD_DESCRIPTION: {
        const KELD_COM_MARKER_DESC *d = descriptionOf(m, recordId(r));
        // The pointer leads into the entry, not to a copy, and is good only until that description
        // is read again or dropped. The answer is 1 as soon as there is an entry, so the text may
        // still be null while its read is in flight.
        const char *text = d && d->data ? reinterpret_cast<const char *>(d->data->value) : nullptr;
        memcpy(out, &text, sizeof text);
        return d ? 1 : 0;
    }
    case KELD_COM_MARKER_FIELD_TYPE:
        NTM_PUT<uint16_t>(out, uint16_t(type >= 1 && type < KELD_MARKER_TYPES ? type : 0));
        return 1;
    case KELD_COM_MARKER_FIELD_RATING: *static_cast<uint8_t *>(out) = uint8_t(getWord(r, f.flag) & 7); return 1;
    case KELD_COM_MARKER_FIELD_SOURCE:
        if (type != KELD_MARKER_TYPE_SUB_CLIP) {
            // The output is written even though the call answers 0, so the caller does not see an
            // old value.
            NTM_PUT<uint32_t>(out, 0xFFFFFFFF);
            return 0;
        }
        NTM_PUT<uint32_t>(out, getWord(r, f.srce));
        return 1;
    case KELD_COM_MARKER_FIELD_FLAGS: NTM_PUT<uint32_t>(out, getWord(r, f.flag) & ~KELD_MARKER_LOW_FLAGS); return 1;
    default: return 0;
    }
}

int32_t KELD_COM_MARKER_GET_CLIP_VARS(uint32_t id, uint32_t *clipId, uint32_t *duration, uint32_t *clipStart,
                                      uint32_t *materialOrigin, uint8_t *name)
{
    KELD_COM_MARKER_OBJ *m = live(id);
    if (!m) return 0;
    KELD_COM_MARKER_CLIP_INFO info;
    clipInfo(m, &info);
    // Each output may be null. The name buffer must be as large as the name in the clip info,
    // since all of it is copied.
    if (clipId) *clipId = m->clipId;
    if (duration) *duration = clipFrames(m);
    if (clipStart) *clipStart = m->clipStart;
    if (materialOrigin) *materialOrigin = m->materialOrigin;
    if (name) memcpy(name, info.name, sizeof info.name);
    return 1;
}

uint32_t KELD_COM_MARKER_ITEM_ADD(uint32_t id, KELD_COM_MARKER_ITEM *item, KELD_COM_MARKER_DONE done, uintptr_t refcon)
{
    KELD_COM_MARKER_OBJ *m = live(id);
    if (!m || !item || !clipValid(item->clipId) || !loopValid(*item) || !m->markCurs) return 0;
    const uint32_t newId = NTM_CURS_GET_NEW_ID(m->markCurs);
    if (!newId || newId == NTM_NONE) {
        CP_CORE_ERRORC("No new id for a marker", -1, kWhere);
        return 0;
    }
    // Written into the caller's item, and set back to 0 if the request cannot be sent. An id
    // returned means that the request went out; whether the server took it is heard by the done
    // hook.
    item->recordId = newId;
    const uint32_t type = item->type;
    const bool named = type == KELD_MARKER_TYPE_USER || type == KELD_MARKER_TYPE_SUB_CLIP ||
                       type == KELD_MARKER_TYPE_LOOP;
    // The payload keeps the source the item had; the item and the mask
    // keep it only for a sub-clip marker that names one.
    const std::vector<uint8_t> payload = [&] {
        uint32_t mask = KELD_COM_MARKER_F_ALL;
        if (type != KELD_MARKER_TYPE_SUB_CLIP || !item->source || item->source == KELD_COM_MARKER_NO_CLIP)
            mask &= ~KELD_COM_MARKER_F_SUB_CLIP;
        return _KELD_COM_MARKER_REQUEST_MAKE(mask, named ? creatorOf(m) : nullptr, *item, nullptr);
    }();
    if (!(CORE_GET_BE32(payload.data()) & KELD_COM_MARKER_F_SUB_CLIP)) item->source = 0;
    if (!send(KELD_COM_MARKER_ADD, payload, newId, item->remark, done, refcon)) {
        item->recordId = 0;
        return 0;
    }
    // The text does not travel with the add but is stored as a property of the new id. An item
    // without text writes nothing.
    if ((m = live(id)) && item->description && item->description[0]) descriptionStore(m, newId, item->description);
    return newId;
}

int32_t KELD_COM_MARKER_ITEM_EDIT(uint32_t id, uint32_t mask, KELD_COM_MARKER_ITEM *item, KELD_COM_MARKER_DONE done,
                                  uintptr_t refcon)
{
    KELD_COM_MARKER_OBJ *m = live(id);
    if (!m || !mask || !item || !clipValid(item->clipId)) return 0;
    // A generated marker has no stored record to change, so editing one stores a new marker in its
    // place, with all its fields whatever the mask says.
    if (item->recordId < KELD_COM_MARKER_FIRST_STORED_ID) return KELD_COM_MARKER_ITEM_ADD(id, item, done, refcon) ? 1 : 0;
    // Only this copy is adjusted; the caller's item keeps its source.
    KELD_COM_MARKER_ITEM sent = *item;
    if (sent.type != KELD_MARKER_TYPE_SUB_CLIP || sent.source == KELD_COM_MARKER_NO_CLIP) sent.source = 0;
    if (!sent.source) mask &= ~KELD_COM_MARKER_F_SUB_CLIP;
    const std::vector<uint8_t> payload = _KELD_COM_MARKER_REQUEST_MAKE(mask, nullptr, sent, nullptr);
    if (!send(KELD_COM_MARKER_CHANGE, payload, item->recordId, item->remark, done, refcon)) return 0;
    // Unlike in an add, the text is written even when it is null or empty, which is how an edit
    // clears a description.
    if ((m = live(id))) descriptionStore(m, item->recordId, item->description);
    return 1;
}

int32_t KELD_COM_MARKER_ITEM_DELETE(uint32_t id, uint32_t recordId)
{
    if (!live(id) || !recordId || recordId == NTM_NONE) return 0;
    // Only the id is filled in and the mask is 0. The marker leaves the list when the cursor gives
    // notice of it, not here.
    KELD_COM_MARKER_ITEM item{};
    item.recordId = recordId;
    return send(KELD_COM_MARKER_DELETE, _KELD_COM_MARKER_REQUEST_MAKE(0, nullptr, item, nullptr), recordId, nullptr);
}

int32_t KELD_COM_MARKER_QUICK_ITEM_ADD(uint32_t clipId, const SMPTERec *position, uint32_t type, uint32_t rating,
                                       const uint8_t *remark, uint32_t source, const char *description)
{
    // Loop markers are refused because this call has no argument for the flags that say which end
    // they mark.
    if (!clipValid(clipId) || !position || type == KELD_MARKER_TYPE_LOOP) return 0;
    if (type < 1 || type >= KELD_MARKER_TYPES) {
        type = KELD_MARKER_TYPE_USER;
        source = 0;
    }
    if (type != KELD_MARKER_TYPE_SUB_CLIP || source == KELD_COM_MARKER_NO_CLIP) source = 0;
    KELD_COM_MARKER_ITEM item{};
    item.clipId = clipId;
    item.position = *position;
    item.type = type;
    item.source = source;
    // Limited before it is narrowed to a byte, or a rating of 256 would turn into 0.
    item.rating = uint8_t(std::min<uint32_t>(rating, KELD_MARKER_RATING_MAX));
    putPString(item.remark, remark);
    const uint32_t mask = source ? KELD_COM_MARKER_F_ALL : KELD_COM_MARKER_F_ALL & ~KELD_COM_MARKER_F_SUB_CLIP;
    const uint8_t *creator = type == KELD_MARKER_TYPE_USER ? creatorOf(nullptr) : nullptr;
    // There is no object here that could store the description as a property, so the text travels
    // inside the request. The result says only whether the request was sent.
    return send(KELD_COM_MARKER_QUICK_ADD, _KELD_COM_MARKER_REQUEST_MAKE(mask, creator, item, description), 0,
                remark);
}
