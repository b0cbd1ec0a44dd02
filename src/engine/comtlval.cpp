/*
 * comtlval.cpp -- track validation (comtlval.h).
 */
#include "engine/comtlval.h"

#include <algorithm>
#include <bit>

#include <cstring>
#include <new>

#include "app/appl.h"
#include "app/sysmess.h"
#include "content/comids.h"
#include "content/comrows.h"
#include "content/tlclip.h"
#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/hooks.h"
#include "db/query.h"
#include "engine/comtlundo.h"

namespace {

// OFFS is read in two ways: in a TLTC record it is a CPD giving the content's start on the track
// in frames, in a TLTM record a 32-bit float giving the offset into the source. Use Frames and
// SetFrames for the first, Real and SetReal for the second.
constexpr uint32_t kTLTC = CP_FOURCC("TLTC"), kTLTM = CP_FOURCC("TLTM"), kTLTR = CP_FOURCC("TLTR"),
                   kOffset = CP_FOURCC("OFFS"), kDuration = CP_FOURCC("DURA"), kSize = CP_FOURCC("SIZE"),
                   kName = KELD_COM_F_NAME, kFlag = CP_FOURCC("FLAG"), kGroup = CP_FOURCC("ID  "),
                   kRate = CP_FOURCC("RATE"), kClip = CP_FOURCC("CLIP"), kTimeline = CP_FOURCC("TLIN"),
                   kEffect = CP_FOURCC("TLTE"), kComponent = CP_FOURCC("COMP");
// Indexed by table number, as are kImageBit and the writer's cursor and layout arrays. The entries
// must stand in the order of the table numbers, or records would be written to the wrong table and
// images filed under the wrong one.
constexpr uint32_t kTables[KELD_COM_TL_TABLES] = {kTLTM, kTLTC, kTLTR};
constexpr uint32_t kImageBit[KELD_COM_TL_TABLES] = {KELD_COM_TL_IMAGE_TLTM, KELD_COM_TL_IMAGE_TLTC,
                                                    KELD_COM_TL_IMAGE_TLTR};
constexpr uint32_t kCursorFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;
constexpr uint32_t kInsert = KELD_COM_TL_MARK_INSERT, kModify = KELD_COM_TL_MARK_MODIFY,
                   kDelete = KELD_COM_TL_MARK_DELETE, kClipboard = KELD_COM_TL_MARK_CLIPBOARD;
constexpr uint32_t kBefore = KELD_COM_TL_IMAGE_BEFORE, kAfter = KELD_COM_TL_IMAGE_AFTER;

using Rec = std::vector<uint8_t>;

// A record starts with its id at byte 0 and its flag word at byte 4, both in native byte order.
uint32_t idOf(const uint8_t *r) { return NTM_GET<uint32_t>(r); }
uint32_t flagsOf(const uint8_t *r) { return NTM_GET<uint32_t>(r + 4); }
void setFlags(uint8_t *r, uint32_t f) { NTM_PUT<uint32_t>(r + 4, f); }
// The marks share the flag word with other flags, so everything here masks with KELD_COM_TL_MARKS
// and leaves the remaining bits as they were.
uint32_t marksOf(const Rec &r) { return flagsOf(r.data()) & KELD_COM_TL_MARKS; }
void mark(Rec &r, uint32_t m) { setFlags(r.data(), flagsOf(r.data()) | m); }
void unmark(Rec &r, uint32_t m) { setFlags(r.data(), flagsOf(r.data()) & ~m); }

/* ---- one track's merge ---- */

struct Item {
    Rec rec;
    // An index and not a pointer, because piece() appends to the source list and may move its
    // storage. Sources are only appended during the walk, so an index once set keeps its meaning.
    int32_t src;   // index of its source; -1 when the source is missing
};

// A piece group entry: the new group ids of the pieces cut from the
// contents of one old group, per slot (0 outside or beside a changed
// content, 1 the middle of a content that holds one).
struct GroupEntry {
    uint32_t oldGroup;
    uint32_t slot[2];
    uint32_t source;
    uint32_t content;
};

// Merges the changed contents C of one track into its existing contents E and their sources S. The
// walk only alters records in memory, marks them and keeps their images; write() then turns the
// marks into clipboard entries and table writes. E is kept sorted by start, while S keeps its
// order because items refer to it by index. The groups list belongs to the caller and is shared by
// the tracks of one validation.
struct Merge {
    KELD_COM_TL_WRITER &w;
    std::vector<GroupEntry> &groups;
    uint32_t track, mode, distance;
    bool ripple;
    std::vector<Item> E;
    std::vector<Rec> S;
    const std::vector<KELD_COM_TL_CHANGED> &C;

    const KELD_COM_TL_LAYOUT &lc() const { return w.layout[KELD_COM_TL_TLTC]; }
    const KELD_COM_TL_LAYOUT &lm() const { return w.layout[KELD_COM_TL_TLTM]; }
    uint32_t start(size_t i) const { return lc().Frames(E[i].rec.data(), kOffset); }
    uint32_t length(size_t i) const { return lc().Frames(E[i].rec.data(), kDuration); }
    // A content whose rate was not filled in plays at 1.0, so advancing it by 30 frames advances
    // its source by 30.
    float rate(const Rec &r) const { return lc().Filled(r.data(), kRate) ? lc().Real(r.data(), kRate) : 1.0f; }

    void sort()
    {
        // Stable, so among equal starts a freshly appended piece lands behind the content it was
        // cut from.
        std::stable_sort(E.begin(), E.end(),
                         [&](const Item &a, const Item &b) {
                             return lc().Frames(a.rec.data(), kOffset) < lc().Frames(b.rec.data(), kOffset);
                         });
    }
    size_t indexOf(uint32_t id) const
    {
        // Positions in E change with each sort, so callers look a content up again by id after
        // making a piece. An id that is not there gives E.size().
        for (size_t i = 0; i < E.size(); i++)
            if (idOf(E[i].rec.data()) == id) return i;
        return E.size();
    }

