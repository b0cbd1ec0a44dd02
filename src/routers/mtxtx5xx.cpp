/*
 * mtxtx5xx.cpp -- the TX5xx switcher (type 36): every message is 0xFF and
 * its bytes, written from a list in order at the time each is due. A
 * crosspoint selects the source on the video (11) or audio (12) bus, sets
 * the current transition's type and rate, and takes (0x10 audio, 0x11
 * video) each after its offset; 0xFF 0x1E keeps the line alive after 5
 * quiet seconds. Selector 12 chooses the transition by its id.
 */
#include "routers/mtxtx5xx.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cstring>
#include <deque>
#include <string>

#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/prefs.h"
#include "core/setrec.h"
#include "core/strings.h"
#include "routers/mtxmakes.h"

MTX_TX5XX_HANDLERS gMTX_TX5XX_HANDLERS = {nullptr, nullptr};

const char *const gTX5XX_COLUMN_TITLES[TX5XX_COLUMNS] = {"ID",     "Name",   "V Type",   "A Type",
                                                         "V Rate", "A Rate", "V Offset", "A Offset"};

namespace {

constexpr uint32_t kKeepAliveSeconds = 5;
constexpr uint32_t kMessageMax = 30;
constexpr uint32_t kShownMax = 80;
constexpr int16_t kPrefsKind = 2;
constexpr uint8_t kStart = 0xFF;
constexpr uint32_t kOtherLevelDelay = 3, kTakeDelay = 8;
constexpr uint32_t kSourceShortMax = 20;
enum : uint8_t {
    kSelectVideo = 11,
    kTakeAudio = 0x10,
    kTakeVideo = 0x11,
    kTransitionType = 0x04,
    kTransitionRate = 0x05,
    kHello = 0x02,
    kMode = 0x2B,
    kKeepAlive = 0x1E,
    kQuiet = 0x5E,
    kModeAsked = 0x6B,
};

struct Message {
    CPT due;
    std::string bytes;   // 0xFF first
};

struct Tx5xx {
    MTX_ROUTER *router;
    std::deque<Message> *list;
    uint32_t current;
    CPT nextKeepAlive;
    void *window;
    std::vector<TX5XX_TRANSITION> *table;
};

Tx5xx *tx5xxOf(MTX_ROUTER *router)
{
    return router && router->make == &gMTX_MAKE_TX5XX && router->priv ? static_cast<Tx5xx *>(router->priv) : nullptr;
}

// Big-endian <-> host, in place (its own inverse).
void swixel(TX5XX_TRANSITION *t)
{
    for (uint32_t *v : {&t->id, &t->videoType, &t->audioType, &t->videoRate, &t->audioRate, &t->videoOffset,
                        &t->audioOffset}) {
        uint8_t b[4];
        memcpy(b, v, 4);
        *v = CORE_GET_BE32(b);
    }
}

void keyOf(const uint8_t *routerName, uint8_t key[256])
{
    STR_COPY_MAX(key, routerName, TX5XX_NAME_MAX);
    STR_ADD(key, reinterpret_cast<const uint8_t *>("\x0C" " Transitions"));
}

TX5XX_TRANSITION cut()
{
    TX5XX_TRANSITION t{};
    STR_C2P("Cut", t.name);
    t.videoType = t.audioType = TX5XX_TYPE_CUT;
    return t;
}

void cutName(TX5XX_TRANSITION *t)
{
    if (t->name[0] > TX5XX_NAME_MAX) t->name[0] = TX5XX_NAME_MAX;
}

void queue(Tx5xx *x, std::initializer_list<uint8_t> bytes, uint32_t delay)
{
    Message m;
    CPT_GET(&m.due);
    if (delay) CPT_ADD_FRAMES(&m.due, delay);
    m.bytes = std::string(1, char(kStart));
    for (uint8_t b : bytes) m.bytes += char(b);
    if (m.bytes.size() > kMessageMax + 1) m.bytes.resize(kMessageMax + 1);
    x->list->push_back(m);
}

void log(const char *text, const std::string &info)
{
    CP_CORE_MESSAGEC(text, 0, info.c_str(), nullptr, 0, CP_MSG_LEVEL_3);
}

uint32_t setCross(Tx5xx *x, uint32_t source, uint32_t level)
{
    if (x->current >= x->table->size()) return 0;
    const TX5XX_TRANSITION &t = (*x->table)[x->current];
    queue(x, {kMode, 0x01, 0x01}, 0);
    for (uint8_t k = 1; k <= 2; k++) {
        if (level != k && level != 0) continue;
        const uint8_t bus = uint8_t(kSelectVideo - 1 + k);
        if (source <= kSourceShortMax) queue(x, {bus, uint8_t(source)}, 0);
        else queue(x, {bus, 0x7F, uint8_t(source >> 7), uint8_t(source & 0x7F)}, 0);
    }
    const uint32_t delay = level == 1   ? t.videoOffset
                           : level == 2 ? t.audioOffset
                           : level == 0 ? std::min(t.videoOffset, t.audioOffset)
                                        : kOtherLevelDelay;
    if (level != 2) {
        queue(x, {kTransitionType, uint8_t(t.videoType), 0x01}, delay);
        queue(x, {kTransitionRate, uint8_t(t.videoRate), 0x01}, delay);
    }
    if (level != 1) {
        queue(x, {kTransitionType, uint8_t(t.audioType), 0x02}, delay);
        queue(x, {kTransitionRate, uint8_t(t.audioRate), 0x02}, delay);
    }
    if (level == 0 && t.audioOffset < t.videoOffset) {
        queue(x, {kTakeAudio}, t.audioOffset + kTakeDelay);
        queue(x, {kTakeVideo}, t.videoOffset + kTakeDelay);
    } else if (level == 2) {
        queue(x, {kTakeAudio}, t.audioOffset + kTakeDelay);
    } else {
        queue(x, {kTakeVideo}, t.videoOffset + kTakeDelay);
        if (level != 1) queue(x, {kTakeAudio}, t.audioOffset + kTakeDelay);
    }
    return 1;
}

void select(Tx5xx *x, uint32_t id)
{
    for (uint32_t i = 0; i < x->table->size(); i++)
        if ((*x->table)[i].id == id) {
            x->current = i;
            log("[TX5XX] Next Transition", "ID " + std::to_string(id) + " = " + STR_TEXT((*x->table)[i].name));
            return;
        }
    log("[TX5XX] Next Transition", "Unknown ID " + std::to_string(id));
}

void idle(MTX_ROUTER *router, Tx5xx *x)
{
    CPT now;
    CPT_GET(&now);
    bool wrote = false;
    while (!x->list->empty() && CPT_AFTER(&now, &x->list->front().due)) {
        const std::string b = x->list->front().bytes;
        x->list->pop_front();
        MTX_DEBUG("[TX5XX] TxD -", b.data(), uint32_t(b.size()));
        _MTX_TXD_BUF(router, b.data(), uint32_t(b.size()));
        wrote = true;
    }
    if (!wrote && !CPT_AFTER(&now, &x->nextKeepAlive)) return;
    if (!wrote) {
        const uint8_t alive[] = {kStart, kKeepAlive};
        MTX_SEND(router, alive);
    }
    x->nextKeepAlive = now;
    CPT_ADD_SECONDS(&x->nextKeepAlive, kKeepAliveSeconds);
}

void bytesIn(Tx5xx *x, const std::string &in)
{
    std::string shown = in;
    for (size_t p; (p = shown.find("\xFF\x5E")) != std::string::npos;) shown.erase(p, 2);
    if (!shown.empty()) MTX_DEBUG("[TX5XX] RxD -", shown.data(), uint32_t(std::min<size_t>(shown.size(), kShownMax)));
    if (in.find(std::string("\xFF\x6B\x01\x00", 4)) != std::string::npos) queue(x, {kMode, 0x01, 0x01}, 0);
}

uint32_t open(MTX_ROUTER *router, Tx5xx *x)
{
    x->router = router;
    if (!x->list) x->list = new std::deque<Message>;
    x->list->clear();
    if (!x->table) x->table = new std::vector<TX5XX_TRANSITION>(MTX_TX5XX_READ(router->prefs.name));
    MTX_TX5XX_SETREC_REGISTER(router->prefs.name);
    if (!x->window && gMTX_TX5XX_HANDLERS.open) x->window = gMTX_TX5XX_HANDLERS.open(router);
    x->current = 0;
    CPT_GET(&x->nextKeepAlive);
    CPT_ADD_SECONDS(&x->nextKeepAlive, kKeepAliveSeconds);
    queue(x, {kHello}, 0);
    queue(x, {kMode, 0x01, 0x01}, 0);
    return 1;
}

void close(Tx5xx *x)
{
    if (x->window && gMTX_TX5XX_HANDLERS.close) gMTX_TX5XX_HANDLERS.close(x->window);
    x->window = nullptr;
    delete x->table;
    x->table = nullptr;
    delete x->list;
    x->list = nullptr;
}

uint32_t tx5xxDriver(MTX_ROUTER *router, uint32_t selector, MTX_PREFS *, uintptr_t a1, uintptr_t, uintptr_t a3,
                     uintptr_t a4, uintptr_t a5, void *priv)
{
    auto *x = static_cast<Tx5xx *>(priv);
    switch (selector) {
    case MTX_SEL_DESCRIBE:
        return MTX_DESCRIBE(router, &gMTX_MAKE_TX5XX);
    case MTX_SEL_OPEN:
        return open(router, x);
    case MTX_SEL_CLOSE:
        close(x);
        return 1;
    case MTX_SEL_SET_CROSS:
        return x->table ? setCross(x, uint32_t(a1), uint32_t(a3)) : 0;
    case MTX_SEL_DEST_ZERO:
        if (x->table) select(x, uint32_t(a1));
        return 0;
    case MTX_SEL_IDLE:
        if (x->list) idle(router, x);
        return 0;
    case MTX_SEL_BYTES_IN:
        if (x->list) bytesIn(x, std::string(reinterpret_cast<const char *>(a4), size_t(a5)));
        return 1;
    default:
        return MTX_DEFAULT_ANSWER(selector);
    }
}

}  // namespace

