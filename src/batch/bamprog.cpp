/*
 * bamprog.cpp -- the scripts' progress reports on the station (bamprog.h).
 */
#include "batch/bamprog.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "app/clmsess.h"
#include "batch/bamexec.h"
#include "core/byteorder.h"
#include "core/strings.h"

// Turns the reports of running scripts into progress entries and steps those entries by time. A
// wire record is read into host order and applied: the first report of a run makes an entry, later
// ones find it by key, rewrite its texts, bars or rows and then notify the window through
// gKELDBAM_PROG_UI. The window's idle call shows, counts down and closes. gKELDBAM_SCRIPT_PROGS
// owns the entries, so a pointer to one is dead once it has been disposed, which a finishing
// report or an idle step can do.
static_assert(KELDBAM_INFO_SIZE == KELDCLM_SCRIPT_INFO_SIZE);

std::vector<KELDBAM_SCRIPT_PROG *> gKELDBAM_SCRIPT_PROGS;
KELDBAM_PROG_UI gKELDBAM_PROG_UI;

namespace {

constexpr uint32_t kPackager = 7;
constexpr uint32_t kClip = CP_FOURCC("clip");
constexpr uint32_t kSecondsPerDay = 86400;

void readText(const uint8_t *field, uint32_t size, uint8_t *out)
{
    // The length byte comes from the bus and is cut to the field: a length of 200 in a 64-byte
    // field copies 63 bytes. The rest of out is left as it was, so the caller clears it first.
    const uint32_t n = std::min<uint32_t>(field[0], size - 1);
    out[0] = uint8_t(n);
    memcpy(out + 1, field + 1, n);
}

void writeText(const uint8_t *text, uint32_t size, uint8_t *field)
{
    const uint32_t n = std::min<uint32_t>(text[0], size - 1);
    field[0] = uint8_t(n);
    memcpy(field + 1, text + 1, n);
}

void notify(KELDBAM_SCRIPT_PROG *p, uint32_t what)
{
    if (p->window && gKELDBAM_PROG_UI.changed) gKELDBAM_PROG_UI.changed(p, what);
}

// The window goes first, because its hook is still handed the entry; after the dispose p is
// invalid.
void closeEntry(KELDBAM_SCRIPT_PROG *p)
{
    if (p->window && gKELDBAM_PROG_UI.close) gKELDBAM_PROG_UI.close(p);
    KELD_BAM_SCRIPT_PROG_DISPOSE(p);
}

std::string num(uint32_t n) { return std::to_string(n); }

void created(const KELD_BAM_SCRIPT_INFO *r)
{
    // A repeated report for a key leaves the existing entry and its rows alone.
    if (KELD_BAM_SCRIPT_PROG_FIND(r->key)) return;
    auto *p = new (std::nothrow) KELDBAM_SCRIPT_PROG{};
    if (!p) return;
    p->key = r->key;
    p->lastCountdown = -1;
    p->rows.reserve(KELDBAM_PROG_RESERVE / KELDBAM_PROG_ROW_SIZE);
    // Until the run finishes, time is the moment the hidden window becomes due, 3 s from now;
    // finished() reuses it as the closing time.
    CPT_GET(&p->time);
    CPT_ADD_SECONDS(&p->time, KELDBAM_PROG_SHOW_SECONDS);
    gKELDBAM_SCRIPT_PROGS.push_back(p);
    // The entry is already in the list when the hook runs, so a lookup by key finds it. If no
    // window could be made the entry stays and goes on collecting, and finished() frees it.
    if (gKELDBAM_PROG_UI.open && !gKELDBAM_PROG_UI.open(p)) p->window = nullptr;
}

void show(KELDBAM_SCRIPT_PROG *p)
{
    p->shown = 1;
    notify(p, KELDBAM_PROG_CH_SHOW);
}

void message(KELDBAM_SCRIPT_PROG *p, const KELD_BAM_SCRIPT_INFO *r)
{
    // At 10,000 rows the oldest one makes room, so the list holds the latest messages.
    if (p->rows.size() >= KELDBAM_PROG_MAX_ROWS) p->rows.erase(p->rows.begin());
    KELDBAM_PROG_ROW row{};
    row.level = r->level;
    memcpy(row.text, r->text, sizeof row.text);
    p->rows.push_back(row);
    uint32_t what = KELDBAM_PROG_CH_ROWS;
    // A message above the info level shows the window without waiting for the 3 s and sets
    // warning, which keeps the idle step from closing it. The show bit is sent just once, on the
    // change from hidden.
    if (r->level > KELDBAM_LEVEL_INFO) {
        p->warning = 1;
        if (!p->shown) {
            p->shown = 1;
            what |= KELDBAM_PROG_CH_SHOW;
        }
    }
    notify(p, what);
}

void finished(KELDBAM_SCRIPT_PROG *p)
{
    p->finished = 1;
    // Without a window no idle step would close the entry, so it is freed here; the caller must
    // not use p after this call.
    if (!p->window) {
        KELD_BAM_SCRIPT_PROG_DISPOSE(p);
        return;
    }
    p->closeEnabled = 1;
    p->bars[KELDBAM_PROG_E_COMMAND_BAR] = KELDBAM_PROG_BAR_MAX;
    p->texts[KELDBAM_PROG_E_COMMAND] = "Finished";
    uint32_t what = KELDBAM_PROG_CH_TEXTS | KELDBAM_PROG_CH_CLOSE;
    // With no warning, a shown window gets 10 s from now. One still hidden gets the present time
    // and no show notice, so the idle step closes it without it having appeared.
    if (!p->warning) {
        CPT_GET(&p->time);
        if (p->shown) CPT_ADD_SECONDS(&p->time, KELDBAM_PROG_CLOSE_SECONDS);
    } else if (!p->shown) {
        what |= KELDBAM_PROG_CH_SHOW;
    }
    // Set for a hidden window too: the idle step would otherwise take the due time as the moment
    // to show it instead of closing it.
    p->shown = 1;
    notify(p, what);
}

}  // namespace