    // A change of a record with its images; a record made here stays an insert.
    template <class F> bool change(uint32_t table, Rec &r, F &&f)
    {
        // The before image has to be taken ahead of f, which overwrites the values that undo must
        // restore.
        if (!w.Image(table, r.data(), kModify | kBefore)) return false;
        f(r);
        // A record made here has no row in the table yet, so a modify mark would describe a write
        // that cannot happen; its insert simply carries the new values.
        if (!(marksOf(r) & (kInsert | kDelete))) mark(r, kModify);
        return w.Image(table, r.data(), kModify | kAfter) != 0;
    }
    // Marked for deletion with its images: the job's first before image
    // of it, if any, now brings it back (it will be gone).
    bool remove(uint32_t table, Rec &r)
    {
        // The deletion replaces any modification made earlier in the walk.
        unmark(r, kModify);
        mark(r, kDelete);
        NTM_CURS *u = w.job->undo[table];
        const int32_t at = u ? NTM_CURS_RECORD_FIND_BY_ID(u, 0, idOf(r.data())) : -1;
        if (at >= 0) {
            uint8_t *before = _NTM_CURS_RECORD_AT(u, 0, uint32_t(at));
            // The image keeps its old values and only its mark changes. A content first trimmed
            // and then deleted had the before kind 0x2009; its mark 0x2000 becomes 0x4000, so undo
            // inserts the record as it was before the trim instead of modifying a row that is
            // gone.
            setFlags(before, (flagsOf(before) & ~uint32_t(KELD_COM_TL_MARKS)) | kInsert);
        } else if (!w.Image(table, r.data(), kInsert | kBefore)) {
            return false;
        }
        return w.Image(table, r.data(), kDelete | kAfter) != 0;
    }

    uint32_t groupFor(uint32_t source, uint32_t oldGroup, uint32_t content, int slot)
    {
        if (!oldGroup) return 0;   // the pieces of an ungrouped content stay ungrouped
        // Contents that shared a group must have their pieces share a new one. If contents of
        // group 7 with sources 100 and 101 are both cut, the first gets a fresh id, say 50, in its
        // slot; the second finds that entry through old group 7 and takes 50 too. Outer and middle
        // pieces use separate slots, so they end up in separate groups.
        size_t own = groups.size();
        for (size_t g = 0; g < groups.size(); g++)
            if (groups[g].source == source) own = g;
        if (own == groups.size()) groups.push_back({oldGroup, {0, 0}, source, content});
        for (const GroupEntry &g : groups)
            if (g.oldGroup == oldGroup && g.source != source && g.slot[slot]) return g.slot[slot];
        // The same source cut again in the same slot gets another fresh id, which replaces the
        // earlier one for the partners cut after it.
        groups[own].slot[slot] = _KELD_COM_TL_SRV_GET_NEXT_GROUP_ID();
        return groups[own].slot[slot];
    }

    // A new content [start, start + duration) of existing content id with a
    // new source advanced by advance frames; false when it cannot be made.
    bool piece(uint32_t existing, uint32_t at, uint32_t duration, uint32_t advance, uint32_t how, int slot)
    {
        const size_t i = indexOf(existing);
        if (i == E.size() || E[i].src < 0) {
            KELD_COM_TL_SRV_REPORT("[TL SERVER] A piece has no source", -1, existing);
            return false;
        }
        // Both ids are drawn before anything is built, because the content has to store its
        // source's id.
        const uint32_t sourceId = w.NewId(), contentId = w.NewId();
        if (sourceId == NTM_NONE || contentId == NTM_NONE) {
            KELD_COM_TL_SRV_REPORT("[TL SERVER] No record ids for a piece", -1, existing);
            return false;
        }
        // These references point into E and S and become invalid at the appends below, so
        // everything needed from them is copied first.
        const Rec &e = E[i].rec;
        const Rec &es = S[size_t(E[i].src)];
        Rec ns(lm().size, 0), nc(lc().size, 0);
        KELD_COM_TL_RECORD_INIT(ns.data(), sourceId, how);
        KELD_COM_TL_RECORD_INIT(nc.data(), contentId, how);
        for (uint32_t f : {kClip, kTimeline, kEffect, kComponent}) lm().Copy(ns.data(), es.data(), f);
        const float from = lm().Filled(es.data(), kOffset) ? lm().Real(es.data(), kOffset) : 0.0f;
        // The advance is in timeline frames and is scaled by the content's rate. With a source
        // offset of 10 and rate 2.0, a piece that starts 30 frames into the content gets 10 + 30 *
        // 2.0 = 70.
        lm().SetReal(ns.data(), kOffset, from + float(advance) * rate(e));
        lc().SetWord(nc.data(), kTLTR, track);
        lc().SetWord(nc.data(), kTLTM, sourceId);
        lc().SetFrames(nc.data(), kOffset, at);
        lc().SetFrames(nc.data(), kDuration, duration);
        for (uint32_t f : {kSize, kName, kRate}) lc().Copy(nc.data(), e.data(), f);
        lc().SetWord(nc.data(), kFlag, 0);
        lc().SetWord(nc.data(), kGroup,
                     groupFor(idOf(es.data()), lc().Word(e.data(), kGroup), contentId, slot));
        // Only pieces that will be inserted need images. A clipboard piece is not written to the
        // tables, so undo and redo have nothing to do for it.
        if (how == kInsert &&
            (!w.ImagesOfNew(KELD_COM_TL_TLTM, ns.data()) || !w.ImagesOfNew(KELD_COM_TL_TLTC, nc.data())))
            return false;
        try {
            // The source goes in first, since the content's index is taken from the size of the
            // list after it.
            S.push_back(std::move(ns));
            E.push_back({std::move(nc), int32_t(S.size() - 1)});
        } catch (const std::bad_alloc &) {
            KELD_COM_TL_SRV_REPORT("[TL SERVER] No memory for a piece", -108, existing);
            return false;
        }
        sort();
        return true;
    }

    bool shift(size_t i, int64_t by)
    {
        // Computed in 64 bits with a sign, because the distance is unsigned and ripple moves go
        // both ways. A content at 40 moved by -100 would fall before the track and is placed at 0.
        const int64_t to = std::max<int64_t>(0, int64_t(start(i)) + by);
        return change(KELD_COM_TL_TLTC, E[i].rec,
                      [&](Rec &r) { lc().SetFrames(r.data(), kOffset, uint32_t(to)); });
    }
    bool trim(size_t i, uint32_t duration)
    {
        return change(KELD_COM_TL_TLTC, E[i].rec, [&](Rec &r) { lc().SetFrames(r.data(), kDuration, duration); });
    }