const MTX_MAKE gMTX_MAKE_TX5XX = {
    .name = "TX5xx",
    .types = {MTX_TYPE_TX5XX},
    .capabilities = 33,
    .flags = MTX_F_PIPE | MTX_F_READ | MTX_F_QUEUE | MTX_F_IDLE,
    .privateSize = sizeof(Tx5xx),
    .line = {9, C_DATA_8, C_PARITY_NONE, 1, C_FLOW_NONE, 50},
    .driver = tx5xxDriver,
};

/* ---- the table --------------------------------------------------------------------------------- */

std::vector<TX5XX_TRANSITION> MTX_TX5XX_READ(const uint8_t *routerName)
{
    uint8_t key[256];
    keyOf(routerName, key);
    void *whole = nullptr;
    std::vector<TX5XX_TRANSITION> rows;
    const int32_t r = FT_PREFS_READ_EX(nullptr, 0, key, nullptr, kPrefsKind, &whole, nullptr);
    const uint32_t size = r && whole ? MEM_GET_SIZE_PTR(whole) : 0;
    if (size && size % TX5XX_TRANSITION_SIZE == 0) {
        rows.resize(size / TX5XX_TRANSITION_SIZE);
        memcpy(rows.data(), whole, size);
        for (TX5XX_TRANSITION &t : rows) swixel(&t), cutName(&t);
    }
    MEM_DISPOSE_PTR(&whole);
    if (rows.empty()) rows.push_back(cut());
    return rows;
}

