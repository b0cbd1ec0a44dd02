/*
 * hampath.cpp -- path analysis, selection and locking: every found path's
 * steps get what enters and leaves them, a penalty and the exclusions the
 * devices' last status asks for; the paths are ranked, the best one not
 * locked by another move is taken per destination, its remote players
 * must be on line, and its nodes are locked for the move (raising the
 * 'In Use' pins of recording encoders).
 *
 * A move is locked at most once and unlocked at most once: once unlocked
 * it locks no more (its ids would stay in the nodes for ever). The pins
 * a move lowers are the ones its lock raised.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include "app/appl.h"
#include "app/flav.h"
#include "app/remdata.h"
#include "app/sysmess.h"
#include "app/vocab.h"
#include "core/byteorder.h"
#include "core/strings.h"
#include "core/timers.h"
#include "core/tools.h"
#include "devices/ioport.h"
#include "hardware/hameng.h"
#include "hardware/hammove.h"

namespace {

// Counts as "no id", as 0 does, when the source ids are read from a component's setup.
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint32_t kDeviceTextMax = 255;
constexpr uint32_t kSourceOrderBit = 0x1;   // the source's word at offset 4
// Heavy against the single points that one more step, a signal or a missing tape adds. Such a path
// falls behind its rivals but stays in the list, so it can still be taken when nothing better is
// free.
constexpr uint32_t kPenaltyForeignEnd = 10, kPenaltyIgnored = 10;
constexpr uint32_t kRecordingIn = KELD_FLAV_F_SIGNAL | KELD_FLAV_F_STREAM | KELD_FLAV_F_NETWORK_STREAM;   // 0xA2
constexpr uint32_t kRecordingOut = KELD_FLAV_F_FORMAT | KELD_FLAV_F_FILE;                                 // 0x09
// The media-player status as the component keeps it (host order).
constexpr uint32_t kStatusActivity = 4, kStatusBusy = 50;
enum : uint32_t {
    kStHardwareError = 0x4,
    kStDisposed = 0x80,
    kStEmulator = 0x2000,
};

void debug(const std::string &text, const std::string &detail, int32_t code) { _KELDHAM_DEBUG(text, detail, code); }

// The text is a by-product that is thrown away; only the flag word is used, and it is 0 if the
// call does not set it.
uint32_t flavourFlags(uint32_t code)
{
    uint8_t t[256];
    uint32_t f = 0;
    KELD_FLAV_2_TEXT(code, t, &f);
    return f;
}

// The setup block is kept in big-endian order, so its fields are read through this and be16, never
// by a direct cast. The component must not be null; callers test it first.
uint32_t be32(const KELDHAM_DEVCOMPONENT *c, uint32_t at) { return CORE_GET_BE32(c->setup + at); }
uint16_t be16(const KELDHAM_DEVCOMPONENT *c, uint32_t at) { return CORE_GET_BE16(c->setup + at); }
bool isAlias(const KELDHAM_DEVCOMPONENT *c) { return be16(c, KELDHAM_TRC_ALIAS) != 0; }

// Reads a host-order field of the status block. A block too short to hold the field gives 0, which
// the callers take as not recording and not busy. memcpy is used because the offset need not be
// aligned.
uint32_t statusWord(const KELDHAM_DEVCOMPONENT *c, uint32_t at, uint32_t width)
{
    if (c->status.size() < at + width) return 0;
    if (width == 2) {
        uint16_t v;
        memcpy(&v, c->status.data() + at, 2);
        return v;
    }
    uint32_t v;
    memcpy(&v, c->status.data() + at, 4);
    return v;
}

// The material kind of a node's side: a connector gives an external
// signal, else the flavour's network stream, file or storage.
uint32_t kindOf(bool connector, uint32_t flavour)
{
    // The connector is tested first, so a side with a connector is a signal whatever its flavour
    // says.
    if (connector) return KELD_MATERIAL_KIND_SIGNAL;
    if (flavour == KELDHAM_FLAVOUR_NETWORK_STREAM) return KELD_MATERIAL_KIND_STREAM;
    return (flavourFlags(flavour) & KELD_FLAV_F_FILE) ? KELD_MATERIAL_KIND_FILE : KELD_MATERIAL_KIND_STORAGE;
}

// An id of 0 means "none given". The name is cleared first because the specification was copied
// from the previous step and would otherwise keep that step's text.
void setName(KELD_MATERIAL_NAME &n, uint32_t id, const uint8_t *name)
{
    n.present = id;
    memset(n.name, 0, sizeof n.name);
    if (name) STR_COPY_MAX(n.name, name, sizeof n.name - 1);
}

// One side of a step's node into its specification.
void fillSide(KELD_MATERIAL_SPEC &s, const KELDHAM_NODE *n, bool entering)
{
    // Only track nodes carry flavours, track numbers and connectors. For other nodes the flavour
    // and the track become 0, while the device inherited from the previous step stays.
    const KELDHAM_TRANSCODER_TRACK *t = n->track;
    uint32_t flavour = 0;
    bool connector = false;
    if (t) {
        flavour = entering ? t->sourceFlavour : t->destFlavour;
        const uint32_t track = entering ? t->sourceTrack : t->destTrack;
        // A track number of 0 leaves the inherited one in place.
        if (track) s.track = track;
        const uint32_t id = entering ? t->from : t->to;
        setName(s.device, id, entering ? t->fromName : t->toName);
        connector = id != 0;
    } else {
        s.track = 0;
    }
    s.flavor = flavour;
    // The container entry receives the device's location and the station entry the device itself.
    // A node without a component or device keeps what it inherited.
    if (const KELDHAM_DEVICE *d = n->component ? n->component->device : nullptr) {
        setName(s.container, d->location, d->locationName);
        setName(s.station, d->id, d->name);
    }
    s.kind = kindOf(t && connector, flavour);
}

// True when the track takes a signal or stream in and writes a format or file out. One matching
// flag on each side is enough.
bool recordingTranscoder(const KELDHAM_NODE *n)
{
    const KELDHAM_TRANSCODER_TRACK *t = n ? n->track : nullptr;
    return t && n->component && (flavourFlags(t->sourceFlavour) & kRecordingIn) &&
           (flavourFlags(t->destFlavour) & kRecordingOut);
}

void inUsePins(const KELDHAM_NODE *n, int32_t up)
{
    if (!recordingTranscoder(n)) return;
    const uint32_t connector = be32(n->component, KELDHAM_TRC_IN_USE);
    // A connector of 0 means that no 'In Use' pin is set up for this transcoder.
    if (connector) _KELDHAM_MMOVE_IN_USE_GPI(connector, up);
}

// The sort hands its context through as void*, so it must be the KELDHAM_TRANSACTION itself, not
// its path list.
std::vector<std::unique_ptr<KELDHAM_PATH>> &pathsOf(void *data)
{
    return static_cast<KELDHAM_TRANSACTION *>(data)->paths;
}

int32_t sign(int64_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

std::string pathText(const KELDHAM_PATH &p)
{
    uint8_t code[256];
    KELD_COMP_2_TEXT(p.source.component, code);
    return STR_TEXT(code) + " - " + STR_TEXT(p.deviceText);
}

}  // namespace

/* ---- analysis ---- */