    // The walk over the existing (E, by start) and changed (C, by start)
    // contents of the track.
    bool walk()
    {
        // Walks both lists by start with one index each and decides by how the current content
        // lies against the current change. The tests run in a fixed order, and each later one
        // relies on the earlier ones having failed. Four ways of acting are derived from mode and
        // ripple: copy alters no existing values, an inserting ripple pushes contents right, a gap
        // ripple pulls them left, and the rest work in place.
        const bool copy = mode == KELD_COM_TL_MODE_COPY;
        const bool rip = ripple && !copy;
        const bool insertRipple = rip && (mode == KELD_COM_TL_MODE_PLACE || mode == KELD_COM_TL_MODE_SPLIT);
        const bool gapRipple = rip && (mode == KELD_COM_TL_MODE_CUT || mode == KELD_COM_TL_MODE_DELETE);
        const bool toClipboard = mode == KELD_COM_TL_MODE_CUT || copy;
        const bool pieces = toClipboard || mode == KELD_COM_TL_MODE_SPLIT;
        // Cut and copy send the pieces they make to the clipboard block; a split inserts them in
        // the tables.
        const uint32_t pieceMark = toClipboard ? kClipboard : kInsert;
        size_t i = 0, j = 0;
        bool shifting = false;
        sort();
        while (i < E.size() && j < C.size()) {
            const uint32_t id = idOf(E[i].rec.data());
            const uint32_t es = start(i), ed = length(i), ee = es + ed;
            const uint32_t cs = C[j].start, cd = C[j].duration, ce = cs + cd;
            if (C[j].id && id == C[j].id) {
                i++;
                continue;
            }
            // Once set, this stays set to the end of the loop: j stands still and each remaining
            // content moves right once. One move is enough because distance spans all the changes.
            if (shifting) {
                if (!shift(i, distance)) return false;
                i++;
                continue;
            }
            if (es < cs && ee < cs) {   // before C
                i++;
                shifting = false;
                continue;
            }
            if (es < cs && ee > ce) {   // E holds C and reaches past it
                if (!copy) {
                    // Example with E [0, 100) and C [40, 60). In place, E is trimmed to [0, 40)
                    // and a tail [60, 100) is made with its source advanced by 60. When a place
                    // ripples, the tail is made as [40, 100), advanced by only 40, and then moves
                    // by the distance 20 to [60, 120), so nothing of E is lost.
                    if (!trim(i, cs - es)) return false;
                    const bool made = insertRipple ? piece(id, cs, ee - cs, cs - es, kInsert, 0)
                                                   : piece(id, ce, ee - ce, ce - es, kInsert, 0);
                    if (!made) return false;
                    if (insertRipple) shifting = true;
                }
                // A change without duration is a bare cut and has no middle. Splitting [0, 100) at
                // 40 leaves [0, 40) and a new [40, 100).
                const bool middle = pieces && cd;
                if (middle && !piece(id, cs, cd, cs - es, pieceMark, 1)) return false;
                i = indexOf(id) + (copy ? 0 : 1) + (middle ? 1 : 0);
                if (!rip) j++;
                continue;
            }
            if (es < cs) {   // E's tail under C (ee = cs too)
                // Example with E [0, 50) and C [40, 60): E is trimmed to 40 frames and the rest is
                // [40, 50). If E ends exactly at the start of C, its length stays the same and no
                // piece is made.
                if (!copy && !trim(i, cs - es)) return false;
                // A place without ripple overwrites the covered tail, so no piece is kept. With
                // ripple the tail must survive, as it is pushed behind the placed content.
                const bool wanted = pieces || (mode == KELD_COM_TL_MODE_PLACE && ripple);
                const bool made = wanted && ee != cs;
                if (made && !piece(id, cs, ee - cs, cs - es, pieceMark, 0)) return false;
                i = indexOf(id) + 1;
                // When rippling, i is left on the new piece so that it is the first to move.
                // Otherwise the piece is done and is stepped over.
                if (made && insertRipple) shifting = true;
                else if (made) i++;
                else shifting = false;
                continue;
            }
            if (es > ce) {   // after C
                if (insertRipple) {
                    // i is not advanced: the next turn meets the same content with shifting set
                    // and moves it.
                    shifting = true;
                } else {
                    // The change lies wholly behind this content, so the same content is now held
                    // against the next one.
                    j++;
                    shifting = false;
                }
                continue;
            }
            if (insertRipple) {   // E starts under C: it moves on
                shifting = true;
                continue;
            }
            // From here on the source may be altered or removed, so a content without one cannot
            // be handled. Contents that merely move do not get this far and need no source.
            if (E[i].src < 0) {
                KELD_COM_TL_SRV_REPORT("[TL SERVER] A content's source is missing", -1, id);
                return false;
            }
            if (ee > ce) {   // C covers E's head
                // Example with E [50, 100) and C [40, 60): k is 10, the head piece is [50, 60),
                // and E becomes [60, 100) with its source offset raised by 10 times the rate. If E
                // begins exactly where C ends, k is 0 and there is no head piece.
                const uint32_t k = ce - es;
                // The head piece keeps the source offset E had.
                if (pieces && k && !piece(id, es, k, 0, pieceMark, 0)) return false;
                // Making the head piece sorted E again and may have moved its storage, so both the
                // index and the reference are taken only now. The source offset is raised after
                // the piece was made, because the piece copies it.
                const size_t at = indexOf(id);
                if (!copy) {
                    Item &e = E[at];
                    const float by = float(k) * rate(e.rec);
                    if (!change(KELD_COM_TL_TLTM, S[size_t(e.src)], [&](Rec &r) {
                            const float from = lm().Filled(r.data(), kOffset) ? lm().Real(r.data(), kOffset) : 0.0f;
                            lm().SetReal(r.data(), kOffset, from + by);
                        }))
                        return false;
                    if (!change(KELD_COM_TL_TLTC, e.rec, [&](Rec &r) {
                            lc().SetFrames(r.data(), kOffset, es + k);
                            lc().SetFrames(r.data(), kDuration, ed - k);
                        }))
                        return false;
                }
                // The start of E has moved right, so the order must be restored before the walk
                // goes on from it.
                sort();
                i = indexOf(id);
                j++;
                shifting = false;
                continue;
            }
            // C covers E wholly.
            Item &e = E[i];
            Rec &src = S[size_t(e.src)];
            // A record without these marks came from the table. It is deleted with its source,
            // except by a split, which leaves it whole, and a copy, which only marks it. A cut
            // sets both the delete and the clipboard mark, so the record is saved to the block and
            // then deleted.
            if (!(marksOf(e.rec) & (kInsert | kClipboard))) {
                if (mode != KELD_COM_TL_MODE_SPLIT) {
                    if (!copy && (!remove(KELD_COM_TL_TLTC, e.rec) || !remove(KELD_COM_TL_TLTM, src))) return false;
                    if (toClipboard) {
                        mark(e.rec, kClipboard);
                        mark(src, kClipboard);
                    }
                }
            } else {
                // This content was made during the walk and has no row to delete. Dropping its
                // images and marks makes it vanish: write() passes over it, and undo and redo do
                // not know of it.
                if (NTM_CURS *u = w.job->undo[KELD_COM_TL_TLTC]) _KELD_COM_TL_SRV_JOB_UNDO_RECORD_REMOVE(u, id);
                if (NTM_CURS *u = w.job->undo[KELD_COM_TL_TLTM])
                    _KELD_COM_TL_SRV_JOB_UNDO_RECORD_REMOVE(u, idOf(src.data()));
                unmark(e.rec, kInsert | kClipboard | kModify);
                unmark(src, kInsert | kClipboard | kModify);
            }
            i++;
            shifting = false;
        }
        // The loop left i at the first content behind the last change. After a cut of [40, 60) the
        // distance is 20, and a content at 80 moves to 60.
        if (gapRipple)
            for (; i < E.size(); i++)
                if (!shift(i, -int64_t(distance))) return false;
        return true;
    }