std::vector<TX5XX_TRANSITION> *MTX_TX5XX_TABLE(MTX_ROUTER *router)
{
    Tx5xx *x = tx5xxOf(router);
    return x ? x->table : nullptr;
}

int32_t _MTX_DRVR_TX5XX_XITNS_SAVE(MTX_ROUTER *router)
{
    Tx5xx *x = tx5xxOf(router);
    if (!x || !x->table) return 0;
    std::vector<TX5XX_TRANSITION> stored = *x->table;
    for (TX5XX_TRANSITION &t : stored) swixel(&t);
    uint8_t key[256];
    keyOf(router->prefs.name, key);
    if (FT_PREFS_WRITE(stored.data(), stored.size() * TX5XX_TRANSITION_SIZE, key, nullptr, kPrefsKind, nullptr))
        return 1;
    MTX_REPORT("[TX5XX] Transitions not saved", STR_TEXT(key).c_str());
    return 0;
}

namespace {
uint32_t *numberOf(TX5XX_TRANSITION &t, uint32_t column)
{
    uint32_t *numbers[] = {&t.id,        &t.id,        &t.videoType,   &t.audioType,
                           &t.videoRate, &t.audioRate, &t.videoOffset, &t.audioOffset};
    return column == 1 || column >= TX5XX_COLUMNS ? nullptr : numbers[column];
}
}  // namespace

