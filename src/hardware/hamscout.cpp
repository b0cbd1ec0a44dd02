/*
 * hamscout.cpp -- scouting: the scouts a move spawns where its sources can
 * enter the graph, their depth-first walk over the wires and the routers'
 * crosspoints, the paths recorded where a destination can leave, and the
 * match of a material specification to a node.
 *
 * A walk keeps its own stack of frames and is stepped a slice at a time
 * (KELDHAM_SCOUT_SLICE), so that a wide fan-out never holds the idle; it
 * finds the same paths in the same order as a walk done whole. Within a
 * slice the wires are looked up by from-connector and the nodes by
 * entering connector (an index made at the slice's start: the graph may
 * change between passes).
 */
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>

#include "app/appl.h"
#include "app/flav.h"
#include "app/sysmess.h"
#include "app/vocab.h"
#include "core/byteorder.h"
#include "core/strings.h"
#include "hardware/hameng.h"
#include "hardware/hammove.h"

namespace {

// The stages of one walk frame, which step() takes in turn. A frame starts at kEnter, goes on to
// kOutputs for a router input or to kWires for another node, and ends at kLeave; with noRecursion
// set it goes from kEnter straight to kLeave. A frame whose node is refused, or matches the
// destination, is popped in kEnter and sees none of the later stages.
enum : uint8_t {
    kEnter,     // push the node, test it as a target
    kOutputs,   // a router input: its router's outputs of its layer
    kWires,     // the next nodes through the wires
    kLeave,     // take the node off the stack
};

// A library word that means no library; containerRule() treats it and 0 alike.
constexpr uint32_t kLibraryNone = 0xFFFFFFFF;
// The longest summary text: with its length byte it fills the 256-byte buffer in summary().
constexpr uint32_t kSummaryMax = 255;

void debug(const char *text, const std::string &detail = "", int32_t code = -1) { _KELDHAM_DEBUG(text, detail, code); }

// Gives an empty string for a null node or one without a component, so trace lines can be built
// without a test first.
std::string name(const KELDHAM_NODE *n) { return n && n->component ? STR_TEXT(n->component->name) : std::string(); }

std::string summary(const KELD_MATERIAL_SPEC &s)
{
    uint8_t t[256];
    KELD_MATERIAL_2_SUMARY(&s, t, kSummaryMax);
    return STR_TEXT(t);
}

std::string flavourName(uint32_t code)
{
    uint8_t t[256];
    KELD_FLAV_2_TEXT(code, t, nullptr);
    return STR_TEXT(t);
}

std::string trackName(uint32_t code)
{
    uint8_t t[256];
    KELD_TRCK_2_TEXT(code, t);
    return STR_TEXT(t);
}

// A length byte beyond its field is cut to the field.
void cut(uint8_t *text, size_t size)
{
    // The first byte counts the text after it, so a field of 32 bytes holds at most 31 characters:
    // a count of 40 becomes 31, a count of 12 stays. The text bytes themselves are left as they
    // are.
    if (text[0] > size - 1) text[0] = uint8_t(size - 1);
}

// Changes the specification in place. Spawning does this before it matches, summarises or copies a
// specification, so that the scouts' own copies carry counts that fit their fields.
void cutTexts(KELD_MATERIAL_SPEC &s)
{
    cut(s.name, sizeof s.name);
    cut(s.fileName, sizeof s.fileName);
    for (KELD_MATERIAL_NAME *n : {&s.container, &s.station, &s.location2, &s.device}) cut(n->name, sizeof n->name);
}

/* ---- the look-ups of a walk ---- */

struct Index {
    // False makes the next index() call rebuild both tables. The tables hold plain pointers into
    // the graph and own nothing, so they must not be used after the graph has changed.
    bool built = false;
    std::unordered_map<uint32_t, std::vector<KELDHAM_WIRE *>> wires;   // by from-connector
    std::unordered_map<uint32_t, KELDHAM_NODE *> nodes;                // by entering connector, the first
};
Index sIndex;
// Set only while _KELDHAM_MMOVE_SCOUT_ONE runs its slice; it lets index() reuse the tables made in
// that slice.
bool sWalking = false;

// The connector a signal comes in by: a track's from side, else a router input's port. A node with
// neither gives 0, and so does a track whose from is 0; hasEntering() tells the two apart.
uint32_t entering(const KELDHAM_NODE *n) { return n->track ? n->track->from : n->input ? n->input->connector : 0; }
bool hasEntering(const KELDHAM_NODE *n) { return n->track || n->input; }

// Builds the tables at the first look-up of a slice and hands the same ones out until the slice
// ends. Outside a slice each call rebuilds them, which costs a pass over all wires and nodes but
// can't return stale pointers. Without an engine both tables are empty and the look-ups find
// nothing.
Index &index(void)
{
    if (sWalking && sIndex.built) return sIndex;
    sIndex.wires.clear();
    sIndex.nodes.clear();
    sIndex.built = true;
    if (!gKELDHAM_ENG) return sIndex;
    for (auto &w : gKELDHAM_ENG->graph.wires) sIndex.wires[w->from].push_back(w.get());
    // try_emplace keeps the first node for a connector, in graph order. Other tracks of that
    // component entered by the same connector are not in the table; the kWires stage finds them by
    // going through the component's tracks.
    for (auto &n : gKELDHAM_ENG->graph.nodes)
        if (!(n->flags & KELDHAM_NODE_F_PURGED) && hasEntering(n.get())) sIndex.nodes.try_emplace(entering(n.get()), n.get());
    return sIndex;
}

// A path can end at a transcoder track or a router output. A router input only leads on to its
// router's outputs, so it isn't tested as a target.
bool leaves(const KELDHAM_NODE *n) { return n->track || n->output; }

/* ---- matching ---- */

bool tracksAgree(uint32_t a, uint32_t b) { return !a || !b || a == b; }

// Reads four setup bytes in big-endian order, whatever the order of the host; the offset counts
// bytes, not words.
uint32_t setupWord(const KELDHAM_DEVCOMPONENT *c, uint32_t at) { return CORE_GET_BE32(c->setup + at); }

bool mountedHas(const KELDHAM_DEVCOMPONENT *c, uint32_t container)
{
    for (const KELDHAM_MOUNTED_CONTAINER &m : c->mounted)
        if (m.container == container) return true;
    return false;
}

// Searches the components of every device in the graph; null when none has this id or there is no
// engine.
const KELDHAM_DEVCOMPONENT *componentById(uint32_t id)
{
    if (!gKELDHAM_ENG) return nullptr;
    for (auto &d : gKELDHAM_ENG->graph.devices)
        for (auto &c : d->components)
            if (c->id == id) return c.get();
    return nullptr;
}

// Decides whether the container a specification names is at hand. The tests run from the most
// lenient to the strictest and the first that holds accepts, so their order matters: a check-only
// move passes whatever is mounted, and the library is asked only after the component's own list
// has failed. Without an engine the setup flags count as 0, so mounting isn't enforced.
bool containerRule(const KELD_MATERIAL_SPEC *s, const KELDHAM_DEVCOMPONENT *c, const KELDHAM_TRANSACTION *m)
{
    const uint32_t flags = gKELDHAM_ENG ? gKELDHAM_ENG->setup.flags : 0;
    const bool enforced = flags & KELDHAM_SETUP_F_MOUNTED;
    // a.
    if (m && (m->header.flags & KELDHAM_MMOVE_F_CHECK_ONLY)) return true;
    // b.
    if (!c->setup[KELDHAM_TRC_NEEDS_MOUNTED] && (!enforced || c->mounted.empty())) return true;
    // c.
    if (s->kind == KELD_MATERIAL_KIND_STORAGE && !s->containerId) return true;
    // A file gets past this line only when mounting is enforced and the component has something
    // mounted. With enforcement on and container 7 mounted, a file in container 9 goes on to the
    // tests below; with an empty list it is accepted here.
    if (s->kind == KELD_MATERIAL_KIND_FILE && (!enforced || c->mounted.empty())) return true;
    // d.
    if (mountedHas(c, s->containerId)) return true;
    // e.
    const uint32_t library = setupWord(c, KELDHAM_TRC_LIBRARY);
    // The component may name another one as its library, and a container mounted there counts as
    // mounted here. A library id that is not in the graph refuses the match.
    if (library && library != kLibraryNone) {
        const KELDHAM_DEVCOMPONENT *lib = componentById(library);
        if (!lib) return false;
        if (mountedHas(lib, s->containerId)) return true;
    }
    // f.
    _KELDHAM_TRACE("Mounted Container Missing\r");
    return false;
}

// Matches a live signal. A tuner channel in the move must first be known to a tuner of the same
// device; then the specification's connector decides, or, when it gives none, the flavour of the
// track. Without a track the flavour test fails, so a router port can match only through a named
// connector.
bool matchSignal(const KELD_MATERIAL_SPEC *s, const KELDHAM_NODE *n, int32_t side, const KELDHAM_TRANSACTION *m)
{
    const KELDHAM_TRANSCODER_TRACK *t = n->track;
    // a.
    if (m && m->header.tunerChannel[0]) {
        if (!t) return false;
        bool found = false;
        // The tuner must be another component of the device than the node's own; one tuner that
        // lists the channel is enough.
        for (auto &c : n->component->device->components)
            if (c.get() != n->component && c->kind == KELDHAM_KIND_TUNER)
                for (const KELDHAM_TUNER_CHANNEL &ch : c->channels)
                    found |= !STR_COMPARE(ch.name, m->header.tunerChannel);
        if (!found) return false;
    }
    // b.
    if (!s->device.present) return t && (side == KELDHAM_SIDE_SOURCE ? t->sourceFlavour : t->destFlavour) == s->flavor;
    // c.
    uint32_t connector = 0;
    // A source is compared by the connector it enters by, a destination by the one it leaves by. A
    // track's connector takes precedence over a router port's, and a node with neither for this
    // side is refused.
    if (side == KELDHAM_SIDE_SOURCE) {
        if (t) connector = t->from;
        else if (n->input) connector = n->input->connector;
        else return false;
    } else {
        if (t) connector = t->to;
        else if (n->output) connector = n->output->connector;
        else return false;
    }
    return connector == s->device.present;
}

// Matches a stream by flavour and track alone, on the track's input side for a source and its
// output side for a destination. Flavours must be equal, but a track code of 0 on either side
// agrees with any other: a specification with 0 fits each track of the right flavour. Router ports
// have no track and fail at once.
bool matchStream(const KELD_MATERIAL_SPEC *s, const KELDHAM_NODE *n, int32_t side)
{
    const KELDHAM_TRANSCODER_TRACK *t = n->track;
    if (!t) return false;
    const std::string comp = name(n);
    if (side == KELDHAM_SIDE_DESTINATION) {
        if (t->destFlavour != s->flavor) {
            _KELDHAM_TRACE("Transcoder output Flavor Mismatch. Transcoder Flavor: " + flavourName(t->destFlavour) +
                           ", Spec Flavor: " + flavourName(s->flavor) + "\r");
            return false;
        }
        if (!tracksAgree(s->track, t->destTrack)) {
            _KELDHAM_TRACE("Destination Transcoder Track Mismatch. Transcoder Track: " + trackName(t->destTrack) +
                           ", Spec Track: " + trackName(s->track) + "\r");
            return false;
        }
        return true;
    }
    if (t->sourceFlavour != s->flavor) {
        _KELDHAM_TRACE("Source Transcoder (" + comp + ") Input Flavor Mismatch. Transcoder Flavor: " +
                       flavourName(t->sourceFlavour) + ", Source Flavor: " + flavourName(s->flavor) + "\r");
        return false;
    }
    if (!tracksAgree(s->track, t->sourceTrack)) {
        _KELDHAM_TRACE("Source Transcoder (" + comp + ") Track Mismatch. Transcoder Track: " +
                       trackName(t->sourceTrack) + ", Source Track: " + trackName(s->track) + "\r");
        return false;
    }
    return true;
}

// Matches a file or storage. Flavour and track are tested as for a stream, then the file
// structure, and last the container rule, so a missing container is traced only for a node that
// fits in every other way.
bool matchStored(const KELD_MATERIAL_SPEC *s, const KELDHAM_NODE *n, int32_t side, const KELDHAM_TRANSACTION *m)
{
    const KELDHAM_TRANSCODER_TRACK *t = n->track;
    if (!t) return false;
    const bool src = side == KELDHAM_SIDE_SOURCE;
    const uint32_t flavour = src ? t->sourceFlavour : t->destFlavour, track = src ? t->sourceTrack : t->destTrack;
    if (flavour != s->flavor) {
        _KELDHAM_TRACE(std::string(src ? "Source Transcoder Input Flavor Mismatch. " : "Transcoder output Flavor Mismatch ") +
                       "Transcoder Flavor: " + flavourName(flavour) + (src ? " Source Flavor: " : " Spec Flavor: ") +
                       flavourName(s->flavor) + "\r");
        return false;
    }
    if (!tracksAgree(s->track, track)) {
        _KELDHAM_TRACE(std::string(src ? "Source Transcoder Track Mismatch. " : "Destination Transcoder Track Mismatch ") +
                       "Transcoder Track: " + trackName(track) + (src ? " Source Track: " : " Spec Track: ") +
                       trackName(s->track) + "\r");
        return false;
    }
    const uint32_t structure = setupWord(n->component, KELDHAM_TRC_FILE_STRUCTURE);
    // The type is compared only when both sides state one; a 0 in the specification or in the
    // setup accepts the other.
    if (s->typeWord && structure && s->typeWord != structure) {
        _KELDHAM_TRACE(src ? "Source File Structure Mismatch\r" : "Destination File Structure Mismatch\r");
        return false;
    }
    return containerRule(s, n->component, m);
}

/* ---- the walk ---- */

// The frame below the top goes on after its child (trimmed back to it).
void backToParent(KELDHAM_PATH *scout)
{
    if (!scout->walk.empty()) _KELDHAM_MMOVE_SCOUT_REMOVE_UNTILL_NODE(scout, scout->walk.back().node);
}

// Puts a new frame on the walk. push_back may move the frames, so a reference such as step()'s f
// must not be used after this call; step() advances its counters first and returns straight
// afterwards.
void child(KELDHAM_PATH *scout, KELDHAM_NODE *node)
{
    // A node that stays on top (a wire back into itself) would recurse for ever.
    if (scout->walk.size() >= KELDHAM_PATH_STEPS_MAX) {
        debug("Scout too many levels");
        return backToParent(scout);
    }
    scout->walk.push_back({node, kEnter, 0, nullptr, 0});
}

// One frame's step; false when the move can keep no more paths.
bool step(KELDHAM_TRANSACTION *m, KELDHAM_PATH *scout)
{
    // The walk holds the frames still to be worked on, while the scout's steps hold the path from
    // the start to the current node. Each pop from the walk is followed by a trim of the steps
    // back to the parent, or the next child would be recorded behind nodes that are no longer on
    // its path.
    KELDHAM_SCOUT_FRAME &f = scout->walk.back();
    KELDHAM_NODE *n = f.node;
    switch (f.stage) {
    case kEnter: {
        // 1. and 2.
        if (!_KELDHAM_MMOVE_SCOUT_PUSH_NODE(scout, n)) {
            // The node was refused as a loop, for depth or for want of memory. Only this branch
            // ends; the parent goes on with its next child.
            scout->walk.pop_back();
            backToParent(scout);
            return true;
        }
        scout->depth++;
        // 3.
        if (leaves(n)) {
            _KELDHAM_TRACE("Test Target " + name(n) + "\r");
            // A match ends the branch here, so no path runs through one matching destination to
            // reach another. The start node is tested too, which allows a path of a single node.
            if (_KELDHAM_MATCH_SPECTONODE(&scout->destination, n, KELDHAM_SIDE_DESTINATION, m)) {
                _KELDHAM_TRACE("Output Match @ " + name(n) + "\r");
                if (m->paths.size() >= KELDHAM_PATHS_MAX) {
                    debug("Scout found the most paths a move keeps", std::to_string(KELDHAM_PATHS_MAX));
                    // False ends this whole scout, since _KELDHAM_MMOVE_SCOUT_ONE then finishes it
                    // with frames still on the walk. Paths already recorded stay in the move.
                    return false;
                }
                _KELDHAM_MMOVE_SCOUT_ADD_PATH(m, scout);
                scout->walk.pop_back();
                backToParent(scout);
                return true;
            }
        }
        // 4.
        f.stage = scout->noRecursion ? kLeave : n->input ? kOutputs : kWires;
        return true;
    }
    case kOutputs: {
        const KELDHAM_DEVCOMPONENT *c = n->component;
        while (c && f.index < c->outputs.size()) {
            // The index moves on before the child is pushed, so that the frame resumes at the
            // following output when the child is done, perhaps in a later slice.
            const KELDHAM_ROUTER_PORT *out = c->outputs[f.index++].get();
            // A crosspoint joins an input only to outputs of its own layer, and an output without
            // a node leads nowhere in the graph.
            if (out->layer != n->input->layer || !out->node) continue;
            child(scout, out->node);
            return true;
        }
        f.stage = kLeave;
        return true;
    }
    case kWires: {
        // While next is set, the frame is going through the tracks of the component one wire
        // reached; the wire index waits until they are used up. With tracks entered by connectors
        // 12, 12 and 14 and a wire to 12, the first two become children one after the other, and
        // then the next wire is looked up.
        if (f.next) {
            const KELDHAM_DEVCOMPONENT *c = f.next->component;
            const uint32_t from = f.next->track->from;
            while (c && f.track < c->tracks.size()) {
                const KELDHAM_TRANSCODER_TRACK *t = c->tracks[f.track++].get();
                if (t->from != from || !t->node) continue;
                child(scout, t->node);
                return true;
            }
            f.next = nullptr;
            return true;
        }
        KELDHAM_NODE *next = _KELDHAM_MMOVE_SCOUT_FIND_NEXT_NODE(n, &f.index);
        if (!next) {
            f.stage = kLeave;
        } else if (next->track && next->track->from) {
            // The node found stands for its entering connector only. It isn't pushed here, because
            // the loop over the component's tracks will come to it as well and would otherwise
            // walk it twice.
            f.next = next;
            f.track = 0;
        } else {
            child(scout, next);
        }
        return true;
    }
    default:
        // 5.
        _KELDHAM_MMOVE_SCOUT_REMOVE_NODE(scout, n);
        scout->walk.pop_back();
        backToParent(scout);
        return true;
    }
}

// Frees the walk and the steps, not just empties them, since a finished scout stays in the move
// until the clean-up. Recorded paths have their own copy of the steps. The finished mark makes
// later calls for this scout return at once.
void finish(KELDHAM_PATH *scout)
{
    scout->walk.clear();
    scout->walk.shrink_to_fit();
    scout->steps.clear();
    scout->steps.shrink_to_fit();
    scout->finished = 1;
    _KELDHAM_TRACE("\r");
    _KELDHAM_TRACE("End Scout\r");
}

std::string twoDigits(size_t n)
{
    char t[24];
    snprintf(t, sizeof t, "%02zu", n);
    return t;
}

}  // namespace