    // The marked records of both lists, in the order of the writes.
    bool write()
    {
        // These point into S and E, which must not grow or be sorted until the writes are done.
        std::vector<Rec *> sources, contents;
        for (Rec &r : S) sources.push_back(&r);
        for (Item &e : E) contents.push_back(&e.rec);
        // Sources come before contents, so a content is not written ahead of the source whose id
        // it holds. The clipboard block gets the same order.
        const std::pair<uint32_t, std::vector<Rec *> *> lists[] = {{KELD_COM_TL_TLTM, &sources},
                                                                    {KELD_COM_TL_TLTC, &contents}};
        for (const auto &[table, list] : lists) {
            for (Rec *r : *list)
                if ((marksOf(*r) & kClipboard) &&
                    !_KELD_COM_TL_SRV_JOB_CLIPBOARD_ADD_RECORD(w.job, w.layout[table].desc, r->data(), kTables[table]))
                    return false;
            for (uint32_t op : {kInsert, kModify, kDelete}) {
                std::vector<const uint8_t *> out;
                for (const Rec *r : *list) {
                    const uint32_t m = marksOf(*r);
                    // A record may carry several marks but gets one write: delete wins over
                    // insert, insert over modify. A record with only the clipboard mark, or none,
                    // yields 0 and matches no operation.
                    const uint32_t is = m & kDelete ? kDelete : m & kInsert ? kInsert : m & kModify ? kModify : 0;
                    if (is == op) out.push_back(r->data());
                }
                if (!out.empty() && !w.Write(table, out, op)) return false;
            }
        }
        return true;
    }
};

// One track: 1 done, 0 failed, -1 could not start.
int32_t validateTrack(KELD_COM_TL_WRITER &w, std::vector<GroupEntry> &groups, uint32_t track,
                      const std::vector<KELD_COM_TL_CHANGED> &changed, int32_t ripple, uint32_t mode, uint32_t distance)
{
    const KELD_COM_TL_LAYOUT &lc = w.layout[KELD_COM_TL_TLTC];
    NTM_QUERY *q = NTM_QUERY_NEW(lc.desc);
    if (!q) return -1;
    bool keyed = NTM_QUERY_SET_KEY_VALUE(q, kTLTR, NTM_KEY_EQUAL, &track, nullptr) != 0;
    // With ripple the contents behind the changes move as well, so the query then has no upper
    // bound and reads the whole track.
    if (!ripple) {   // only what starts before the last changed end can be touched
        uint32_t last = 0;
        for (const KELD_COM_TL_CHANGED &c : changed) last = std::max(last, c.start + c.duration);
        CPD end{};
        CPD_MAKE_FROM_FRAMES(&end, last);
        keyed = keyed && NTM_QUERY_SET_KEY_VALUE(q, kOffset, NTM_KEY_LESS_EQUAL, &end, nullptr);
    }
    if (!keyed) {
        // The query is still owned here. From the call of Query on it is not, which is why the
        // later returns do not dispose of it.
        NTM_QUERY_DISPOSE(&q);
        return -1;
    }
    Merge m{w, groups, track, mode, distance, ripple != 0, {}, {}, changed};
    std::vector<Rec> found;
    // Nothing has been marked, imaged or written for this track yet, so this counts as not started
    // and the caller goes on to the next track.
    if (!w.Query(kTLTC, q, &found)) return -1;
    for (Rec &r : found) {
        const uint32_t id = idOf(r.data());
        // The changed contents are already in the table, and left in E they would be cut by the
        // very ranges they occupy.
        if (std::none_of(changed.begin(), changed.end(), [&](const KELD_COM_TL_CHANGED &c) { return c.id == id; }))
            m.E.push_back({std::move(r), -1});
    }
    if (m.E.empty()) return 1;
    // Only a content that meets a changed one has its source read or
    // written; the others at most move.
    std::vector<uint32_t> ids;
    for (const Item &e : m.E) {
        const uint32_t es = lc.Frames(e.rec.data(), kOffset), ee = es + lc.Frames(e.rec.data(), kDuration);
        if (std::any_of(changed.begin(), changed.end(), [&](const KELD_COM_TL_CHANGED &c) {
                // Both ends are inclusive because the walk also looks at contents that only touch
                // a change. A content [60, 100) meets the change [40, 60) at 60 and needs its
                // source there.
                return es <= c.start + c.duration && ee >= c.start;
            }))
            ids.push_back(lc.Word(e.rec.data(), kTLTM));
    }
    // Contents can share a source. It is fetched once, so they refer to the same record in S and
    // see each other's changes to it.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (!w.Fetch(kTLTM, ids, &m.S)) return 0;
    std::vector<std::pair<uint32_t, int32_t>> byId;   // source id, index
    for (size_t s = 0; s < m.S.size(); s++) byId.push_back({idOf(m.S[s].data()), int32_t(s)});
    std::sort(byId.begin(), byId.end());
    for (Item &e : m.E) {
        const uint32_t want = lc.Word(e.rec.data(), kTLTM);
        // Stored indexes start at 0, so searching with -1 stops at the first entry of the wanted
        // id. An id that was not fetched leaves src at -1.
        const auto at = std::lower_bound(byId.begin(), byId.end(), std::make_pair(want, int32_t(-1)));
        if (at != byId.end() && at->first == want) e.src = at->second;
    }
    // The walk decides by the marks, so bits left in the stored flag words must not be taken for
    // operations of this job.
    for (Rec &r : m.S) setFlags(r.data(), flagsOf(r.data()) & ~uint32_t(KELD_COM_TL_MARKS));
    for (Item &e : m.E) setFlags(e.rec.data(), flagsOf(e.rec.data()) & ~uint32_t(KELD_COM_TL_MARKS));
    return m.walk() && m.write() ? 1 : 0;
}

}  // namespace

