/*
 * mtrx.cpp -- MTRX: the older router interface's records, queues, names
 * file and exchange cycle. The frames and reply rules of each router type
 * are mtrxwire.cpp's descriptors; this file never names a make's bytes.
 *
 * One step (MTRX_IDLE): type 1's delayed local crosspoints; the pipe's
 * idle; a finished write starts the reply deadline (or releases an entry
 * that wants no reply); type 8 drains its accumulator a frame a step; a
 * current entry takes received bytes or times out and is sent again; after
 * the command delay a pending command goes first, else the next poll of
 * the cyclic list, paced by the poll delay, passing over a poll that a
 * command just made stale (once, then held for the stable delay).
 *
 * Main thread only.
 */
#include "routers/mtrx.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "comm/serial.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/msgqueue.h"
#include "core/prefs.h"
#include "core/strings.h"
#include "core/timers.h"
#include "platform/ticks.h"

MTRX_HANDLERS gMTRX_HANDLERS = {nullptr, nullptr};

namespace {

MTRX_ROUTER *sRouters = nullptr;
CLS_PIPE *sPipes = nullptr;

constexpr int32_t kErrNoMemory = -108;
constexpr int32_t kErrNotOpened = -1;
constexpr double kDisposeWriteSeconds = 10;
constexpr uint32_t kType12CmdDelay = 60;   // type 12 without a command delay: 1 s
constexpr uint16_t kLayerColour[2][3] = {{65535, 32767, 32767}, {32767, 65535, 32767}};

void noStatus(CLS_PIPE *, uint16_t, uint32_t) {}

bool hookThere(CP_CORE_HOOK_PROC proc)
{
    if (gCORE)
        for (const CP_CORE_HOOK &h : gCORE->hooks)
            if (h.proc == proc) return true;
    return false;
}

MTRX_QUEUE_ENTRY *nextOf(const MTRX_QUEUE_ENTRY *e) { return reinterpret_cast<MTRX_QUEUE_ENTRY *>(e->links.next); }

uint16_t pollDelay(const MTRX_ROUTER *r) { return MTRX_POLL_DELAY(r->settings.packed); }

bool holding(const MTRX_QUEUE_ENTRY *e) { return e->hold && !TIMEOUT_IS_EXPIRED(e->hold); }

void hook(MTRX_ROUTER *r, int32_t code, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t d = 0)
{
    if (r->hook) r->hook(r, code, a, b, c, d, 0, r->refcon);
}

void markConnected(MTRX_ROUTER *r)
{
    if (r->connected) return;
    r->connected = 1;
    hook(r, MTRX_EVENT_CONNECTED);
}

// An entry for a command: a free one, else a new one; null when short.
MTRX_QUEUE_ENTRY *takeEntry(MTRX_ROUTER *r)
{
    MTRX_QUEUE_ENTRY *e = r->freeEntries;
    if (e) MEM_LLD_UNLINK(e, &r->freeEntries);
    else e = static_cast<MTRX_QUEUE_ENTRY *>(MEM_NEW_PTR(sizeof(MTRX_QUEUE_ENTRY), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!e) return nullptr;
    std::memset(e, 0, sizeof *e);
    e->kind = MTRX_ENTRY_COMMAND;
    return e;
}

bool addPoll(MTRX_ROUTER *r, uint16_t first, uint16_t unit, uint8_t address)
{
    auto *e = static_cast<MTRX_QUEUE_ENTRY *>(
        MEM_LLD_CREATE_END(&r->polls, sizeof(MTRX_QUEUE_ENTRY), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!e) return false;
    e->kind = MTRX_ENTRY_POLL;
    e->firstOutput = first;
    e->unit = unit;
    e->unitAddress = address;
    return true;
}

bool buildQueues(MTRX_ROUTER *r)
{
    const MTRX_SETTINGS &s = r->settings;
    for (uint16_t i = 0; i < s.outputs; i++) {
        MTRX_QUEUE_ENTRY *e = static_cast<MTRX_QUEUE_ENTRY *>(
            MEM_LLD_CREATE_END(&r->freeEntries, sizeof(MTRX_QUEUE_ENTRY), MEM_F_ALLOC | MEM_F_CLEAR));
        if (!e) return false;
        e->kind = MTRX_ENTRY_COMMAND;
    }
    switch (s.type) {
    case MTRX_TYPE_SLX:
        return s.addressing == 2 || addPoll(r, 1, 0, 0);
    case MTRX_TYPE_DVS:
        for (uint16_t u = 0; u < s.layers && u < MTRX_UNITS_MAX; u++)
            for (uint16_t o = 1; o <= s.numOut[u]; o = uint16_t(o + s.chunkSize))
                if (!addPoll(r, o, u, s.unitAdr[u])) return false;
        return true;
    case MTRX_TYPE_QZT:
    case MTRX_TYPE_7:
    case MTRX_TYPE_PESA:
        for (uint16_t o = 1; o <= s.outputs; o++)
            if (!addPoll(r, o, 0, 0)) return false;
        return true;
    case MTRX_TYPE_GVG7:
    case MTRX_TYPE_LEITCH:
    case MTRX_TYPE_11:
    case MTRX_TYPE_12:
        return addPoll(r, 1, 0, 0);
    default:
        return true;
    }
}

bool usesConnection(uint16_t type)
{
    return type >= MTRX_TYPE_SLX && type <= MTRX_TYPE_12;
}

void defaultNames(const MTRX_SETTINGS &s, MTRX_NAME *names)
{
    const auto put = [](MTRX_NAME &n, const std::string &text, uint16_t layer) {
        STR_C2P_MAX(text.c_str(), n.name, 33);
        if (layer < 2) {
            n.red = kLayerColour[layer][0];
            n.green = kLayerColour[layer][1];
            n.blue = kLayerColour[layer][2];
        }
    };
    for (uint16_t k = 0; k < s.layers; k++) put(names[k], "L " + std::to_string(k + 1), k);
    MTRX_NAME *p = names + s.layers;
    for (uint16_t k = 0; k < s.layers; k++) {
        for (uint16_t i = 1; i <= s.inputs; i++) put(*p++, "Input " + std::to_string(i), k);
        for (uint16_t o = 1; o <= s.outputs; o++) put(*p++, "Out " + std::to_string(o), k);
    }
}

uint32_t nameCount(const MTRX_SETTINGS &s)
{
    return uint32_t(s.layers) * (1u + s.inputs + s.outputs);
}

void freeRouter(MTRX_ROUTER *r)
{
    if (r->current && r->current->kind == MTRX_ENTRY_COMMAND) MEM_DISPOSE_PTR(reinterpret_cast<void **>(&r->current));
    r->current = nullptr;
    MEM_LLD_DISPOSE(&r->polls);
    MEM_LLD_DISPOSE(&r->pending);
    MEM_LLD_DISPOSE(&r->freeEntries);
    MEM_DISPOSE_PTR(reinterpret_cast<void **>(&r->names));
    MEM_DISPOSE_PTR(reinterpret_cast<void **>(&r->table));
    MEM_DISPOSE_PTR(reinterpret_cast<void **>(&r));
}

/* ---- the current entry -------------------------------------------------------------------------- */

void cursorPast(MTRX_ROUTER *r, MTRX_QUEUE_ENTRY *poll)
{
    r->cursor = nextOf(poll) ? nextOf(poll) : r->polls;
}

// The current exchange ends: _MTRX_Q_PUTBACK releases it (a command to
// the free entries), _MTRX_Q_AGAIN requeues it (a command to the front of
// the pending queue, to be sent again). A poll moves the cursor on.
void endExchange(MTRX_ROUTER *r, bool requeue)
{
    MTRX_QUEUE_ENTRY *e = r->current;
    if (!e) return;
    r->current = nullptr;
    r->writePending = 0;
    if (e->kind == MTRX_ENTRY_POLL) cursorPast(r, e);
    else if (requeue) MEM_LLD_LINK_BEFORE(e, &r->pending);
    else MEM_LLD_LINK_END(e, &r->freeEntries);
}
void putBack(MTRX_ROUTER *r) { endExchange(r, false); }

// The poll that covers a command's output: passed over once, then held.
void staleCoveringPoll(MTRX_ROUTER *r, const MTRX_QUEUE_ENTRY *cmd)
{
    for (MTRX_QUEUE_ENTRY *p = r->polls; p; p = nextOf(p)) {
        if (p->unit != cmd->unit) continue;
        const bool covers = r->settings.type == MTRX_TYPE_DVS
                                ? cmd->output >= p->firstOutput && cmd->output < p->firstOutput + r->settings.chunkSize
                                : p->firstOutput == cmd->output;
        if (!covers) continue;
        p->skipOnce = 1;
        if (r->settings.stableDelay) p->hold = TIMEOUT_MARK(r->settings.stableDelay, 0);
        return;
    }
}

// _MTRX_Q_TXD: sends the current entry.
void send(MTRX_ROUTER *r)
{
    MTRX_QUEUE_ENTRY *e = r->current;
    if (e->kind == MTRX_ENTRY_COMMAND) staleCoveringPoll(r, e);
    const MTRX_WIRE *wire = MTRX_WIRE_OF_TYPE(r->settings.type);
    e->releaseWhenWritten = 0;
    r->tx[0] = 0;
    if (!wire || !wire->frame || !wire->frame(r, e, r->tx) || !r->tx[0]) {
        putBack(r);
        return;
    }
    if (r->settings.type != MTRX_TYPE_GVG7) CLS_PIPE_FLUSH(r->pipe);
    // Leitch replies gather in the accumulator: what an unanswered exchange
    // left there goes with the rest of the old input.
    if (r->settings.type == MTRX_TYPE_LEITCH) r->accumulatorCount = 0;
    r->writePending = 1;
    e->count = 0;
    uint32_t size = r->tx[0];
    if (!CLS_PIPE_WRITE(r->pipe, r->tx + 1, &size)) putBack(r);
}

// Received bytes into the current entry (or the accumulator); false when
// none could be taken.
bool receive(MTRX_ROUTER *r, const MTRX_WIRE *wire, uint32_t waiting)
{
    MTRX_QUEUE_ENTRY *e = r->current;
    if (wire && wire->accumulates) {
        if (r->accumulatorCount >= MTRX_ACCUMULATOR_SIZE) r->accumulatorCount = 0;
        uint32_t n = std::min<uint32_t>(waiting, MTRX_ACCUMULATOR_SIZE - r->accumulatorCount);
        if (!CLS_PIPE_READ(r->pipe, r->accumulator + r->accumulatorCount, &n)) return false;
        r->accumulatorCount = uint16_t(r->accumulatorCount + n);
        return n != 0;
    }
    uint32_t n = std::min<uint32_t>(waiting, 255u - e->count);
    if (r->settings.type == MTRX_TYPE_12) n -= n % 3;
    if (!n || !CLS_PIPE_READ(r->pipe, e->bytes + e->count, &n)) return false;
    e->count = uint8_t(e->count + n);
    return n != 0;
}

void step(MTRX_ROUTER *r);

}  // namespace

/* ---- settings ----------------------------------------------------------------------------------- */

void MTRX_DEFAULT_PREFS(MTRX_SETTINGS *s)
{
    std::memset(s, 0, sizeof *s);
    s->inputs = 16;
    s->outputs = 16;
    s->layers = 1;
    s->connection.kind = CLS_ADR_KIND_SERIAL;
    s->type = MTRX_TYPE_NONE;
    s->addressing = 2;
    s->devNum = 1;
    s->chunkSize = MTRX_CHUNK_DEFAULT;
}

void MTRX_SETTINGS_SWIXEL(MTRX_SETTINGS *s)
{
    s->inputs = CORE_BE(s->inputs);
    s->outputs = CORE_BE(s->outputs);
    s->layers = CORE_BE(s->layers);
    s->repliesOnly = CORE_BE(s->repliesOnly);
    s->stableDelay = CORE_BE(s->stableDelay);
    CLS_ADR_SWIXEL(&s->connection);
    s->type = CORE_BE(s->type);
    s->addressing = CORE_BE(s->addressing);
    s->devNum = CORE_BE(s->devNum);
    s->cmdDelay = CORE_BE(s->cmdDelay);
    s->packed = CORE_BE(s->packed);
    for (uint16_t u = 0; u < MTRX_UNITS_MAX; u++) {
        s->offsetIn[u] = CORE_BE(s->offsetIn[u]);
        s->offsetOut[u] = CORE_BE(s->offsetOut[u]);
    }
    s->chunkSize = CORE_BE(s->chunkSize);
}

void MTRX_SETTINGS_FIELDS_AT(uint32_t base, const char *prefix, std::vector<CP_SETREC_FIELD> *out)
{
    MTX_SETREC_ROWS rows{base, prefix, out};
    const auto row = [&](const std::string &name, uint32_t offset, uint8_t type, uint32_t size, int64_t min,
                         int64_t max) { rows.row(name, offset, type, size, min, max); };
    row("inputs", offsetof(MTRX_SETTINGS, inputs), CP_SETF_UINT, 2, 1, 256);
    row("outputs", offsetof(MTRX_SETTINGS, outputs), CP_SETF_UINT, 2, 1, 256);
    row("layers", offsetof(MTRX_SETTINGS, layers), CP_SETF_UINT, 2, 1, MTRX_UNITS_MAX);
    row("repliesOnly", offsetof(MTRX_SETTINGS, repliesOnly), CP_SETF_UINT, 2, 0, 65535);
    row("stableDelay", offsetof(MTRX_SETTINGS, stableDelay), CP_SETF_UINT, 2, 0, 150);
    rows.connection(offsetof(MTRX_SETTINGS, connection));
    row("type", offsetof(MTRX_SETTINGS, type), CP_SETF_UINT, 2, 0, 65535);
    row("addressing", offsetof(MTRX_SETTINGS, addressing), CP_SETF_UINT, 2, 1, 2);
    row("devNum", offsetof(MTRX_SETTINGS, devNum), CP_SETF_UINT, 2, 0, 255);
    row("name", offsetof(MTRX_SETTINGS, name), CP_SETF_PSTR, 34, 0, 33);
    row("cmdDelay", offsetof(MTRX_SETTINGS, cmdDelay), CP_SETF_UINT, 2, 0, 100);
    row("packed", offsetof(MTRX_SETTINGS, packed), CP_SETF_UINT, 2, 0, 65535);
    for (uint32_t u = 0; u < MTRX_UNITS_MAX; u++) {
        const std::string n = std::to_string(u + 1);
        row("unitAdr" + n, uint32_t(offsetof(MTRX_SETTINGS, unitAdr) + u), CP_SETF_UINT, 1, 0, 255);
        row("numIn" + n, uint32_t(offsetof(MTRX_SETTINGS, numIn) + u), CP_SETF_UINT, 1, 0, 255);
        row("numOut" + n, uint32_t(offsetof(MTRX_SETTINGS, numOut) + u), CP_SETF_UINT, 1, 0, 255);
        row("offsetIn" + n, uint32_t(offsetof(MTRX_SETTINGS, offsetIn) + 2 * u), CP_SETF_INT, 2, -32000, 32000);
        row("offsetOut" + n, uint32_t(offsetof(MTRX_SETTINGS, offsetOut) + 2 * u), CP_SETF_INT, 2, -32000, 32000);
    }
    row("chunkSize", offsetof(MTRX_SETTINGS, chunkSize), CP_SETF_UINT, 2, 0, MTRX_CHUNK_MAX);
}

void MTRX_SETTINGS_STORED_FIELD_CHANGED(uint8_t *rec, uint32_t base, const CP_SETREC_FIELD *field)
{
    CLS_ADR_STORED_FIELD_CHANGED(rec, base + offsetof(MTRX_SETTINGS, connection), field);
}

/* ---- names -------------------------------------------------------------------------------------- */

const MTRX_NAME *MTRX_GET_NAME(const MTRX_NAME *names, uint16_t layer, uint16_t input, uint16_t output,
                               uint16_t layers, uint16_t inputs, uint16_t outputs)
{
    if (!names || layer == 0 || layer > layers) return nullptr;
    if (!input && !output) return &names[layer - 1];
    const MTRX_NAME *group = names + layers + uint32_t(layer - 1) * (uint32_t(inputs) + outputs);
    if (input && !output) return input <= inputs ? &group[input - 1] : nullptr;
    if (output && !input) return output <= outputs ? &group[inputs + output - 1] : nullptr;
    return nullptr;
}

void _MTRX_NAMES_KEY(const MTRX_SETTINGS *s, uint8_t key[256])
{
    std::string text = STR_TEXT(s->name).substr(0, 33);
    text += std::to_string(s->inputs) + std::to_string(s->outputs) + std::to_string(s->layers);
    STR_C2P(text.c_str(), key);
}

MTRX_NAME *_MTRX_LOAD_NAMES(const MTRX_SETTINGS *s)
{
    if (!s) return nullptr;
    const uint32_t count = nameCount(*s);
    const uint32_t size = 12 + MTRX_NAME_SIZE * count;
    std::vector<uint8_t> bytes(size);
    uint8_t key[256];
    _MTRX_NAMES_KEY(s, key);
    if (FT_PREFS_READ_EX(bytes.data(), size, key, nullptr, 0, nullptr, nullptr) != 1) return nullptr;
    uint32_t head[3];
    std::memcpy(head, bytes.data(), sizeof head);
    if (CORE_BE(head[0]) != MTRX_NAMES_TAG || CORE_BE(head[1]) != MTRX_NAME_SIZE || CORE_BE(head[2]) != count)
        return nullptr;
    auto *names = static_cast<MTRX_NAME *>(MEM_NEW_PTR(std::max<uint32_t>(1, size - 12), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!names) return nullptr;
    std::memcpy(names, bytes.data() + 12, size - 12);
    for (uint32_t i = 0; i < count; i++) {
        MTRX_NAME &n = names[i];
        if (n.name[0] > 33) n.name[0] = 33;
        n.red = CORE_BE(n.red);
        n.green = CORE_BE(n.green);
        n.blue = CORE_BE(n.blue);
    }
    return names;
}

int32_t _MTRX_SAVE_NAMES(const MTRX_SETTINGS *s, const MTRX_NAME *names)
{
    if (!s || !names) return 0;
    const uint32_t count = nameCount(*s);
    std::vector<uint8_t> bytes(12 + MTRX_NAME_SIZE * count);
    const uint32_t head[3] = {CORE_BE(MTRX_NAMES_TAG), CORE_BE(MTRX_NAME_SIZE), CORE_BE(count)};
    std::memcpy(bytes.data(), head, sizeof head);
    for (uint32_t i = 0; i < count; i++) {
        MTRX_NAME n = names[i];
        n.red = CORE_BE(n.red);
        n.green = CORE_BE(n.green);
        n.blue = CORE_BE(n.blue);
        std::memcpy(bytes.data() + 12 + MTRX_NAME_SIZE * i, &n, MTRX_NAME_SIZE);
    }
    uint8_t key[256];
    _MTRX_NAMES_KEY(s, key);
    return FT_PREFS_WRITE(bytes.data(), bytes.size(), key, nullptr, 0, nullptr) ? 1 : 0;
}

/* ---- opening and closing ------------------------------------------------------------------------ */

MTRX_ROUTER *MTRX_FIRST(void) { return sRouters; }

MTRX_ROUTER *MTRX_NEW(const uint8_t *name, MTRX_SETTINGS *settings, MTRX_HOOK hookProc, uint32_t refcon)
{
    if (!settings) return nullptr;
    // 1. The record, listed first.
    auto *r = static_cast<MTRX_ROUTER *>(MEM_NEW_PTR(sizeof(MTRX_ROUTER), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!r) {
        CP_CORE_ERRORC("[MTX] No memory for the router", kErrNoMemory, name ? STR_TEXT(name).c_str() : "");
        return nullptr;
    }
    MEM_LLD_LINK_BEFORE(r, &sRouters);
    // 2. The interface's hooks, once.
    uint8_t hookName[16];
    STR_C2P("Matrice", hookName);
    if (!hookThere(_MTRX_LIB_IDLE)) CP_CORE_HOOK_REGISTER(_MTRX_LIB_IDLE, 0, 3, hookName);
    if (!hookThere(_MTRX_LIB_KILL)) {
        // The pipes' layers first: exit hooks run newest first, so the
        // routers close their pipes before those layers go.
        CLS_INIT();
        C_INIT();
        CP_CORE_HOOK_REGISTER(_MTRX_LIB_KILL, 0, CP_HOOK_LATE_EXIT, hookName);
    }
    // 3. The caller's settings adjusted, then copied with the name.
    if (settings->type == MTRX_TYPE_DVS && settings->chunkSize == 0) settings->chunkSize = MTRX_CHUNK_DEFAULT;
    if (settings->chunkSize > MTRX_CHUNK_MAX) settings->chunkSize = MTRX_CHUNK_MAX;
    r->hook = hookProc;
    r->refcon = refcon;
    r->settings = *settings;
    MTRX_SETTINGS &s = r->settings;
    if (name) STR_LEFT(s.name, name, 33);
    if (s.type == MTRX_TYPE_QZT) s.layers = 1;
    // A record's sizes within the table's bounds.
    s.layers = std::clamp<uint16_t>(s.layers, 1, MTRX_UNITS_MAX);
    s.inputs = std::clamp<uint16_t>(s.inputs, 1, 256);
    s.outputs = std::clamp<uint16_t>(s.outputs, 1, 256);
    // 4. The table.
    r->table = static_cast<MTRX_XPT *>(
        MEM_NEW_PTR(uint32_t(s.layers) * s.outputs * sizeof(MTRX_XPT), MEM_F_ALLOC | MEM_F_CLEAR));
    // 5. The names, from the file or made and written.
    r->names = _MTRX_LOAD_NAMES(&s);
    if (!r->names && r->table) {
        r->names = static_cast<MTRX_NAME *>(MEM_NEW_PTR(nameCount(s) * MTRX_NAME_SIZE, MEM_F_ALLOC | MEM_F_CLEAR));
        if (r->names) {
            defaultNames(s, r->names);
            _MTRX_SAVE_NAMES(&s, r->names);
        }
    }
    if (!r->table || !r->names) {
        _MTRX_LOG(r, "[MTX] No memory for the router", kErrNoMemory, true);
        MEM_LLD_UNLINK(r, &sRouters);
        freeRouter(r);
        return nullptr;
    }
    // 6. Types without a connection.
    if (!usesConnection(s.type)) return r;
    // 7. Line settings, 8. the pipe and the queues.
    if (const MTRX_WIRE *wire = MTRX_WIRE_OF_TYPE(s.type)) MTX_LINE_APPLY(&s.connection, &wire->line);
    CLS_ADR a = s.connection;
    r->pipe = CLS_PIPE_NEW_AND_OPEN(&sPipes, noStatus, 0, &a);
    if (!r->pipe || !buildQueues(r)) {
        _MTRX_LOG(r, r->pipe ? "[MTX] No memory for the queues" : "[MTX] Connection not opened",
                  r->pipe ? kErrNoMemory : kErrNotOpened, true);
        if (r->pipe) CLS_PIPE_KILL(r->pipe, &sPipes);
        MEM_LLD_UNLINK(r, &sRouters);
        freeRouter(r);
        return nullptr;
    }
    r->pipe->flags |= CLS_PIPE_F_RECONNECT;
    if (s.type == MTRX_TYPE_LEITCH) {
        CLS_PIPE_WRITE_SYNC(r->pipe, "@ !\r", 4);
        CLS_PIPE_WRITE_SYNC(r->pipe, "T F\r", 4);
    }
    return r;
}

int32_t MTRX_DISPOSE(MTRX_ROUTER **router)
{
    if (!router || !*router) return 0;
    MTRX_ROUTER *r = *router;
    // Its view, when one is still open, goes first.
    if (gMTRX_HANDLERS.panelDetach) gMTRX_HANDLERS.panelDetach(r);
    if (r->pipe) {
        // A serial write under way is let finish, for a while.
        if (r->settings.connection.kind == CLS_ADR_KIND_SERIAL && r->current && r->writePending) {
            const double until = PLAT_SECONDS() + kDisposeWriteSeconds;
            while (!CLS_PIPE_IS_WRITE_DONE(r->pipe) && PLAT_SECONDS() < until) CLS_PIPE_IDLE(r->pipe);
        }
        CLS_PIPE_KILL(r->pipe, &sPipes);
        r->pipe = nullptr;
    }
    MEM_LLD_UNLINK(r, &sRouters);
    freeRouter(r);
    *router = nullptr;
    return 1;
}

void _MTRX_LIB_KILL(uint32_t)
{
    while (MTRX_ROUTER *r = sRouters) MTRX_DISPOSE(&r);
}

/* ---- crosspoints -------------------------------------------------------------------------------- */

bool _MTRX_IS_PENDING(const MTRX_ROUTER *r, uint16_t unit, uint16_t output)
{
    for (const MTRX_QUEUE_ENTRY *e = r->pending; e; e = nextOf(e))
        if (e->unit == unit && e->output == output) return true;
    return false;
}

int32_t _MTRX_SET_LOCAL_CROSS(MTRX_ROUTER *r, uint16_t output, uint16_t source, uint16_t layer, int32_t)
{
    if (!r) return 0;
    const MTRX_SETTINGS &s = r->settings;
    const bool zeroOk = s.type == MTRX_TYPE_QZT || s.type == MTRX_TYPE_NONE;
    if ((source == 0 && !zeroOk) || source > s.inputs || output < 1 || output > s.outputs || layer > s.layers)
        return 0;
    const uint16_t first = layer ? layer : 1, last = layer ? layer : s.layers;
    for (uint16_t k = first; k <= last; k++) {
        MTRX_XPT &x = r->table[uint32_t(k - 1) * s.outputs + (output - 1)];
        if (x.source == source) continue;
        const uint16_t old = x.source;
        x.source = source;
        hook(r, MTRX_EVENT_CROSS, source, output - 1, old, k);
    }
    return 1;
}

int32_t MTRX_SET_CROSS(MTRX_ROUTER *router, uint16_t output, uint16_t source, uint16_t layer)
{
    return MTRX_SET_CROSS_EXTENDED(router, output, source, layer, 0);
}

int32_t MTRX_SET_CROSS_EXTENDED(MTRX_ROUTER *r, uint16_t output, uint16_t source, uint16_t layer, int32_t options)
{
    if (!r) return 0;
    const MTRX_SETTINGS &s = r->settings;
    const bool option = s.packed & MTRX_PACKED_OPTION;
    if (s.type == MTRX_TYPE_LEITCH && option && layer == 2) MTRX_SET_CROSS_EXTENDED(r, output, source, 3, options);
    const bool zeroOk = s.type == MTRX_TYPE_QZT || s.type == MTRX_TYPE_NONE;
    if (output < 1 || output > s.outputs || (source < 1 && !zeroOk) || layer > s.layers) return 0;
    if (options == MTRX_CROSS_IF_CHANGED && layer &&
        r->table[uint32_t(layer - 1) * s.outputs + (output - 1)].source == source)
        return 1;
    const bool record = !s.repliesOnly && options != MTRX_CROSS_NO_RECORD;
    const uint16_t first = layer ? layer : 1, last = layer ? layer : s.layers;
    if (s.type == MTRX_TYPE_NONE) {
        if (record) {
            for (uint16_t k = first; k <= last; k++) {
                MTRX_XPT &x = r->table[uint32_t(k - 1) * s.outputs + (output - 1)];
                x.pending = source;
                x.deadline = TIMEOUT_MARK(pollDelay(r), 0);
            }
        }
        MTRX_IDLE(r);
        return 1;
    }
    for (uint16_t k = first; k <= last; k++) {
        const uint16_t unit = uint16_t(k - 1);
        if (s.type == MTRX_TYPE_DVS && (s.numOut[unit] < output || s.numIn[unit] < source)) continue;
        MTRX_QUEUE_ENTRY *e = r->pending;
        while (e && !(e->unit == unit && e->output == output)) e = nextOf(e);
        if (e) {
            e->source = source;
        } else {
            e = takeEntry(r);
            if (!e) {
                _MTRX_LOG(r, "[MTX] No memory for a crosspoint", kErrNoMemory, true);
                return 0;
            }
            e->output = output;
            e->source = source;
            e->unit = unit;
            e->allLayers = layer == 0;
            e->unitAddress = s.type == MTRX_TYPE_SLX ? uint8_t(s.devNum) : s.unitAdr[unit];
            MEM_LLD_LINK_END(e, &r->pending);
        }
        if (record) _MTRX_SET_LOCAL_CROSS(r, output, source, k, 0);
    }
    MTRX_IDLE(r);
    return 1;
}

/* ---- the exchange cycle ------------------------------------------------------------------------- */

int32_t MTRX_IDLE(MTRX_ROUTER *r)
{
    if (!r) return 0;
    // An owner hook that sets a crosspoint asks for a step inside this one:
    // the step under way goes on, and the command waits for its turn.
    if (r->stepping) return 1;
    r->stepping = 1;
    step(r);
    r->stepping = 0;
    return 1;
}

namespace {

void step(MTRX_ROUTER *r)
{
    const MTRX_SETTINGS &s = r->settings;
    // 1. No device: crosspoints come true after their delay.
    if (s.type == MTRX_TYPE_NONE) {
        markConnected(r);
        for (uint16_t k = 0; k < s.layers; k++)
            for (uint16_t o = 0; o < s.outputs; o++) {
                const MTRX_XPT &x = r->table[uint32_t(k) * s.outputs + o];
                if (x.pending != x.source && TIMEOUT_IS_EXPIRED(x.deadline))
                    _MTRX_SET_LOCAL_CROSS(r, uint16_t(o + 1), x.pending, uint16_t(k + 1), 0);
            }
    }
    // 2. The pipe.
    if (!r->pipe) return;
    CLS_PIPE_IDLE(r->pipe);
    const MTRX_WIRE *wire = MTRX_WIRE_OF_TYPE(s.type);
    // 3. A finished write.
    if (r->current && r->writePending && CLS_PIPE_IS_WRITE_DONE(r->pipe)) {
        r->writePending = 0;
        r->replyDeadline = TIMEOUT_MARK(wire ? wire->replyTicks : 30, 0);
        if (s.type == MTRX_TYPE_7 || s.type == MTRX_TYPE_GVG7) r->commandDeadline = TIMEOUT_MARK(10, 0);
        if (s.type == MTRX_TYPE_12) r->commandDeadline = TIMEOUT_MARK(s.cmdDelay ? s.cmdDelay : kType12CmdDelay, 0);
        if (r->current->releaseWhenWritten) putBack(r);
    }
    uint32_t waiting = 0;
    // 4. GVG7: everything into the accumulator, a frame a step out of it.
    if (s.type == MTRX_TYPE_GVG7) {
        if (CLS_PIPE_COUNT(r->pipe, &waiting) && waiting) {
            markConnected(r);
            if (r->accumulatorCount >= MTRX_ACCUMULATOR_SIZE) r->accumulatorCount = 0;
            uint32_t n = std::min<uint32_t>(waiting, MTRX_ACCUMULATOR_SIZE - r->accumulatorCount);
            if (CLS_PIPE_READ(r->pipe, r->accumulator + r->accumulatorCount, &n))
                r->accumulatorCount = uint16_t(r->accumulatorCount + n);
        }
        if (r->accumulatorCount) _MTRX_GVG7_TAKE(r);
    }
    // 5. The current exchange.
    if (r->current) {
        if (r->writePending) return;
        waiting = 0;
        if (CLS_PIPE_COUNT(r->pipe, &waiting) && waiting) markConnected(r);
        if (waiting && receive(r, wire, waiting)) {
            if (!wire || !wire->read || wire->read(r, r->current) == MTRX_RX_COMPLETE) {
                putBack(r);
                r->replyDeadline = 0;
            }
        } else if (TIMEOUT_IS_EXPIRED(r->replyDeadline)) {
            if (r->connected) {
                r->connected = 0;
                hook(r, MTRX_EVENT_DISCONNECTED);
                _MTRX_LOG(r, "[MTX] Timeout", -1, true);
            }
            endExchange(r, true);
            CLS_PIPE_FLUSH(r->pipe);
            return;
        }
        if (r->current) return;
    }
    // 6. Pacing after a command.
    if (!TIMEOUT_IS_EXPIRED(r->commandDeadline)) return;
    // 7. Commands first.
    if (MTRX_QUEUE_ENTRY *e = r->pending) {
        MEM_LLD_UNLINK(e, &r->pending);
        r->current = e;
        send(r);
        return;
    }
    // 8. The next poll.
    if (!r->polls) return;
    if (!r->cursor) r->cursor = r->polls;
    MTRX_QUEUE_ENTRY *c = r->cursor;
    bool moved = false;
    if (c->skipOnce) {
        c->skipOnce = 0;
        moved = true;
    } else if (holding(c)) {
        moved = true;
    } else {
        c->hold = 0;
    }
    if (moved) {
        r->cursor = nextOf(c);
        if (r->cursor && (r->cursor->skipOnce || holding(r->cursor))) return;
    }
    if (!TIMEOUT_IS_EXPIRED(r->pollDeadline)) return;
    if (!r->cursor) return;   // past the last: the head on the next step
    r->current = r->cursor;
    if (pollDelay(r)) r->pollDeadline = TIMEOUT_MARK(pollDelay(r), 0);
    send(r);
}

}  // namespace

void _MTRX_LIB_IDLE(uint32_t)
{
    for (MTRX_ROUTER *r = sRouters; r;) {
        MTRX_ROUTER *next = reinterpret_cast<MTRX_ROUTER *>(r->links.next);
        MTRX_IDLE(r);
        r = next;
    }
}

void _MTRX_LOG(const MTRX_ROUTER *r, const char *text, int32_t code, bool error)
{
    const std::string name = STR_TEXT(r->settings.name);
    if (error) CP_CORE_ERRORC(text, code, name.c_str());
    else CP_CORE_MESSAGEC(text, code, name.c_str(), nullptr, 0, CP_MSG_LEVEL_3);
}