void _KELDHAM_DEBUG(const std::string &text, const std::string &detail, int32_t code)
{
    uint8_t t[256], d[256];
    STR_C2P_MAX(text.c_str(), t, 255);
    STR_C2P_MAX(detail.c_str(), d, 255);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_HARDWARE, t, d, code);
}

// Hands a line to the trace hook as text with a length byte. Lines end in a carriage return, which
// the caller supplies.
void _KELDHAM_TRACE(const std::string &line)
{
    // Without a hook the line is dropped here, but the caller has already built it; costly lines
    // are better built behind the same test, as the route listing does.
    if (!gKELDHAM_UI.trace) return;
    uint8_t t[256];
    STR_C2P_MAX(line.c_str(), t, 255);
    // A line of 300 characters is cut to 255 and loses its closing carriage return; the last byte
    // kept is then overwritten with one, so that the next line doesn't run on.
    if (t[0] == 255 && !line.empty() && line.back() == '\r') t[255] = '\r';
    gKELDHAM_UI.trace(t);
}

/* ---- spawning ---- */

int32_t _KELDHAM_MMOVE_SCOUT_SPAWN(KELDHAM_TRANSACTION *m)
{
    if (!m || !gKELDHAM_ENG) return 0;
    const auto &nodes = gKELDHAM_ENG->graph.nodes;
    bool spawned = false;
    // The destinations are cut before the loop because each source is matched and paired with
    // them.
    for (KELD_MATERIAL_SPEC &d : m->destinations) cutTexts(d);
    // 1.
    for (size_t i = 0; i < m->sources.size();) {
        KELD_MATERIAL_SPEC &s = m->sources[i];
        cutTexts(s);
        bool any = false;
        if (KELD_MATERIAL_VALIDATE_SPEC(&s) && !nodes.empty()) {
            for (size_t k = 0; k < nodes.size(); k++) {
                KELDHAM_NODE *n = nodes[k].get();
                if (m->destinations.empty() || !_KELDHAM_MATCH_SPECTONODE(&s, n, KELDHAM_SIDE_SOURCE, m)) continue;
                // One scout for each pair of a start node and a destination of the same component:
                // 2 matching nodes and 3 such destinations give 6 scouts for this source.
                for (KELD_MATERIAL_SPEC &d : m->destinations) {
                    if (d.component != s.component) continue;
                    any |= _KELDHAM_MMOVE_SCOUT_SPAWN_ONE(m, &s, &d, n, 0) != 0;
                }
            }
        }
        if (any) {
            spawned = true;
            i++;
            continue;
        }
        _KELDHAM_TRACE("Source Material \"" + summary(s) + "\" Can't be used\r");
        // The source is dropped and i stays, since the next source has moved into its place. The
        // summary has to be made before this, as s refers to the erased element. The header's
        // count is kept equal to the list.
        m->sources.erase(m->sources.begin() + ptrdiff_t(i));
        m->header.sourceCount = uint16_t(m->sources.size());
    }
    // 2.
    if (!spawned && m->header.clientId)
        KELDACM_IMC_SYSTEM_MESSAGE(KELDHAM_SYSMSG_NO_SOURCE, KELD_MOD_HARDWARE, m->header.clientId, nullptr);
    return spawned ? 1 : 0;
}