/* ---- fields ---- */

int32_t KELD_COM_TL_LAYOUT::Init(const NTM_DESC *d, std::initializer_list<uint32_t> fields)
{
    // Both are set even when a field turns out to be missing. The description is kept by pointer
    // and must outlive the layout.
    desc = d;
    size = d ? d->d.recordSize : 0;
    if (!d) return 0;
    for (uint32_t f : fields)
        if (Offset(f) < 0) return 0;
    return 1;
}

int32_t KELD_COM_TL_LAYOUT::Offset(uint32_t field) const
{
    const NTM_FIELD *f = desc ? NTM_DESC_FIELD_GET(desc, field) : nullptr;
    // Offset 0 is a possible value, so a missing field is told by -1.
    return f ? int32_t(f->offset) : -1;
}

static const NTM_FIELD *fieldOf(const KELD_COM_TL_LAYOUT &l, uint32_t field)
{
    return NTM_DESC_FIELD_GET(l.desc, field);
}

uint32_t KELD_COM_TL_LAYOUT::Word(const uint8_t *r, uint32_t field) const
{
    const NTM_FIELD *f = fieldOf(*this, field);
    return f ? NTM_GET<uint32_t>(r + f->offset) : 0;
}

void KELD_COM_TL_LAYOUT::SetBytes(uint8_t *r, uint32_t field, const void *data, uint32_t n) const
{
    const NTM_FIELD *f = fieldOf(*this, field);
    if (!f) return;
    // Cut to the size of the field so that a longer value cannot run into its neighbour. In a
    // field larger than the value, the remaining bytes keep what they held.
    memcpy(r + f->offset, data, std::min(n, f->size));
    // The fill byte follows directly after the value. Its other bits are kept.
    r[f->offset + f->size] |= NTM_FILL_FILLED;
}

void KELD_COM_TL_LAYOUT::SetWord(uint8_t *r, uint32_t field, uint32_t value) const
{
    SetBytes(r, field, &value, sizeof value);
}

uint32_t KELD_COM_TL_LAYOUT::Frames(const uint8_t *r, uint32_t field) const
{
    const NTM_FIELD *f = fieldOf(*this, field);
    // A field too small to hold a CPD reads as 0 frames, like a missing one.
    if (!f || f->size < sizeof(CPD)) return 0;
    CPD d;
    // Copied out because a field in a raw record need not be aligned for a CPD.
    memcpy(&d, r + f->offset, sizeof d);
    return CPD_TO_FRAMES(&d);
}

void KELD_COM_TL_LAYOUT::SetFrames(uint8_t *r, uint32_t field, uint32_t frames) const
{
    CPD d{};
    CPD_MAKE_FROM_FRAMES(&d, frames);
    SetBytes(r, field, &d, sizeof d);
}

float KELD_COM_TL_LAYOUT::Real(const uint8_t *r, uint32_t field) const { return std::bit_cast<float>(Word(r, field)); }

void KELD_COM_TL_LAYOUT::SetReal(uint8_t *r, uint32_t field, float value) const
{
    SetWord(r, field, std::bit_cast<uint32_t>(value));
}

int32_t KELD_COM_TL_LAYOUT::Filled(const uint8_t *r, uint32_t field) const
{
    const NTM_FIELD *f = fieldOf(*this, field);
    return f && NTM_FIELD_FILLED(r, f);
}

void KELD_COM_TL_LAYOUT::Copy(uint8_t *to, const uint8_t *from, uint32_t field) const
{
    const NTM_FIELD *f = fieldOf(*this, field);
    // The extra byte is the fill byte, so a field that was empty in the source record is empty in
    // the copy too.
    if (f) memcpy(to + f->offset, from + f->offset, size_t(f->size) + 1);
}

/* ---- the writer ---- */

KELD_COM_TL_WRITER::~KELD_COM_TL_WRITER()
{
    for (NTM_CURS *&c : cursor)
        if (c) NTM_CURS_DISPOSE(&c);
}

int32_t KELD_COM_TL_WRITER::Open(void)
{
    for (uint32_t t = 0; t < KELD_COM_TL_TABLES; t++) {
        // Cursors that already exist are kept, so a second call only makes those still lacking.
        if (cursor[t]) continue;
        cursor[t] = NTM_CURS_NEW(KELD_COM_BASE_ID, kTables[t], kCursorFlags, nullptr, nullptr, 0);
        // The cursor works in the job's transaction and gets a selection of one record, which is
        // the scratch space Image() copies into.
        if (!cursor[t] || !NTM_CURS_SET_TRANSACTION(cursor[t], job->turn.number) ||
            !NTM_CURS_SELECTION_CREATE(cursor[t], 1, 0)) {
            KELD_COM_TL_SRV_REPORT("[TL SERVER] No cursor on the timelines", -1, kTables[t]);
            return 0;
        }
    }
    // The layouts point into the cursors' own descriptions and are usable only as long as this
    // writer keeps those cursors. Each names the fields used on its table, so a missing one fails
    // here and not in the middle of a walk.
    const bool ok = layout[KELD_COM_TL_TLTM].Init(&cursor[KELD_COM_TL_TLTM]->desc,
                                                  {kClip, kTimeline, kEffect, kComponent, kOffset, kName}) &&
                    layout[KELD_COM_TL_TLTC].Init(&cursor[KELD_COM_TL_TLTC]->desc,
                                                  {kTLTR, kTLTM, kOffset, kDuration, kSize, kName, kFlag, kGroup,
                                                   kRate}) &&
                    layout[KELD_COM_TL_TLTR].Init(&cursor[KELD_COM_TL_TLTR]->desc,
                                                  {kTimeline, kComponent, kFlag, kName});
    if (!ok) KELD_COM_TL_SRV_REPORT("[TL SERVER] The timeline tables lack a field", -1, 0);
    return ok;
}