int32_t _KELDHAM_MMOVE_PATH_ANALIZE(KELDHAM_TRANSACTION *m, KELDHAM_PATH *p)
{
    // The return value is 1 on every way out; the verdict lies in the path's penalty and excluded
    // fields. Steps are described first, then priced, because the pricing reads the specifications
    // filled in here.
    if (!m || !p) return 1;
    const uint32_t flags = m->header.flags, setupFlags = gKELDHAM_ENG ? gKELDHAM_ENG->setup.flags : 0;
    const bool assign = flags & KELDHAM_MMOVE_F_ASSIGN_ONLY;
    KELD_MATERIAL_SPEC &src = p->source, &dst = p->destination;
    // 1.
    p->bandwidth = src.bandwidth;
    p->duration = CPD_TO_FRAMES(&src.duration);
    // What the destination leaves empty is taken from the source. This must precede the step loop,
    // which copies the destination into the last step's output.
    if (!dst.materialId) dst.materialId = src.materialId;
    if (!dst.masterId) dst.masterId = src.masterId;
    if (!dst.name[0]) memcpy(dst.name, src.name, sizeof dst.name);
    if (!dst.fileName[0]) memcpy(dst.fileName, src.fileName, sizeof dst.fileName);
    if (!dst.track) dst.track = src.track;
    if (!dst.duration.frames) dst.duration = src.duration;
    p->pathFlags = 0;
    p->penalty = 0;
    p->deviceText[0] = 0;
    // 2.
    std::string text;
    // Guards the subtraction: size() - 1 on an empty list would wrap to a huge index.
    const size_t last = p->steps.empty() ? 0 : p->steps.size() - 1;
    for (size_t i = 0; i < p->steps.size(); i++) {
        KELDHAM_PATH_STEP &s = p->steps[i];
        const KELDHAM_NODE *n = s.node;
        // a. (after the first, what enters a step is what left the one before)
        s.input = i == 0 ? src : p->steps[i - 1].output;
        // The output starts as a copy of the input, so fields that fillSide does not touch travel
        // along the path from step to step.
        s.output = s.input;
        // b.
        if (n->component) {
            if (!text.empty()) text += ":";
            text += STR_TEXT(n->component->name);
        }
        // c.
        if (i > 0) fillSide(s.input, n, true);
        // d.
        if (i == last) s.output = dst;
        else fillSide(s.output, n, false);
        // e.
        if (n->track && ((flavourFlags(s.output.flavor) | flavourFlags(s.input.flavor)) &
                         (KELD_FLAV_F_FILE | KELD_FLAV_F_NETWORK_STREAM)))
            p->pathFlags |= KELDHAM_PATH_F_FILE;
        // Either side is enough, so a path that only begins or only ends in a signal is marked
        // too.
        for (uint32_t kind : {s.input.kind, s.output.kind})
            if (kind == KELD_MATERIAL_KIND_SIGNAL || kind == KELD_MATERIAL_KIND_STREAM) p->pathFlags |= KELDHAM_PATH_F_SIGNAL;
    }
    STR_C2P_MAX(text.c_str(), p->deviceText, kDeviceTextMax);
    // 3.
    auto sourceId = [&](uint32_t at) {
        uint32_t found = 0;
        // The walk runs backwards and overwrites, so the id nearest the start of the path wins.
        // With ids 5, 0 and 9 on three steps, 9 is found first and then replaced by 5.
        for (size_t i = p->steps.size(); i-- > 0;) {
            const KELDHAM_NODE *n = p->steps[i].node;
            if (!n->track || !n->component) continue;
            const uint32_t id = be32(n->component, at);
            if (id && id != kNone) found = id;
        }
        return found;
    };
    if (flags & KELDHAM_MMOVE_F_SOURCE_ID) {
        p->sourceId1 = sourceId(KELDHAM_TRC_SOURCE1);
        // The move asked for a source id and no device on the path has one: one point, no
        // exclusion.
        if (!p->sourceId1) p->penalty++;
    }
    p->sourceId2 = sourceId(KELDHAM_TRC_SOURCE2);
    // 4.
    if (!(p->pathFlags & KELDHAM_PATH_F_SIGNAL)) p->pathFlags |= KELDHAM_PATH_F_NO_SIGNAL;
    // 5.
    if (!p->steps.empty()) p->penalty += uint32_t(p->steps.size() - 1);
    // Together with the step count this favours short file paths. One step from file to file costs
    // 0; three steps from a signal to a file cost 2 + 1 = 3; two steps with neither signal nor
    // file cost 1 + 1 = 2.
    if (p->pathFlags & KELDHAM_PATH_F_SIGNAL) p->penalty++;
    if (!(p->pathFlags & KELDHAM_PATH_F_FILE)) p->penalty++;
    // 6.
    for (size_t i = 0; i < p->steps.size(); i++) {
        const KELDHAM_PATH_STEP &s = p->steps[i];
        KELDHAM_DEVCOMPONENT *c = s.node->component;
        if (!c) continue;
        const uint32_t here = c->device ? c->device->location : 0, wanted = dst.container.present;
        // An unknown location (0) on either side never counts as foreign.
        const bool foreign = wanted && here && wanted != here;
        // a.
        if (foreign) p->penalty++;
        // b.
        if (assign && i == last && foreign) {
            // Comes on top of the point just added, so a foreign last step of an assign-only move
            // costs 11.
            p->penalty += kPenaltyForeignEnd;
            if (setupFlags & KELDHAM_SETUP_F_NO_FOREIGN_END) p->excluded = 1;
        }
        // c.
        if ((setupFlags & KELDHAM_SETUP_F_POOLS) && dst.slot) {
            // Pools apply to transcoders only, and one without a pool number may serve every pool.
            if (c->kind != KELDHAM_KIND_TRANSCODER) continue;
            const uint16_t pool = be16(c, KELDHAM_TRC_POOL);
            if (pool && pool != dst.slot) {
                p->excluded = 1;
                _KELDHAM_MMOVE_REPORT_PATH_SELECTION(m, &s, "Device not in Pool", 0);
            }
        }
        // d.
        if (c->kind != KELDHAM_KIND_TRANSCODER || c->transcoderMode != KELDHAM_TRC_MODE_PLAYER) continue;
        p->penalty += be16(c, KELDHAM_TRC_COST);
        if (!assign) {
            bool mounted = false;
            // A container already mounted here, on either side of the step, saves the point for
            // fetching it.
            for (const KELDHAM_MOUNTED_CONTAINER &mc : c->mounted)
                mounted |= mc.container == s.input.containerId || mc.container == s.output.containerId;
            if (!mounted) p->penalty++;
        }
        // PATH_READY sets this mark on a device that did not come on line in time. Until it
        // expires the device costs ten points but can still be chosen.
        if (c->ignoreUntil && !TIMEOUT_IS_EXPIRED(c->ignoreUntil)) {
            _KELDHAM_MMOVE_REPORT_PATH_SELECTION(m, &s, "Device is Temp ignored", 0);
            p->penalty += kPenaltyIgnored;
        }
        // Without a status nothing is known against the device, so it is not excluded.
        if (!c->statusSeen) continue;
        const uint32_t st = c->statusFlags;
        // With this flag only an alias component remains usable. The checks below are skipped in
        // both cases.
        if (st & KELDHAM_MPR_F_ALIAS_OFFLINE) {
            if (!isAlias(c)) {
                _KELDHAM_MMOVE_REPORT_PATH_SELECTION(m, &s, "Device is online (Alias)", 0);
                p->excluded = 1;
            }
            continue;
        }
        // Local mode rules a device out unless the move merely assigns it, where it costs one
        // point. The count later decides which message the client gets when no path remains.
        if (st & KELDHAM_MPR_F_LOCAL) {
            if (!assign) {
                _KELDHAM_MMOVE_REPORT_PATH_SELECTION(m, &s, "Device is in Local Mode", 0);
                p->excluded = 1;
                m->localMode++;
            } else {
                p->penalty++;
            }
        }
        struct Refusal {
            uint32_t bit;
            const char *text;
            int32_t error;
        };
        static const Refusal refusals[] = {
            {kStDisposed, "Device is Disposed", 0},
            {KELDHAM_MPR_F_OFFLINE, "Device is Offline", 0},
            {kStEmulator, "Device is under Emulator Control", 0},
            {kStHardwareError, "Device has Hardware Error, skipping", 1},
        };
        // No early exit: a device with several of these flags gets one report for each.
        for (const Refusal &r : refusals)
            if (st & r.bit) {
                _KELDHAM_MMOVE_REPORT_PATH_SELECTION(m, &s, r.text, r.error);
                p->excluded = 1;
            }
        if (statusWord(c, kStatusActivity, 4) & KELDHAM_MPR_S_RECORDING) {
            _KELDHAM_MMOVE_REPORT_PATH_SELECTION(m, &s, "Device is already Recording, skipping", 1);
            p->excluded = 1;
        }
        // A busy device is dropped without a report.
        if (statusWord(c, kStatusBusy, 2)) p->excluded = 1;
        // A missing tape costs a point when the move needs material played or recorded. An
        // assign-only move wants the opposite: if the setup asks for the check, a loaded tape
        // excludes the device.
        const bool noMedia = st & KELDHAM_MPR_F_NO_TAPE;
        if (!assign && noMedia) p->penalty++;
        if (assign && c->setup[KELDHAM_TRC_CHECK_MEDIA] && !noMedia) {
            _KELDHAM_MMOVE_REPORT_PATH_SELECTION(m, &s, "Device Has other Media Loaded", 0);
            p->excluded = 1;
        }
    }
    return 1;
}

