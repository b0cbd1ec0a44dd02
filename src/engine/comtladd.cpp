/*
 * comtladd.cpp -- clip add and paste (comtladd.h).
 */
#include "engine/comtladd.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cmath>

#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "app/vocab.h"
#include "content/comids.h"
#include "content/comrows.h"
#include "content/tlclip.h"
#include "content/tlreq.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/hooks.h"
#include "db/query.h"
#include "db/table.h"
#include "engine/comtlundo.h"
#include "engine/comtlval.h"

namespace {

// Turns two kinds of request into new source ('TLTM') and content ('TLTC') records on a timeline.
// Either body checks the request's bytes first, then opens a writer on a new job, builds its
// records in memory, stores missing tracks, then sources and contents, and hands the changed
// ranges to track validation, which ends the job. Until the first write a failure drops the job
// and returns 0; after that it goes through the job and returns 1. Tracks is shared by both and
// keeps loaded and newly made tracks apart, since the two edits look them up differently.
constexpr uint32_t kTLTM = CP_FOURCC("TLTM"), kTLTR = CP_FOURCC("TLTR"),
                   kCLIP = CP_FOURCC("CLIP"), kCOME = CP_FOURCC("COME"), kOffset = CP_FOURCC("OFFS"),
                   kDuration = CP_FOURCC("DURA"), kSize = CP_FOURCC("SIZE"), kName = KELD_COM_F_NAME,
                   kFlag = CP_FOURCC("FLAG"), kGroup = CP_FOURCC("ID  "), kRate = CP_FOURCC("RATE"),
                   kTimeline = CP_FOURCC("TLIN"), kComponent = CP_FOURCC("COMP"), kFrom = CP_FOURCC("FROM");
// Where the requests' fields lie (the stations' records, content/tlreq.h).
using AddData = KELD_COM_TL_CLIP_ADD_DATA;
using RouteData = KELD_COM_TL_ROUTING_DATA;
using PasteData = KELD_COM_TL_PASTE_DATA;
// Fields are read by offset through helpers that take the foreign flag, so the request is not cast
// to its struct. The two size entries mark where the variable part begins: routes and extra tracks
// for an add, block and extra tracks for a paste.
enum : uint32_t {
    kAddTimeline = offsetof(AddData, timelineId),
    kAddClip = offsetof(AddData, clipId),
    kAddPosition = offsetof(AddData, position),
    kAddIn = offsetof(AddData, in),
    kAddOut = offsetof(AddData, out),
    kAddMakeTracks = offsetof(AddData, createTracks),
    kAddInIsMaterial = offsetof(AddData, absoluteTimes),
    kAddRipple = offsetof(AddData, insert),
    kAddRate = offsetof(AddData, rate),
    kAddRoutes = offsetof(AddData, routingCount),
    kAddExtra = offsetof(AddData, trackCount),
    kAddClient = offsetof(AddData, clientId),
    kAddJob = offsetof(AddData, jobId),
    kAddObject = offsetof(AddData, objectId),
    kAddSize = sizeof(AddData),
    kRouteSource = offsetof(RouteData, sourceComponent),
    kRouteTarget = offsetof(RouteData, destComponent),
    kRouteSkip = offsetof(RouteData, skip),
    kRouteSize = sizeof(RouteData),
    kPasteTimeline = offsetof(PasteData, timelineId),
    kPasteBlockSize = offsetof(PasteData, size),
    kPasteExtra = offsetof(PasteData, trackCount),
    kPastePosition = offsetof(PasteData, position),
    kPasteRipple = offsetof(PasteData, withTracks),
    kPasteClient = offsetof(PasteData, clientId),
    kPasteJob = offsetof(PasteData, jobId),
    kPasteObject = offsetof(PasteData, objectId),
    kPasteSize = sizeof(PasteData),   // the block follows
};
constexpr uint32_t kMadeTrackFlags = 1;   // 'FLAG' of a track an edit made
// The clip's name is cut to 50 so that a component's name still shows: of the 63 characters, the
// separator takes 3 and at least 10 are left. With its length byte the full name takes 64 bytes.
constexpr uint32_t kNameMax = 50, kFullNameMax = 63;
// Multiples of a rate counted one by one before the rest is multiplied.
constexpr uint32_t kRateSteps = 1u << 20;

using Rec = std::vector<uint8_t>;

// Reads the id from the front of the record header, so it needs no layout and serves sources,
// contents and tracks alike.
uint32_t idOf(const uint8_t *r) { return NTM_GET<uint32_t>(r); }

// The first multiple of the rate, added up from 0, not below frames.
float sourceOffset(uint32_t frames, float rate)
{
    // At rate 1 the multiples are the whole frames, so the count is returned without any stepping.
    if (rate == 1.0f) return float(frames);
    float at = 0;
    // With 10 frames, rate 2.5 stops at 10 and rate 4 at 12; 0 frames give 0. The step limit keeps
    // a tiny rate from looping for very long: at 0.001 it is reached near frame 1049, and the next
    // line computes the rest. The rate must be above 0, which clipAdd has checked.
    for (uint32_t i = 0; i < kRateSteps && at < float(frames); i++) at += rate;
    if (at < float(frames)) at = std::ceil(float(frames) / rate) * rate;
    return at;
}

// Null when the base or the table is not found. The description belongs to the base and is only
// borrowed here.
const NTM_DESC *liveOf(uint32_t table)
{
    const NTM_BASE *base = NTM_BASE_FIND(KELD_COM_BASE_ID);
    const NTM_TABLE *t = base ? _NTM_BASE_TABLE_LOOKUP(base, table) : nullptr;
    return t ? &t->live : nullptr;
}

// The tracks of a timeline, then those an edit makes.
struct Tracks {
    // A reference, so the writer must outlive this object; both edits declare their writer first.
    KELD_COM_TL_WRITER &w;
    uint32_t timeline;
    // Loaded tracks come first and made ones are appended, so the first `existing` entries are
    // those the timeline already had.
    std::vector<Rec> all;
    size_t existing = 0;
    // Copies of the made tracks alone, kept for store().
    std::vector<Rec> made;