// Adds one scout to the move, which owns it. The specifications are copied, so the scout doesn't
// depend on the lists they came from; the start node is only pointed to. Returns 0 when memory
// runs out, and the move then has no such scout.
int32_t _KELDHAM_MMOVE_SCOUT_SPAWN_ONE(KELDHAM_TRANSACTION *m, const KELD_MATERIAL_SPEC *source,
                                       const KELD_MATERIAL_SPEC *destination, KELDHAM_NODE *start,
                                       int32_t noRecursion)
{
    if (!m || !source || !destination) return 0;
    auto scout = std::unique_ptr<KELDHAM_PATH>(new (std::nothrow) KELDHAM_PATH{});
    if (!scout) return 0;
    _KELDHAM_TRACE("Scout for " + summary(*source) + "\r");
    scout->source = *source;
    scout->destination = *destination;
    scout->start = start;
    scout->noRecursion = noRecursion ? 1 : 0;
    try {
        m->scouts.push_back(std::move(scout));
    } catch (const std::bad_alloc &) {
        return 0;
    }
    return 1;
}

/* ---- walking ---- */

int32_t _KELDHAM_MMOVE_SCOUT_ONE(KELDHAM_TRANSACTION *m, KELDHAM_PATH *scout)
{
    // The return value is 1 in every case, also for a null or finished scout, so a caller learns
    // that the walk is over from the finished field.
    if (!m || !scout || scout->finished) return 1;
    // 1.
    if (!scout->begun) {
        scout->begun = 1;
        _KELDHAM_TRACE("\r");
        _KELDHAM_TRACE("Begin Scout for " + summary(scout->source) + " @ " + name(scout->start) + "\r");
        // Without a start node the walk stays empty and the scout finishes in this same call, with
        // no path.
        if (scout->start) scout->walk.push_back({scout->start, kEnter, 0, nullptr, 0});
    }
    // 2., a slice at a time.
    sWalking = true;
    // Forces new tables for this slice, as those of the last one may point to wires or nodes that
    // are gone.
    sIndex.built = false;
    bool more = true;
    // The slice counts steps, not nodes: a node that is entered, finds no way on and leaves takes
    // several. What remains on the walk is taken up by the next call.
    for (uint32_t n = 0; more && n < KELDHAM_SCOUT_SLICE && !scout->walk.empty(); n++) more = step(m, scout);
    sWalking = false;
    // 3. and 4.
    if (!more || scout->walk.empty()) finish(scout);
    return 1;
}

