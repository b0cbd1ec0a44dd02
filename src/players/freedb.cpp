/*
 * freedb.cpp -- the CD database client (see freedb.h).
 *
 * Every reply's bytes go to its state's parser as they come; a parser
 * gathers the line being read (cut at kLineMax, the rest dropped up to its
 * LF) and decides at its end. A reply code is the first three digits of
 * its first line, other bytes before each digit skipped.
 */
#include "players/freedb.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "comm/address.h"
#include "comm/pipe.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/files.h"
#include "core/msgqueue.h"
#include "core/notice.h"
#include "core/prefs.h"
#include "core/strings.h"
#include "players/cdreader.h"

// Runs a CD database client over asynchronous pipes for two jobs: refreshing the list of mirror
// servers and looking up the disc in a reader. Each job is a connection in sConns, moved by the
// idle hook, which pumps its pipe and feeds the bytes to a line gatherer. The connection's state
// picks the parser for each line, and pipe status calls report opening, loss and closing. Sign-on,
// hello and then either the site list or query and read follow in that order. Failures and results
// go to the lookup's callback, or into gFREEDB and its UI handlers.
FREEDB_CLIENT *gFREEDB;
FREEDB_UI_HANDLERS gFREEDB_UI;

namespace {

constexpr const char *kInfo = "FREEDB";
constexpr const char *kIdleName = "FreeDB";
constexpr const char *kHookName = "FreeDB hook";
constexpr uint32_t kReadMax = 255;
constexpr size_t kLineMax = 1024;
constexpr uint32_t kArtistMax = 99;

// Parse states the idle acts on.
enum : uint16_t {
    kAwaitCode = 0,      // the reply's first line
    kSiteLines = 200,
    kMatchLines = 311,
    kWaitChoice = 314,
    // Set by a single match or by FREEDB_CHOOSE once info is filled; the next idle pass sends the
    // read command from it.
    kChosen = 315,
    // The next idle pass reports FREEDB_E_CANCELLED and closes the pipe.
    kCancelled = 316,
    kReadLines = 400,
};

// Internal events.
enum : int32_t {
    kEvOpenFailed = 1,
    kEvLost = 3,
    kEvEnd = 4,
    kEvHelloFailed = 5,
    kEvPipeError = 6,
    kEvShaken = 7,
    kEvSitesFailed = 8,
    kEvQueryFailed = 9,
    kEvReadFailed = 10,
};

// One job with the server, owned by sConns. Pipe statuses and the selection hook know it by id and
// not by address, so a late call for a connection that is gone finds nothing. Only the lookup uses
// reader, info, matches and callback.
struct Conn {
    uint32_t id = 0;
    uint8_t state = FREEDB_S_CONNECTING;
    bool sites = false;
    CLS_PIPE *pipe = nullptr;
    CD_AUDIO_PLAYER *reader = nullptr;
    // Owned by the connection until readDone hands it to the callback; anywhere else freeInfo
    // releases it.
    FREEDB_CD_INFO *info = nullptr;
    uint16_t parse = kAwaitCode;
    std::string line;
    bool lineCut = false;
    std::vector<FREEDB_MATCH> matches;
    // True from the end of a match list until FREEDB_CHOOSE has answered, so that a list is
    // answered once only.
    bool dialogPending = false;
    uint32_t hookId = 0;
    FREEDB_CALLBACK callback = nullptr;
    uintptr_t reference = 0;
    std::string out;            // the line on its way out
    std::string queryTitle;     // the query answer's title text
    bool extendedSeen = false;
    uint32_t heldBefore = 0;    // server entries held when a site list began
};

CLS_PIPE *sPipes;
// Held by pointer, so a Conn keeps its address when a callback starts another lookup and the
// vector grows.
std::vector<std::unique_ptr<Conn>> sConns;
uint32_t sNextId;

Conn *find(uint32_t id)
{
    for (auto &c : sConns)
        if (c->id == id) return c.get();
    return nullptr;
}

/* ---- texts ------------------------------------------------------------------------------ */

// A word of a reply that goes back to the server: printable, no blanks.
std::string wordOf(const std::string &s, size_t max)
{
    std::string w;
    for (unsigned char ch : s)
        if (ch > 0x20 && ch < 0x7F && w.size() < max) w += char(ch);
    return w;
}

void setText(uint8_t *field, const std::string &s, uint32_t max) { STR_SET_TEXT(field, s.substr(0, max), max); }

// Joins the old text and the new one, then cuts: a field of 250 characters given 10 more at max
// 255 keeps the first 5 of them.
void appendText(uint8_t *field, const std::string &s, uint32_t max)
{
    std::string t = STR_TEXT(field) + s;
    setText(field, t, max);
}

// Letters, digits and '-' only.
std::string helloWord(const std::string &s)
{
    std::string w;
    for (unsigned char ch : s)
        if (isalnum(ch) || ch == '-') w += char(ch);
    return w;
}

bool sameHost(const std::string &a, const uint8_t *host)
{
    const std::string b = STR_TEXT(host);
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return tolower(x) == tolower(y); });
}

/* ---- connections ---------------------------------------------------------------------------- */

void closePipe(Conn *c)
{
    if (c->pipe && CLS_PIPE_IS_OPEN(c->pipe)) CLS_PIPE_CLOSE(c->pipe);
    else if (c->state != FREEDB_S_FINISHED) c->state = FREEDB_S_FINISHED;
}