    const KELD_COM_TL_LAYOUT &l() const { return w.layout[KELD_COM_TL_TLTR]; }
    bool read()
    {
        // Has to run before find and make, which rely on the list and on the boundary set here.
        NTM_QUERY *q = NTM_QUERY_NEW(l().desc);
        if (!q || !NTM_QUERY_SET_KEY_VALUE(q, kTimeline, NTM_KEY_EQUAL, &timeline, nullptr)) {
            NTM_QUERY_DISPOSE(&q);
            return false;
        }
        if (!w.Query(kTLTR, q, &all)) return false;
        // Taken before make() can append; later it would count made tracks as the timeline's own.
        existing = all.size();
        return true;
    }
    // The first track of the component; from the timeline's own tracks only
    // when existingOnly. 0 none.
    uint32_t find(uint32_t component, bool existingOnly) const
    {
        // With 3 loaded tracks and 1 made, existingOnly searches 3 entries and otherwise 4.
        // Searching the made ones too lets a component that is wanted twice share one new track.
        const size_t n = existingOnly ? existing : all.size();
        for (size_t i = 0; i < n; i++)
            if (l().Word(all[i].data(), kComponent) == component) return idOf(all[i].data());
        return 0;
    }
    // A new track of the component; 0 when it cannot be made.
    uint32_t make(uint32_t component)
    {
        const uint32_t id = w.NewId();
        if (id == NTM_NONE) return 0;
        // Starts zeroed, so a field not set below is stored as zero.
        Rec r(l().size, 0);
        KELD_COM_TL_RECORD_INIT(r.data(), id, 0);
        l().SetWord(r.data(), kTimeline, timeline);
        l().SetWord(r.data(), kComponent, component);
        l().SetWord(r.data(), kFlag, kMadeTrackFlags);
        // One byte is written, the zero length byte of an empty name.
        l().SetBytes(r.data(), kName, "", 1);
        // Done before the track joins either list, so a failure leaves nothing behind that find()
        // could return or store() could write.
        if (!w.ImagesOfNew(KELD_COM_TL_TLTR, r.data())) return 0;
        // The copy must come before the move: in the other order `all` would receive an emptied
        // record.
        all.push_back(r);
        made.push_back(std::move(r));
        return id;
    }
    // With nothing made this succeeds without a write. The list is not cleared, so a second call
    // would write the same tracks again; each edit calls it once, before storing the contents that
    // name these tracks.
    bool store()
    {
        return made.empty() || w.Write(KELD_COM_TL_TLTR, KELD_COM_TL_POINTERS(made), KELD_COM_TL_MARK_INSERT);
    }
};

// The new sources and contents stored with their images; the changed
// contents validation gets.
bool storeNew(KELD_COM_TL_WRITER &w, const std::vector<Rec> &sources, const std::vector<Rec> &contents)
{
    // The images of all sources and contents are made before the first of them is written, so a
    // failure here leaves none of them stored.
    for (const Rec &r : sources)
        if (!w.ImagesOfNew(KELD_COM_TL_TLTM, r.data())) return false;
    for (const Rec &r : contents)
        if (!w.ImagesOfNew(KELD_COM_TL_TLTC, r.data())) return false;
    // Sources go first because the contents refer to them by id; if that write fails, the contents
    // are not tried. An empty list counts as written.
    return (sources.empty() || w.Write(KELD_COM_TL_TLTM, KELD_COM_TL_POINTERS(sources), KELD_COM_TL_MARK_INSERT)) &&
           (contents.empty() || w.Write(KELD_COM_TL_TLTC, KELD_COM_TL_POINTERS(contents), KELD_COM_TL_MARK_INSERT));
}

std::vector<KELD_COM_TL_CHANGED> changedOf(const KELD_COM_TL_LAYOUT &lc, const std::vector<Rec> &contents)
{
    // Reads the track and position from the finished records, so contents must already carry their
    // target track and final offset.
    std::vector<KELD_COM_TL_CHANGED> out;
    for (const Rec &r : contents)
        out.push_back({idOf(r.data()), lc.Word(r.data(), kTLTR), lc.Frames(r.data(), kOffset),
                       lc.Frames(r.data(), kDuration)});
    return out;
}

// Range contents over [start, end) for the extra tracks that got no content.
void addRanges(std::vector<KELD_COM_TL_CHANGED> *changed, const std::vector<uint32_t> &extra, uint32_t start,
               uint32_t end)
{
    // Fixed before the loop, so that only real contents are compared and not the ranges appended
    // on the way.
    const size_t placed = changed->size();
    for (uint32_t track : extra) {
        const bool has = std::any_of(changed->begin(), changed->begin() + ptrdiff_t(placed),
                                     [&](const KELD_COM_TL_CHANGED &c) { return c.track == track; });
        // Id 0 stands for a range without a content. For start 100 and end 250 the entry covers
        // 150 frames; the end must not lie before the start, as the difference is unsigned.
        if (!has) changed->push_back({0, track, start, end - start});
    }
}

// A job that cannot start goes; its failure is answered by the server.
int32_t notStarted(KELD_COM_TL_JOB *job)
{
    // Used only before the edit's first write, when there is nothing to put back.
    _KELD_COM_TL_SRV_JOB_DISPOSE(job);
    return 0;
}

}  // namespace

