/*
 * deko.cpp -- the character generator's link (see deko.h).
 */
#include "players/deko.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "comm/address.h"
#include "comm/pipe.h"
#include "core/filesio.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "core/timers.h"
#include "devices/stdp.h"
#include "players/mpr.h"

namespace {

constexpr const char *kWhere = "KELD-SOURCE/DEKO";
constexpr const char *kEditPrompt = "Device Connection Settings";
constexpr uint8_t kRecallEnd = 0xF8;
constexpr const char *kBlockEnd = "\\\\\r\n";
constexpr uint32_t kRecallHead = 6;     // a recall's leading digits, at most
constexpr uint32_t kRecallNumber = 5;   // and its message number's
constexpr uint32_t kReadMax = 255;

CLS_PIPE *sPipes;

// _DEKO_PIPE_STATUS: a lost, closed or failed connection opens again 3 s later.
void pipeStatus(CLS_PIPE *pipe, uint16_t code, uint32_t)
{
    if (code == CLS_PIPE_S_LOST || code == CLS_PIPE_S_CLOSED || code == CLS_PIPE_S_OPEN_FAILED)
        STDP_PIPE_REOPEN_LATER(pipe, DEKO_REOPEN_SECONDS);
}

void call(DEKO_LINK *l, int32_t event, uint32_t clipRef)
{
    if (l->hook) l->hook(l, event, clipRef, l->refcon);
}

bool expectsReply(uint32_t kind) { return kind != DEKO_Q_PLAIN; }

// _DEKO_WRITE.
void write(DEKO_LINK *l, uint32_t kind, uint32_t clipRef, std::string bytes)
{
    if (expectsReply(kind) && ++l->replyCount > DEKO_REPLY_LIMIT) {
        // Too many waiting: the oldest reply-expecting command's successors
        // go, up to and including the next one that expects a reply.
        auto first = l->queue.begin();
        while (first != l->queue.end() && !expectsReply(first->kind)) ++first;
        if (first != l->queue.end()) {
            auto last = first + 1;
            while (last != l->queue.end() && !expectsReply(last->kind)) ++last;
            if (last != l->queue.end()) {
                l->queue.erase(first + 1, last + 1);
                l->replyCount--;
            }
        }
    }
    l->queue.push_back({kind, clipRef, std::move(bytes)});
}

// Field values and template names lose what would end a block or start a
// command of their own.
std::string clean(const std::string &s, size_t max)
{
    std::string out;
    for (unsigned char ch : s) {
        if (ch < 0x20 || ch == 0x7F || ch == '\\') continue;
        if (out.size() == max) break;
        out += char(ch);
    }
    return out;
}

// _DEKO_READLINE: the lines of the bytes (LF ends one, CR is skipped; a
// last line without LF counts), each cut at 255 characters.
std::vector<std::string> readLines(const uint8_t *b, uint32_t n)
{
    std::vector<std::string> lines;
    std::string line;
    for (uint32_t i = 0; i < n; i++) {
        if (b[i] == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (b[i] != '\r' && line.size() < DEKO_LINE_MAX) {
            line += char(b[i]);
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "Y\" + the line's leading digits + the next number (three digits at
// least) + 0xF8 + "\\" CR LF.
std::string recallOf(const std::string &line)
{
    size_t i = 0;
    std::string head;
    while (i < line.size() && isDigit(line[i])) {
        if (head.size() < kRecallHead) head += line[i];
        i++;
    }
    while (i < line.size() && !isDigit(line[i])) i++;
    std::string number;
    while (i < line.size() && isDigit(line[i])) {
        if (number.size() < kRecallNumber) number += line[i];
        i++;
    }
    while (number.size() < 3) number.insert(number.begin(), '0');
    static_assert(2 + kRecallHead + kRecallNumber + 1 + 4 == DEKO_RECALL_MAX);
    return "Y\\" + head + number + char(kRecallEnd) + kBlockEnd;
}

DEKO_CLIP *slotOf(DEKO_LINK *l, uint32_t clipRef)
{
    for (DEKO_CLIP &c : l->clips)
        if (c.used && c.clipRef == clipRef) return &c;
    return nullptr;
}

// The file's bytes, or false when it does not open.
bool readFile(const CP_FSSPEC *file, std::vector<uint8_t> &out)
{
    FT_FILEREF *f = nullptr;
    if (!file || !FT_R_OPEN_EXTENDED(file, &f, 0) || !f) return false;
    const uint64_t size = FT_GET_EOF(f);
    out.resize(size_t(size));
    const bool ok = size <= UINT32_MAX && FT_R_READOBJ(f, uint32_t(size), out.data());
    FT_R_CLOSE(&f);
    return ok;
}

// The templates of the further lines, then their blocks queued.
void queueTemplates(DEKO_LINK *l, uint32_t clipRef, const std::vector<std::string> &lines)
{
    for (DEKO_TEMPLATE &t : l->templates) t.used = 0;
    size_t current = SIZE_MAX;   // none yet (the table grows under it: by index)
    for (size_t n = 1; n < lines.size(); n++) {
        const std::string &line = lines[n];
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::string digits;
        for (size_t i = 0; i < tab && isDigit(line[i]); i++)
            if (digits.size() < DEKO_TEMPLATE_DIGITS) digits += line[i];
        if (!digits.empty() && digits != "0") {
            current = 0;
            while (current < l->templates.size() && l->templates[current].name != digits) current++;
            if (current == l->templates.size()) l->templates.push_back({digits, 0, {}});
            l->templates[current].fields.clear();
        }
        if (current == SIZE_MAX) continue;
        DEKO_TEMPLATE &t = l->templates[current];
        if (t.fields.size() < DEKO_FIELDS_MAX) t.fields.push_back(clean(line.substr(tab + 1), DEKO_VALUE_MAX));
        t.used = 1;
    }
    for (const DEKO_TEMPLATE &t : l->templates) {
        if (!t.used || t.fields.empty()) continue;
        write(l, DEKO_Q_PLAIN, clipRef, "W\\" + t.name + "\\" + t.name + "\\");
        for (size_t i = 0; i < t.fields.size(); i++)
            write(l, DEKO_Q_PLAIN, clipRef, (i ? "\t" : "") + (t.fields[i].empty() ? std::string(" ") : t.fields[i]));
        write(l, DEKO_Q_REPLY, clipRef, kBlockEnd);
    }
}

// The head entry has left the line for good.
void dropHead(DEKO_LINK *l)
{
    if (!l->queue.empty()) l->queue.pop_front();
}

// _DEKO_PACK_FAILED.
void failed(DEKO_LINK *l)
{
    if (!l->awaiting || l->queue.empty()) {
        // The head stays and goes out again.
        call(l, DEKO_EV_UNEXPECTED, l->queue.empty() ? 0 : l->queue.front().clipRef);
        l->awaiting = 0;
        return;
    }
    const DEKO_ENTRY &e = l->queue.front();
    if (e.kind == DEKO_Q_LOADED) call(l, DEKO_EV_LOAD_FAILED, e.clipRef);
    if (e.kind == DEKO_Q_RECALL) call(l, DEKO_EV_RECALL_FAILED, e.clipRef);
    dropHead(l);
    l->awaiting = 0;
}

// _DEKO_HAVE_PACK.
void havePack(DEKO_LINK *l, const uint8_t *line)
{
    if (line[0] != 1 || line[1] != '*') {
        failed(l);
        return;
    }
    if (l->awaiting && !l->queue.empty()) {
        const DEKO_ENTRY &e = l->queue.front();
        if (e.kind == DEKO_Q_LOADED) call(l, DEKO_EV_LOAD_DONE, e.clipRef);
        if (e.kind == DEKO_Q_RECALL) call(l, DEKO_EV_RECALL_DONE, e.clipRef);
        dropHead(l);
    }
    l->awaiting = 0;
}

// A write or a reply that did not come: the head goes out again later
// (an unanswered one counts as waiting for its reply again).
void timedOut(DEKO_LINK *l, bool unanswered)
{
    call(l, DEKO_EV_TIMEOUT, l->queue.empty() ? 0 : l->queue.front().clipRef);
    if (unanswered && !l->queue.empty() && expectsReply(l->queue.front().kind)) l->replyCount++;
    failed(l);
}

void readReplies(DEKO_LINK *l)
{
    uint8_t b[kReadMax];
    uint32_t n = sizeof b;
    if (!CLS_PIPE_READ(l->pipe, b, &n)) n = 0;
    if (!n) {
        if (CP_TIMER_EXPIRED(l->deadline)) {
            l->awaiting = 0;
            timedOut(l, true);
        }
        return;
    }
    for (uint32_t i = 0; i < n; i++) {
        if (b[i] == '\r' || b[i] == '\n') {
            if (!l->reply[0]) continue;
            uint8_t line[DEKO_REPLY_MAX + 1];
            memcpy(line, l->reply, sizeof line);
            l->reply[0] = 0;
            havePack(l, line);
        } else if (l->reply[0] < DEKO_REPLY_MAX) {
            l->reply[++l->reply[0]] = b[i];
        }
    }
}

void send(DEKO_LINK *l)
{
    DEKO_ENTRY &e = l->queue.front();
    if (e.bytes.empty()) {
        l->awaiting = 1;
        l->replyCount--;
        const uint8_t star[2] = {1, '*'};
        havePack(l, star);
        return;
    }
    if (l->log) {
        const std::string shown = e.bytes.substr(0, 255);
        CP_CORE_MESSAGEC("[DEKO] Sent", 0, shown.c_str(), kWhere, CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_MESSAGE);
    }
    l->writing = 1;
    CP_TIMER_MARK(l->deadline, 0, DEKO_DEADLINE_SECONDS);
    uint32_t size = uint32_t(e.bytes.size());
    if (!CLS_PIPE_WRITE(l->pipe, e.bytes.data(), &size))
        CP_CORE_ERRORC("[DEKO] A command could not be written", 0, kWhere);
}

}  // namespace

void DEKO_INIT_PREFS(uint8_t *prefs)
{
    if (!prefs) return;
    memset(prefs, 0, DEKO_PREFS_SIZE);
    CLS_ADR a;
    CLS_ADR_INIT(&a);
    CLS_ADR_TO_STORED(&a, prefs + DEKO_PREFS_ADDRESS);
}

int32_t DEKO_EDIT_PREFS(uint8_t *prefs)
{
    if (!prefs || !gMPR_UI_HANDLERS.selectHost) return 0;
    CLS_ADR a;
    CLS_ADR_FROM_STORED(prefs + DEKO_PREFS_ADDRESS, &a);
    uint8_t prompt[64];
    STR_C2P(kEditPrompt, prompt);
    if (!gMPR_UI_HANDLERS.selectHost(&a, prompt)) return 0;
    CLS_ADR_TO_STORED(&a, prefs + DEKO_PREFS_ADDRESS);
    return 1;
}

DEKO_LINK *DEKO_NEW(const uint8_t *prefs, DEKO_HOOK hook, uintptr_t refcon)
{
    if (!prefs) return nullptr;
    auto *l = new (std::nothrow) DEKO_LINK{};
    if (!l) {
        CP_CORE_ERRORC("[DEKO] No memory for the link", 0, kWhere);
        return nullptr;
    }
    l->hook = hook;
    l->refcon = refcon;
    l->log = prefs[DEKO_PREFS_LOG];
    l->deadline = CP_TIMER_NEW();
    CLS_ADR a;
    CLS_ADR_FROM_STORED(prefs + DEKO_PREFS_ADDRESS, &a);
    l->pipe = CLS_PIPE_NEW(&sPipes, a.kind, pipeStatus, 0, 0, 0);
    if (!l->deadline || !l->pipe || !CLS_PIPE_OPEN_ASYNC(l->pipe, &a)) {
        CP_CORE_ERRORC("[DEKO] The connection could not be opened", 0, kWhere);
        DEKO_KILL(&l);
        return nullptr;
    }
    return l;
}

void DEKO_KILL(DEKO_LINK **variable)
{
    DEKO_LINK *l = variable ? *variable : nullptr;
    if (!l) return;
    *variable = nullptr;
    if (l->pipe) CLS_PIPE_KILL(l->pipe, &sPipes);
    CP_TIMER_KILL(&l->deadline);
    delete l;
}

void DEKO_IDLE(DEKO_LINK *l)
{
    if (!l || !l->pipe) return;
    CLS_PIPE_IDLE(l->pipe);
    if (!CLS_PIPE_IS_OPEN(l->pipe)) return;
    if (!l->writing && !l->awaiting) {
        if (!l->queue.empty()) send(l);
    } else if (l->writing) {
        if (CLS_PIPE_IS_WRITE_DONE(l->pipe)) {
            l->writing = 0;
            if (l->queue.front().kind == DEKO_Q_PLAIN) {
                dropHead(l);
            } else {
                l->awaiting = 1;
                l->replyCount--;
                CP_TIMER_MARK(l->deadline, 0, DEKO_DEADLINE_SECONDS);
            }
        } else if (CP_TIMER_EXPIRED(l->deadline)) {
            l->writing = 0;
            timedOut(l, false);
        }
    } else {
        readReplies(l);
    }
}

int32_t DEKO_LOAD_FILE(DEKO_LINK *l, uint32_t clipRef, const CP_FSSPEC *file, const void *buffer, uint32_t length)
{
    if (!l) return 0;
    DEKO_CLIP *slot = nullptr;
    for (DEKO_CLIP &c : l->clips) {
        if (!c.used) {
            slot = &c;
            break;
        }
    }
    if (!slot) return 0;
    std::vector<uint8_t> bytes;
    if (buffer) {
        const auto *b = static_cast<const uint8_t *>(buffer);
        bytes.assign(b, b + length);
    } else if (!readFile(file, bytes)) {
        CP_CORE_ERRORC("[DEKO] The clip file does not open", 0, kWhere);
        return 0;
    }
    const std::vector<std::string> lines = readLines(bytes.data(), uint32_t(bytes.size()));
    slot->used = 1;
    slot->clipRef = clipRef;
    const std::string recall = recallOf(lines.empty() ? std::string() : lines[0]);
    slot->recall[0] = uint8_t(recall.size());
    memcpy(slot->recall + 1, recall.data(), recall.size());
    queueTemplates(l, clipRef, lines);
    write(l, DEKO_Q_LOADED, clipRef, std::string());
    return 1;
}

int32_t DEKO_PLAY_FILE(DEKO_LINK *l, uint32_t clipRef)
{
    DEKO_CLIP *slot = l ? slotOf(l, clipRef) : nullptr;
    if (!slot) return 0;
    write(l, DEKO_Q_RECALL, clipRef, std::string(reinterpret_cast<const char *>(slot->recall + 1), slot->recall[0]));
    return 1;
}

int32_t DEKO_UNLOAD_FILE(DEKO_LINK *l, uint32_t clipRef)
{
    DEKO_CLIP *slot = l ? slotOf(l, clipRef) : nullptr;
    if (!slot) return 0;
    *slot = {};
    return 1;
}