/* ---- the record ----------------------------------------------------------------------------- */

int32_t KELD_BAM_SCRIPT_INFO_READ(const uint8_t *w, uint32_t size, KELD_BAM_SCRIPT_INFO *out)
{
    // A longer record is accepted and its extra bytes are ignored.
    if (!w || !out || size < KELDBAM_INFO_SIZE) return 0;
    *out = KELD_BAM_SCRIPT_INFO{};
    out->key = CORE_GET_BE32(w + KELDBAM_INFO_KEY);
    readText(w + KELDBAM_INFO_SCRIPT, sizeof out->script, out->script);
    readText(w + KELDBAM_INFO_COMMAND, sizeof out->command, out->command);
    readText(w + KELDBAM_INFO_OBJECT, sizeof out->object, out->object);
    readText(w + KELDBAM_INFO_TEXT, sizeof out->text, out->text);
    // The order here is the order on the wire, ten consecutive words: kind at 452, the last one,
    // commandType, at 452 + 4 * 9 = 488. KELD_BAM_SCRIPT_INFO_WRITE lists them the same way, and
    // both must change together.
    uint32_t *const words[] = {&out->kind, &out->level, &out->objectKind, &out->commandNumber, &out->commands,
                               &out->objectNumber, &out->objects, &out->value, &out->total, &out->commandType};
    for (uint32_t i = 0; i < sizeof words / sizeof words[0]; i++)
        *words[i] = CORE_GET_BE32(w + KELDBAM_INFO_KIND + 4 * i);
    return 1;
}

void KELD_BAM_SCRIPT_INFO_WRITE(const KELD_BAM_SCRIPT_INFO *r, uint8_t *w)
{
    if (!r || !w) return;
    // Clears the bytes behind short texts, which would otherwise carry whatever the buffer held
    // before.
    memset(w, 0, KELDBAM_INFO_SIZE);
    CORE_PUT_BE32(w + KELDBAM_INFO_KEY, r->key);
    writeText(r->script, sizeof r->script, w + KELDBAM_INFO_SCRIPT);
    writeText(r->command, sizeof r->command, w + KELDBAM_INFO_COMMAND);
    writeText(r->object, sizeof r->object, w + KELDBAM_INFO_OBJECT);
    writeText(r->text, sizeof r->text, w + KELDBAM_INFO_TEXT);
    const uint32_t words[] = {r->kind, r->level, r->objectKind, r->commandNumber, r->commands,
                              r->objectNumber, r->objects, r->value, r->total, r->commandType};
    for (uint32_t i = 0; i < sizeof words / sizeof words[0]; i++)
        CORE_PUT_BE32(w + KELDBAM_INFO_KIND + 4 * i, words[i]);
}