// The text is kept in c->out and not in a local, so the bytes remain after this returns. A write
// that takes fewer bytes than the whole line counts as a failure.
bool sendLine(Conn *c, const std::string &text)
{
    c->out = text + "\r\n";
    uint32_t size = uint32_t(c->out.size());
    return CLS_PIPE_WRITE(c->pipe, c->out.data(), &size) && size == c->out.size();
}

// "quit" after the last answer or a failure; the server then closes.
void quit(Conn *c, bool flush)
{
    // Closing is set before anything is sent, because pipeStatus reads a close in this state as
    // the expected end and in any other state as a lost connection.
    c->state = FREEDB_S_CLOSING;
    if (flush) CLS_PIPE_FLUSH(c->pipe);
    if (!sendLine(c, "quit")) closePipe(c);
}

void callBack(Conn *c, int32_t code, FREEDB_CD_INFO *info)
{
    if (c->callback) c->callback(code, c->reference, info);
}

void freeInfo(Conn *c)
{
    FREEDB_DISPOSE_CD_INFO(c->info);
    c->info = nullptr;
}

// Undoes the count that FREEDB_FETCH_SERVERS set to 0. With 12 servers before and a loss after 5
// new ones arrived, the count becomes 5; with 3 before and 7 arrived, the list is cut back to 3. A
// failure before the list begins leaves the old entries and their count.
void restoreCount()
{
    if (!gFREEDB) return;
    // The count comes back, never past the entries still held.
    gFREEDB->prefs.count = std::min<uint32_t>(gFREEDB->savedCount, uint32_t(gFREEDB->servers.size()));
    gFREEDB->servers.resize(gFREEDB->prefs.count);
}

// The outcome of a site list. The list is saved only at kEvEnd, which comes when the pipe closes
// in the closing state and not when the last line is read. Each failure listed here restores the
// count, ends the refresh and logs; the alert is shown only while the panel is open.
void sitesEvent(Conn *c, int32_t ev)
{
    (void)c;
    if (!gFREEDB) return;
    const char *text = nullptr;
    switch (ev) {
    case kEvEnd:
        gFREEDB->prefs.count = uint32_t(gFREEDB->servers.size());
        gFREEDB->refreshing = 0;
        FREEDB_SAVE_PREFS();
        if (gFREEDB_UI.serversChanged) gFREEDB_UI.serversChanged();
        return;
    case kEvOpenFailed: text = "Could not connect to FreeDB server."; break;
    case kEvLost: text = "Connection unexpectedly lost."; break;
    case kEvHelloFailed: text = "Could not shake hands with FreeDB server."; break;
    case kEvPipeError: text = "Communication with FreeDB server disrupted. Closing connection."; break;
    case kEvSitesFailed: text = "Request for site list failed."; break;
    default: return;
    }
    restoreCount();
    gFREEDB->refreshing = 0;
    CP_CORE_ERRORC(text, 0, kInfo);
    if (gFREEDB->panelOpen) {
        uint8_t t[256];
        STR_C2P(text, t);
        CP_NOTICE_ALERT(t, 0, 0);
        if (gFREEDB_UI.serversChanged) gFREEDB_UI.serversChanged();
    }
}

std::string queryText(CD_AUDIO_PLAYER *r)
{
    const std::vector<uint8_t> q = FREEDB_QUERY_LINE(r);
    return std::string(q.begin(), q.end());
}

// Turns an event into the caller's callback code. An event not named here, such as kEvEnd, passes
// silently: by then the result or the failure has already been reported.
void lookupEvent(Conn *c, int32_t ev)
{
    switch (ev) {
    case kEvOpenFailed: callBack(c, FREEDB_E_CONNECT, nullptr); break;
    case kEvLost: callBack(c, FREEDB_E_LOST, nullptr); break;
    case kEvHelloFailed: callBack(c, FREEDB_E_HELLO, nullptr); break;
    case kEvPipeError: callBack(c, FREEDB_E_PIPE, nullptr); break;
    case kEvQueryFailed: callBack(c, FREEDB_E_QUERY, nullptr); break;
    case kEvReadFailed: callBack(c, FREEDB_E_READ, nullptr); break;
    case kEvShaken: {
        const std::string q = queryText(c->reader);
        if (q.empty()) callBack(c, FREEDB_E_NO_TRACKS, nullptr);
        if (!q.empty() && sendLine(c, q)) {
            // Parse is reset with every new command, because the next line is a reply code again
            // and no longer list data.
            c->state = FREEDB_S_QUERY;
            c->parse = kAwaitCode;
            return;
        }
        // Closing comes first, so that the close that follows raises kEvEnd, which a lookup
        // ignores, and not kEvLost with one more callback.
        c->state = FREEDB_S_CLOSING;
        lookupEvent(c, kEvQueryFailed);
        closePipe(c);
        break;
    }
    default: break;
    }
}

// Splits the two jobs. For a site list the handshake's success is handled here by sending "sites";
// everything else goes to sitesEvent.
void event(Conn *c, int32_t ev)
{
    if (!c->sites) {
        lookupEvent(c, ev);
        return;
    }
    if (ev == kEvShaken) {
        if (sendLine(c, "sites")) {
            c->state = FREEDB_S_SITES;
            c->parse = kAwaitCode;
            return;
        }
        c->state = FREEDB_S_CLOSING;
        sitesEvent(c, kEvSitesFailed);
        closePipe(c);
        return;
    }
    sitesEvent(c, ev);
}