int32_t KELD_COM_TL_WRITER::Image(uint32_t table, const uint8_t *record, uint32_t kind)
{
    NTM_CURS *c = cursor[table];
    // The undo code takes its image from a cursor's list, so the record passes through the scratch
    // record of the selection. Each call overwrites the one before, and Open() must have
    // succeeded.
    memcpy(_NTM_CURS_RECORD_AT(c, 1, 0), record, layout[table].size);
    return _KELD_COM_TL_SRV_JOB_UNDO_RECORD_ADD(job, c, 1, 0, kind | kImageBit[table]);
}

int32_t KELD_COM_TL_WRITER::ImagesOfNew(uint32_t table, const uint8_t *record)
{
    // Undo has to delete a new record and redo to insert it. For a source this gives the kinds
    // 0x8000 + 0x8 + 0x2 = 0x800A and 0x4000 + 0x10 + 0x2 = 0x4012.
    return Image(table, record, kDelete | kBefore) && Image(table, record, kInsert | kAfter);
}

// New sources take their ids through the TLTC cursor as well.
uint32_t KELD_COM_TL_WRITER::NewId(void) { return NTM_CURS_GET_NEW_ID(cursor[KELD_COM_TL_TLTC]); }

int32_t KELD_COM_TL_WRITER::Write(uint32_t table, const std::vector<const uint8_t *> &records, uint32_t op)
{
    // Each record is deleted by its own mark: a deletion follows no relation.
    const uint32_t flags = op == kDelete ? kCursorFlags | NTM_CURS_F_NO_RELATION_CHECK : kCursorFlags;
    // Each write uses a cursor of its own, so the working cursor and its scratch record stay
    // untouched.
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kTables[table], flags, nullptr, nullptr, 0);
    bool ok = c && NTM_CURS_SET_TRANSACTION(c, job->turn.number);
    const uint32_t size = layout[table].size;
    if (ok && op == kDelete) {
        // Deletion needs only the ids: they are collected on the cursor and then deleted together.
        // The first failure stops the collecting.
        for (const uint8_t *r : records) ok = ok && NTM_CURS_RECORD_DELETE_BY_ID(c, idOf(r));
        ok = ok && NTM_CURS_DELETED_DELETE(c, 1) == 1;
    } else if (ok) {
        ok = NTM_CURS_SELECTION_CREATE(c, uint32_t(records.size()), 0) != 0;
        for (uint32_t i = 0; ok && i < records.size(); i++) {
            uint8_t *to = _NTM_CURS_RECORD_AT(c, 1, i);
            memcpy(to, records[i], size);
            // The marks are working state of the job and must not reach the table.
            setFlags(to, flagsOf(to) & ~uint32_t(KELD_COM_TL_MARKS));
        }
        // Only a result of exactly 1 counts as success.
        ok = ok && (op == kInsert ? NTM_CURS_SELECTION_INSERT(c, 1) : NTM_CURS_SELECTION_MODIFY(c, 1)) == 1;
    }
    if (c) NTM_CURS_DISPOSE(&c);
    if (!ok) KELD_COM_TL_SRV_REPORT("[TL SERVER] A timeline write failed", -1, kTables[table]);
    return ok;
}

static int32_t takeRecords(NTM_CURS *c, std::vector<std::vector<uint8_t>> *out)
{
    const uint32_t size = c->desc.d.recordSize;
    try {
        for (uint32_t i = 0, n = NTM_CURS_RECORD_COUNT(c, 0); i < n; i++) {
            const uint8_t *r = _NTM_CURS_RECORD_AT(c, 0, i);
            // The records are copied so that they outlive the cursor. If memory runs out, the list
            // may already hold some of them, and the caller must go by the result.
            out->emplace_back(r, r + size);
        }
    } catch (const std::bad_alloc &) {
        KELD_COM_TL_SRV_REPORT("[TL SERVER] No memory for the records read", -108, NTM_CURS_RECORD_COUNT(c, 0));
        return 0;
    }
    return 1;
}

int32_t KELD_COM_TL_WRITER::Query(uint32_t tableId, NTM_QUERY *query, std::vector<std::vector<uint8_t>> *out)
{
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, tableId, kCursorFlags, nullptr, nullptr, 0);
    if (!c) {
        // The query is taken over in every case: disposed of here without a cursor, otherwise
        // handed to the cursor. The caller must not touch it afterwards.
        NTM_QUERY_DISPOSE(&query);
        return 0;
    }
    NTM_CURS_SET_TRANSACTION(c, job->turn.number);
    NTM_CURS_SET_QUERY(c, query);
    const int32_t ok = NTM_CURS_QUERY(c, nullptr, 1) && takeRecords(c, out);
    NTM_CURS_DISPOSE(&c);
    if (!ok) KELD_COM_TL_SRV_REPORT("[TL SERVER] A timeline query failed", -1, tableId);
    return ok;
}

int32_t KELD_COM_TL_WRITER::Fetch(uint32_t tableId, const std::vector<uint32_t> &ids,
                                  std::vector<std::vector<uint8_t>> *out)
{
    // Asking for no ids succeeds and leaves the list as it was. That happens when no content meets
    // a change.
    if (ids.empty()) return 1;
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, tableId, kCursorFlags, nullptr, nullptr, 0);
    if (!c) return 0;
    NTM_CURS_SET_TRANSACTION(c, job->turn.number);
    const int32_t ok = NTM_CURS_FETCH_BY_ID(c, ids.data(), uint32_t(ids.size()), 1, 0) && takeRecords(c, out);
    NTM_CURS_DISPOSE(&c);
    if (!ok) KELD_COM_TL_SRV_REPORT("[TL SERVER] A timeline fetch failed", -1, tableId);
    return ok;
}

