/*
 * hitech.cpp -- the playout server's playlist link: the cycle of asks and
 * pushes, the line receiver and the replies.
 *
 * The cycle: version, configuration, clip count, every clip (asked by the
 * remaining count the server gave, down to 0), every playlist, every
 * track, "END:", then 10 s of rest before the next "SVR:". Numbers from
 * the server are read as 16-bit counts; what is not a count is 0.
 */
#include "devices/hitech.h"

#include <cstring>
#include <new>
#include <string>

#include "comm/pipe.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/timers.h"

namespace {
constexpr const char *kLocation = "HITECH";
constexpr uint32_t kPollSeconds = 2;
constexpr uint32_t kRestSeconds = 10;
constexpr uint32_t kReplySeconds = 10;
constexpr uint32_t kReadMax = 200;
constexpr uint16_t kDivider = 5;
constexpr uint8_t kCR = 0x0D, kLF = 0x0A;
constexpr uint32_t kFieldsMax = 16;

// Field numbers of the clip reply, from 1.
constexpr uint32_t kClipNumber = 1, kClipRemaining = 3, kClipFlags = 5, kClipName = 10;

// List head shared by every link: HITECH_INIT hands it to CLS_PIPE_NEW and HITECH_KILL to
// CLS_PIPE_KILL.
CLS_PIPE *sPipes;   // the links' pipes

void log(const char *text, int32_t code, const std::string &info)
{
    CP_CORE_MESSAGEC(text, code, info.c_str(), kLocation, 0, CP_MSG_LEVEL_3);
}

std::string text(const uint8_t *pstr) { return std::string(reinterpret_cast<const char *>(pstr + 1), pstr[0]); }

void sendLine(HITECH *l, const std::string &line)
{
    const std::string s = line + "\r\n";
    CLS_PIPE_WRITE_SYNC(l->pipe, s.data(), uint32_t(s.size()));
}

// Ends a cycle. The deadline set here holds back the next "SVR:", because _HITECH_IDLE sends it
// only once a resting link's deadline has expired.
void rest(HITECH *l)
{
    l->deadline = TIMEOUT_MARK(0, kRestSeconds);
    l->state = HITECH_S_RESTING;
    sendLine(l, "END:");
}

// A line that wants an answer: the link waits for it at most 10 s.
void ask(HITECH *l, const std::string &line, int16_t waiting)
{
    l->deadline = TIMEOUT_MARK(0, kReplySeconds);
    l->state = waiting;
    sendLine(l, line);
}

// A count from the server: decimal digits only, 0 to 32767; anything
// else (a sign, a letter, nothing) is 0.
int16_t count(const std::string &f)
{
    if (f.empty()) return 0;
    int32_t v = 0;
    for (char ch : f) {
        if (ch < '0' || ch > '9') return 0;
        v = v * 10 + (ch - '0');
        // Testing after each digit keeps v small enough that the next multiplication cannot
        // overflow: at most 32767 * 10 + 9. "32767" passes, while "32768" reaches 32768 on its
        // last digit and gives 0.
        if (v > INT16_MAX) return 0;
    }
    return int16_t(v);
}

std::string timeCode(SMPTERec t)
{
    // The string comes back length-prefixed, so 16 bytes leave room for 15 characters.
    uint8_t s[16];
    SMPTE_TIME2STRING(&t, s, 1);
    return text(s);
}

std::string frames(uint32_t n) { return timeCode(SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(n))); }

// A name as a field of a line: no separators, no line ends, no control bytes.
std::string fieldText(const uint8_t *pstr, uint32_t cut)
{
    std::string s;
    // The cut counts kept characters, not source bytes, so dropped ones use up no room: "News,
    // 7pm" becomes "News 7pm". Bytes from 0x80 up pass unchanged.
    for (uint32_t i = 1; i <= pstr[0] && s.size() < cut; i++) {
        const uint8_t ch = pstr[i];
        if (ch >= 0x20 && ch != 0x7F && ch != ',') s += char(ch);
    }
    return s;
}

bool samePstr(const uint8_t *a, const uint8_t *b) { return a[0] == b[0] && memcmp(a + 1, b + 1, a[0]) == 0; }