// The owner is the connection's id. A finished connection ignores further statuses, so an ending
// is not reported again while it waits for the idle pass that removes it.
void pipeStatus(CLS_PIPE *, uint16_t code, uint32_t owner)
{
    Conn *c = find(owner);
    if (!c || c->state == FREEDB_S_FINISHED) return;
    switch (code) {
    case CLS_PIPE_S_OPENED:
        c->state = FREEDB_S_SIGN_ON;
        c->parse = kAwaitCode;
        c->line.clear();
        break;
    case CLS_PIPE_S_OPEN_FAILED:
        event(c, kEvOpenFailed);
        c->state = FREEDB_S_FINISHED;
        break;
    case CLS_PIPE_S_WRITE_ERROR:
        event(c, kEvPipeError);
        c->state = FREEDB_S_CLOSING;
        closePipe(c);
        break;
    case CLS_PIPE_S_LOST:
    case CLS_PIPE_S_CLOSED:
        // The state alone tells an orderly end from a loss: quit and the failure paths set closing
        // before the pipe goes down.
        if (c->state == FREEDB_S_CLOSING) {
            event(c, kEvEnd);
        } else {
            event(c, kEvLost);
            freeInfo(c);
            c->matches.clear();
        }
        c->state = FREEDB_S_FINISHED;
        break;
    default: break;
    }
}

/* ---- parsers ---------------------------------------------------------------------------- */

int32_t replyCode(const std::string &line)
{
    int32_t code = 0, digits = 0;
    for (unsigned char ch : line)
        if (isdigit(ch) && digits < 3) code = code * 10 + (ch - '0'), digits++;
    return digits == 3 ? code : -1;
}

// The text after the code (the byte after it skipped).
std::string afterCode(const std::string &line)
{
    int32_t digits = 0;
    for (size_t i = 0; i < line.size(); i++)
        if (isdigit(static_cast<unsigned char>(line[i])) && ++digits == 3) return i + 2 <= line.size() ? line.substr(i + 2) : "";
    return {};
}

// "category discid title text": the first two end at a space, the title at the end.
void matchFields(const std::string &rest, std::string *category, std::string *discId, std::string *title)
{
    const size_t a = rest.find(' ');
    *category = rest.substr(0, a);
    if (a == std::string::npos) return discId->clear(), title->clear();
    const size_t b = rest.find(' ', a + 1);
    *discId = rest.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    *title = b == std::string::npos ? "" : rest.substr(b + 1);
}

// The track array is sized from the reader's track count at this moment, and readLine checks track
// numbers against it. With no tracks the pointer stays null and the count 0. Null is returned when
// memory runs out, with nothing left allocated.
FREEDB_CD_INFO *newInfo(Conn *c)
{
    auto *info = new (std::nothrow) FREEDB_CD_INFO{};
    if (!info) return nullptr;
    uint8_t n = 0;
    CD_AUDIO_GET_PROPERTY(c->reader, CD_AUDIO_P_TRACKS, &n);
    info->trackCount = n;
    if (n) {
        info->tracks = new (std::nothrow) FREEDB_TRACK_TEXT[n]{};
        if (!info->tracks) {
            delete info;
            return nullptr;
        }
    }
    return info;
}

void fillMatch(FREEDB_CD_INFO *info, const std::string &category, const std::string &discId, const std::string &title,
               Conn *c)
{
    setText(info->category, wordOf(category, 32), 32);
    setText(info->discId, wordOf(discId, 16), 16);
    // The title waits here until readDone splits it; the title lines of the read reply are used
    // for the tracks only.
    c->queryTitle = title.substr(0, 255);
}

// Answers the server's greeting with the hello line: user, address, program and version, one word
// each. The fallback words matter because an empty one would shift the words after it.
void signOnLine(Conn *c, const std::string &line)
{
    const int32_t code = replyCode(line);
    if (code != 200 && code != 201) {
        // The state is not closing here, so a close reported by the pipe counts as a lost
        // connection and reaches the caller as kEvLost.
        closePipe(c);
        return;
    }
    uint8_t dotted[64] = {}, host[64] = {}, user[80] = {};
    CLS_GET_LOCAL_IPADR(dotted, host);
    CP_CORE_VAR_GET_STRING(CP_VAR_USER_NAME, user);
    std::string who = helloWord(STR_TEXT(user));
    if (who.empty()) who = "anonymous";
    std::string program;
    if (const CP_FSSPEC *app = CP_CORE_GET_CURAPPFILE()) program = helloWord(STR_TEXT(app->name));
    if (program.empty()) program = "keld";
    const std::string address = STR_TEXT(dotted).empty() ? "127.0.0.1" : STR_TEXT(dotted);
    if (sendLine(c, "cddb hello " + who + " " + address + " " + program + " V1")) {
        c->state = FREEDB_S_HANDSHAKE;
        c->parse = kAwaitCode;
        return;
    }
    event(c, kEvHelloFailed);
    c->state = FREEDB_S_CLOSING;
    closePipe(c);
}

void handshakeLine(Conn *c, const std::string &line)
{
    if (replyCode(line) != 200) {
        closePipe(c);
        return;
    }
    c->state = FREEDB_S_SHAKEN;
    event(c, kEvShaken);
}