void KELD_BAM_SCRIPT_INFO_SWIXEL(void *record, uint32_t size)
{
    if (!record || size < KELDBAM_INFO_SIZE) return;
    auto *b = static_cast<uint8_t *>(record);
    // Goes through memcpy because the record may lie at an address not aligned for a word. The
    // texts are bytes and stay as they are; a second call restores the first order.
    const auto swap = [b](uint32_t at) {
        uint32_t v;
        memcpy(&v, b + at, sizeof v);
        v = __builtin_bswap32(v);
        memcpy(b + at, &v, sizeof v);
    };
    swap(KELDBAM_INFO_KEY);
    for (uint32_t at = KELDBAM_INFO_KIND; at <= KELDBAM_INFO_TYPE; at += 4) swap(at);
}

/* ---- the entries ---------------------------------------------------------------------------- */

uint32_t KELDBAM_PROG_BAR(uint32_t number, uint32_t total)
{
    return KELDBAM_PROG_BAR_OUTER(number, total, 0);
}

// Items before the current one count in full and the current one adds its own bar. Item 3 of 4
// with inner 128 gives (2 * 255 + 128) / 4 = 159.
uint32_t KELDBAM_PROG_BAR_OUTER(uint32_t number, uint32_t total, uint32_t inner)
{
    if (!total) return KELDBAM_PROG_BAR_MAX;
    // Computed in 64 bits, since a large number times 255 would overflow 32. Number 0 counts like
    // 1, and a number beyond the total is capped at 255 below.
    const uint64_t done = uint64_t(number ? number - 1 : 0) * KELDBAM_PROG_BAR_MAX + inner;
    return uint32_t(std::min<uint64_t>(done / total, KELDBAM_PROG_BAR_MAX));
}

KELDBAM_SCRIPT_PROG *KELD_BAM_SCRIPT_PROG_FIND(uint32_t key)
{
    for (KELDBAM_SCRIPT_PROG *p : gKELDBAM_SCRIPT_PROGS)
        if (p->key == key) return p;
    return nullptr;
}

void KELD_BAM_SCRIPT_PROG_DISPOSE(KELDBAM_SCRIPT_PROG *p)
{
    const auto it = std::find(gKELDBAM_SCRIPT_PROGS.begin(), gKELDBAM_SCRIPT_PROGS.end(), p);
    // The pointer is looked up by address before anything is read from it, so one no longer in the
    // list is ignored. The window is not told; closeEntry does that.
    if (it == gKELDBAM_SCRIPT_PROGS.end()) return;
    gKELDBAM_SCRIPT_PROGS.erase(it);
    delete p;
}

void KELD_BAM_SCRIPT_PROGS_CLEAR(void)
{
    while (!gKELDBAM_SCRIPT_PROGS.empty()) closeEntry(gKELDBAM_SCRIPT_PROGS.back());
}

void KELD_BAM_SCRIPT_INFO_HANDLE(void *data, uint32_t size)
{
    KELD_BAM_SCRIPT_INFO r;
    if (KELD_BAM_SCRIPT_INFO_READ(static_cast<const uint8_t *>(data), size, &r)) _KELD_BAM_SCRIPT_INFO_APPLY(&r);
}