/* ---- clip add ---- */

// The starters' bodies: *made is the job once there is one.
static int32_t clipAdd(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign, uint32_t transaction,
                       KELD_COM_TL_JOB **made)
{
    if (!data || size < kAddSize) return 0;
    const auto g32 = [&](uint32_t at) { return KELD_COM_TL_GET32(data, at, foreign); };
    const bool ripple = data[kAddRipple] != 0;
    const uint32_t routes = KELD_COM_TL_GET16(data, kAddRoutes, foreign);
    // The count matters only when the insert byte is set; otherwise it is ignored and no extra
    // tracks are read.
    const uint32_t extras = ripple ? KELD_COM_TL_GET16(data, kAddExtra, foreign) : 0;
    const uint32_t rest = size - kAddSize;
    // Dividing the space instead of multiplying the counts avoids overflow. The first test also
    // guarantees that the routes fit in the rest, so the subtraction in the second cannot wrap.
    // Bytes left over at the end are accepted here, unlike in a paste.
    if (rest / kRouteSize < routes || (rest - routes * kRouteSize) / 4 < extras) {
        KELD_COM_TL_SRV_REPORT("[TL SERVER] A clip add is shorter than its counts", -50, size);
        return 0;
    }
    // Read as a 32-bit word first, so the foreign flag is applied before the bits are taken as a
    // float.
    const float rate = std::bit_cast<float>(g32(kAddRate));
    // Written as a negated comparison so that NaN fails as well as zero and negative values.
    // sourceOffset steps by the rate and divides by it, so it relies on this.
    if (!std::isfinite(rate) || !(rate > 0)) {
        KELD_COM_TL_SRV_REPORT("[TL SERVER] A clip add has no usable rate", -50, g32(kAddRate));
        return 0;
    }
    struct Route {
        uint32_t source, target;
        bool skip;
    };
    std::vector<Route> route;
    for (uint32_t i = 0; i < routes; i++) {
        const uint32_t at = kAddSize + i * kRouteSize;
        route.push_back({g32(at + kRouteSource), g32(at + kRouteTarget),
                         data[at + kRouteSkip] != 0});
    }
    std::vector<uint32_t> extra;
    // The extra track ids start right behind the last route.
    const uint32_t extraAt = kAddSize + routes * kRouteSize;
    for (uint32_t i = 0; i < extras; i++) extra.push_back(g32(extraAt + 4 * i));
    const uint32_t timeline = g32(kAddTimeline), clip = g32(kAddClip);

    // Stored in *made at once, so the caller has the job even if a later allocation here throws.
    KELD_COM_TL_JOB *job = *made =
        KELD_COM_TL_SRV_JOB_NEW(KELD_COM_TL_JOB_CLIP_ADD, g32(kAddClient), g32(kAddJob),
                                g32(kAddObject), message, transaction);
    if (!job) return 0;
    KELD_COM_TL_WRITER w(job);
    KELD_COM_TL_LAYOUT lClip, lCome;
    if (!w.Open() || !lClip.Init(liveOf(kCLIP), {kName, kDuration, kOffset, kFrom}) ||
        !lCome.Init(liveOf(kCOME), {kCLIP, kComponent}))
        return notStarted(job);
    // The failure code is the request's code plus one: 20 gives 21.
    const uint32_t failed = KELD_COM_TL_REQ_CLIP_ADD + 1;

    // The clip, its components and the timeline's tracks.
    std::vector<Rec> clips, comes;
    Tracks tracks{w, timeline, {}, 0, {}};
    // The components are the 'COME' rows that point at the clip; several rows may name the same
    // component.
    NTM_QUERY *q = NTM_QUERY_NEW(lCome.desc);
    if (!q || !NTM_QUERY_SET_KEY_VALUE(q, kCLIP, NTM_KEY_EQUAL, &clip, nullptr)) {
        NTM_QUERY_DISPOSE(&q);
        return notStarted(job);
    }
    if (!w.Query(kCOME, q, &comes) || !w.Fetch(kCLIP, {clip}, &clips) || !tracks.read()) return notStarted(job);
    if (clips.empty() || comes.empty()) {
        KELD_COM_TL_SRV_REPORT("[TL SERVER] The clip or its components are missing", -1, clip);
        // Returns 1 although nothing was placed, because the job has now given the answer itself.
        KELD_COM_TL_SRV_JOB_FAIL(job, KELD_COM_TL_CLIP_REFUSED, KELD_COM_TL_MSG_CLIP_MISSING);
        return 1;
    }
    // Refers into `clips`, which must stay unchanged for the rest of the function.
    const Rec &c = clips.front();

    // Missing tracks: one per component of the clip and per route's target.
    if (data[kAddMakeTracks]) {
        std::vector<uint32_t> wanted;
        // Components that a route skips or sends elsewhere are included, so they get a track of
        // their own too.
        for (const Rec &r : comes) wanted.push_back(lCome.Word(r.data(), kComponent));
        for (const Route &r : route)
            if (!r.skip && r.target) wanted.push_back(r.target);
        // The search includes tracks made in earlier rounds, so a component listed twice in
        // `wanted` yields one track.
        for (uint32_t comp : wanted)
            if (!tracks.find(comp, false) && !tracks.make(comp)) {
                KELD_COM_TL_SRV_JOB_FAIL(job, failed, KELD_COM_TL_MSG_CLIP_ADD);
                return 1;
            }
        if (!tracks.store()) {
            KELD_COM_TL_SRV_JOB_FAIL(job, failed, KELD_COM_TL_MSG_CLIP_ADD);
            return 1;
        }
    }

    // One source and one content per distinct component.
    const KELD_COM_TL_LAYOUT &lm = w.layout[KELD_COM_TL_TLTM], &lc = w.layout[KELD_COM_TL_TLTC];
    const uint32_t in = KELD_COM_TL_GET_CPT_FRAMES(data, kAddIn, foreign);
    // Unless the request's in point already counts from the material's start, the clip's own
    // 'FROM' is added to it. With 'FROM' 50 and in point 10 the source starts at 60; with the byte
    // set it starts at 10.
    const uint32_t trimIn = data[kAddInIsMaterial] ? 0 : lClip.Word(c.data(), kFrom);
    // An out point whose bytes are all zero means the end of the clip. The raw bytes are tested,
    // so the foreign flag plays no part.
    const bool toEnd = std::all_of(data + kAddOut, data + kAddOut + sizeof(CPT),
                                   [](uint8_t b) { return b == 0; });
    const uint32_t out = toEnd ? lClip.Frames(c.data(), kDuration) : KELD_COM_TL_GET_CPT_FRAMES(data, kAddOut, foreign);
    // Clamped because the values are unsigned: in 30 and out 200 give 170, while in 30 and out 20
    // give 0 instead of a huge length.
    const uint32_t duration = out > in ? out - in : 0;
    const CPD where = KELD_COM_TL_GET_CPD(data, kAddPosition, foreign);
    const uint32_t position = CPD_TO_FRAMES(&where);
    // Drawn once outside the loop, so the contents of one add share a group.
    const uint32_t group = _KELD_COM_TL_SRV_GET_NEXT_GROUP_ID();
    uint8_t clipName[256] = {};
    // Copies the length byte and up to 63 characters.
    memcpy(clipName, c.data() + lClip.Offset(kName), 64);
    std::vector<uint32_t> done;
    std::vector<Rec> sources, contents;
    for (const Rec &r : comes) {
        const uint32_t comp = lCome.Word(r.data(), kComponent);
        if (std::find(done.begin(), done.end(), comp) != done.end()) continue;
        // Noted before the routes are looked at, so a skipped component is not considered again at
        // its next row.
        done.push_back(comp);
        uint32_t onto = comp;
        // If several routes name the same source component, the first one in the request counts.
        const auto rt = std::find_if(route.begin(), route.end(), [&](const Route &x) { return x.source == comp; });
        if (rt != route.end() && rt->skip) continue;
        // A route with target 0 leaves the component on its own track.
        if (rt != route.end() && rt->target) onto = rt->target;
        // Without the create-tracks byte a component needs a track of its own already.
        const uint32_t track = tracks.find(onto, false);
        if (!track) KELD_COM_TL_SRV_REPORT("[TL SERVER] The timeline has no track for a component", -1, onto);
        // Without a track no ids are drawn and both stay NTM_NONE, so the single test below covers
        // a missing track as well as a failed id.
        const uint32_t sourceId = track ? w.NewId() : NTM_NONE, contentId = track ? w.NewId() : NTM_NONE;
        if (sourceId == NTM_NONE || contentId == NTM_NONE) {
            KELD_COM_TL_SRV_JOB_FAIL(job, failed, KELD_COM_TL_MSG_CLIP_ADD);
            return 1;
        }
        Rec s(lm.size, 0), t(lc.size, 0);
        KELD_COM_TL_RECORD_INIT(s.data(), sourceId, 0);
        lm.SetWord(s.data(), kCLIP, clip);
        // The start is raised to a multiple of the rate: frame 61 at rate 2 becomes 62.
        lm.SetReal(s.data(), kOffset, sourceOffset(in + trimIn, rate));
        lm.SetBytes(s.data(), kName, "", 1);
        lm.SetWord(s.data(), kComponent, comp);
        KELD_COM_TL_RECORD_INIT(t.data(), contentId, 0);
        lc.SetWord(t.data(), kTLTR, track);
        lc.SetWord(t.data(), kTLTM, sourceId);
        lc.SetFrames(t.data(), kOffset, position);
        lc.SetWord(t.data(), kGroup, group);
        lc.SetReal(t.data(), kRate, rate);
        lc.SetFrames(t.data(), kDuration, duration);
        // The clip's 'OFFS' goes into the content's 'SIZE' byte for byte as a CPD; if the clip has
        // none, the field stays zero.
        if (lClip.Filled(c.data(), kOffset))
            lc.SetBytes(t.data(), kSize, c.data() + lClip.Offset(kOffset), sizeof(CPD));
        lc.SetWord(t.data(), kFlag, 0);
        uint8_t name[256] = {};
        STR_COPY_MAX(name, clipName, kNameMax);
        KELD_COMP_INFO info;
        // Names the clip's component, not the one a route sent it to. Without component
        // information the content keeps the bare clip name.
        if (KELD_COMP_GET_INFO(comp, &info)) {
            STR_ADD_MAX(name, reinterpret_cast<const uint8_t *>("\x03 - "), kFullNameMax);
            STR_ADD_MAX(name, info.name, kFullNameMax);
        }
        lc.SetBytes(t.data(), kName, name, uint32_t(name[0]) + 1);
        sources.push_back(std::move(s));
        contents.push_back(std::move(t));
    }
    // Set before validation, because validation answers the request from this job.
    job->hasTime = 1;
    CPD_MAKE_FROM_FRAMES(&job->time, duration);
    if (!storeNew(w, sources, contents)) {
        KELD_COM_TL_SRV_JOB_FAIL(job, failed, 0);
        return 1;
    }
    std::vector<KELD_COM_TL_CHANGED> changed = changedOf(lc, contents);
    if (ripple) addRanges(&changed, extra, position, position + duration);
    // Also reached when routes skipped every component: nothing is stored then, but the request
    // still needs its answer.
    KELD_COM_TL_SRV_VALIDATE(job, std::move(changed), ripple, KELD_COM_TL_MODE_PLACE);
    return 1;
}