/* ---- ranking ---- */

int32_t _KELDHAM_MMOVE_PATH_SELECT_COMPARE_PENALTIES(int32_t i, int32_t j, void *data)
{
    const KELDHAM_PATH &a = *pathsOf(data)[size_t(i)], &b = *pathsOf(data)[size_t(j)];
    // Lower penalty first; the device text and then the component code break ties, which keeps the
    // ranking the same from run to run.
    if (a.penalty != b.penalty) return a.penalty < b.penalty ? -1 : 1;
    if (const int32_t by = STR_COMPARE(a.deviceText, b.deviceText)) return by;
    // Widened to 64 bits so that the difference of two unsigned codes keeps its sign.
    return sign(int64_t(a.source.component) - int64_t(b.source.component));
}

namespace {

// The flag and the bandwidth follow the chosen direction, while the penalty ranks low to high in
// both. With bandwidths 15 and 50, lowFirst puts 15 ahead, otherwise 50; equal bandwidths leave it
// to the penalty.
int32_t compareBy(int32_t i, int32_t j, void *data, bool lowFirst)
{
    const KELDHAM_PATH &a = *pathsOf(data)[size_t(i)], &b = *pathsOf(data)[size_t(j)];
    const bool ba = a.source.materialFlags & kSourceOrderBit, bb = b.source.materialFlags & kSourceOrderBit;
    if (ba != bb) return (ba ? -1 : 1) * (lowFirst ? 1 : -1);
    if (a.bandwidth != b.bandwidth) return (a.bandwidth < b.bandwidth ? -1 : 1) * (lowFirst ? 1 : -1);
    return _KELDHAM_MMOVE_PATH_SELECT_COMPARE_PENALTIES(i, j, data);
}

}  // namespace