// The first line must be code 210; after that each line is one server until a line starting with a
// dot. The old list is cleared only once the server has agreed to send a new one, so a refused
// request leaves it as it was.
void sitesLine(Conn *c, const std::string &line)
{
    if (c->parse == kAwaitCode) {
        if (replyCode(line) != 210) {
            c->state = FREEDB_S_CLOSING;
            event(c, kEvSitesFailed);
            closePipe(c);
            return;
        }
        c->heldBefore = uint32_t(gFREEDB ? gFREEDB->servers.size() : 0);
        if (gFREEDB) gFREEDB->servers.clear();
        c->parse = kSiteLines;
        return;
    }
    if (!line.empty() && line[0] == '.') {
        quit(c, false);
        return;
    }
    // This test comes after the one for the dot, so a list longer than the maximum is still read
    // to its end and the connection still quits.
    if (!gFREEDB || gFREEDB->servers.size() >= FREEDB_SERVERS_MAX) return;   // read and dropped
    std::string f[5];
    size_t at = 0;
    // Four blanks part five fields: "h 888 N1 W2 Some Town" gives "h", "888", "N1", "W2" and "Some
    // Town". A line with fewer than four blanks is passed over.
    for (int i = 0; i < 4; i++) {
        const size_t sp = line.find(' ', at);
        if (sp == std::string::npos) return;
        f[i] = line.substr(at, sp - at);
        at = sp + 1;
    }
    f[4] = line.substr(at);
    const long port = strtol(f[1].c_str(), nullptr, 10);
    // The main server is held in the preferences, so it is left out of the mirrors, compared
    // without regard to case. A port that is not a number becomes 0 and fails the range test.
    if (f[0].empty() || port < 1 || port > UINT16_MAX || sameHost(f[0], gFREEDB->prefs.host)) return;
    CLS_ADR a;
    CLS_ADR_INIT(&a);
    setText(a.host, f[0], 63);
    // The address holds a signed 16-bit port: 40000 is kept as -25536 and reads back as 40000 when
    // cast to unsigned.
    a.port = int16_t(uint16_t(port));
    a.kind = CLS_ADR_KIND_TCPIP;
    FREEDB_SERVER s{};
    CLS_ADR_TO_STORED(&a, s.address);
    setText(s.latitude, f[2], 15);
    setText(s.longitude, f[3], 15);
    setText(s.description, f[4], 63);
    gFREEDB->servers.push_back(s);
    gFREEDB->prefs.count = uint32_t(gFREEDB->servers.size());
}

void matchesReady(uint32_t refcon);

// Code 200 carries one match on the same line and is taken without asking. Code 211 starts a list
// that ends with a dot and goes to the user. Any other code ends the lookup, with 202 reported as
// no match.
void queryLine(Conn *c, const std::string &line)
{
    if (c->parse == kAwaitCode) {
        const int32_t code = replyCode(line);
        if (code == 200) {
            c->info = newInfo(c);
            if (!c->info) {
                quit(c, true);
                return;
            }
            std::string category, discId, title;
            matchFields(afterCode(line), &category, &discId, &title);
            fillMatch(c->info, category, discId, title, c);
            c->parse = kChosen;
        } else if (code == 211) {
            c->parse = kMatchLines;
        } else {
            callBack(c, code == 202 ? FREEDB_E_NO_MATCH : FREEDB_E_QUERY, nullptr);
            quit(c, true);
        }
        return;
    }
    if (c->parse != kMatchLines) return;
    if (!line.empty() && line[0] == '.') {
        uint8_t name[32];
        STR_C2P(kHookName, name);
        // The choice is put off to a hook, so the dialog does not run inside the parser while a
        // block of bytes is still being fed. The hook gets the id as its reference.
        c->hookId = CP_CORE_HOOK_REGISTER_EXTENDED(matchesReady, c->id, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, name, 1);
        c->dialogPending = true;
        c->parse = kWaitChoice;
        // Without a hook nobody would ever answer, so the lookup is treated as cancelled.
        if (!c->hookId) c->parse = kCancelled;
        return;
    }
    if (c->matches.size() >= FREEDB_MATCHES_MAX) return;   // read and dropped
    std::string category, discId, title;
    matchFields(line, &category, &discId, &title);
    FREEDB_MATCH m{};
    setText(m.category, wordOf(category, 32), 32);
    setText(m.discId, wordOf(discId, 15), 15);
    setText(m.title, title, 255);
    c->matches.push_back(m);
}

// The track number before '=' of a keyed line ("TTITLE12=..."), -1 without digits.
int32_t trackOf(const std::string &line, size_t keyLength, size_t eq)
{
    if (eq <= keyLength) return -1;
    int32_t n = 0;
    for (size_t i = keyLength; i < eq; i++) {
        if (!isdigit(static_cast<unsigned char>(line[i]))) return -1;
        n = std::min(n * 10 + (line[i] - '0'), 100000);
    }
    return n;
}

// The key must be given in capitals, as only the line's side is raised to upper case.
bool hasKey(const std::string &line, const char *key)
{
    const size_t n = strlen(key);
    if (line.size() < n) return false;
    for (size_t i = 0; i < n; i++)
        if (toupper(static_cast<unsigned char>(line[i])) != key[i]) return false;
    return true;
}

// Splits the query title at the first " / ": "Artist / Album" is cut at 6, giving "Artist" and,
// from 9 on, "Album". Without the separator both fields get the whole text.
void readDone(Conn *c)
{
    FREEDB_CD_INFO *info = c->info;
    // The connection lets go of info before the callback receives it, so later cleanup cannot free
    // what the caller now holds.
    c->info = nullptr;
    const size_t cut = c->queryTitle.find(" / ");
    const std::string artist = cut == std::string::npos ? c->queryTitle : c->queryTitle.substr(0, cut);
    const std::string title = cut == std::string::npos ? c->queryTitle : c->queryTitle.substr(cut + 3);
    setText(info->artist, artist, kArtistMax);
    setText(info->title, title, 255);
    c->state = FREEDB_S_CLOSING;
    callBack(c, FREEDB_OK, info);
    quit(c, true);
}