/* ---- paste ---- */

static int32_t paste(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign, uint32_t transaction,
                     KELD_COM_TL_JOB **made)
{
    if (!data || size < kPasteSize) return 0;
    const auto g32 = [&](uint32_t at) { return KELD_COM_TL_GET32(data, at, foreign); };
    const bool ripple = data[kPasteRipple] != 0;
    const uint32_t blockSize = g32(kPasteBlockSize);
    // Without ripple no extra ids are expected, so the block must end exactly where the request
    // does. With ripple, 120 bytes behind the fixed part and a block of 100 require a count of 5.
    const uint32_t extras = ripple ? g32(kPasteExtra) : 0;
    const uint32_t rest = size - kPasteSize;
    const uint8_t *block = data + kPasteSize;
    // The block is what lies between the fixed part and the extra tracks.
    if (blockSize > rest || (rest - blockSize) / 4 != extras || (rest - blockSize) % 4 ||
        !KELD_COM_TL_CLIP_CHECK(block, blockSize)) {
        KELD_COM_TL_SRV_REPORT("[TL SERVER] A paste's block does not fit its request", -50, blockSize);
        return 0;
    }
    std::vector<uint32_t> extra;
    for (uint32_t i = 0; i < extras; i++) extra.push_back(g32(kPasteSize + blockSize + 4 * i));

    KELD_COM_TL_JOB *job = *made =
        KELD_COM_TL_SRV_JOB_NEW(KELD_COM_TL_JOB_PASTE, g32(kPasteClient), g32(kPasteJob),
                                g32(kPasteObject), message, transaction);
    if (!job) return 0;
    KELD_COM_TL_WRITER w(job);
    if (!w.Open()) return notStarted(job);
    const KELD_COM_TL_LAYOUT &lm = w.layout[KELD_COM_TL_TLTM], &lc = w.layout[KELD_COM_TL_TLTC];
    // The block's entries are copied as whole records, so the tables' record sizes must equal the
    // clipboard's.
    if (lm.size != KELD_COM_TL_CLIP_TLTM_SIZE || lc.size != KELD_COM_TL_CLIP_TLTC_SIZE) {
        KELD_COM_TL_SRV_REPORT("[TL SERVER] The timeline tables do not have the clipboard's layout", -1, lc.size);
        return notStarted(job);
    }
    KELD_COM_TL_CLIP_HEAD head;
    KELD_COM_TL_CLIP_HEAD_GET(block, blockSize, &head);
    if (head.hasReferenceStart) {
        job->referenceStart = head.referenceStart;
        job->hasReferenceStart = 1;
    }

    // The images, with new ids; each content relinked to its new source.
    std::vector<Rec> sources, contents;
    // From a source's id in the block to its new id.
    std::map<uint32_t, uint32_t> newSource;
    uint32_t at = KELD_COM_TL_CLIP_HEADER_SIZE, code = 0;
    const uint8_t *image = nullptr;
    // Relinking waits until this loop is done, so a content may come before its source in the
    // block.
    while (KELD_COM_TL_CLIP_ENTRY_NEXT(block, blockSize, &at, &code, &image)) {
        const bool isSource = code == KELD_COM_TL_CLIP_TLTM;
        const KELD_COM_TL_LAYOUT &l = isSource ? lm : lc;
        // Converted in a copy, which leaves the request's own bytes as they came. The old id below
        // is readable only after this conversion.
        Rec old(image, image + l.size);
        KELD_COM_TL_CLIP_IMAGE_SWIXEL(l.desc, old.data(), NTM_SWIXEL_IN);
        const uint32_t id = w.NewId();
        if (id == NTM_NONE) return notStarted(job);
        // The image's fields under a header of its own.
        Rec r = old;
        if (r.size() <= NTM_HEADER_SIZE) return notStarted(job);
        // Clears the whole old header, so nothing of the copied record's identity survives beside
        // the new id.
        std::fill(r.begin(), r.begin() + NTM_HEADER_SIZE, uint8_t(0));
        KELD_COM_TL_RECORD_INIT(r.data(), id, 0);
        if (isSource) newSource[idOf(old.data())] = id;
        (isSource ? sources : contents).push_back(std::move(r));
    }
    std::map<uint32_t, uint32_t> newGroup;
    for (Rec &r : contents) {
        const auto s = newSource.find(lc.Word(r.data(), kTLTM));
        if (s == newSource.end()) {
            KELD_COM_TL_SRV_REPORT("[TL SERVER] A pasted content has no source in the block", -1,
                                   lc.Word(r.data(), kTLTM));
            return notStarted(job);
        }
        lc.SetWord(r.data(), kTLTM, s->second);
        const uint32_t old = lc.Word(r.data(), kGroup);
        // Contents that were grouped stay grouped under a fresh id: old groups 7, 7, 9, 0 become
        // A, A, B, 0. A content without a group keeps 0.
        if (old && !newGroup.count(old)) newGroup[old] = _KELD_COM_TL_SRV_GET_NEXT_GROUP_ID();
        if (old) lc.SetWord(r.data(), kGroup, newGroup[old]);
    }

    // The track map: each source track's component onto a track of the timeline.
    std::map<uint32_t, uint32_t> target;   // source track -> target track (0 none)
    std::vector<uint32_t> ids;
    for (const Rec &r : contents) ids.push_back(lc.Word(r.data(), kTLTR));
    // Sorted and made unique, so a track used by many contents is fetched and mapped once.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::vector<Rec> old;
    Tracks tracks{w, g32(kPasteTimeline), {}, 0, {}};
    if (!w.Fetch(kTLTR, ids, &old) || !tracks.read()) {
        KELD_COM_TL_SRV_JOB_FAIL(job, KELD_COM_TL_REQ_PASTE + 1, KELD_COM_TL_MSG_PASTE_TRACK);
        return 1;
    }
    const KELD_COM_TL_LAYOUT &lt = w.layout[KELD_COM_TL_TLTR];
    for (uint32_t id : ids) {
        const auto o = std::find_if(old.begin(), old.end(), [&](const Rec &r) { return idOf(r.data()) == id; });
        if (o == old.end()) {
            // The old track no longer exists, so its component is unknown; its contents are
            // dropped during placement.
            target[id] = 0;
            continue;
        }
        const uint32_t comp = lt.Word(o->data(), kComponent);
        // Tracks made by this paste are left out on purpose of the search. Two old tracks of one
        // component both land on the timeline's track if it has one; if it has none, each gets a
        // new track and they stay apart.
        uint32_t to = tracks.find(comp, true);
        if (!to && !(to = tracks.make(comp))) {
            KELD_COM_TL_SRV_JOB_FAIL(job, KELD_COM_TL_REQ_PASTE + 1, KELD_COM_TL_MSG_PASTE_TRACK);
            return 1;
        }
        target[id] = to;
    }
    if (!tracks.store()) {
        KELD_COM_TL_SRV_JOB_FAIL(job, KELD_COM_TL_REQ_PASTE + 1, KELD_COM_TL_MSG_PASTE_TRACK);
        return 1;
    }

    // Placement: the block's range start (or its first content) at the position.
    std::stable_sort(contents.begin(), contents.end(), [&](const Rec &a, const Rec &b) {
        return lc.Frames(a.data(), kOffset) < lc.Frames(b.data(), kOffset);
    });
    // The earliest old offset, taken before contents without a track are dropped, so the remaining
    // ones keep their distance to it.
    const uint32_t first = contents.empty() ? 0 : lc.Frames(contents.front().data(), kOffset);
    const CPD where = KELD_COM_TL_GET_CPD(data, kPastePosition, foreign);
    // Signed and 64 bits wide, because the reference start below can push the result under zero.
    int64_t position = CPD_TO_FRAMES(&where);
    if (head.hasReferenceStart) {
        CPD from{};
        // The day is limited to what the 16-bit field of a CPD can hold.
        from.days = uint16_t(std::clamp<int32_t>(head.referenceStart.day, 0, UINT16_MAX));
        CPD_SET_TC(&from, CPT_TC(&head.referenceStart));
        // Keeps the gap between the range's start and the first content: position 1000, reference
        // 100 and first offset 120 give 1020. Without a reference the first content lands at 1000.
        // A result below zero moves the whole block to 0.
        position = std::max<int64_t>(0, position + first - CPD_TO_FRAMES(&from));
    }
    std::vector<Rec> placed, kept;
    uint32_t start = UINT32_MAX, end = 0;
    for (Rec &r : contents) {
        const uint32_t to = target[lc.Word(r.data(), kTLTR)];
        const uint32_t sourceId = lc.Word(r.data(), kTLTM);
        if (!to) {   // no track for it: it goes with its source
            std::erase_if(sources, [&](const Rec &s) { return idOf(s.data()) == sourceId; });
            continue;
        }
        lc.SetWord(r.data(), kTLTR, to);
        // Old offsets 120 and 150 with position 1020 become 1020 and 1050.
        const uint32_t s = uint32_t(position + (lc.Frames(r.data(), kOffset) - first));
        lc.SetFrames(r.data(), kOffset, s);
        start = std::min(start, s);
        end = std::max(end, s + lc.Frames(r.data(), kDuration));
        placed.push_back(std::move(r));
    }
    if (!storeNew(w, sources, placed)) {
        KELD_COM_TL_SRV_JOB_FAIL(job, KELD_COM_TL_REQ_PASTE + 1, 0);
        return 1;
    }
    std::vector<KELD_COM_TL_CHANGED> changed = changedOf(lc, placed);
    // With nothing placed, start and end still hold their initial values and describe no range.
    if (ripple && !placed.empty()) addRanges(&changed, extra, start, end);
    KELD_COM_TL_SRV_VALIDATE(job, std::move(changed), ripple, KELD_COM_TL_MODE_PLACE);
    return 1;
}

/* ---- the starters ---- */

int32_t _KELD_COM_TL_SRV_CLIP_ADD(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                                  uint32_t transaction)
{
    return KELD_COM_TL_SRV_GUARDED(clipAdd, KELD_COM_TL_REQ_CLIP_ADD + 1, KELD_COM_TL_MSG_CLIP_ADD, message, data,
                                   size, foreign, transaction);
}

int32_t _KELD_COM_TL_SRV_CLIPBOARD_ADD(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                                       uint32_t transaction)
{
    // This message is for a paste that did not start; trouble with its tracks is reported by the
    // body with a different one.
    return KELD_COM_TL_SRV_GUARDED(paste, KELD_COM_TL_REQ_PASTE + 1, KELD_COM_TL_MSG_PASTE_INIT, message, data,
                                   size, foreign, transaction);
}