int32_t _KELDHAM_MMOVE_PATH_SELECT_COMPARE(int32_t i, int32_t j, void *data) { return compareBy(i, j, data, true); }

int32_t _KELDHAM_MMOVE_PATH_SELECT_COMPAREHI(int32_t i, int32_t j, void *data) { return compareBy(i, j, data, false); }

void _KELDHAM_MMOVE_PATH_SELECT_SWAP(int32_t i, int32_t j, void *data)
{
    auto &paths = pathsOf(data);
    // Only the owning pointers change places. The paths stay where they are in memory, so pointers
    // to them hold through the sort.
    std::swap(paths[size_t(i)], paths[size_t(j)]);
}

/* ---- selection ---- */

KELDHAM_PATH *_KELDHAM_MMOVE_PATH_FIND_BY_DEST_AND_NOT_LOCKED(KELDHAM_TRANSACTION *m, uint32_t d)
{
    if (!m || d >= m->destinations.size()) return nullptr;
    const KELD_MATERIAL_SPEC &want = m->destinations[d];
    // The list must already be ranked: the first path that fits and is free is taken as the best
    // one.
    for (auto &p : m->paths) {
        const KELD_MATERIAL_SPEC &has = p->destination;
        if (has.component != want.component) continue;
        bool fits = true;
        // Only the most specific wish is compared, in the order device, second location, station,
        // container. Once a device is named, the other three are not looked at.
        if (want.device.present) fits = has.device.present == want.device.present;
        else if (want.location2.present) fits = has.location2.present == want.location2.present;
        else if (want.station.present) fits = has.station.present == want.station.present;
        else if (want.container.present) fits = has.container.present == want.container.present;
        // With the pre-empt flag this test has an effect: it sends a de-allocation to the moves
        // that hold the nodes.
        if (fits && !_KELDHAM_MMOVE_PATH_CHECK_LOCK(m, p.get())) return p.get();
    }
    return nullptr;
}