void readFailed(Conn *c)
{
    freeInfo(c);
    callBack(c, FREEDB_E_READ, nullptr);
    quit(c, true);
}

// Gathers "KEY=text" lines. A key may be repeated for a long text, so track and disc texts are
// appended and not replaced. A track number that is missing or beyond the disc's count fails the
// whole read; unknown keys are skipped.
void readLine(Conn *c, const std::string &line)
{
    if (c->parse == kAwaitCode) {
        if (replyCode(line) != 210) {
            readFailed(c);
            return;
        }
        c->parse = kReadLines;
        return;
    }
    if (!c->info) return;
    if (line.empty() || line[0] == '#') return;
    if (line[0] == '.') {
        readDone(c);
        return;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    const std::string text = line.substr(eq + 1);
    if (hasKey(line, "TTITLE") || hasKey(line, "EXTT")) {
        const bool title = hasKey(line, "TTITLE");
        const int32_t n = trackOf(line, title ? 6 : 4, eq);
        if (n < 0 || n >= c->info->trackCount) {
            readFailed(c);
            return;
        }
        FREEDB_TRACK_TEXT &t = c->info->tracks[n];
        appendText(title ? t.title : t.extended, text, 255);
    } else if (hasKey(line, "EXTD=")) {
        if (c->extendedSeen) appendText(c->info->extended, " ", 255);
        appendText(c->info->extended, text, 255);
        c->extendedSeen = true;
    } else if (hasKey(line, "PLAYORDER")) {
        // PLAYORDER ends the read without waiting for the dot. The state is then closing, so
        // lineOf drops the lines still to come and the result is delivered once.
        readDone(c);
    }
}

void lineOf(Conn *c, const std::string &line)
{
    switch (c->state) {
    case FREEDB_S_SIGN_ON: signOnLine(c, line); break;
    case FREEDB_S_HANDSHAKE: handshakeLine(c, line); break;
    case FREEDB_S_SITES: sitesLine(c, line); break;
    case FREEDB_S_QUERY: queryLine(c, line); break;
    case FREEDB_S_READ: readLine(c, line); break;
    default: break;
    }
}

// Lines may be split over several reads, so the unfinished part stays in c->line. It is swapped
// out before the parser runs, which leaves the buffer empty for the next line. The loop checks the
// state on each byte because a parser may finish the connection midway.
void feed(Conn *c, const uint8_t *b, uint32_t n)
{
    for (uint32_t i = 0; i < n && c->state != FREEDB_S_FINISHED; i++) {
        if (b[i] == '\n') {
            std::string line;
            line.swap(c->line);
            c->lineCut = false;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lineOf(c, line);
        } else if (c->line.size() < kLineMax) {
            c->line += char(b[i]);
        } else {
            c->lineCut = true;
        }
    }
}

/* ---- the selection ------------------------------------------------------------------------- */

void matchesReady(uint32_t refcon)
{
    Conn *c = find(refcon);
    if (!c) return;
    CP_CORE_HOOK_UNREGISTER(c->hookId);
    c->hookId = 0;
    if (!c->dialogPending) return;
    // Copied because FREEDB_CHOOSE clears the connection's matches, and the handler may call it
    // while still reading them.
    const std::vector<FREEDB_MATCH> matches = c->matches;
    const uint32_t id = c->id;
    if (!gFREEDB_UI.chooseMatch || !gFREEDB_UI.chooseMatch(id, matches.data(), uint32_t(matches.size()))) {
        // Looked up again by id, since the connection may have gone while the handler ran. A
        // handler that reports 0 without having answered cancels the lookup.
        if (Conn *left = find(id); left && left->dialogPending) FREEDB_CHOOSE(id, -1);
    }
}

/* ---- idle ---------------------------------------------------------------------------------- */

void idle(uint32_t)
{
    for (size_t i = 0; i < sConns.size();) {
        Conn *c = sConns[i].get();
        if (c->state == FREEDB_S_FINISHED) {
            if (c->hookId) CP_CORE_HOOK_UNREGISTER(c->hookId);
            if (c->pipe) CLS_PIPE_KILL(c->pipe, &sPipes);
            freeInfo(c);
            sConns.erase(sConns.begin() + long(i));
            continue;
        }
        i++;
        // The read command is sent from here for both ways of choosing, the single match and
        // FREEDB_CHOOSE.
        if (c->state == FREEDB_S_QUERY && c->parse == kChosen) {
            const std::string line = "cddb read " + STR_TEXT(c->info->category) + " " + STR_TEXT(c->info->discId);
            if (sendLine(c, line)) {
                c->state = FREEDB_S_READ;
                c->parse = kAwaitCode;
            } else {
                c->state = FREEDB_S_CLOSING;
                freeInfo(c);
                event(c, kEvReadFailed);
                closePipe(c);
            }
        } else if (c->state == FREEDB_S_QUERY && c->parse == kCancelled) {
            callBack(c, FREEDB_E_CANCELLED, nullptr);
            c->state = FREEDB_S_CLOSING;
            closePipe(c);
        }
        if (!c->pipe || c->state == FREEDB_S_FINISHED) continue;
        CLS_PIPE_IDLE(c->pipe);
        uint32_t waiting = 0;
        // Nothing is read until the last line has been written. At most 255 bytes are taken per
        // connection and pass, so a long reply is spread over many passes.
        if (c->state != FREEDB_S_FINISHED && CLS_PIPE_IS_OPEN(c->pipe) && CLS_PIPE_IS_WRITE_DONE(c->pipe) &&
            CLS_PIPE_COUNT(c->pipe, &waiting) && waiting) {
            uint8_t b[kReadMax];
            uint32_t n = std::min<uint32_t>(waiting, kReadMax);
            if (CLS_PIPE_READ(c->pipe, b, &n) && n) feed(c, b, n);
        }
    }
}

// A connection to the main server (server lists, or a lookup without
// mirrors) or the first mirror.
Conn *open(bool sites, CD_AUDIO_PLAYER *reader, FREEDB_CALLBACK callback, uintptr_t reference)
{
    if (!gFREEDB) return nullptr;
    CLS_ADR a;
    CLS_ADR_INIT(&a);
    if (!sites && !gFREEDB->servers.empty()) {
        CLS_ADR_FROM_STORED(gFREEDB->servers[0].address, &a);
    } else {
        STR_COPY_MAX(a.host, gFREEDB->prefs.host, 63);
        a.port = int16_t(gFREEDB->prefs.port);   // the address keeps a port above 32767 by its bits
    }
    a.kind = CLS_ADR_KIND_TCPIP;
    if (!a.host[0]) {
        CP_CORE_ERRORC("[FREEDB] No CD database server is set", 0, kInfo);
        return nullptr;
    }
    auto c = std::make_unique<Conn>();
    // Skips 0 when the counter wraps, so no connection has the id 0.
    c->id = ++sNextId ? sNextId : ++sNextId;
    c->sites = sites;
    c->reader = reader;
    c->callback = callback;
    c->reference = reference;
    Conn *raw = c.get();
    // Entered in the list before the pipe is made, so that a status arriving during the open can
    // already find it by id.
    sConns.push_back(std::move(c));
    raw->pipe = CLS_PIPE_NEW(&sPipes, CLS_PIPE_KIND_TCPIP, pipeStatus, raw->id, 0, 0);
    if (!raw->pipe || !CLS_PIPE_OPEN_ASYNC(raw->pipe, &a)) {
        CP_CORE_ERRORC("[FREEDB] The connection could not be opened", 0, STR_TEXT(a.host).c_str());
        if (raw->pipe) CLS_PIPE_KILL(raw->pipe, &sPipes);
        sConns.pop_back();
        return nullptr;
    }
    return raw;
}

// The stored form is big-endian for count and port; the other fields are copied as they are.
void prefsToStored(const FREEDB_PREFS &p, uint8_t out[sizeof(FREEDB_PREFS)])
{
    FREEDB_PREFS s = p;
    s.count = CORE_BE(s.count);
    s.port = CORE_BE(s.port);
    memcpy(out, &s, sizeof s);
}

FREEDB_PREFS prefsFromStored(const uint8_t *in)
{
    FREEDB_PREFS p;
    memcpy(&p, in, sizeof p);
    p.count = CORE_BE(p.count);
    p.port = CORE_BE(p.port);
    // The host is a 64-byte field with its length in the first byte, so a stored length above 63
    // would run past its end.
    if (p.host[0] > 63) p.host[0] = 63;
    return p;
}

void prefsDefaults(FREEDB_PREFS *p)
{
    *p = FREEDB_PREFS{};
    STR_C2P(FREEDB_DEFAULT_HOST, p->host);
    p->port = FREEDB_DEFAULT_PORT;
}

const uint8_t *key(const char *name, uint8_t *buf)
{
    STR_C2P(name, buf);
    return buf;
}

}  // namespace