// Picks the next step from the key alone, without looking at the current state. An unknown key
// changes nothing, so a running wait keeps its deadline. Most branches only set the state and
// leave the sending to the next idle pass; SVR, SCR and an empty CHR send their line at once.
void reply(HITECH *l, const std::string &key, const std::vector<std::string> &f, const std::string &line)
{
    // Fields count from 1. One past the end reads as an empty string, which count() turns into 0.
    const auto field = [&](uint32_t n) { return n <= f.size() ? f[n - 1] : std::string(); };
    if (key == "SVR") {
        log("Software Version Received", 0, line);
        ask(l, "SCR:", HITECH_S_WAIT_CONFIG);
    } else if (key == "SCR") {
        l->playlists = count(field(2));
        l->playlist = l->remaining = 0;
        log("System Config Received", l->playlists, line);
        ask(l, "CHR:", HITECH_S_WAIT_COUNT);
    } else if (key == "CHR") {
        l->remaining = count(field(1));
        l->clips.clear();
        if (l->remaining == 0) rest(l);
        else l->state = HITECH_S_ASK_CLIP;
    } else if (key == "CDR") {
        // The server's figure drives the loop: after "CHR:12" the link asks "CDR:12", and if that
        // reply carries 11 in its third field it asks "CDR:11" next. A reply too short to have the
        // field reads as 0 and ends the clip phase.
        l->remaining = count(field(kClipRemaining));
        const std::string flags = field(kClipFlags);
        // Only a clip with both letters among its flags is kept; any other still advances the
        // remaining count.
        if (flags.find('C') != std::string::npos && flags.find('D') != std::string::npos) {
            const std::string name = field(kClipName);
            log("Disk Clip Found", 0, name);
            HITECH_CLIP c{};
            // No length check is needed here because takeLine has already cut every field to
            // HITECH_FIELD_MAX.
            c.name[0] = uint8_t(name.size());
            memcpy(c.name + 1, name.data(), name.size());
            c.number = count(field(kClipNumber));
            l->clips.push_back(c);
        }
        l->state = l->remaining == 0 ? HITECH_S_PUSH_LIST : HITECH_S_ASK_CLIP;
    } else if (key == "PDW") {
        l->state = HITECH_S_PUSH_LIST;
    } else if (key == "TDW") {
        l->state = HITECH_S_PUSH_TRACK;
    } else if (key == "ERR") {
        // The deadline of the last ask stays in force, so the next "SVR:" goes out when that runs
        // out, not at once.
        l->state = HITECH_S_RESTING;
    }
}