std::string MTX_TX5XX_CELL(const TX5XX_TRANSITION &t, uint32_t column)
{
    if (column == 1) return STR_TEXT(t.name);
    const uint32_t *n = numberOf(const_cast<TX5XX_TRANSITION &>(t), column);
    return n ? std::to_string(*n) : "";
}

int32_t MTX_TX5XX_EDIT_CELL(MTX_ROUTER *router, uint32_t row, uint32_t column, const std::string &text)
{
    std::vector<TX5XX_TRANSITION> *table = MTX_TX5XX_TABLE(router);
    if (!table || row >= table->size() || column >= TX5XX_COLUMNS) return 0;
    TX5XX_TRANSITION &t = (*table)[row];
    if (column == 1) {
        STR_SET_TEXT(t.name, text, TX5XX_NAME_MAX);
    } else {
        char *end = nullptr;
        const long v = strtol(text.c_str(), &end, 10);
        *numberOf(t, column) = uint32_t(std::clamp<long>(end && end != text.c_str() ? v : 0, 0, TX5XX_NUMBER_MAX));
    }
    return _MTX_DRVR_TX5XX_XITNS_SAVE(router);
}

void MTX_TX5XX_ADD(MTX_ROUTER *router)
{
    if (std::vector<TX5XX_TRANSITION> *table = MTX_TX5XX_TABLE(router)) table->push_back(TX5XX_TRANSITION{});
}

int32_t MTX_TX5XX_DELETE(MTX_ROUTER *router, uint32_t row)
{
    std::vector<TX5XX_TRANSITION> *table = MTX_TX5XX_TABLE(router);
    if (!table || row >= table->size()) return 0;
    table->erase(table->begin() + row);
    Tx5xx *x = tx5xxOf(router);
    if (row < x->current) x->current--;
    else if (x->current >= table->size()) x->current = 0;
    return _MTX_DRVR_TX5XX_XITNS_SAVE(router);
}

/* ---- the settings command ---------------------------------------------------------------------- */