// Puts a node on the current path unless that would make it too long or close a loop. Returns 1
// when the node is on top afterwards and 0 when it is refused, in which case the steps are
// unchanged.
int32_t _KELDHAM_MMOVE_SCOUT_PUSH_NODE(KELDHAM_PATH *scout, KELDHAM_NODE *node)
{
    if (!scout || !node) return 0;
    // 1.
    if (scout->steps.size() >= KELDHAM_PATH_STEPS_MAX) {
        debug("Scout too many levels");
        return 0;
    }
    // 2.
    if (!scout->steps.empty() && scout->steps.back().node == node) {
        debug("Scout Node already on top");
        return 1;
    }
    // 3.
    for (const KELDHAM_PATH_STEP &s : scout->steps) {
        const KELDHAM_NODE *o = s.node;
        // Two tracks of one transcoder component can't be on the same path, even when they are
        // different tracks. This is what ends a walk round a ring of wires.
        if (node->track && o->track && node->component == o->component) {
            _KELDHAM_TRACE("Scout Transcoder Loop Detection @ " + name(node) + "\r");
            return 0;
        }
        // Router outputs are compared by layer and number. Inputs need no test of their own: the
        // way on from an input leads through an output, where a repeat is caught.
        if (node->output && o->output && node->output->layer == o->output->layer &&
            node->output->number == o->output->number) {
            _KELDHAM_TRACE("Scout Router Loop Detection @ " + name(node) + "\r");
            return 0;
        }
    }
    // 4.
    try {
        scout->steps.push_back(KELDHAM_PATH_STEP{});
    } catch (const std::bad_alloc &) {
        return 0;
    }
    scout->steps.back().node = node;
    scout->depth++;
    return 1;
}