void _KELD_BAM_SCRIPT_INFO_APPLY(const KELD_BAM_SCRIPT_INFO *r)
{
    if (!r) return;
    if (r->kind == KELDBAM_REPORT_CREATED) {
        created(r);
        return;
    }
    KELDBAM_SCRIPT_PROG *p = KELD_BAM_SCRIPT_PROG_FIND(r->key);
    // Reports for a run without an entry are dropped, for instance after the user closed its
    // window.
    if (!p) return;
    std::string *t = p->texts;
    uint32_t *bar = p->bars;
    switch (r->kind) {
    case KELDBAM_REPORT_NAME:
        t[KELDBAM_PROG_E_SCRIPT] = "Script: " + STR_TEXT(r->script);
        break;
    case KELDBAM_REPORT_COMMAND:
        p->commandNumber = r->commandNumber;
        p->commands = r->commands;
        t[KELDBAM_PROG_E_COMMAND] = num(r->commandNumber) + "/" + num(r->commands) + " - " + STR_TEXT(r->command);
        bar[KELDBAM_PROG_E_COMMAND_BAR] = KELDBAM_PROG_BAR(r->commandNumber, r->commands);
        // A new command starts its objects afresh, so both lower levels are emptied.
        t[KELDBAM_PROG_E_OBJECT].clear();
        t[KELDBAM_PROG_E_PROGRESS].clear();
        bar[KELDBAM_PROG_E_OBJECT_BAR] = bar[KELDBAM_PROG_E_PROGRESS_BAR] = 0;
        break;
    case KELDBAM_REPORT_OBJECT: {
        p->objectNumber = r->objectNumber;
        p->objects = r->objects;
        const char *what = r->commandType == kPackager ? "Step " : r->objectKind == kClip ? "Clip " : "Object ";
        t[KELDBAM_PROG_E_OBJECT] = what + num(r->objectNumber) + "/" + num(r->objects) + " - " + STR_TEXT(r->object);
        bar[KELDBAM_PROG_E_OBJECT_BAR] = KELDBAM_PROG_BAR(r->objectNumber, r->objects);
        // The object's bar feeds the command's: in command 2 of 4, object 3 of 5 gives 2 * 255 / 5
        // = 102, then (255 + 102) / 4 = 89.
        bar[KELDBAM_PROG_E_COMMAND_BAR] =
            KELDBAM_PROG_BAR_OUTER(p->commandNumber, p->commands, bar[KELDBAM_PROG_E_OBJECT_BAR]);
        t[KELDBAM_PROG_E_PROGRESS].clear();
        bar[KELDBAM_PROG_E_PROGRESS_BAR] = 0;
        break;
    }
    case KELDBAM_REPORT_PROGRESS:
        t[KELDBAM_PROG_E_PROGRESS] = STR_TEXT(r->text);
        bar[KELDBAM_PROG_E_PROGRESS_BAR] =
            r->total ? uint32_t(std::min<uint64_t>(uint64_t(r->value) * KELDBAM_PROG_BAR_MAX / r->total,
                                                   KELDBAM_PROG_BAR_MAX))
                     : KELDBAM_PROG_BAR_MAX;
        // The bars must be worked out from the inside outwards, each using the one just set. With
        // 50 of 100 done in object 3 of 5 of command 2 of 4, they become 127, 127 and 95.
        bar[KELDBAM_PROG_E_OBJECT_BAR] =
            KELDBAM_PROG_BAR_OUTER(p->objectNumber, p->objects, bar[KELDBAM_PROG_E_PROGRESS_BAR]);
        bar[KELDBAM_PROG_E_COMMAND_BAR] =
            KELDBAM_PROG_BAR_OUTER(p->commandNumber, p->commands, bar[KELDBAM_PROG_E_OBJECT_BAR]);
        break;
    case KELDBAM_REPORT_MESSAGE:
        message(p, r);
        return;
    case KELDBAM_REPORT_FINISHED:
        // Returns at once because p may have been freed; the notice below would read it.
        finished(p);
        return;
    default:
        return;
    }
    notify(p, KELDBAM_PROG_CH_TEXTS);
}

// A result of 0 after closing means p has been freed here, so the caller must drop it.
int32_t KELD_BAM_SCRIPT_PROG_IDLE(KELDBAM_SCRIPT_PROG *p, int32_t mouseDown)
{
    if (!p || !KELD_BAM_SCRIPT_PROG_FIND(p->key)) return 0;
    CPT now;
    CPT_GET(&now);
    // Past the due time a hidden window is shown, and a finished one without warnings is closed.
    // While the mouse is down the close is put off to a later call.
    if (CPT_AFTER(&now, &p->time)) {
        if (!p->shown) {
            show(p);
        } else if (p->finished && !p->warning && !mouseDown) {
            closeEntry(p);
            return 0;
        }
        return 1;
    }
    if (p->finished && p->shown && !p->warning) {
        CPD left{};
        CPT_COMPARE(&p->time, &now, &left);
        const int32_t seconds = int32_t(left.days * kSecondsPerDay + left.hours * 3600u + left.minutes * 60u +
                                        left.seconds);
        // The title is rebuilt and sent when the whole second changes, not on each idle call;
        // lastCountdown starts at -1, so the first value gets through.
        if (seconds != p->lastCountdown) {
            p->lastCountdown = seconds;
            p->closeTitle = "Close [" + num(uint32_t(seconds)) + "]#";
            notify(p, KELDBAM_PROG_CH_CLOSE);
        }
    }
    return 1;
}