// A second call does nothing and returns 1. The idle hook must exist before servers are fetched,
// since connections advance only there. A fetch that cannot start does not fail the call.
int32_t FREEDB_INIT(int32_t options)
{
    if (gFREEDB) return 1;
    gFREEDB = new (std::nothrow) FREEDB_CLIENT{};
    if (!gFREEDB) return 0;
    uint8_t name[32];
    STR_C2P(kIdleName, name);
    gFREEDB->idleHook = CP_CORE_HOOK_REGISTER_EXTENDED(idle, 0, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, name, 1);
    if (!gFREEDB->idleHook) {
        delete gFREEDB;
        gFREEDB = nullptr;
        return 0;
    }
    gFREEDB->options = options;
    if (!FREEDB_LOAD_PREFS()) FREEDB_FETCH_SERVERS();
    return 1;
}

void FREEDB_KILL(void)
{
    if (!gFREEDB) return;
    FREEDB_SAVE_PREFS();
    for (auto &c : sConns) {
        if (c->hookId) CP_CORE_HOOK_UNREGISTER(c->hookId);
        freeInfo(c.get());
        // Cleared before the pipe is killed, so a status raised by that cannot call back into the
        // caller.
        c->callback = nullptr;
        if (c->pipe) CLS_PIPE_KILL(c->pipe, &sPipes);
        c->pipe = nullptr;
    }
    sConns.clear();
    CP_CORE_HOOK_UNREGISTER(gFREEDB->idleHook);
    delete gFREEDB;
    gFREEDB = nullptr;
}