void takeLine(HITECH *l)
{
    const std::string line = text(l->line);
    // Emptied before the line is judged, so a rejected line cannot run into the next one. The text
    // was copied out first.
    l->line[0] = 0;
    if (line.size() < 4 || line[3] != ':') return;
    std::vector<std::string> f;
    size_t at = 4;
    // Splits at commas from just after the colon: "SCR:a,3" gives "a" and "3", and a bare "SCR:"
    // gives one empty field. Fields beyond kFieldsMax are dropped.
    while (f.size() < kFieldsMax) {
        const size_t comma = line.find(',', at);
        const std::string one = line.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        f.push_back(one.substr(0, HITECH_FIELD_MAX));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    reply(l, line.substr(0, 3), f, line);
}

// Asks the owner for the next playlist and pushes it, or moves on to the tracks.
void pushPlaylist(HITECH *l)
{
    // The SCR reply set this to 0, so the first push of a cycle asks for playlist 1. Advancing
    // before the hook is called means a playlist the owner does not supply is passed over.
    l->playlist++;
    if (l->playlist > l->playlists) {
        if (l->tracks.empty()) {
            rest(l);
        } else {
            l->nextTrack = 0;
            l->state = HITECH_S_PUSH_TRACK;
        }
        return;
    }
    const int16_t n = l->playlist;
    log("Pushing Playlist", n, "");
    void *block = nullptr;
    // Nothing is sent and the state stays HITECH_S_PUSH_LIST, so the next idle pass goes on to the
    // following number.
    if (!l->hook || !l->hook(l, HITECH_H_PLAYLIST, n, &block, l->refcon) || !block) return;
    const uint32_t entries = MEM_GET_SIZE_PTR(block) / HITECH_ENTRY_SIZE;
    // Tracks of all playlists gather in one vector and are sent after the last playlist, so it is
    // emptied only at the first.
    if (n == 1) {
        l->tracks.clear();
        l->nextTrack = 0;
    }
    const auto *b = static_cast<const uint8_t *>(block);
    uint16_t matches = 0;
    for (uint32_t i = 0; i < entries; i++) {
        const uint8_t *e = b + i * HITECH_ENTRY_SIZE;
        uint8_t name[HITECH_FIELD_MAX + 1];
        memcpy(name, e + HITECH_ENTRY_CLIP, sizeof name);
        // The length byte comes from the owner's block; limiting it keeps samePstr inside the
        // local copy.
        if (name[0] > HITECH_FIELD_MAX) name[0] = HITECH_FIELD_MAX;
        for (const HITECH_CLIP &c : l->clips) {
            if (!samePstr(c.name, name)) continue;
            // Position counts matched entries, not entries of the block: if the second of three is
            // unknown to the server, the others get positions 1 and 2, and the PDW line reports 2.
            // The first clip of a given name wins.
            matches++;
            l->tracks.push_back({uint16_t(n), uint16_t(c.number), matches, CORE_GET_BE32(e + HITECH_ENTRY_IN),
                                 CORE_GET_BE32(e + HITECH_ENTRY_OUT)});
            break;
        }
    }
    std::string listName;
    SMPTERec duration{};
    // Name and duration are taken from the first entry. An empty block is still announced, with 0
    // tracks, a zero duration and no name.
    if (entries) {
        uint8_t header[HITECH_FIELD_MAX + 1];
        memcpy(header, b, sizeof header);
        if (header[0] > HITECH_FIELD_MAX) header[0] = HITECH_FIELD_MAX;
        listName = fieldText(header, HITECH_NAME_MAX);
        const uint8_t *d = b + HITECH_ENTRY_DURATION;
        // The four stored bytes go into the record in reverse order, last byte first.
        duration = {d[3], d[2], d[1], d[0]};
    }
    ask(l, "PDW:" + std::to_string(n) + "," + std::to_string(matches) + "," + timeCode(duration) + "," + listName,
        HITECH_S_WAIT_LIST);
    log("Pushing Playlist OK", n, listName);
    // The hook's block is released here, after the last use of b, which points into it.
    MEM_DISPOSE_PTR(&block);
}

void pushTrack(HITECH *l)
{
    if (l->nextTrack >= l->tracks.size()) {
        rest(l);
        return;
    }
    const HITECH_TRACK &t = l->tracks[l->nextTrack];
    const std::string line = "TDW:" + std::to_string(t.playlist) + "," + std::to_string(t.position) + "," +
                             std::to_string(t.clip) + "," + frames(t.in) + "," + frames(t.out) + ",.";
    log("Pushing Playlist Clip Track", l->nextTrack, line);
    l->nextTrack++;
    ask(l, line, HITECH_S_WAIT_TRACK);
}

bool waiting(int16_t s)
{
    // States whose deadline is a reply timeout. A new state passed to ask() has to be listed here,
    // or a silent server would hold the link in it.
    return s == HITECH_S_WAIT_CONFIG || s == HITECH_S_WAIT_COUNT || s == HITECH_S_WAIT_CLIP ||
           s == HITECH_S_WAIT_LIST || s == HITECH_S_WAIT_TRACK;
}

void idleHook(uint32_t cookie)
{
    if (auto *l = static_cast<HITECH *>(CP_ASYNC_FIND_COOKIE(cookie))) _HITECH_IDLE(l);
}

// A failed attempt is tried again at once; the protocol's state stays.
void pipeStatus(CLS_PIPE *pipe, uint16_t code, uint32_t cookie)
{
    auto *l = static_cast<HITECH *>(CP_ASYNC_FIND_COOKIE(cookie));
    if (l && code == CLS_PIPE_S_OPEN_FAILED) CLS_PIPE_OPEN_ASYNC(pipe, &l->address);
}
}  // namespace