int32_t _KELDHAM_MMOVE_PATH_HAVE_ALL_COMPONENTS(KELDHAM_TRANSACTION *m, int32_t clear)
{
    if (!m) return 0;
    for (const KELD_MATERIAL_SPEC &d : m->destinations) {
        bool found = false;
        for (auto &p : m->paths) found |= p->selected && p->source.component == d.component;
        if (found) continue;
        // A non-zero clear also drops the partial selection, so nothing is left half chosen.
        if (clear)
            for (auto &p : m->paths) p->selected = 0;
        return 0;
    }
    return 1;
}

int32_t _KELDHAM_MMOVE_PATH_SELECT(KELDHAM_TRANSACTION *m)
{
    // Returns 0 for a null move or when an all-or-nothing move cannot be served whole. A 1 does
    // not promise a path: the caller must look at the path list and the lock state.
    if (!m) return 0;
    // 1.
    const size_t before = m->paths.size();
    for (auto &p : m->paths) _KELDHAM_MMOVE_PATH_ANALIZE(m, p.get());
    // 2.
    std::erase_if(m->paths, [](const auto &p) { return p->excluded != 0; });
    // 3.
    QSORT(0, int32_t(m->paths.size()),
          (m->header.flags & KELDHAM_MMOVE_F_LOW_BANDWIDTH) ? _KELDHAM_MMOVE_PATH_SELECT_COMPARE
                                                            : _KELDHAM_MMOVE_PATH_SELECT_COMPAREHI,
          _KELDHAM_MMOVE_PATH_SELECT_SWAP, m);
    // 4.
    for (auto &p : m->paths) debug("Found Path:", pathText(*p), int32_t(p->penalty));
    // 5.
    for (uint32_t d = 0; d < m->destinations.size(); d++)
        if (KELDHAM_PATH *p = _KELDHAM_MMOVE_PATH_FIND_BY_DEST_AND_NOT_LOCKED(m, d)) p->selected = 1;
    // 6.
    if (!_KELDHAM_MMOVE_PATH_HAVE_ALL_COMPONENTS(m, 0) && (m->header.flags & KELDHAM_MMOVE_F_ALL_OR_NOTHING)) {
        // Nothing has been locked yet at this point, so the paths can be dropped without an
        // unlock.
        m->paths.clear();
        return 0;
    }
    // 7.
    std::erase_if(m->paths, [](const auto &p) { return !p->selected; });
    for (auto &p : m->paths) {
        // The first non-zero id in ranked order is kept for the state reports.
        if (!m->reportSource1) m->reportSource1 = p->sourceId1;
        if (!m->reportSource2) m->reportSource2 = p->sourceId2;
        debug("Selected Path:", pathText(*p), int32_t(p->penalty));
    }
    // 8.
    if (m->header.clientId && m->paths.empty() && before)
        KELDACM_IMC_SYSTEM_MESSAGE(m->localMode ? KELDHAM_SYSMSG_LOCAL_MODE : KELDHAM_SYSMSG_NO_DEVICE,
                                   KELD_MOD_HARDWARE, m->header.clientId, nullptr);
    // 9.
    if (!m->paths.empty()) _KELDHAM_MMOVE_PATH_LOCK(m);
    return 1;
}