// Returns 0 when either record cannot be read, which makes FREEDB_INIT fetch a list. Defaults are
// set first, so the preferences are usable even then.
int32_t FREEDB_LOAD_PREFS(void)
{
    if (!gFREEDB) return 0;
    prefsDefaults(&gFREEDB->prefs);
    gFREEDB->servers.clear();
    uint8_t raw[sizeof(FREEDB_PREFS)], k[64];
    if (FT_PREFS_READ(raw, sizeof raw, key(FREEDB_PREFS_KEY, k), nullptr, 0, nullptr, nullptr) == 0) return 0;
    gFREEDB->prefs = prefsFromStored(raw);
    const uint32_t count = std::min<uint32_t>(gFREEDB->prefs.count, FREEDB_SERVERS_MAX);
    // Stays 0 until the entries are really in memory, so the count never promises servers that
    // failed to load.
    gFREEDB->prefs.count = 0;
    if (!count) return 1;
    std::vector<FREEDB_SERVER> list(count);
    if (FT_PREFS_READ(list.data(), count * sizeof(FREEDB_SERVER), key(FREEDB_SERVERS_KEY, k), nullptr, 0, nullptr,
                      nullptr) == 0)
        return 0;
    gFREEDB->servers = std::move(list);
    gFREEDB->prefs.count = count;
    return 1;
}

int32_t FREEDB_SAVE_PREFS(void)
{
    if (!gFREEDB) return 0;
    uint8_t raw[sizeof(FREEDB_PREFS)], k[64];
    // Bounds the write below, which takes its size from the count and its bytes from the vector.
    gFREEDB->prefs.count = std::min<uint32_t>(gFREEDB->prefs.count, uint32_t(gFREEDB->servers.size()));
    prefsToStored(gFREEDB->prefs, raw);
    if (!FT_PREFS_WRITE(raw, sizeof raw, key(FREEDB_PREFS_KEY, k), nullptr, 0, nullptr)) return 0;
    if (!gFREEDB->prefs.count) return 1;
    return FT_PREFS_WRITE(gFREEDB->servers.data(), gFREEDB->prefs.count * sizeof(FREEDB_SERVER),
                          key(FREEDB_SERVERS_KEY, k), nullptr, 0, nullptr)
               ? 1
               : 0;
}

// Starts a refresh and returns 1 once the connection is under way; the result comes through
// sitesEvent. The old count is put aside first, for restoreCount or for the case where nothing
// could be opened.
int32_t FREEDB_FETCH_SERVERS(void)
{
    if (!gFREEDB || !gFREEDB->prefs.host[0]) return 0;
    gFREEDB->savedCount = gFREEDB->prefs.count;
    gFREEDB->prefs.count = 0;
    gFREEDB->refreshing = 1;
    if (open(true, nullptr, nullptr, 0)) return 1;
    gFREEDB->prefs.count = gFREEDB->savedCount;
    gFREEDB->refreshing = 0;
    return 0;
}

int32_t FREEDB_GET_CD_INFO(CD_AUDIO_PLAYER *reader, FREEDB_CALLBACK callback, uintptr_t reference)
{
    if (!reader || !callback) return 0;
    uint8_t disc = 0;
    CD_AUDIO_GET_PROPERTY(reader, CD_AUDIO_P_DISC, &disc);
    // With no disc in the reader this returns 1 without opening a connection, and the callback is
    // not called.
    if (!disc) return 1;
    return open(false, reader, callback, reference) ? 1 : 0;
}

void FREEDB_DISPOSE_CD_INFO(FREEDB_CD_INFO *info)
{
    if (!info) return;
    delete[] info->tracks;
    delete info;
}

// Answers a pending match list; an index outside it, such as -1, cancels. It only records the
// choice, and the next idle pass acts on it. Returns 0 for an unknown id or a list that is already
// answered.
int32_t FREEDB_CHOOSE(uint32_t lookup, int32_t index)
{
    Conn *c = find(lookup);
    if (!c || !c->dialogPending || c->parse != kWaitChoice) return 0;
    c->dialogPending = false;
    if (index < 0 || size_t(index) >= c->matches.size()) {
        c->parse = kCancelled;
    } else {
        c->info = newInfo(c);
        if (!c->info) {
            c->matches.clear();
            quit(c, true);
            return 1;
        }
        const FREEDB_MATCH &m = c->matches[size_t(index)];
        STR_COPY(c->info->category, m.category);
        STR_COPY(c->info->discId, m.discId);
        c->queryTitle = STR_TEXT(m.title);
        c->parse = kChosen;
    }
    c->matches.clear();
    return 1;
}

uint32_t FREEDB_CONNECTIONS(void) { return uint32_t(sConns.size()); }

// Builds "cddb query" with the disc id as eight hex digits, the track count, each track's start in
// frames and the disc's length in seconds. A start of 3, 12, 40 gives 13500 + 900 + 40 = 14440. No
// tracks gives an empty line, which lookupEvent tests for.
std::vector<uint8_t> FREEDB_QUERY_LINE(CD_AUDIO_PLAYER *reader)
{
    CD_AUDIO_TRACK *tracks = nullptr;
    const uint8_t n = CD_AUDIO_LIST_TRACKS(reader, &tracks);
    if (!n) return {};
    uint32_t total = 0;
    CD_AUDIO_GET_PROPERTY(reader, CD_AUDIO_P_TOTAL, &total);
    char word[16];
    snprintf(word, sizeof word, "%08x", CD_AUDIO_DISC_ID(tracks, n, total));
    std::string q = std::string("cddb query ") + word + " " + std::to_string(n);
    for (uint8_t i = 0; i < n; i++)
        q += " " + std::to_string(tracks[i].start[0] * 4500u + tracks[i].start[1] * 75u + tracks[i].start[2]);
    // The total packs hours, minutes and seconds from the top byte down: 0x01020300 gives 3600 +
    // 120 + 3 = 3723. The lowest byte is left out.
    const uint32_t h = total >> 24, m = (total >> 16) & 0xFF, s = (total >> 8) & 0xFF;
    q += " " + std::to_string(h * 3600 + m * 60 + s);
    MEM_DISPOSE_PTR(&tracks);
    return std::vector<uint8_t>(q.begin(), q.end());
}