namespace {

// The index of the node from the top of the stack down, or -1.
ptrdiff_t onStack(const KELDHAM_PATH *scout, const KELDHAM_NODE *node)
{
    // Searches from the top, so that the latest entry is found if a node is there more than once.
    for (size_t i = scout->steps.size(); i-- > 0;)
        if (scout->steps[i].node == node) return ptrdiff_t(i);
    debug("Scout Remove node not found");
    return -1;
}

}  // namespace

// Takes the node off together with everything above it: with A B C D on the stack, removing C
// leaves A B. Returns 0 and changes nothing when the node isn't there.
int32_t _KELDHAM_MMOVE_SCOUT_REMOVE_NODE(KELDHAM_PATH *scout, const KELDHAM_NODE *node)
{
    if (!scout) return 0;
    const ptrdiff_t at = onStack(scout, node);
    if (at < 0) return 0;
    scout->steps.resize(size_t(at));
    if (scout->steps.empty()) scout->steps.shrink_to_fit();
    return 1;
}

// Trims the path but keeps the node itself on top: with A B C D on the stack, C leaves A B C. This
// is how a walk returns to a parent.
int32_t _KELDHAM_MMOVE_SCOUT_REMOVE_UNTILL_NODE(KELDHAM_PATH *scout, const KELDHAM_NODE *node)
{
    if (!scout) return 0;
    const ptrdiff_t at = onStack(scout, node);
    if (at < 0) return 0;
    scout->steps.resize(size_t(at) + 1);
    return 1;
}