/* ---- readiness ---- */

int32_t _KELDHAM_MMOVE_PATH_READY(KELDHAM_TRANSACTION *m, uint8_t *timedOut)
{
    // Returns 1 when no device on the paths is off line. Otherwise it returns 0 at the first one
    // that is, so the wait for a later step's device starts only once the earlier ones are ready.
    if (timedOut) *timedOut = 0;
    if (!m) return 1;
    for (auto &p : m->paths)
        for (KELDHAM_PATH_STEP &s : p->steps) {
            KELDHAM_DEVCOMPONENT *c = s.node ? s.node->component : nullptr;
            if (!s.node || !s.node->track || !c) continue;
            if (!(c->statusFlags & (KELDHAM_MPR_F_OFFLINE | KELDHAM_MPR_F_ALIAS_OFFLINE))) continue;
            if (!s.readyMark) {
                // The first pass that finds the device off line starts its clock; later passes
                // compare against the same mark.
                s.readyMark = TIMEOUT_MARK(0, KELDHAM_READY_SECONDS);
            } else if (TIMEOUT_IS_EXPIRED(s.readyMark)) {
                if (timedOut) *timedOut = 1;
                // The device is marked so that path analysis for other moves ranks it lower for a
                // while. An alias is left unmarked.
                if (!isAlias(c)) c->ignoreUntil = TIMEOUT_MARK(0, KELDHAM_IGNORE_SECONDS);
            }
            return 0;
        }
    return 1;
}