namespace {

#define TX5XX_FIELD(name, member, type, size, hi) {name, offsetof(TX5XX_TRANSITION, member), type, size, 0, hi, nullptr, 0, 0}
const CP_SETREC_FIELD kFields[] = {
    TX5XX_FIELD("id", id, CP_SETF_UINT, 4, TX5XX_NUMBER_MAX),
    TX5XX_FIELD("name", name, CP_SETF_PSTR, sizeof(TX5XX_TRANSITION::name), TX5XX_NAME_MAX),
    TX5XX_FIELD("videoType", videoType, CP_SETF_UINT, 4, TX5XX_NUMBER_MAX),
    TX5XX_FIELD("audioType", audioType, CP_SETF_UINT, 4, TX5XX_NUMBER_MAX),
    TX5XX_FIELD("videoRate", videoRate, CP_SETF_UINT, 4, TX5XX_NUMBER_MAX),
    TX5XX_FIELD("audioRate", audioRate, CP_SETF_UINT, 4, TX5XX_NUMBER_MAX),
    TX5XX_FIELD("videoOffset", videoOffset, CP_SETF_UINT, 4, TX5XX_NUMBER_MAX),
    TX5XX_FIELD("audioOffset", audioOffset, CP_SETF_UINT, 4, TX5XX_NUMBER_MAX),
};
#undef TX5XX_FIELD

// One record a TX5xx router's name; the load and save of slot N read its key.
constexpr uint32_t kSlots = 8;
struct Slot {
    uint8_t key[256];
    char name[256];
    CP_SETREC_DESC desc;
};
Slot sSlots[kSlots];
uint32_t sSlotCount;

void entryDefaults(uint8_t *rec) { memset(rec, 0, TX5XX_TRANSITION_SIZE); }

template <uint32_t N> int32_t slotLoad(const CP_FSSPEC *, std::vector<uint8_t> *bytes)
{
    void *whole = nullptr;
    const int32_t r = FT_PREFS_READ_EX(nullptr, 0, sSlots[N].key, nullptr, kPrefsKind, &whole, nullptr);
    const uint32_t size = r && whole ? MEM_GET_SIZE_PTR(whole) : 0;
    bytes->clear();
    if (size % TX5XX_TRANSITION_SIZE == 0) bytes->assign(static_cast<uint8_t *>(whole), static_cast<uint8_t *>(whole) + size);
    MEM_DISPOSE_PTR(&whole);
    return bytes->empty() ? 0 : 1;
}

template <uint32_t N> int32_t slotSave(const CP_FSSPEC *, const std::vector<uint8_t> &bytes)
{
    return FT_PREFS_WRITE(bytes.data(), bytes.size(), sSlots[N].key, nullptr, kPrefsKind, nullptr) ? 1 : 0;
}

template <uint32_t... N> constexpr auto loads(std::integer_sequence<uint32_t, N...>)
{
    return std::array<int32_t (*)(const CP_FSSPEC *, std::vector<uint8_t> *), sizeof...(N)>{slotLoad<N>...};
}
template <uint32_t... N> constexpr auto saves(std::integer_sequence<uint32_t, N...>)
{
    return std::array<int32_t (*)(const CP_FSSPEC *, const std::vector<uint8_t> &), sizeof...(N)>{slotSave<N>...};
}
constexpr auto kLoads = loads(std::make_integer_sequence<uint32_t, kSlots>{});
constexpr auto kSaves = saves(std::make_integer_sequence<uint32_t, kSlots>{});

}  // namespace

int32_t MTX_TX5XX_SETREC_REGISTER(const uint8_t *routerName)
{
    uint8_t key[256];
    keyOf(routerName, key);
    for (uint32_t i = 0; i < sSlotCount; i++)
        if (STR_COMPARE(sSlots[i].key, key) == 0) return CP_SETREC_REGISTER(&sSlots[i].desc);
    if (sSlotCount == kSlots) {
        CP_CORE_ERRORC("Settings record not registered: too many routers with transitions", -108,
                       STR_TEXT(key).c_str());
        return 0;
    }
    Slot &s = sSlots[sSlotCount];
    STR_COPY(s.key, key);
    STR_P2C(key, s.name);
    s.desc = CP_SETREC_DESC{
        .name = s.name,
        .where = "",
        .size = TX5XX_TRANSITION_SIZE,
        .flags = CP_SETREC_F_LIST,
        .fields = kFields,
        .fieldCount = uint32_t(std::size(kFields)),
        .defaults = entryDefaults,
        .load = kLoads[sSlotCount],
        .save = kSaves[sSlotCount],
        .changed = nullptr,
    };
    sSlotCount++;
    return CP_SETREC_REGISTER(&s.desc);
}