/* ---- the settings command's records ----------------------------------------------------------- */

namespace {

const CP_SETREC_FIELD kPrefsFields[] = {
    {"flag", offsetof(FREEDB_PREFS, flag), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"count", offsetof(FREEDB_PREFS, count), CP_SETF_UINT, 4, 0, FREEDB_SERVERS_MAX, nullptr, 0, 0},
    {"host", offsetof(FREEDB_PREFS, host), CP_SETF_PSTR, 64, 0, 63, nullptr, 0, 0},
    {"port", offsetof(FREEDB_PREFS, port), CP_SETF_UINT, 2, 1, UINT16_MAX, nullptr, 0, 0},
};

// The first two offsets lie inside the stored address at the front of the record: the host's 64
// bytes start at 108 and end where the port begins, at 172.
const CP_SETREC_FIELD kServerFields[] = {
    {"host", 108, CP_SETF_PSTR, 64, 0, 63, nullptr, 0, 0},
    {"port", 172, CP_SETF_UINT, 2, 1, UINT16_MAX, nullptr, 0, 0},   // the address's i16 holds it as its bits
    {"latitude", offsetof(FREEDB_SERVER, latitude), CP_SETF_PSTR, 16, 0, 15, nullptr, 0, 0},
    {"longitude", offsetof(FREEDB_SERVER, longitude), CP_SETF_PSTR, 16, 0, 15, nullptr, 0, 0},
    {"description", offsetof(FREEDB_SERVER, description), CP_SETF_PSTR, 64, 0, 63, nullptr, 0, 0},
};

int32_t recordLoad(const char *name, uint32_t size, const CP_FSSPEC *settings, std::vector<uint8_t> *bytes)
{
    uint8_t k[64];
    void *whole = nullptr;
    const int32_t r = FT_PREFS_READ(nullptr, 0, key(name, k), nullptr, 0, &whole, settings);
    if (r == 0 || !whole) return 0;
    const uint32_t n = MEM_GET_SIZE_PTR(whole);
    bytes->assign(static_cast<uint8_t *>(whole), static_cast<uint8_t *>(whole) + n);
    MEM_DISPOSE_PTR(&whole);
    // Drops a broken last record: with a size of 10, 25 bytes become 20. The division must come
    // first.
    bytes->resize(bytes->size() / size * size);
    return 1;
}

}  // namespace

const CP_SETREC_DESC gcFREEDB_PREFS_SETREC = {
    .name = FREEDB_PREFS_KEY,
    .where = "",
    .size = sizeof(FREEDB_PREFS),
    .flags = 0,
    .fields = kPrefsFields,
    .fieldCount = sizeof kPrefsFields / sizeof kPrefsFields[0],
    .defaults =
        [](uint8_t *rec) {
            FREEDB_PREFS p;
            prefsDefaults(&p);
            prefsToStored(p, rec);
        },
    .load =
        [](const CP_FSSPEC *settings, std::vector<uint8_t> *bytes) {
            FREEDB_PREFS p;
            // The defaults are put into bytes before the file is tried, so a caller that gets 0
            // still has a full record.
            prefsDefaults(&p);
            bytes->resize(sizeof p);
            prefsToStored(p, bytes->data());
            std::vector<uint8_t> file;
            if (!recordLoad(FREEDB_PREFS_KEY, sizeof(FREEDB_PREFS), settings, &file) || file.empty()) return 0;
            *bytes = file;
            return 1;
        },
    .save =
        [](const CP_FSSPEC *settings, const std::vector<uint8_t> &bytes) {
            uint8_t k[64];
            return FT_PREFS_WRITE(bytes.data(), bytes.size(), key(FREEDB_PREFS_KEY, k), nullptr, 0, settings) ? 1 : 0;
        },
    .changed = nullptr,
};

const CP_SETREC_DESC gcFREEDB_SERVERS_SETREC = {
    .name = FREEDB_SERVERS_KEY,
    .where = "",
    .size = sizeof(FREEDB_SERVER),
    .flags = CP_SETREC_F_LIST,
    .fields = kServerFields,
    .fieldCount = sizeof kServerFields / sizeof kServerFields[0],
    .defaults =
        [](uint8_t *rec) {
            CLS_ADR a;
            CLS_ADR_INIT(&a);
            a.kind = CLS_ADR_KIND_TCPIP;
            a.port = int16_t(FREEDB_DEFAULT_PORT);
            memset(rec, 0, sizeof(FREEDB_SERVER));
            CLS_ADR_TO_STORED(&a, rec);
        },
    .load = [](const CP_FSSPEC *settings,
               std::vector<uint8_t> *bytes) { return recordLoad(FREEDB_SERVERS_KEY, sizeof(FREEDB_SERVER), settings, bytes); },
    .save =
        [](const CP_FSSPEC *settings, const std::vector<uint8_t> &bytes) {
            uint8_t k[64];
            return FT_PREFS_WRITE(bytes.data(), bytes.size(), key(FREEDB_SERVERS_KEY, k), nullptr, 0, settings) ? 1 : 0;
        },
    .changed = nullptr,
};