/* ---- locks ---- */

int32_t _KELDHAM_MMOVE_PATH_ISLOCKED(KELDHAM_TRANSACTION *m, const KELDHAM_NODE *node, int32_t skipOwn)
{
    // Decides whether another move's hold on the node conflicts with this move. A holder alone is
    // no conflict, as a node may be held by several moves at different times.
    if (!m || !node) return 0;
    // A copy: a pre-empted holder leaves the node while we look.
    uint32_t holders[KELDHAM_NODE_HOLDERS_MAX];
    const uint32_t count = std::min<uint32_t>(node->holderCount, KELDHAM_NODE_HOLDERS_MAX);
    std::copy_n(node->holders, count, holders);
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t id = holders[i];
        // Needed while locking, when an earlier step or path of the same move may already hold the
        // node.
        if (skipOwn && id == m->id) continue;
        KELDHAM_TRANSACTION *h = _KELDHAM_MMOVE_FIND(id);
        // An id whose move has left the list blocks nobody.
        if (!h) continue;
        // 1.
        if ((m->header.flags & KELDHAM_MMOVE_F_PRE_EMPT) && h != m) {
            const KELD_HAM_CONTROL c{h->id, KELDHAM_CTL_DEALLOCATE, 0, 0.0f};
            _KELDHAM_MMOVE_CONTROL(&c, 0);
        }
        // 2. and 3.
        const uint32_t mine = m->header.flags, theirs = h->header.flags;
        // Two moves with fixed ends are compared by time: one from 10:00 to 10:30 and one from
        // 11:00 to 11:30 can share the node. If either is open-ended, or this one sets no
        // crosspoints, times say nothing and only moves of the same owner may share.
        if (!((mine | theirs) & KELDHAM_MMOVE_F_OPEN_ENDED) && !(mine & KELDHAM_MMOVE_F_NO_CROSSPOINTS)) {
            // A holder in the Kill state is about to unlock and no longer counts.
            if (h->state != KELDHAM_MOVE_KILL && CPT_INTERSECT(&m->start, &m->end, &h->start, &h->end, nullptr, nullptr))
                return 1;
        } else if (m->header.ownerId != h->header.ownerId) {
            return 1;
        }
    }
    return 0;
}

int32_t _KELDHAM_MMOVE_PATH_CHECK_LOCK(KELDHAM_TRANSACTION *m, const KELDHAM_PATH *p)
{
    if (!m || !p) return 0;
    for (const KELDHAM_PATH_STEP &s : p->steps) {
        if (_KELDHAM_MMOVE_PATH_ISLOCKED(m, s.node, 1)) return 1;
        const KELDHAM_DEVCOMPONENT *c = s.node && s.node->track ? s.node->component : nullptr;
        if (!c) continue;
        // A transcoder's tracks share one device, so a lock on a sibling track blocks the path
        // although the path does not run through it.
        for (auto &t : c->tracks)
            if (t->node && _KELDHAM_MMOVE_PATH_ISLOCKED(m, t->node, 0)) return 1;
    }
    return 0;
}