// Gives the wire at position *i among those from the connector and moves *i on, so repeated calls
// list them: with two wires, 0 and 1 give a wire and 2 gives null. The count moves on a miss too.
// A null i asks for the first wire.
KELDHAM_WIRE *_KELDHAM_MMOVE_SCOUT_FIND_WIRE(uint32_t connector, uint32_t *i)
{
    const Index &x = index();
    const auto at = x.wires.find(connector);
    const uint32_t want = i ? *i : 0;
    if (i) (*i)++;
    if (at == x.wires.end() || want >= at->second.size()) return nullptr;
    return at->second[want];
}

// Finds the node whose entering connector is the wire's far end. Purged nodes are not in the
// table, so a wire to one gives null.
KELDHAM_NODE *_KELDHAM_MMOVE_SCOUT_FIND_NODE_BY_WIRE(const KELDHAM_WIRE *wire)
{
    if (!wire) return nullptr;
    const Index &x = index();
    const auto at = x.nodes.find(wire->to);
    return at == x.nodes.end() ? nullptr : at->second;
}

// Follows one wire from the node's leaving connector, a track's to side or a router output's port.
// A connector of 0 means none: the result is null and the counter stays where it is.
KELDHAM_NODE *_KELDHAM_MMOVE_SCOUT_FIND_NEXT_NODE(const KELDHAM_NODE *node, uint32_t *i)
{
    if (!node) return nullptr;
    const uint32_t connector = node->track ? node->track->to : node->output ? node->output->connector : 0;
    if (!connector) return nullptr;
    return _KELDHAM_MMOVE_SCOUT_FIND_NODE_BY_WIRE(_KELDHAM_MMOVE_SCOUT_FIND_WIRE(connector, i));
}