/* ---- request fields ---- */

uint16_t KELD_COM_TL_GET16(const uint8_t *data, uint32_t offset, int32_t foreign)
{
    const uint8_t *p = data + offset;
    // Foreign data has the low byte first, other data the high byte. The bytes 12 34 read as
    // 0x3412 when foreign and as 0x1234 otherwise.
    return foreign ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
}

CPD KELD_COM_TL_GET_CPD(const uint8_t *data, uint32_t offset, int32_t foreign)
{
    CPD d;
    // The whole value is taken as it stands, and then the two fields wider than a byte that are
    // used here are read again in the sender's byte order. The data must hold a full CPD at the
    // offset.
    memcpy(&d, data + offset, sizeof d);
    d.days = KELD_COM_TL_GET16(data, offset + 4, foreign);
    d.frameCount = KELD_COM_TL_GET32(data, offset + 12, foreign);
    return d;
}

CPT KELD_COM_TL_GET_CPT(const uint8_t *data, uint32_t offset, int32_t foreign)
{
    CPT t;
    memcpy(&t, data + offset, sizeof t);
    t.day = int32_t(KELD_COM_TL_GET32(data, offset + 4, foreign));
    return t;
}

uint32_t KELD_COM_TL_GET_CPT_FRAMES(const uint8_t *data, uint32_t offset, int32_t foreign)
{
    const CPT t = KELD_COM_TL_GET_CPT(data, offset, foreign);
    CPD d{};
    // The day is signed and 32 bits wide here but 16 bits unsigned in a CPD. It is clamped instead
    // of wrapping: -3 becomes 0 and 70000 becomes 65535.
    d.days = uint16_t(std::clamp<int32_t>(t.day, 0, UINT16_MAX));
    CPD_SET_TC(&d, CPT_TC(&t));
    return CPD_TO_FRAMES(&d);
}

std::vector<const uint8_t *> KELD_COM_TL_POINTERS(const std::vector<std::vector<uint8_t>> &records)
{
    std::vector<const uint8_t *> out;
    // The pointers lead into the given records and hold only while that list and its records stay
    // unchanged.
    for (const std::vector<uint8_t> &r : records) out.push_back(r.data());
    return out;
}

// A job answers only by failing or by its validation, which keeps what it
// allocates to itself.
int32_t KELD_COM_TL_SRV_GUARDED(KELD_COM_TL_BODY body, uint32_t failCode, uint32_t systemMessage,
                                KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                                uint32_t transaction)
{
    // The body stores its job here as soon as it has one, which tells the handler below how far
    // the edit got.
    KELD_COM_TL_JOB *job = nullptr;
    try {
        return body(message, data, size, foreign, transaction, &job);
    } catch (const std::bad_alloc &) {
        KELD_COM_TL_SRV_REPORT("[TL SERVER] No memory for an edit", -108, failCode);
        // Without a job nothing was started, and 0 says so. With one, the failure goes out through
        // the job, so the request counts as handled and the result is 1.
        if (!job) return 0;
        KELD_COM_TL_SRV_JOB_FAIL(job, failCode, systemMessage);
        return 1;
    }
}

/* ---- validation ---- */

uint32_t KELD_COM_TL_SRV_FAIL_CODE(uint32_t kind)
{
    switch (kind) {
    // A request's failure code is its own code plus one. Kinds not listed here have none and give
    // 0.
    case KELD_COM_TL_JOB_CLIP_ADD: return KELD_COM_TL_REQ_CLIP_ADD + 1;
    case KELD_COM_TL_JOB_MOVE: return KELD_COM_TL_REQ_MOVE + 1;
    case KELD_COM_TL_JOB_CONTENT_EDIT: return KELD_COM_TL_REQ_CONTENT_EDIT + 1;
    case KELD_COM_TL_JOB_TRACK_EDIT: return KELD_COM_TL_REQ_TRACK_EDIT + 1;
    case KELD_COM_TL_JOB_PASTE: return KELD_COM_TL_REQ_PASTE + 1;
    case KELD_COM_TL_JOB_MODIFY: return KELD_COM_TL_REQ_MODIFY + 1;
    default: return 0;
    }
}

int32_t _KELD_COM_TL_SRV_JOB_CLIPBOARD_ADD_RECORD(KELD_COM_TL_JOB *job, const NTM_DESC *desc, const uint8_t *record,
                                                 uint32_t table)
{
    const uint32_t n = KELD_COM_TL_CLIP_IMAGE_SIZE(table);
    // The block stores fixed image sizes, so a record of another length would shift every entry
    // behind it.
    if (!n || !desc || desc->d.recordSize != n) {
        KELD_COM_TL_SRV_REPORT("[TL SERVER] A record does not fit the clipboard block", -1, table);
        return 0;
    }
    // The first record also has to make room for the header; later ones are appended to the block
    // as it stands.
    const uint32_t have = job->clipboard ? job->clipboardSize : KELD_COM_TL_CLIP_HEADER_SIZE;
    // The block grows by being copied into a larger one. The job keeps its old block until the new
    // one is complete, so a failed allocation loses nothing.
    auto *block = new (std::nothrow) uint8_t[have + KELD_COM_TL_CLIP_CODE_SIZE + n];
    if (!block) {
        KELD_COM_TL_SRV_REPORT("[TL SERVER] No memory for the clipboard block", -108, have);
        return 0;
    }
    if (job->clipboard) {
        memcpy(block, job->clipboard, have);
    } else {
        KELD_COM_TL_CLIP_HEAD head;
        head.referenceStart = job->referenceStart;
        head.hasReferenceStart = job->hasReferenceStart;
        head.rangeDuration = job->rangeDuration;
        head.hasRangeDuration = job->hasRangeDuration;
        KELD_COM_TL_CLIP_HEAD_PUT(&head, block);
    }
    uint8_t *entry = block + have;
    CORE_PUT_BE32(entry, table);
    uint8_t *image = entry + KELD_COM_TL_CLIP_CODE_SIZE;
    memcpy(image, record, n);
    // The marks are cleared while the image is still in native byte order; after the swap below,
    // the flag word could no longer be handled this way.
    setFlags(image, flagsOf(image) & ~uint32_t(KELD_COM_TL_MARKS));
    KELD_COM_TL_CLIP_IMAGE_SWIXEL(desc, image, NTM_SWIXEL_OUT);
    // The header counts the entries in big-endian order, so the count is read, raised by one and
    // put back in that order.
    CORE_PUT_BE32(block + KELD_COM_TL_CLIP_COUNT_AT, CORE_GET_BE32(block + KELD_COM_TL_CLIP_COUNT_AT) + 1);
    delete[] job->clipboard;
    job->clipboard = block;
    job->clipboardSize = have + KELD_COM_TL_CLIP_CODE_SIZE + n;
    return 1;
}