int32_t _KELDHAM_MMOVE_PATH_LOCK(KELDHAM_TRANSACTION *m)
{
    if (!m) return 0;
    // A repeated call succeeds without entering the ids a second time.
    if (m->pathLocked) return 1;
    if (m->pathUnlocked) return 0;
    // 1.
    for (auto &p : m->paths)
        for (KELDHAM_PATH_STEP &s : p->steps) {
            KELDHAM_NODE *n = s.node;
            if (!n) continue;
            const std::string device = n->component && n->component->device ? STR_TEXT(n->component->device->name) : "";
            if (_KELDHAM_MMOVE_PATH_ISLOCKED(m, n, 1)) {
                debug("Node is Locked", device, -1);
                // Takes back the ids entered so far. As pathLocked is still 0, no pin is lowered
                // that was never raised. The unlock also marks the move, so it cannot try to lock
                // again.
                _KELDHAM_MMOVE_PATH_UNLOCK(m);
                return 0;
            }
            if (n->input) continue;   // several outputs may use one input
            if (n->holderCount >= KELDHAM_NODE_HOLDERS_MAX) {
                debug("Lock Array too small", device, -1);
                _KELDHAM_MMOVE_PATH_UNLOCK(m);
                return 0;
            }
            // One entry for each step, which the unlock matches by removing one for each step.
            n->holders[n->holderCount++] = m->id;
        }
    // 2.
    m->pathLocked = 1;
    // 3.
    for (auto &p : m->paths)
        for (const KELDHAM_PATH_STEP &s : p->steps) inUsePins(s.node, 1);
    return 1;
}

void _KELDHAM_MMOVE_PATH_UNLOCK(KELDHAM_TRANSACTION *m)
{
    // Finds the nodes through the move's paths, so these must still be in the list when it runs.
    // Called on a move that was never locked, it still bars a later lock.
    if (!m || m->pathUnlocked) return;
    for (auto &p : m->paths)
        for (const KELDHAM_PATH_STEP &s : p->steps) {
            KELDHAM_NODE *n = s.node;
            if (!n) continue;
            // One id a step: a node on two paths of the move holds it twice.
            uint32_t *end = n->holders + n->holderCount, *at = std::find(n->holders, end, m->id);
            // Normal for router inputs, which are never entered, and for steps a failed lock did
            // not reach.
            if (at == end) continue;
            // Closes the gap and keeps the order: removing 9 from 7, 9, 12 leaves 7, 12 with a
            // count of 2.
            std::copy(at + 1, end, at);
            n->holderCount--;
            // Must be read before pathLocked is cleared below: only a completed lock raised the
            // pins.
            if (m->pathLocked) inUsePins(n, 0);
        }
    m->pathUnlocked = 1;
    m->pathLocked = 0;
}

void _KELDHAM_MMOVE_IN_USE_GPI(uint32_t connector, int32_t up)
{
    // Counts the users of each pin, so a pin shared by several recordings stays on until the last
    // one ends. With two users the output is set at the first call up and cleared at the second
    // call down.
    if (!gKELDHAM_ENG) return;
    for (auto &d : gKELDHAM_ENG->graph.devices)
        for (auto &c : d->components) {
            if (c->kind != KELDHAM_KIND_GPI) continue;
            auto *port = static_cast<IOPORT *>(c->driver);
            for (KELDHAM_GPI_PIN &pin : c->pins) {
                if (pin.connector != connector) continue;
                // The port counts its channels from 1.
                const int32_t channel = pin.index + 1;
                if (up) {
                    debug("Pin Up", "", pin.index);
                    // Only the first user switches the output; later ones just raise the count.
                    if (!pin.uses) IOPORT_SET_OUTPUT(port, channel, 1);
                    pin.uses++;
                    continue;
                }
                debug("Pin Down", "", pin.index);
                // The count is unsigned and must not fall below 0, where it would wrap and hold
                // the pin on. The output is still written low in that case.
                if (!pin.uses) debug("Pin is already down", STR_TEXT(pin.name), -1);
                else pin.uses--;
                if (!pin.uses) IOPORT_SET_OUTPUT(port, channel, 0);
            }
        }
}