/* ---- matching ---- */

int32_t _KELDHAM_MATCH_SPECTONODE(const KELD_MATERIAL_SPEC *s, const KELDHAM_NODE *n, int32_t side,
                                  const KELDHAM_TRANSACTION *m)
{
    // 1.
    if (!s || !n || (n->flags & KELDHAM_NODE_F_PURGED) || !n->component || !n->component->device) return 0;
    const KELDHAM_DEVCOMPONENT *c = n->component;
    const KELDHAM_DEVICE *d = c->device;
    // A null move is allowed and counts as one without flags, which leaves out the location test
    // below.
    const uint32_t flags = m ? m->header.flags : 0;
    const bool destination = side == KELDHAM_SIDE_DESTINATION;
    // 2.
    if ((!destination && (flags & KELDHAM_MMOVE_F_SOURCE_LOCATION)) ||
        (destination && (flags & KELDHAM_MMOVE_F_DEST_LOCATION))) {
        // The location is compared only if the move asks for it on this side and both the
        // specification and the device give one; a 0 on either passes.
        if (s->container.present && d->location && s->container.present != d->location) {
            _KELDHAM_TRACE(destination ? "Destination Location Mismatch\r" : "Source Location Mismatch\r");
            return 0;
        }
    }
    // 3. and 4.
    if ((s->station.present && s->station.present != d->id) || (s->location2.present && s->location2.present != c->id)) {
        // A station must be the node's device and a second location its component; each is tested
        // only when given. The mismatch is traced for destinations only.
        if (destination) _KELDHAM_TRACE("Device ID Mismatch with: " + STR_TEXT(d->name) + "\r");
        return 0;
    }
    // 5.
    switch (s->kind) {
    case KELD_MATERIAL_KIND_SIGNAL: return matchSignal(s, n, side, m) ? 1 : 0;
    case KELD_MATERIAL_KIND_STREAM: return matchStream(s, n, side) ? 1 : 0;
    case KELD_MATERIAL_KIND_FILE:
    case KELD_MATERIAL_KIND_STORAGE: return matchStored(s, n, side, m) ? 1 : 0;
    default: return 0;
    }
}