HITECH *HITECH_INIT(const CLS_ADR *address, HITECH_HOOK hook, uintptr_t refcon)
{
    if (!address) return nullptr;
    auto *l = new (std::nothrow) HITECH{};
    if (!l) return nullptr;
    l->address = *address;
    l->hook = hook;
    l->refcon = refcon;
    // Registered before the idle hook and the pipe, since both are given the cookie and find the
    // link through it.
    l->cookie = CP_ASYNC_REGISTER_COOKIE(l);
    // The leading \x12 is the length byte, 18 for "Hi-Tech Connection", and has to change with the
    // name.
    l->idleHook = CP_CORE_HOOK_REGISTER_EXTENDED(idleHook, l->cookie, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND,
                                                 reinterpret_cast<const uint8_t *>("\x12" "Hi-Tech Connection"),
                                                 kDivider);
    l->pipe = CLS_PIPE_NEW(&sPipes, address->kind, pipeStatus, l->cookie, 0, 0);
    // A failed open kills the link, which also nulls l, so the caller gets null. When no pipe
    // could be made the link is still returned, and _HITECH_IDLE does nothing for it.
    if (l->pipe && !CLS_PIPE_OPEN_ASYNC(l->pipe, &l->address)) {
        CP_CORE_MESSAGEC("The link's connection could not be opened", address->kind, "", kLocation, 0,
                         CP_MSG_LEVEL_ERROR);
        HITECH_KILL(&l);
    }
    return l;
}

void HITECH_KILL(HITECH **link)
{
    if (!link || !*link) return;
    HITECH *l = *link;
    CP_CORE_HOOK_UNREGISTER(l->idleHook);
    // The cookie outlives the pipe, so a status call made while the pipe closes still finds a live
    // record; the record itself goes last.
    if (l->pipe) CLS_PIPE_KILL(l->pipe, &sPipes);
    CP_ASYNC_UNREGISTER_COOKIE(l->cookie);
    delete l;
    *link = nullptr;
}

void _HITECH_PARSE(HITECH *l, const uint8_t *bytes, uint32_t n)
{
    if (!l || !bytes) return;
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t b = bytes[i];
        if (b == kLF) continue;
        if (b == kCR) {
            takeLine(l);
            continue;
        }
        // A partial line stays in l->line between calls, so a line may arrive in several reads.
        // Bytes beyond HITECH_LINE_MAX are dropped, and the shortened line is handled at its CR.
        if (l->line[0] < HITECH_LINE_MAX) l->line[++l->line[0]] = b;
    }
}

void _HITECH_IDLE(HITECH *l)
{
    if (!l || !l->pipe) return;
    CLS_PIPE_IDLE(l->pipe);
    // The same expired deadline also satisfies the next test, so a timed-out wait restarts the
    // cycle with "SVR:" in this very pass.
    if (waiting(l->state) && TIMEOUT_IS_EXPIRED(l->deadline)) l->state = HITECH_S_RESTING;
    if (l->state == HITECH_S_RESTING && TIMEOUT_IS_EXPIRED(l->deadline)) {
        // The state stays resting, so "SVR:" is repeated every 2 s until the server answers.
        l->deadline = TIMEOUT_MARK(0, kPollSeconds);
        sendLine(l, "SVR:");
    }
    if (l->state == HITECH_S_ASK_CLIP) ask(l, "CDR:" + std::to_string(l->remaining), HITECH_S_WAIT_CLIP);
    // Tested before the playlist step, so when pushPlaylist switches to tracks the first one goes
    // out in the next pass.
    if (l->state == HITECH_S_PUSH_TRACK) pushTrack(l);
    if (l->state == HITECH_S_PUSH_LIST) pushPlaylist(l);
    uint32_t count = 0;
    CLS_PIPE_COUNT(l->pipe, &count);
    if (!count) return;
    // Whatever exceeds the buffer stays in the pipe for the next pass.
    if (count > kReadMax) count = kReadMax;
    uint8_t buf[kReadMax];
    CLS_PIPE_READ(l->pipe, buf, &count);
    _HITECH_PARSE(l, buf, count);
}