void KELD_COM_TL_SRV_VALIDATE(KELD_COM_TL_JOB *job, std::vector<KELD_COM_TL_CHANGED> changed, int32_t ripple,
                              uint32_t mode)
{
    // With nothing changed there is nothing to merge, and the job is complete at once.
    if (changed.empty()) {
        KELD_COM_TL_SRV_JOB_COMPLETE(job);
        return;
    }
    uint32_t first = UINT32_MAX, last = 0;
    for (const KELD_COM_TL_CHANGED &c : changed) {
        first = std::min(first, c.start);
        last = std::max(last, c.start + c.duration);
    }
    // Spans the changes of all tracks, so that every track moves by the same amount and they stay
    // aligned. Changes [40, 60) on one track and [50, 90) on another give 90 - 40 = 50.
    const uint32_t distance = ripple ? last - first : 0;
    // Sorting by track makes each track one unbroken run for the loop below, and sorting by start
    // within it gives the order the walk relies on.
    std::stable_sort(changed.begin(), changed.end(), [](const KELD_COM_TL_CHANGED &a, const KELD_COM_TL_CHANGED &b) {
        return a.track != b.track ? a.track < b.track : a.start < b.start;
    });
    bool failed = false, started = false;
    try {
        // The writer lives only inside this block, so its cursors are disposed of before the job
        // is completed or failed.
        KELD_COM_TL_WRITER w(job);
        // Kept across the tracks, so that grouped contents on different tracks, cut by the same
        // edit, get pieces with a common new group.
        std::vector<GroupEntry> groups;
        failed = !w.Open();
        for (size_t at = 0; !failed && at < changed.size();) {
            size_t end = at;
            while (end < changed.size() && changed[end].track == changed[at].track) end++;
            const std::vector<KELD_COM_TL_CHANGED> run(changed.begin() + ptrdiff_t(at),
                                                       changed.begin() + ptrdiff_t(end));
            const int32_t rc = validateTrack(w, groups, changed[at].track, run, ripple, mode, distance);
            // A track that could not start is logged and skipped. It fails the job only if no
            // other track started either.
            if (rc < 0) {
                KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_CONTENT,
                                          reinterpret_cast<const uint8_t *>("\x17" "Failed to validate track"),
                                          nullptr, 1);
            } else {
                started = true;
                failed = rc == 0;
            }
            at = end;
        }
    } catch (const std::bad_alloc &) {
        KELD_COM_TL_SRV_REPORT("[TL SERVER] No memory to validate the tracks", -108, job->jobUid);
        failed = true;
    }
    if (failed || !started) {
        if (failed) KELD_COM_TL_SRV_REPORT("[TL SERVER] A track could not be validated", -1, job->jobUid);
        // A failed job must not hand out a clipboard block that holds only part of the selection.
        delete[] job->clipboard;
        job->clipboard = nullptr;
        job->clipboardSize = 0;
        KELD_COM_TL_SRV_JOB_FAIL(job, KELD_COM_TL_SRV_FAIL_CODE(job->kind), 0);
        return;
    }
    KELD_COM_TL_SRV_JOB_COMPLETE(job);
}

void _KELD_COM_TL_SRV_VALIDATE_TRACKS(KELD_COM_TL_JOB *job, NTM_CURS *cursor, int32_t list, int32_t ripple,
                                      uint32_t mode)
{
    std::vector<KELD_COM_TL_CHANGED> changed;
    KELD_COM_TL_LAYOUT l;
    bool read = true;
    // Without a cursor the list stays empty, and the validation then completes the job.
    if (cursor && l.Init(&cursor->desc, {kTLTR, kOffset, kDuration})) {
        try {
            // All the room is taken up front, so the appends below do not allocate and running out
            // of memory shows only here.
            changed.reserve(NTM_CURS_RECORD_COUNT(cursor, list));
        } catch (const std::bad_alloc &) {
            read = false;
        }
        for (uint32_t i = 0, n = NTM_CURS_RECORD_COUNT(cursor, list); read && i < n; i++) {
            const uint8_t *r = _NTM_CURS_RECORD_AT(cursor, list, i);
            changed.push_back({idOf(r), l.Word(r, kTLTR), l.Frames(r, kOffset), l.Frames(r, kDuration)});
        }
    }
    // The cursor is taken over from the caller. The values needed were copied, so it can go before
    // the validation opens cursors of its own.
    if (cursor) NTM_CURS_DISPOSE(&cursor);
    if (!read) {
        KELD_COM_TL_SRV_REPORT("[TL SERVER] No memory for the changed contents", -108, job->jobUid);
        KELD_COM_TL_SRV_JOB_FAIL(job, KELD_COM_TL_SRV_FAIL_CODE(job->kind), 0);
        return;
    }
    KELD_COM_TL_SRV_VALIDATE(job, std::move(changed), ripple, mode);
}

bool KELD_COM_TL_GET_IDS(const uint8_t *data, uint32_t size, uint32_t at, uint32_t count, int32_t foreign,
                         std::vector<uint32_t> *ids)
{
    // The first test keeps the unsigned subtraction from wrapping, and dividing instead of
    // multiplying keeps a huge count from overflowing. With size 20 and at 8 there is room for 3
    // ids, so a count of 4 is refused.
    if (size < at || (size - at) / 4 < count) {
        KELD_COM_TL_SRV_REPORT("[TL SERVER] A request is shorter than its count", -50, size);
        return false;
    }
    // The ids are appended in request order, duplicates included, to whatever the list already
    // holds.
    for (uint32_t i = 0; i < count; i++) ids->push_back(KELD_COM_TL_GET32(data, at + 4 * i, foreign));
    return true;
}