/* ---- recording a path ---- */

void _KELDHAM_MMOVE_SCOUT_ADD_PATH(KELDHAM_TRANSACTION *m, const KELDHAM_PATH *scout)
{
    if (!m || !scout) return;
    // 1.
    auto p = std::unique_ptr<KELDHAM_PATH>(new (std::nothrow) KELDHAM_PATH{});
    if (!p) return;
    // The path is a copy because the scout walks on from here and changes its steps. The walk's
    // frames are not copied, as a recorded path is no longer stepped.
    p->start = scout->start;
    p->source = scout->source;
    p->destination = scout->destination;
    p->finished = scout->finished;
    p->noRecursion = scout->noRecursion;
    p->depth = scout->depth;
    try {
        p->steps = scout->steps;
    } catch (const std::bad_alloc &) {
        return;
    }
    // 2.
    auto &steps = p->steps;
    // Gives each router output the number of the input that feeds it on this path. For a track,
    // input 5, output 9 and a track, the loop finds output 9 above input 5 and stores 5 in the
    // output's step. The extra step down passes over the input just used.
    for (size_t i = steps.size(); i-- > 1;) {
        const KELDHAM_NODE *top = steps[i].node, *below = steps[i - 1].node;
        if (top->output && below->input && top->component == below->component) {
            steps[i].routerSource = below->input->number;
            if (i-- == 1) break;
        }
    }
    // 3.
    if (gKELDHAM_UI.trace) {
        // The listing is built only when a trace hook is set. A router input prints as "02: [RIN ]
        // connector.device.component", while an output has its connector's name at the end.
        _KELDHAM_TRACE("-------\r");
        uint8_t code[256];
        const bool named = KELD_COMP_2_TEXT(p->destination.component, code);
        _KELDHAM_TRACE((named ? "Route for \"" + STR_TEXT(code) + "\"" : std::string("Route")) + "\r");
        for (size_t i = 0; i < steps.size(); i++) {
            const KELDHAM_NODE *n = steps[i].node;
            std::string line = twoDigits(i + 1) + ": ";
            if (n->input) line += "[RIN ] ";
            else if (n->output) line += "[ROUT] ";
            else if (n->track) line += "[TRAN] ";
            if (n->input) line += STR_TEXT(n->input->connectorName) + ".";
            else if (n->track && n->track->from) line += STR_TEXT(n->track->fromName) + ".";
            if (n->component->device) line += STR_TEXT(n->component->device->name);
            line += "." + name(n);
            if (n->output) line += "." + STR_TEXT(n->output->connectorName);
            else if (n->track && n->track->to) line += "." + STR_TEXT(n->track->toName);
            _KELDHAM_TRACE(line + "\r");
        }
        _KELDHAM_TRACE("-------\r");
    }
    try {
        // The move takes the path over. If the list can't grow, this path is lost and those
        // recorded before it remain.
        m->paths.push_back(std::move(p));
    } catch (const std::bad_alloc &) {
    }
}

// Drops all scouts, finished or not, and sets the index back for a new round. The paths are kept,
// as they are the result.
void _KELDHAM_MMOVE_SCOUT_CLEANUP(KELDHAM_TRANSACTION *m)
{
    if (!m) return;
    m->scouts.clear();
    m->scoutIndex = 0;
    _KELDHAM_TRACE("-------\r");
    _KELDHAM_TRACE("Scouting Finished, found " + std::to_string(m->paths.size()) + " valid paths\r");
    _KELDHAM_TRACE("-------\r");
}
