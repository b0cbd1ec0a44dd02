/*
 * comwcap.cpp -- the news feeds: feed objects, their timer, and the
 * polls of RSS and Atom feeds (comwcap.h).
 */
#include "engine/comwcap.h"

#include <strings.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/matspec.h"
#include "app/remdata.h"
#include "app/sysmess.h"
#include "comm/address.h"
#include "comm/dnr.h"
#include "comm/http.h"
#include "comm/pipe.h"
#include "comm/xmlparse.h"
#include "content/comids.h"
#include "content/comreq.h"
#include "content/comrows.h"
#include "content/container.h"
#include "content/extid.h"
#include "content/thingobj.h"
#include "content/thingprop.h"
#include "core/async.h"
#include "core/cpt.h"
#include "core/datetext.h"
#include "core/files.h"
#include "core/filesio.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/curshook.h"
#include "db/cursops.h"
#include "db/query.h"
#include "engine/comeng.h"
#include "engine/comlower.h"
#include "engine/comrss.h"
#include "engine/comwcapp.h"

namespace {

// The parameter is a reference to an array of five chars, so a code that is not exactly four
// characters long fails to compile.
constexpr uint32_t F(const char (&s)[5]) { return CP_FOURCC(s); }
constexpr uint32_t kWCAP = F("WCAP"), kTHID = F("THID"), kMEDI = F("MEDI");
constexpr uint32_t kSORC = F("SORC"), kSRCC = F("SRCC");   // the resource base's sources
constexpr uint32_t kRowsFlags = NTM_CURS_F_RAW | NTM_CURS_F_EMPTY_QUERY;
constexpr uint32_t kKeysFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO | NTM_CURS_F_EMPTY_QUERY;
constexpr uint32_t kThingClip = F("clip"), kThingMate = F("mate"), kThingDest = F("dest");
constexpr uint32_t kFlavText = F("TEXT"), kFlavString = F("STRG");
constexpr uint32_t kAppCreator = F("KELD"), kWireType = F("WIRE"), kWireComponent = F("TEXT"),
                   kWireTrack = F("DATA");
constexpr uint32_t kMediaCreator = F("ZAZU");
// A small bound for each pass: a line that sends without pause is read across many passes and the
// other feeds still get their turn.
constexpr uint32_t kTelexChunk = 255;   // bytes read a pass
constexpr uint32_t kStoryFirst = 4096;   // story buffer: first size
constexpr uint32_t kStoryStep = 1024;    // and growth
constexpr uint32_t kParserFlags = XML_F_HIDDEN | XML_F_KEEP_BAD_ENTITIES | XML_F_STOP_AFTER_ROOT | XML_F_RAW_TEXT;

// One enabled row of the feeds table. It lives in sWcap.feeds behind a unique_ptr, so its address
// stays the same while the list changes, but callbacks carry the serial and look the feed up
// again, because it can be removed between the call and the answer.
struct Feed {
    // Taken from a counter that is incremented first, so it starts at 1 and 0 can mean no feed
    // (State::inUse). A row that is changed gets a new Feed with a new serial, which makes answers
    // to the old one stale.
    uint64_t serial;
    uint8_t name[64];   // length-prefixed
    uint32_t recordId, container, destination;
    uint16_t type;
    CPD period;
    // The time at which the feed is due again; for a telex feed the wire file's name is also
    // formed from it.
    CPT next;
    // Set when the feed is added, so the first pass serves it without waiting for a period to end.
    bool due;
    uint8_t url[256];   // length-prefixed
    // Selection 0 holds the keys the lookup found, selection 1 those that no item of the document
    // has matched yet. While this is set, rssIdle starts no second poll of the feed.
    NTM_CURS *keys;     // the key lookup while a poll runs
    bool awaiting;      // the poll's reply is awaited (it counts in polls)
    bool dead;          // removed while its own work ran: freed at the next pass
    /* telex */
    uint8_t sourceName[64];   // length-prefixed; empty without a source
    CLS_ADR address;
    CLS_PIPE *pipe;
    KELDCOM_CONTAINER_INFO containerInfo;
    uint8_t pattern[64];   // 'FNAM'
    CP_FSSPEC wireFile;
    bool haveWireFile;
    // Where the next story will begin in the wire file. It is the file's size when the file was
    // taken up, advanced by the length of each story written.
    uint32_t fileOffset;
    KELD_COM_OBJ *wireMaterial;
    // True between a SOH and its EOT. A story may span several passes, so this and the bytes so
    // far are kept in the feed.
    bool inStory;
    std::vector<uint8_t> story;
};

// A request of a poll: its feed and the redirections so far.
struct PollRef {
    // A serial and not a pointer, so that httpReply can tell when the feed was removed while the
    // request ran.
    uint64_t serial;
    uint32_t redirects;
    uint32_t httpId;
};

// One enclosure download; only the list's head downloads.
struct Enclosure {
    uint64_t serial;
    uint64_t feed;          // the feed's serial (it may be gone by the end)
    // The destination, the container and its info are copies of the feed's values, because a
    // download can outlast its feed.
    uint32_t clipId, materialId, destination, container;
    KELDCOM_CONTAINER_INFO containerInfo;
    CPT date;
    uint32_t flavour;
    std::string url, materialName, fileName;
    uint32_t redirects;
    // The cap is read when the download starts, not when it is queued.
    uint64_t cap, received;   // the feed's byte cap, and the body's bytes so far
    // The first keeps a running head from being started again at the next pass. The second says
    // that the reply's head is done with and the file is open, so later parts are body from their
    // first byte.
    bool started, bodyStarted;
    uintptr_t requestKey;   // the running request's refcon; others are stale
    uint32_t httpId;
    FT_FILEREF *file;
    KELD_COM_OBJ *material;
};

// All the state of the feeds. The timer's pass marks feeds due. An RSS feed then goes through key
// lookup (keysHook), request (httpReply), a turn that writes the clips (readDocument) and pollEnd;
// a telex feed reads its pipe and queues a turn for a complete story. Enclosures found on the way
// wait in downloads, which the end of a pass starts when no poll is counted. No lock guards any of
// it, so hooks, replies, turns and passes must share one thread.
struct State {
    NTM_CURS *rows = nullptr;
    CP_ASYNC_REC *timer = nullptr;
    std::list<std::unique_ptr<Feed>> feeds;
    uint64_t serials = 0;
    // While this names a feed, feedRemove only marks that feed dead, since code further up the
    // stack still holds its pointer. 0 means none.
    uint64_t inUse = 0;        // the feed whose clips are being written (saves wait on the base)
    // Limits how many polls run at once and holds back the downloads. A poll adds one at its
    // lookup and gives it back when the reply arrives, when a start fails, or when the feed is
    // removed during the lookup.
    uint32_t polls = 0;        // replies awaited
    uint32_t pollsEnded = 0;
    XML_PARSER *parser = nullptr;
    CLS_PIPE *pipes = nullptr;               // the telex feeds' pipes
    std::map<uintptr_t, PollRef> requests;   // by refcon; a reply not found here is stale
    // The head is the one download that may be running; the entries behind it are ordered by date,
    // the latest first.
    std::list<std::unique_ptr<Enclosure>> downloads;
    uint64_t downloadSerials = 0;
    uintptr_t requestSeq = 0;
    // Item keys registered by a feed (by its row) that no lookup has seen
    // yet: a key is written in the background, and a poll that runs before
    // the write ends must still find its clip. Lower case key -> clip.
    std::map<uint32_t, std::map<std::string, uint32_t>> unseenKeys;
};
State sWcap;

/* ---- log ---------------------------------------------------------------------------------- */

// "[WCAP] " and the text to the system-message log; levels above 2 dropped.
void wcapLog(const Feed *f, int level, const char *format, ...) __attribute__((format(printf, 3, 4)));
void wcapLog(const Feed *f, int level, const char *format, ...)
{
    if (level > 2) return;
    // Sized so that nothing is cut twice: at most 244 characters of text and the 7 of the prefix
    // make 251, which fits both the line and a length-prefixed string of 255.
    char body[245];
    va_list ap;
    va_start(ap, format);
    vsnprintf(body, sizeof body, format, ap);
    va_end(ap);
    char line[256];
    snprintf(line, sizeof line, "[WCAP] %s", body);
    uint8_t text[256];
    STR_C2P(line, text);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_CONTENT, text, f ? f->name : nullptr, 0);
}

void wcapError(const char *what, const char *info)
{
    CP_CORE_MESSAGEC(what, -1, info, KELDCOM_LOCATION, 0, CP_MSG_LEVEL_ERROR);
}

std::string pstrText(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }
void textPstr(const std::string &s, uint8_t *p, uint32_t max)
{
    // Text over max is cut, and p must have room for max + 1 bytes. With max 63, a title of 70
    // bytes gives a length byte of 63 and 63 bytes of text. The length is one byte, so max may not
    // exceed 255.
    const size_t n = s.size() < max ? s.size() : max;
    p[0] = uint8_t(n);
    memcpy(p + 1, s.data(), n);
}

// Disposes a cursor and clears the variable also when the base took the
// cursor with it (the engine stops the feeds after closing the base).
void cursorDrop(NTM_CURS **c)
{
    if (*c) NTM_CURS_DISPOSE(c);
    *c = nullptr;
}

// Dead feeds are passed over, so a late callback treats a feed that waits to be freed as already
// gone.
Feed *feedBySerial(uint64_t serial)
{
    for (auto &f : sWcap.feeds)
        if (f->serial == serial && !f->dead) return f.get();
    return nullptr;
}
// Skipping dead feeds here lets a changed row get its new Feed while the old one still waits for
// the next pass.
Feed *feedByRecord(uint32_t id)
{
    for (auto &f : sWcap.feeds)
        if (f->recordId == id && !f->dead) return f.get();
    return nullptr;
}

/* ---- times ------------------------------------------------------------------------------------ */

// The next boundary of the period after now, counted from midnight (or,
// for whole days, from day 0). A zero period is due at every pass.
void startTime(Feed *f)
{
    CPT now{};
    CPT_GET(&now);
    CPD period = f->period;
    const uint32_t periodFrames = CPD_TO_FRAMES(&period);
    // With whole days the time of day is dropped and the day number rounded down: on day 100 a
    // period of 7 days gives 98, and the period added below makes 105.
    if (f->period.days) {
        now.hours = now.minutes = now.seconds = now.frames = 0;
        now.day -= now.day % int32_t(f->period.days);
    } else if (periodFrames) {
        // Shorter periods are rounded down within the day. At 10:37 with a period of 15 minutes,
        // the 7 minutes over are taken off, giving 10:30, and the period added below makes 10:45.
        // At exactly 10:45 the result is 11:00, so the boundary lies ahead of now.
        CPT midnight = now;
        midnight.hours = midnight.minutes = midnight.seconds = midnight.frames = 0;
        CPD sinceMidnight{};
        CPT_COMPARE(&now, &midnight, &sinceMidnight);
        const uint32_t frames = CPD_TO_FRAMES(&sinceMidnight);
        CPT_ADD_FRAMES(&midnight, frames - frames % periodFrames);
        now = midnight;
    }
    CPT_ADD_DURATION(&now, &period);
    f->next = now;
}

void telexOpen(Feed *f);
void telexSource(Feed *f, uint32_t source);

/* ---- feed objects --------------------------------------------------------------------------- */

void feedRemove(Feed *f)
{
    // Callers must not use f after this unless they set inUse themselves and look at f->dead,
    // since otherwise the feed is freed here.
    if (f->serial == sWcap.inUse) {   // its clip work is on the stack: later
        f->dead = true;
        return;
    }
    // A lookup still running counted its poll; an awaited reply gives its
    // count back itself.
    if (f->keys && !f->awaiting && sWcap.polls) sWcap.polls--;
    cursorDrop(&f->keys);
    if (f->pipe) CLS_PIPE_KILL(f->pipe, &sWcap.pipes);
    f->pipe = nullptr;
    if (f->wireMaterial) KELD_COM_OBJ_KILL(&f->wireMaterial);
    // This frees the feed, so the cursor, the pipe and the material it owns have to be released
    // before it.
    sWcap.feeds.remove_if([f](const std::unique_ptr<Feed> &p) { return p.get() == f; });
}

template <class T> T rowValue(NTM_CURS *c, uint32_t index, uint32_t field)
{
    // Starts as zero, so a field that yields nothing reads as 0, which the callers take as no
    // source, no destination or not enabled.
    T v{};
    NTM_CURS_FIELD_GET(c, 0, field, index, &v, sizeof v);
    return v;
}

// Builds a feed from row index of selection 0. An RSS feed is only recorded and waits for the next
// pass, while a telex feed opens its pipe at once. The caller makes sure the row has no live feed
// yet.
void feedAdd(uint32_t index)
{
    NTM_CURS *c = sWcap.rows;
    auto f = std::make_unique<Feed>();
    *f = {};
    f->serial = ++sWcap.serials;
    f->recordId = NTM_CURS_RECORD_GET_ID(c, 0, index);
    NTM_CURS_FIELD_GET(c, 0, F("NAME"), index, f->name, sizeof f->name);
    // The buffer holds a length byte and 63 characters. A longer stored name would leave a length
    // that points past the buffer for everyone who reads it later.
    if (f->name[0] > 63) f->name[0] = 63;
    f->type = rowValue<uint16_t>(c, index, F("TYPE"));
    f->destination = rowValue<uint32_t>(c, index, F("DEST"));
    f->container = rowValue<uint32_t>(c, index, F("MCON"));
    f->period = rowValue<CPD>(c, index, F("TIME"));
    if (f->type == KELDCOM_WCAP_TYPE_RSS) {
        NTM_CURS_FIELD_GET(c, 0, F("SRCE"), index, f->url, sizeof f->url);
        // An RSS feed may do without a container, since its texts are kept in records and only
        // enclosures need a folder. A telex feed, below, is resolved in any case because its
        // stories go to a file.
        if (f->container && !KELDCOM_RESOLVE_CONTAINER(0, f->container, &f->containerInfo))
            wcapLog(f.get(), 1, "container %u not found", unsigned(f->container));
        startTime(f.get());
        f->due = true;
    } else if (f->type == KELDCOM_WCAP_TYPE_TELEX) {
        NTM_CURS_FIELD_GET(c, 0, F("FNAM"), index, f->pattern, sizeof f->pattern);
        if (f->pattern[0] > 63) f->pattern[0] = 63;
        uint8_t stored[CLS_ADR_SIZE] = {};
        NTM_CURS_FIELD_GET(c, 0, F("LOCA"), index, stored, sizeof stored);
        CLS_ADR_FROM_STORED(stored, &f->address);
        // After the row's own address has been read, because telexSource replaces that address
        // only when the source has a connection record.
        if (const uint32_t source = rowValue<uint32_t>(c, index, kSORC)) telexSource(f.get(), source);
        if (!KELDCOM_RESOLVE_CONTAINER(0, f->container, &f->containerInfo))
            wcapLog(f.get(), 1, "container %u not found", unsigned(f->container));
        f->story.reserve(kStoryFirst);
        f->due = true;
        Feed *raw = f.get();
        // Into the list before the pipe opens: telexStatus finds its feed by serial in this list,
        // and a status that came earlier would be dropped.
        sWcap.feeds.push_back(std::move(f));
        telexOpen(raw);
        return;
    } else {
        // Nothing is kept for such a row; the object is freed on return.
        wcapLog(f.get(), 1, "feed type %u is not served", unsigned(f->type));
        return;
    }
    wcapLog(f.get(), 2, "feed added");
    sWcap.feeds.push_back(std::move(f));
}

bool rowEnabled(NTM_CURS *c, uint32_t index) { return rowValue<uint8_t>(c, index, F("STAT")) != 0; }

// Keeps the feeds in step with the table's rows as the cursor reports them: rows received, deleted
// elsewhere, dropped from the list or changed.
int32_t rowsHook(NTM_CURS *c, int32_t code, void *data, uintptr_t)
{
    if (c != sWcap.rows) return 0;
    switch (code) {
    // The feeds themselves stay until KELDCOM_WCAP_KILL; with rows null the timer's pass returns
    // at once.
    case NTM_CURS_MSG_DISPOSED:   // the base is closing: no pass serves the feeds any more
        sWcap.rows = nullptr;
        break;
    case NTM_CURS_MSG_RECEIVED:
        // Rows that already have a feed are skipped, so receiving the same rows again neither
        // doubles a feed nor disturbs its running poll.
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++)
            if (rowEnabled(c, i) && !feedByRecord(NTM_CURS_RECORD_GET_ID(c, 0, i))) feedAdd(i);
        break;
    case NTM_CURS_MSG_ECHO_REMOVED:   // a row deleted elsewhere
        if (Feed *f = feedByRecord(static_cast<const NTM_CURS_HOOK_PARAM *>(data)->recordId)) feedRemove(f);
        break;
    case NTM_CURS_MSG_LIST: {
        // Collected first and removed afterwards, because feedRemove takes entries out of the list
        // that the loop walks.
        std::list<Feed *> gone;
        for (auto &f : sWcap.feeds)
            if (NTM_CURS_RECORD_FIND_BY_ID(c, 0, f->recordId) < 0) gone.push_back(f.get());
        for (Feed *f : gone) feedRemove(f);
        break;
    }
    case NTM_CURS_MSG_CHANGED: {
        const uint32_t index = static_cast<const NTM_CURS_HOOK_PARAM *>(data)->index;
        if (index >= NTM_CURS_RECORD_COUNT(c, 0)) break;
        // A changed row is replaced and not patched: the old feed goes with its pipe and its poll,
        // and the new one starts fresh with a new serial. A row that was switched off is only
        // removed. The keys in unseenKeys go by the row's id, so they survive the change.
        if (Feed *f = feedByRecord(NTM_CURS_RECORD_GET_ID(c, 0, index))) feedRemove(f);
        if (rowEnabled(c, index)) feedAdd(index);
        break;
    }
    default:
        break;
    }
    return 0;
}


/* ---- telex feeds ---------------------------------------------------------------------------------- */

void telexStatus(CLS_PIPE *pipe, uint16_t code, uint32_t owner)
{
    Feed *f = feedBySerial(owner);
    // A status of a pipe that is no longer the feed's own is ignored.
    if (!f || f->pipe != pipe) return;
    // A line that was open and closed is opened again at once. One that could not be opened waits
    // CLS_RECONNECT_SECONDS, so a host that is down is not tried without pause.
    if (code == CLS_PIPE_S_CLOSED) {
        wcapLog(f, 2, "telex closed: opening again");
        CLS_PIPE_OPEN_ASYNC(pipe, &f->address);
    } else if (code == CLS_PIPE_S_OPEN_FAILED) {
        // The pipe layer opens it again at the retry time.
        CPT_GET(&pipe->reconnectTime);
        CPT_ADD_SECONDS(&pipe->reconnectTime, CLS_RECONNECT_SECONDS);
        pipe->flags |= CLS_PIPE_F_RECONNECT | CLS_PIPE_F_RECONNECT_PENDING;
    }
}

// A row that names a source of the resource base connects where the
// source's connection record says, and logs the source's name; the row's
// own address stays where the base has no connection for it.
void telexSource(Feed *f, uint32_t source)
{
    if (NTM_CURS *s = NTM_CURS_NEW_BY_ID(KELDREM_BASE_ID, kSORC, nullptr, source, NTM_CURS_F_RAW)) {
        NTM_CURS_FIELD_GET(s, 0, F("NAME"), 0, f->sourceName, sizeof f->sourceName);
        if (f->sourceName[0] > 63) f->sourceName[0] = 63;
        NTM_CURS_DISPOSE(&s);
    }
    NTM_CURS *k = NTM_CURS_NEW_BY_FIELD(KELDREM_BASE_ID, kSRCC, nullptr, kSORC, &source, NTM_CURS_F_RAW);
    if (k && NTM_CURS_RECORD_COUNT(k, 0)) {
        auto spec = std::make_unique<KELD_MATERIAL_SPEC>();
        // Cleared first, so a record shorter than the specification leaves zeros and not stray
        // bytes in the address.
        memset(spec.get(), 0, sizeof *spec);
        NTM_CURS_FIELD_GET(k, 0, F("DATA"), 0, spec.get(), KELD_MATERIAL_SPEC_SIZE);
        // Has to happen before telexOpen, which picks the pipe's kind and its target from this
        // address.
        f->address = spec->address;
        wcapLog(f, 2, "telex source %u \"%s\"", unsigned(source), pstrText(f->sourceName).c_str());
    } else {
        wcapLog(f, 1, "telex source %u has no connection: the feed's own address", unsigned(source));
    }
    if (k) NTM_CURS_DISPOSE(&k);
}

void telexOpen(Feed *f)
{
    // Sets the end of the current period, from which the first wire file's name is formed.
    startTime(f);
    // The pipe carries the serial as its owner, and f->pipe is set before the open below, because
    // telexStatus compares the two. Without a pipe the feed stays listed and telexIdle passes over
    // it.
    f->pipe = CLS_PIPE_NEW(&sWcap.pipes, f->address.kind, telexStatus, uint32_t(f->serial), 0, 0);
    if (!f->pipe) {
        wcapError("[WCAP] No pipe for a telex feed", pstrText(f->name).c_str());
        return;
    }
    CLS_PIPE_OPEN_ASYNC(f->pipe, &f->address);
}

// The clip's name: the story's characters 32 to 127 up to its first line end.
void storyName(const std::vector<uint8_t> &story, uint8_t *name)
{
    name[0] = 0;
    for (uint8_t c : story) {
        if (c == '\r' || c == '\n') break;
        // SOH and other control characters before the text are skipped, so SOH, "Budget", CR gives
        // the name "Budget". At most 63 characters are taken. The length byte counts along: at 0
        // the character goes to name[1] and the length becomes 1.
        if (c >= 32 && c <= 127 && name[0] < 63) name[1 + name[0]++] = c;
    }
}

// The period's wire file and its material, when the feed is due.
bool telexWireFile(Feed *f)
{
    // Within a period the same file and material serve story after story. A new period, or a file
    // or material that could not be had the last time, leads to the steps below.
    if (!f->due && f->haveWireFile && f->wireMaterial) return true;
    f->due = false;
    uint8_t fileName[256];
    // The name comes from the period's end and not from the present time, so all stories of a
    // period share one name, and a feed started again within that period finds the same file.
    CPT_TO_FORMAT_STRING(&f->next, f->pattern, fileName);
    FT_FIKS_FILENAME(fileName);
    if (!KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(&f->containerInfo, fileName, &f->wireFile, nullptr, 0)) {
        wcapError("[WCAP] No wire file in the feed's container", pstrText(fileName).c_str());
        f->haveWireFile = false;
        return false;
    }
    f->haveWireFile = true;
    std::string path;
    FT_SPEC_TO_PATH(&f->wireFile, path);
    struct stat st{};
    // Stories go to the end of the file, so the size found is the next story's offset: a file of
    // 12000 bytes left by an earlier run gives 12000.
    f->fileOffset = stat(path.c_str(), &st) == 0 && st.st_size > 0 && uint64_t(st.st_size) < 0xFFFFFFFFu
                        ? uint32_t(st.st_size) : 0;
    uint8_t materialName[256];
    textPstr(pstrText(fileName) + ".file", materialName, 63);
    // A file that already has bytes may have its material in the base, and that one is continued.
    // An id of 0 makes KELD_COM_OBJ_NEW start a new material.
    const uint32_t existing = f->fileOffset ? KELDCOM_MATERIAL_FIND(f->container, materialName, &f->wireFile) : 0;
    if (f->wireMaterial) KELD_COM_OBJ_KILL(&f->wireMaterial);
    f->wireMaterial = KELD_COM_OBJ_NEW(nullptr, KELD_COM_OBJ_MATERIAL, existing, 0, 0, 0);
    if (!f->wireMaterial) return false;
    KELD_COM_OBJ_SET_MATERIAL_PROPERTY(f->wireMaterial, KELD_COM_MAT_NAME, 0, materialName);
    KELD_COM_OBJ_SET_MATERIAL_PROPERTY(f->wireMaterial, KELD_COM_MAT_FLAV, kWireType, nullptr);
    KELD_COM_OBJ_SET_MATERIAL_PROPERTY(f->wireMaterial, KELD_COM_MAT_MCON, f->container, nullptr);
    KELD_COM_OBJ_SET_MATERIAL_PROPERTY(f->wireMaterial, KELD_COM_MAT_KIND, KELDCOM_WCAP_WIRE_MATERIAL_KIND, nullptr);
    KELD_COM_OBJ_SET_MATERIAL_PROPERTY(f->wireMaterial, KELD_COM_MAT_FNAM, 0, fileName);
    KELD_COM_OBJ_SET_MATERIAL_PROPERTY(f->wireMaterial, KELD_COM_MAT_MSTA, KELDCOM_WCAP_MATERIAL_READY, nullptr);
    return true;
}

// One story: appended to the period's wire file, and a text clip onto it.
void telexStory(Feed *f, const std::vector<uint8_t> &story)
{
    if (!telexWireFile(f)) return;
    const uint32_t length = uint32_t(story.size());
    FT_FILEREF *w = nullptr;
    // The order is file, material, clip: a story that could not be written leaves neither a new
    // size nor a clip that points at bytes which are not there.
    if (!FT_W_OPEN_EXTENDED(&f->wireFile, kAppCreator, kWireType, &w, 0, 1) || !w) {
        wcapError("[WCAP] The wire file could not be opened", pstrText(f->wireFile.name).c_str());
        return;
    }
    const bool written = FT_W_WRITEOBJ(w, length, story.data()) != 0;
    FT_W_CLOSE_EXTENDED(&w);
    if (!written) {
        wcapError("[WCAP] A story could not be written", pstrText(f->wireFile.name).c_str());
        return;
    }
    // Taken before the offset moves on. With an offset of 12000 and a story of 800 bytes, the
    // clip's component starts at 12000 with length 800, and the next story and the material's size
    // stand at 12800.
    const uint32_t offset = f->fileOffset;
    f->fileOffset += length;
    const uint64_t fileSize = f->fileOffset;   // the field holds 64 bits
    KELD_COM_OBJ_SET_MATERIAL_PROPERTY(f->wireMaterial, KELD_COM_MAT_SIZE, 0, &fileSize);
    KELD_COM_OBJ_TOUCH(f->wireMaterial);
    KELD_COM_OBJ_SAVE(f->wireMaterial);
    const uint32_t material = KELD_COM_OBJ_GET_ID(f->wireMaterial);
    KELD_COM_OBJ *clip = KELD_COM_OBJ_NEW(nullptr, KELD_COM_OBJ_CLIP, 0, 0, 0, 0);
    if (!clip) return;
    uint8_t name[64];
    storyName(story, name);
    KELD_COM_OBJ_SET_CLIP_PROPERTY(clip, KELD_COM_CLIP_NAME, 0, name);
    KELD_COM_OBJ_SET_CLIP_PROPERTY(clip, KELD_COM_CLIP_MEDI, material, nullptr);
    KELD_COM_OBJ_SET_COMPONENT_MATERIAL(clip, kWireComponent, kWireTrack, material, int32_t(offset), length);
    KELD_COM_OBJ_SET_CLIP_PROPERTY(clip, KELD_COM_CLIP_SEEN, KELDCOM_WCAP_SEEN, nullptr);
    KELD_COM_OBJ_SET_CLIP_PROPERTY(clip, KELD_COM_CLIP_KIND, KELDCOM_WCAP_KIND_TEXT, nullptr);
    if (!KELD_COM_OBJ_SAVE(clip)) wcapError("[WCAP] A story's clip could not be saved", pstrText(name).c_str());
    KELD_COM_OBJ_KILL(&clip);
}

// The story written in a turn of its own (as a feed's items, httpReply).
void telexNewClip(Feed *f)
{
    const uint64_t serial = f->serial;
    // The turn may run after this call has returned, so it gets a copy of the story, whose buffer
    // telexIdle clears, and the serial, which finds nothing if the feed has gone by then.
    KELDCOM_ROWS_TURN("[WCAP] wire story", [serial, story = f->story](uint32_t) {
        if (Feed *feed = feedBySerial(serial)) telexStory(feed, story);
    });
}

// A pass: at most 255 bytes read; stories run from SOH through EOT.
void telexIdle(Feed *f)
{
    if (!f->pipe) return;
    CLS_PIPE_IDLE(f->pipe);
    if (!(f = feedBySerial(f->serial)) || !f->pipe) return;   // a status may have removed it
    uint32_t waiting = 0;
    if (!CLS_PIPE_COUNT(f->pipe, &waiting) || !waiting) return;
    uint8_t chunk[kTelexChunk];
    uint32_t n = waiting < kTelexChunk ? waiting : kTelexChunk;
    if (!CLS_PIPE_READ(f->pipe, chunk, &n) || !n) return;
    // Start is the first byte of this chunk not yet stored. For a story carried over from the last
    // pass that is 0. If its EOT stands at 10 and the next SOH at 11, bytes 0 to 10 complete the
    // old story, start becomes 11, and the rest is kept after the loop.
    uint32_t start = 0;
    for (uint32_t i = 0; i < n; i++) {
        // A SOH inside an unfinished story drops what was gathered and begins again. Bytes between
        // an EOT and the next SOH belong to no story and are not kept.
        if (chunk[i] == KELDCOM_WIRE_SOH) {
            f->story.clear();
            f->inStory = true;
            start = i;
        } else if (chunk[i] == KELDCOM_WIRE_EOT && f->inStory) {
            if (f->story.capacity() < f->story.size() + (i + 1 - start))
                f->story.reserve(f->story.size() + (i + 1 - start) + kStoryStep);
            f->story.insert(f->story.end(), chunk + start, chunk + i + 1);
            // A removal while the turn is being queued then only marks the feed, so f stays valid
            // for the check of f->dead below; the next pass frees it.
            sWcap.inUse = f->serial;
            telexNewClip(f);
            sWcap.inUse = 0;
            if (f->dead) return;
            f->story.clear();
            f->inStory = false;
        }
    }
    // An unfinished story keeps this chunk's share, and the next pass goes on from there.
    if (f->inStory) f->story.insert(f->story.end(), chunk + start, chunk + n);
}

/* ---- RSS and Atom: the clip of an item ------------------------------------------------------ */

void propString(uint32_t clip, uint32_t code, const std::string &s)
{
    // Cut at 255 bytes to fit the length byte; the size passed on counts that byte too. Longer
    // texts go through propText, which stores the text with its terminating zero.
    uint8_t p[256];
    textPstr(s, p, 255);
    KELD_COM_PROP_SET_EXT(clip, kThingClip, p, p[0] + 1u, code, nullptr, 0, nullptr, 0, 0, kFlavString);
}

void propText(uint32_t thing, uint32_t type, uint32_t code, const std::string &s)
{
    KELD_COM_PROP_SET_EXT(thing, type, s.c_str(), uint32_t(s.size() + 1), code, nullptr, 0, nullptr, 0, 0, kFlavText);
}

// A new text material record holding the item's text; its id, or 0.
uint32_t textMaterial(uint32_t clipId, const KELDCOM_RSS_ITEM &item, const CPT &date, uint32_t flavour)
{
    // Makes only the record, in selection 1. The text itself is added by itemClip as a property,
    // after the clip has been saved.
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kMEDI, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
    if (!c) return 0;
    uint32_t id = 0;
    if (NTM_CURS_SELECTION_CREATE(c, 1, 1)) {
        // The id is there as soon as the selection has been made, so the name and the fields can
        // use it before the record is inserted.
        id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
        uint8_t name[256];
        textPstr(_KELDCOM_WCAP_MAKE_MATERIAL_NAME(clipId, item.title, item.textName.c_str(), "txt.rec", 60), name, 63);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, F("NAME"), 0, name, 0, 0);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, F("MEDI"), 0, id);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, F("DATE"), 0, &date, sizeof date, 0);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, F("FLAV"), 0, flavour);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, F("FLAG"), 0, KELDCOM_WCAP_TEXT_MATERIAL_FLAGS);
        // A failed insert also clears the id, so the caller never links a clip to a record that
        // was not written.
        if (!id || !NTM_CURS_SELECTION_INSERT(c, 1)) id = 0;
    }
    NTM_CURS_DISPOSE(&c);
    if (!id) wcapError("[WCAP] No text material for a feed item", item.title.c_str());
    return id;
}

uint32_t downloadQueue(const Feed *f, uint32_t clipId, const KELDCOM_RSS_ITEM &item, const CPT &date);
void downloadStart(void);
void downloadRemove(Enclosure *e);

// Makes or updates the clip of one item; the key leaves the poll's
// selection of unseen keys when it is found.
void itemClip(Feed *f, const KELDCOM_RSS_ITEM &item)
{
    uint8_t key[256];
    KELDCOM_RSS_ITEM_KEY(item, f->name, key);
    CPT date{};
    // An item with no date, or with one that cannot be read, is dated now.
    if (!item.hasDate || !CPT_STRING_TO_CPT_RFC822(item.date.c_str(), &date)) CPT_GET(&date);
    uint32_t known = 0;
    NTM_CURS *keys = f->keys;
    // Selection 1 shrinks as items are matched, so what is left after the last item is exactly the
    // set pruneKeys counts as missed. Keys are compared without regard to case, and the lengths
    // must agree first.
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(keys, 1); i++) {
        uint8_t text[256] = {0};
        NTM_CURS_FIELD_GET(keys, 1, F("TEXT"), i, text, sizeof text);
        if (text[0] == key[0] && strncasecmp(reinterpret_cast<char *>(text + 1), reinterpret_cast<char *>(key + 1), key[0]) == 0) {
            NTM_CURS_FIELD_GET(keys, 1, F("ID  "), i, &known, sizeof known);
            NTM_CURS_DATA_REMOVE_ONE(keys, 1, i);
            break;
        }
    }
    std::string lowered(reinterpret_cast<const char *>(key + 1), key[0]);
    for (char &ch : lowered) ch = char(tolower(static_cast<unsigned char>(ch)));
    // Say an item was registered in one poll and the next lookup does not show its key yet: the
    // clip is found here. Once a lookup does show it, the entry is erased. A new item that stands
    // twice in one document is caught the same way and updates the clip its first copy made.
    auto &unseen = sWcap.unseenKeys[f->recordId];
    if (const auto pending = unseen.find(lowered); pending != unseen.end()) {
        if (!known) known = pending->second;   // registered, not yet written
        else unseen.erase(pending);            // the base holds it now
    }
    KELD_COM_OBJ *clip = KELD_COM_OBJ_NEW(nullptr, KELD_COM_OBJ_CLIP, known, 0, 0, 0);
    if (!clip) return;
    const uint32_t clipId = KELD_COM_OBJ_GET_ID(clip);
    // Decides most of what follows: date, kind, seen mark, media and trigger are for new clips
    // only, while the name, the flags and the properties are written at every poll, so a changed
    // title reaches the clip.
    const bool isNew = !known;
    uint32_t baseMaterial = 0;
    if (isNew) {
        KELDCOM_EXTID_REGISTER(kThingClip, clipId, f->recordId, key, 0, 0);
        sWcap.unseenKeys[f->recordId][lowered] = clipId;
        KELD_COM_OBJ_SET_CLIP_PROPERTY(clip, KELD_COM_CLIP_DATE, 0, &date);
        KELD_COM_OBJ_SET_CLIP_PROPERTY(clip, KELD_COM_CLIP_DURA, 0, nullptr);
    } else {
        // The material that receives the new text when an item already known has changed.
        KELD_COM_OBJ_GET_CLIP_PROPERTY(clip, KELD_COM_CLIP_MEDI, &baseMaterial);
    }
    uint8_t name[256];
    textPstr(item.title, name, 63);
    KELD_COM_OBJ_SET_CLIP_PROPERTY(clip, KELD_COM_CLIP_NAME, 0, name);
    KELD_COM_OBJ_SET_CLIP_PROPERTY(clip, KELD_COM_CLIP_FLAG, KELDCOM_WCAP_CLIP_FLAGS, nullptr);
    // Values the item lacks are left alone, so the clip keeps what an earlier poll stored.
    if (!item.channelTitle.empty()) propString(clipId, F("FEED"), item.channelTitle);
    for (uint32_t p = 0; p < 4; p++)
        if (item.hasProp[p]) propString(clipId, gKELDCOM_RSS_PROP_CODES[p], item.props[p]);
    if (!item.text.empty()) propText(clipId, kThingClip, F("DESC"), item.text);
    if (!item.tags.empty()) propString(clipId, F("TAGS"), item.tags);
    // A new clip's enclosures are queued; it is triggered when its download ends.
    const uint32_t mediaFlavour = isNew && !item.enclosures.empty() ? downloadQueue(f, clipId, item, date) : 0;
    // The text's flavour is worked out from a copy without enclosures when no media was queued, so
    // that enclosures which will not be fetched do not influence it.
    KELDCOM_RSS_ITEM textOf = item;
    if (!mediaFlavour) textOf.enclosures.clear();
    const uint32_t flavour = KELDCOM_RSS_TEXT_FLAVOUR(textOf);
    uint32_t newMaterial = 0;
    if (!item.text.empty()) {
        // A clip without a base material gets a text record of its own; otherwise the text goes
        // into the material it has, and no second record is made.
        if (!baseMaterial) {
            newMaterial = textMaterial(clipId, item, date, flavour);
            if (newMaterial) KELD_COM_OBJ_SET_CLIP_PROPERTY(clip, KELD_COM_CLIP_MEDI, newMaterial, nullptr);
        } else {
            propText(baseMaterial, kThingMate, F("DATA"), item.text);
        }
    }
    // Media decides the kind before text does, since the enclosure will become the clip's base
    // material.
    if (isNew && mediaFlavour) {
        if (const uint32_t kind = KELD_COM_CLIPKIND_FROM_FLAVOR(mediaFlavour))
            KELD_COM_OBJ_SET_CLIP_PROPERTY(clip, KELD_COM_CLIP_KIND, kind, nullptr);
    } else if (isNew && !item.text.empty()) {
        KELD_COM_OBJ_SET_CLIP_PROPERTY(
            clip, KELD_COM_CLIP_KIND,
            flavour == KELDCOM_RSS_FLAV_PROMPT ? KELDCOM_WCAP_KIND_PROMPT : KELDCOM_WCAP_KIND_TEXT, nullptr);
    }
    if (isNew) KELD_COM_OBJ_SET_CLIP_PROPERTY(clip, KELD_COM_CLIP_SEEN, KELDCOM_WCAP_SEEN, nullptr);
    const bool saved = KELD_COM_OBJ_SAVE(clip);
    KELD_COM_OBJ_KILL(&clip);
    if (!saved) {
        wcapError("[WCAP] A feed item's clip could not be saved", item.title.c_str());
        return;
    }
    // After the save, so that a clip which could not be written gets no material attached.
    if (newMaterial) {
        propText(newMaterial, kThingMate, F("DATA"), item.text);
        // The text is the base material only of a new clip without media.
        KELDCOM_ATTACH_MATERIAL_EXT(newMaterial, clipId,
                                    isNew && !mediaFlavour ? KELDCOM_WCAP_ATTACH_BASE : KELDCOM_WCAP_ATTACH_COMPONENTS,
                                    nullptr, 0);
    }
    // A clip that waits for media is not sent on here; downloadReply triggers it when the file is
    // complete.
    if (isNew && !mediaFlavour && f->destination)
        KELDBAM_TRIGGER_THING2THING(clipId, kThingClip, f->destination, kThingDest, 0, 0);
}

/* ---- RSS and Atom: the poll ------------------------------------------------------------------ */

void pollEnd(Feed *f)
{
    // Closes a poll for the feed, which may be null when it was removed meanwhile. It leaves
    // sWcap.polls alone; callers settle that count themselves.
    if (f) f->awaiting = false;
    if (f) cursorDrop(&f->keys);
    sWcap.pollsEnded++;
}

// Keys not seen by this poll: counted, deleted at the sixth miss.
void pruneKeys(Feed *f)
{
    NTM_CURS *c = f->keys;
    std::list<uint32_t> drop;
    // Walked from the end, because taking an entry out moves the later ones down.
    for (uint32_t i = NTM_CURS_RECORD_COUNT(c, 1); i-- > 0;) {
        uint16_t misses = 0;
        NTM_CURS_FIELD_GET(c, 1, F("TO  "), i, &misses, sizeof misses);
        if (misses < KELDCOM_WCAP_KEY_MISSES_MAX) {
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, F("TO  "), i, misses + 1u);
        } else {
            drop.push_back(NTM_CURS_RECORD_GET_ID(c, 1, i));
            NTM_CURS_DATA_REMOVE_ONE(c, 1, i);
        }
    }
    if (NTM_CURS_RECORD_COUNT(c, 1) && !NTM_CURS_SELECTION_MODIFY(c, 1))
        wcapError("[WCAP] Feed item keys could not be counted", pstrText(f->name).c_str());
    // Selection 1 serves twice: first it holds the keys whose count goes up, and once they are
    // written it is emptied and filled with the keys to delete. Without this the delete would take
    // the counted keys too.
    NTM_CURS_DATA_DISPOSE(c, 1);
    for (uint32_t id : drop) {
        const int32_t at = NTM_CURS_RECORD_FIND_BY_ID(c, 0, id);
        if (at >= 0) NTM_CURS_RECORD_TO_SELECTION(c, c, uint32_t(at), 0);
    }
    if (!drop.empty() && !NTM_CURS_SELECTION_DELETE(c, 1))
        wcapError("[WCAP] Feed item keys could not be deleted", pstrText(f->name).c_str());
}

void saveUnparsed(const Feed *f, const char *doc, uint32_t length)
{
    if (!gKELDCOM_ENG) return;
    uint8_t file[256];
    textPstr("RSS-" + pstrText(f->name) + ".xml", file, 63);
    FT_FIKS_FILENAME(file);
    std::string path;
    FT_SPEC_TO_PATH(&gKELDCOM_ENG->folder, path);
    path += "/" + pstrText(file);
    // The file is overwritten each time, so the engine's folder holds just the latest unread
    // document of a feed.
    FILE *out = fopen(path.c_str(), "wb");
    if (!out || fwrite(doc, 1, length, out) != length) wcapError("[WCAP] The unread feed could not be kept", path.c_str());
    if (out) fclose(out);
}

void readDocument(Feed *f, const char *doc, uint32_t length)
{
    // One parser serves all feeds. It is made at the first document and emptied before and after
    // each one, so nothing of one feed's document reaches the next.
    if (!sWcap.parser) {
        static const uint8_t name[] = "\x04" "WCAP";
        sWcap.parser = XML_PARSE_INIT(name, kParserFlags);
    }
    if (!sWcap.parser) {
        wcapError("[WCAP] No XML parser for the feeds", nullptr);
        return;
    }
    XML_PARSE_CLEAR(sWcap.parser);
    // Returns before any key is counted, so a broken document costs no item a miss.
    if (!XML_PARSE_DATA(sWcap.parser, doc, length)) {
        wcapLog(f, 1, "rss feed XML parse error");
        saveUnparsed(f, doc, length);
        return;
    }
    wcapLog(f, 1, "rss feed received");
    sWcap.inUse = f->serial;
    // Looked at before each item: saving a clip can let other work in, which may remove the feed
    // or close the base and take the key cursor with it.
    for (const KELDCOM_RSS_ITEM &item : KELDCOM_RSS_READ_ITEMS(sWcap.parser))
        if (!f->dead && f->keys) itemClip(f, item);
    XML_PARSE_CLEAR(sWcap.parser);
    if (!f->dead && f->keys) pruneKeys(f);
    sWcap.inUse = 0;
}

void httpReply(int32_t result, void *data, uint32_t count, uintptr_t refcon);

// Starts a request under a refcon that was not used before and records it for httpReply. It does
// not count the poll: when it returns false, the caller has to settle sWcap.polls.
bool request(const uint8_t *url, uint64_t serial, uint32_t redirects)
{
    const uintptr_t key = ++sWcap.requestSeq;
    const uint32_t id = HTTP_READ_URL_EX(url, httpReply, key, 0);
    if (!id) return false;
    sWcap.requests[key] = PollRef{serial, redirects, id};
    return true;
}

// The value of a header line ("Name: value", the name in any case), or empty.
std::string headerValue(const char *reply, uint32_t length, const char *name)
{
    const std::string head(reply, length);
    const size_t n = strlen(name);
    size_t at = 0;
    while ((at = head.find('\n', at)) != std::string::npos) {
        ++at;
        // The search starts after the first line end, so the status line is never matched. With
        // "HTTP/1.1 200 OK" the next line begins at 17; for "Content-Length: 512" the value starts
        // at 17 + 14 + 2 = 33, the line ends at 36, and 3 characters are returned.
        if (strncasecmp(head.c_str() + at, name, n) == 0 && head.compare(at + n, 2, ": ") == 0) {
            const size_t end = head.find_first_of("\r\n", at);
            return head.substr(at + n + 2, end == std::string::npos ? std::string::npos : end - at - n - 2);
        }
        // Stops at the empty line, so text in the body that looks like a header is not taken for
        // one.
        if (head.compare(at, 2, "\r\n") == 0) break;   // the header's end
    }
    return {};
}

// The "Location: " line of a redirection, or empty.
std::string location(const char *reply, uint32_t length) { return headerValue(reply, length, "Location"); }

// The declared body length; 0 when none is declared.
uint64_t contentLength(const std::string &head)
{
    const std::string v = headerValue(head.data(), uint32_t(head.size()), "Content-Length");
    // With 0 the length is unknown and the head is let through; the running count in downloadReply
    // then keeps the cap.
    return v.empty() ? 0 : strtoull(v.c_str(), nullptr, 10);
}

bool statusIs(const char *reply, uint32_t length, const char *code)
{
    for (const char *v : {"HTTP/1.1 ", "HTTP/1.0 "}) {
        const std::string s = std::string(v) + code;
        // The length is checked first, so a reply shorter than the status text is not read past
        // its end.
        if (length >= s.size() && strncasecmp(reply, s.c_str(), s.size()) == 0) return true;
    }
    return false;
}

// Ends a poll's request, or follows its redirection. The reply's memory belongs to this function
// and every way out disposes it, after whatever is still needed has been copied.
void httpReply(int32_t result, void *data, uint32_t count, uintptr_t refcon)
{
    const auto found = sWcap.requests.find(refcon);
    if (found == sWcap.requests.end()) {   // the feeds stopped meanwhile
        MEM_DISPOSE_PTR(&data);
        return;
    }
    // Copied because the entry is erased next; from then on the same refcon counts as stale.
    const PollRef r = found->second;
    const PollRef *ref = &r;
    sWcap.requests.erase(found);
    // Given back as soon as the reply is here; a redirection that is followed adds one again
    // below.
    if (sWcap.polls) sWcap.polls--;
    Feed *f = feedBySerial(ref->serial);
    const char *reply = static_cast<const char *>(data);
    if (!f || result != HTTP_DONE || !reply || !count) {
        if (f) wcapLog(f, 1, "rss feed: no reply");
        MEM_DISPOSE_PTR(&data);
        pollEnd(f);
        return;
    }
    if (count > KELDCOM_WCAP_REPLY_MAX) {
        wcapError("[WCAP] A feed's reply is too large", pstrText(f->name).c_str());
        MEM_DISPOSE_PTR(&data);
        pollEnd(f);
        return;
    }
    if (statusIs(reply, count, "301") || statusIs(reply, count, "302")) {
        const std::string to = location(reply, count);
        MEM_DISPOSE_PTR(&data);
        uint8_t url[256];
        textPstr(to, url, 255);
        if (to.empty() || to.size() > 255 || strncasecmp(to.c_str(), "http://", 7) != 0 ||
            ref->redirects >= KELDCOM_WCAP_REDIRECTS_MAX) {
            wcapLog(f, 1, "rss feed: redirection not followed: %s", to.c_str());
            pollEnd(f);
            return;
        }
        if (request(url, f->serial, ref->redirects + 1)) sWcap.polls++;
        else pollEnd(f);
        return;
    }
    const char *doc = nullptr;
    // The document starts at the first < after the first line end; what stands before it is
    // dropped.
    for (uint32_t i = 0; i + 2 < count && !doc; i++)
        if (reply[i] == '\r' && reply[i + 1] == '\n') {
            const void *lt = memchr(reply + i + 2, '<', count - i - 2);
            doc = static_cast<const char *>(lt);
        }
    if (!doc) {
        wcapLog(f, 1, "rss feed: the reply holds no document");
        MEM_DISPOSE_PTR(&data);
        pollEnd(f);
        return;
    }
    // The items are written in a turn of their own: the turn current now may
    // hold the base for many passes. The poll ends after it.
    std::string document(doc, size_t(reply + count - doc));
    MEM_DISPOSE_PTR(&data);
    const uint64_t serial = f->serial;
    // Until this turn has run, the feed keeps awaiting and keys set: no new poll of it starts, and
    // feedRemove does not take off a count that was already given back. If the feed goes first,
    // pollEnd gets null and the poll still counts as ended.
    if (!KELDCOM_ROWS_TURN("[WCAP] feed items", [serial, document = std::move(document)](uint32_t) {
            Feed *feed = feedBySerial(serial);
            if (feed) readDocument(feed, document.data(), uint32_t(document.size()));
            pollEnd(feed);
        }))
        pollEnd(f);
}


/* ---- RSS and Atom: enclosure downloads ---------------------------------------------------------- */

Enclosure *downloadByKey(uintptr_t key)
{
    // Entries without a running request all have key 0, so callers must not ask for 0.
    for (auto &e : sWcap.downloads)
        if (e->requestKey == key) return e.get();
    return nullptr;
}

// Closes what the entry holds and frees it. It does not stop the request: a caller with a reply
// still running aborts that itself.
void downloadRemove(Enclosure *e)
{
    if (e->file) FT_W_CLOSE_EXTENDED(&e->file);
    if (e->material) KELD_COM_OBJ_KILL(&e->material);
    e->requestKey = 0;
    sWcap.downloads.remove_if([e](const std::unique_ptr<Enclosure> &p) { return p.get() == e; });
}

// A download that ended early: its file goes and its material is missing.
void downloadCut(Enclosure *e)
{
    wcapLog(nullptr, 1, "enclosure cut short: %s", e->url.c_str());
    if (e->file) {
        // Closed before the path is resolved and the file deleted, so no open reference to it is
        // left.
        FT_W_CLOSE_EXTENDED(&e->file);
        CP_FSSPEC spec{};
        std::string path;
        // The file name with its length byte in front, built in a temporary that lives until the
        // call has returned.
        if (KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(&e->containerInfo, reinterpret_cast<const uint8_t *>(
                                                      (std::string(1, char(e->fileName.size())) + e->fileName).c_str()),
                                                  &spec, nullptr, 0) &&
            FT_SPEC_TO_PATH(&spec, path) == 0)
            unlink(path.c_str());
    }
    if (e->material) {
        // The record stays and says the file is missing, because the clip has been linked to it
        // since the head arrived.
        KELD_COM_OBJ_SET_MATERIAL_PROPERTY(e->material, KELD_COM_MAT_MSTA, KELDCOM_WCAP_MATERIAL_MISSING, nullptr);
        KELD_COM_OBJ_SAVE(e->material);
    }
    downloadRemove(e);
}

void downloadReply(int32_t result, void *data, uint32_t count, uintptr_t key);

// This machine's, a link's and private networks' addresses (host order).
bool inward(uint32_t ip)
{
    const uint32_t a = ip >> 24, b = (ip >> 16) & 0xFF;
    // The mask keeps the upper four bits, so second bytes from 16 to 31 match: 20 is 0x14 and
    // gives 16, while 32 is 0x20 and gives 32.
    return a == 127 || a == 0 || a == 10 || (a == 169 && b == 254) || (a == 172 && (b & 0xF0) == 16) ||
           (a == 192 && b == 168);
}

// A settings file's name, length-prefixed.
std::string engineFile(const char *key) { return std::string(1, char(strlen(key))) + key; }

// Whether the URL's host may be asked: every address it has is outward,
// or listed in "Feed Hosts". Said when not.
bool hostAllowed(const std::string &url)
{
    uint8_t host[64];
    uint16_t port = 0;
    char path[256];
    CLS_ADR adr;
    CLS_ADR_INIT(&adr);
    adr.kind = CLS_ADR_KIND_TCPIP;
    if (!_HTTP_PARSE_URL_C(url.c_str(), host, &port, path, sizeof path)) return false;
    memcpy(adr.host, host, host[0] + 1u);
    // A host that cannot be resolved counts as not allowed, and the enclosure is dropped.
    if (!CLS_DNR_RESOLVE_ADRES(&adr, 0) || !adr.resolved) {
        wcapError("[WCAP] The host of an enclosure is not found", url.c_str());
        return false;
    }
    std::vector<uint32_t> listed;
    if (gKELDCOM_ENG) {
        const std::string key = engineFile(KELDCOM_WCAP_HOSTS_KEY);
        listed = CLS_IP_LIST_READ(reinterpret_cast<const uint8_t *>(key.c_str()), &gKELDCOM_ENG->folder,
                                  [](const std::string &line) {
                                      wcapError("[WCAP] Not an IPv4 address in \"Feed Hosts\"", line.c_str());
                                  });
    }
    // Unused places hold 0 and are skipped. One inward address that is not listed is enough to
    // refuse the host, even if its other addresses are outward.
    for (const uint32_t ip : adr.ip) {
        if (!ip || !inward(ip) || std::find(listed.begin(), listed.end(), ip) != listed.end()) continue;
        wcapError("[WCAP] An enclosure of this machine or a private network is not fetched", url.c_str());
        return false;
    }
    return true;
}

// The byte cap of a feed's downloads: "Feed Bytes", else the default.
uint64_t feedCap(void)
{
    if (!gKELDCOM_ENG) return KELDCOM_WCAP_ENCLOSURE_MAX;
    const std::string key = engineFile(KELDCOM_WCAP_BYTES_KEY);
    for (const std::string &line :
         CLS_TEXT_LINES_READ(reinterpret_cast<const uint8_t *>(key.c_str()), &gKELDCOM_ENG->folder)) {
        char *end = nullptr;
        const unsigned long long n = strtoull(line.c_str(), &end, 10);
        // The whole line must be a number above 0, and the first such line counts. "5000000" is
        // taken; "5 MB" stops at the blank, is reported, and the next line is tried.
        if (end && !*end && n) return n;
        wcapError("[WCAP] Not a byte count in \"Feed Bytes\"", line.c_str());
    }
    return KELDCOM_WCAP_ENCLOSURE_MAX;
}

bool downloadRequest(Enclosure *e)
{
    // Stands here and not in downloadStart, so that a redirection's new host is checked like the
    // first one.
    if (!hostAllowed(e->url)) return false;
    uint8_t url[256];
    textPstr(e->url, url, 255);
    // Each request gets its own key, so parts of an earlier one that still arrive find no entry.
    const uintptr_t key = ++sWcap.requestSeq;
    e->httpId = HTTP_READ_URL_EX(url, downloadReply, key, KELDCOM_WCAP_PART_BYTES);
    e->requestKey = e->httpId ? key : 0;
    return e->httpId != 0;
}

// The reply's head: 200 opens the file and the material; a redirection
// asks again; anything else drops the download. 0 when the entry went.
bool downloadHead(Enclosure *e, const char *part, uint32_t count, uint32_t *bodyAt)
{
    const std::string head(part, count);
    const size_t lineEnd = head.find_first_of("\r\n");
    wcapLog(nullptr, 2, "enclosure HTTP response: %s",
            lineEnd == std::string::npos ? "" : head.substr(0, std::min<size_t>(lineEnd, 255)).c_str());
    if (statusIs(part, count, "200")) {
        // The body begins 4 bytes after the start of this mark. If it stands at 180 in a part of
        // 1460 bytes, the body starts at 184 and the caller writes the other 1276 bytes.
        const size_t blank = head.find("\r\n\r\n");
        if (blank == std::string::npos) return true;   // nothing of this part is used
        *bodyAt = uint32_t(blank + 4);
        const uint64_t declared = contentLength(head.substr(0, blank));
        // Judged by the declared length before a file or a material exists, so a refusal leaves
        // nothing to undo.
        if (declared > e->cap) {
            char line[320];
            const auto bytes = static_cast<unsigned long long>(declared);
            snprintf(line, sizeof line, "%llu bytes, the feed's cap %llu: %s", bytes,
                     static_cast<unsigned long long>(e->cap), e->url.c_str());
            wcapError("[WCAP] An enclosure over its feed's cap is not fetched", line);
            HTTP_ABORT(e->httpId);
            downloadRemove(e);
            return false;
        }
        uint8_t fileName[256];
        textPstr(e->fileName, fileName, 63);
        CP_FSSPEC spec{};
        // The file comes before the material, so a file that cannot be opened leaves no record
        // behind.
        if (!KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(&e->containerInfo, fileName, &spec, nullptr, 0) ||
            !FT_W_OPEN_EXTENDED(&spec, kMediaCreator, 0, &e->file, 0, 0)) {
            wcapError("[WCAP] No file for an enclosure", e->fileName.c_str());
            HTTP_ABORT(e->httpId);
            downloadRemove(e);
            return false;
        }
        e->bodyStarted = true;
        e->material = KELD_COM_OBJ_NEW(nullptr, KELD_COM_OBJ_MATERIAL, 0, 0, 0, 0);
        if (e->material) {
            uint8_t name[256];
            textPstr(e->materialName, name, 63);
            KELD_COM_OBJ_SET_MATERIAL_PROPERTY(e->material, KELD_COM_MAT_FLAV, e->flavour, nullptr);
            KELD_COM_OBJ_SET_MATERIAL_PROPERTY(e->material, KELD_COM_MAT_MCON, e->container, nullptr);
            KELD_COM_OBJ_SET_MATERIAL_PROPERTY(e->material, KELD_COM_MAT_FNAM, 0, fileName);
            KELD_COM_OBJ_SET_MATERIAL_PROPERTY(e->material, KELD_COM_MAT_NAME, 0, name);
            // Saved and attached while the body is still on its way, so the clip already has its
            // base material; downloadReply marks it ready or missing later.
            KELD_COM_OBJ_SET_MATERIAL_PROPERTY(e->material, KELD_COM_MAT_MSTA, KELDCOM_WCAP_MATERIAL_ARRIVING, nullptr);
            KELD_COM_OBJ_SAVE(e->material);
            // Kept apart from the object, because the last attachment happens after the object has
            // been released.
            e->materialId = KELD_COM_OBJ_GET_ID(e->material);
            KELDCOM_ATTACH_MATERIAL_EXT(e->materialId, e->clipId, KELDCOM_WCAP_ATTACH_BASE, nullptr, 0);
        }
        return true;
    }
    if (statusIs(part, count, "301") || statusIs(part, count, "302")) {
        const std::string to = location(part, count);
        HTTP_ABORT(e->httpId);   // the rest of the old reply is not wanted
        // Between the two requests the entry answers to no key, so a part of the old reply cannot
        // reach it.
        e->requestKey = 0;
        if (to.empty() || to.size() > 255 || strncasecmp(to.c_str(), "http://", 7) != 0 ||
            ++e->redirects > KELDCOM_WCAP_REDIRECTS_MAX) {
            wcapLog(nullptr, 1, "enclosure redirection not followed: %s", to.c_str());
            downloadRemove(e);
            return false;
        }
        e->url = to;
        if (!downloadRequest(e)) downloadRemove(e);
        // False also when the new request runs: the part in hand belongs to the old reply, and the
        // caller must not touch the entry again, which may have been removed.
        return false;
    }
    HTTP_ABORT(e->httpId);
    downloadRemove(e);
    return false;
}

// Takes the reply part by part. Any step that fails removes the entry and clears alive, after
// which e must not be used. The part's memory is disposed at the end, when nothing refers to it
// any more.
void downloadReply(int32_t result, void *data, uint32_t count, uintptr_t key)
{
    Enclosure *e = key ? downloadByKey(key) : nullptr;
    const char *part = static_cast<const char *>(data);
    if (!e) {
        MEM_DISPOSE_PTR(&data);
        return;
    }
    // A failed end may still bring the reply's start: what came is used,
    // then the download ends as cut.
    const bool failed = result != HTTP_DONE && result != HTTP_PARTIAL;
    uint32_t at = 0;
    bool alive = true;
    if (!e->bodyStarted && part && count) alive = downloadHead(e, part, count, &at);
    // Checked before writing, so the file never grows past the cap. With a cap of 1000000 and
    // 999000 bytes received, a part of 2000 would make 1001000, and the download is cut. In later
    // parts at is 0 and the whole part counts.
    if (alive && e->bodyStarted && at < count && e->received + (count - at) > e->cap) {
        char line[320];
        snprintf(line, sizeof line, "the feed's cap %llu: %s", static_cast<unsigned long long>(e->cap), e->url.c_str());
        wcapError("[WCAP] An enclosure over its feed's cap is cut", line);
        HTTP_ABORT(e->httpId);
        downloadCut(e);
        alive = false;
    }
    if (alive && e->bodyStarted && at < count) e->received += count - at;
    if (alive && e->bodyStarted && at < count && !FT_W_WRITEOBJ(e->file, count - at, part + at)) {
        wcapError("[WCAP] An enclosure could not be written", e->fileName.c_str());
        HTTP_ABORT(e->httpId);
        downloadCut(e);
        alive = false;
    }
    if (alive && failed) {
        if (e->bodyStarted) downloadCut(e);
        else downloadRemove(e);
        alive = false;
    }
    MEM_DISPOSE_PTR(&data);
    // After a part that is not the last, the entry simply waits for the next one.
    if (!alive || result != HTTP_DONE) return;
    if (e->bodyStarted) {
        // Closed before the material is marked ready, so whoever acts on that state finds the
        // complete file.
        FT_W_CLOSE_EXTENDED(&e->file);
        if (e->material) {
            KELD_COM_OBJ_SET_MATERIAL_PROPERTY(e->material, KELD_COM_MAT_MSTA, KELDCOM_WCAP_MATERIAL_READY, nullptr);
            KELD_COM_OBJ_SAVE(e->material);
            KELD_COM_OBJ_KILL(&e->material);
            KELDCOM_ATTACH_MATERIAL_EXT(e->materialId, e->clipId, KELDCOM_WCAP_ATTACH_BASE, nullptr, 0);
        }
        // The trigger that itemClip held back for this clip. It fires for each enclosure that
        // completes, and not for one that was cut.
        if (e->destination) KELDBAM_TRIGGER_THING2THING(e->clipId, kThingClip, e->destination, kThingDest, 0, 0);
    }
    downloadRemove(e);
}

// One download at a time, newest item first, only while no poll runs.
void downloadStart(void)
{
    // Called at the end of each pass, so the next entry starts at the first pass after the head
    // was removed.
    if (sWcap.polls || sWcap.downloads.empty() || sWcap.downloads.front()->started) return;
    Enclosure *e = sWcap.downloads.front().get();
    e->started = true;
    e->cap = feedCap();
    wcapLog(nullptr, 2, "enclosure URL: %s", e->url.c_str());
    // A download that cannot start is dropped and not tried again.
    if (!downloadRequest(e)) downloadRemove(e);
}

// Queues the item's enclosures for its new clip; the last one's flavour.
uint32_t downloadQueue(const Feed *f, uint32_t clipId, const KELDCOM_RSS_ITEM &item, const CPT &date)
{
    uint32_t flavour = 0;
    for (const KELDCOM_RSS_ENCLOSURE &enc : item.enclosures) {
        flavour = enc.flavour;
        bool listed = false;
        // The same address for the same clip is queued once, but its flavour is still returned.
        for (auto &e : sWcap.downloads) listed = listed || (e->clipId == clipId && e->url == enc.url);
        if (listed) continue;
        auto e = std::make_unique<Enclosure>();
        e->serial = ++sWcap.downloadSerials;
        e->feed = f->serial;
        e->clipId = clipId;
        e->destination = f->destination;
        e->container = f->container;
        e->containerInfo = f->containerInfo;
        e->date = date;
        e->flavour = enc.flavour;
        e->url = enc.url;
        std::string ext = enc.extension;
        // Without an extension in the feed, the flavour chooses: JPEG gives jpg, MP3 gives mp3,
        // and anything else mov.
        if (ext.empty()) ext = enc.flavour == KELDCOM_RSS_FLAV_JPEG ? "jpg" : enc.flavour == KELDCOM_RSS_FLAV_MP3 ? "mp3" : "mov";
        uint8_t fileName[256];
        textPstr(_KELDCOM_WCAP_MAKE_MATERIAL_NAME(clipId, item.title, nullptr, ext.c_str(), 26), fileName, 63);
        FT_FIKS_FILENAME(fileName);
        e->fileName = pstrText(fileName);
        e->materialName = _KELDCOM_WCAP_MAKE_MATERIAL_NAME(clipId, item.title, nullptr, (ext + ".file").c_str(), 60);
        // Before the first entry after the head that is not later; the head keeps its place.
        auto at = sWcap.downloads.begin();
        // The head may be running, so nothing goes before it. Behind it, with entries of 12:00 and
        // 10:00, a new one of 11:00 lands between them; one with an equal date goes in front of
        // its equal.
        if (at != sWcap.downloads.end()) ++at;
        while (at != sWcap.downloads.end() && CPT_COMPARE(&(*at)->date, &date, nullptr) > 0) ++at;
        sWcap.downloads.insert(at, std::move(e));
    }
    return flavour;
}

int32_t keysHook(NTM_CURS *c, int32_t code, void *, uintptr_t serial)
{
    Feed *f = feedBySerial(serial);
    if (!f || f->keys != c) return 0;
    // The cursor goes with the base, so only the pointer is cleared; a later cursorDrop then has
    // nothing to dispose.
    if (code == NTM_CURS_MSG_DISPOSED) {   // taken by the closing base
        f->keys = nullptr;
        return 0;
    }
    if (code != NTM_CURS_MSG_QUERY_DONE) return 0;
    NTM_CURS_DATA_DISPOSE(c, 1);
    // At first all the keys count as unseen; itemClip takes out those it meets. The request is
    // sent only now, because the items cannot be matched before the keys are here.
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) NTM_CURS_RECORD_TO_SELECTION(c, c, i, 0);
    if (request(f->url, f->serial, 0)) {
        f->awaiting = true;
    } else {
        wcapLog(f, 1, "rss feed: the request could not start");
        pollEnd(f);
        sWcap.polls--;   // the one this poll counted
    }
    return 0;
}

void rssIdle(Feed *f)
{
    // When too many polls run, due stays set and the feed tries again at the next pass.
    if (!f->due || f->keys || sWcap.polls >= KELDCOM_WCAP_POLLS_MAX) return;
    f->due = false;
    f->keys = NTM_CURS_NEW(KELD_COM_BASE_ID, kTHID, kKeysFlags, nullptr, keysHook, uintptr_t(f->serial));
    NTM_QUERY *q = f->keys ? NTM_QUERY_NEW(&f->keys->desc) : nullptr;
    // Only the keys this feed registered for clips: itemClip registers them under the feed's row
    // id and the thing 'clip'.
    const uint32_t serv = f->recordId, thing = kThingClip;
    if (!q || !NTM_QUERY_SET_KEY_VALUE(q, F("SERV"), NTM_KEY_EQUAL, &serv, nullptr) ||
        !NTM_QUERY_SET_KEY_VALUE(q, F("FLAV"), NTM_KEY_EQUAL, &thing, nullptr)) {
        NTM_QUERY_DISPOSE(&q);
        wcapError("[WCAP] No lookup of a feed's item keys", pstrText(f->name).c_str());
        pollEnd(f);
        return;
    }
    NTM_CURS_SET_QUERY(f->keys, q);
    sWcap.polls++;   // counted from the lookup on: a reply, or the failed start, gives it back
    // A lookup that cannot start gets no message from the hook, so its count is given back here.
    if (!NTM_CURS_QUERY(f->keys, nullptr, 0)) {
        sWcap.polls--;
        pollEnd(f);
    }
}

int32_t timerPass(int32_t, uintptr_t)
{
    _KELDCOM_WCAP_IDLE();
    return 0;
}

}   // namespace

// One pass, in a fixed order: free dead feeds, serve each feed, then start a download. The
// downloads come last, so a poll begun in this pass already holds them back.
void _KELDCOM_WCAP_IDLE(void)
{
    if (!sWcap.rows) return;
    std::list<Feed *> dead;
    for (auto &f : sWcap.feeds)
        if (f->dead) dead.push_back(f.get());
    // If a pass runs while a feed's clips are being written, that feed is only marked again and is
    // freed at a later pass.
    for (Feed *f : dead) feedRemove(f);
    CPT now{};
    CPT_GET(&now);
    // Serials are walked and not the list itself, because serving one feed can remove others and
    // make an iterator invalid.
    std::list<uint64_t> serials;
    for (auto &f : sWcap.feeds) serials.push_back(f->serial);
    for (uint64_t s : serials) {
        Feed *f = feedBySerial(s);   // a pass may remove feeds
        if (!f) continue;
        if (CPT_AFTER(&now, &f->next)) {
            // Counted from now and not from the time that was missed: with a period of 15 minutes,
            // a stop of three hours leads to one poll and not to twelve.
            f->next = now;
            CPD period = f->period;
            CPT_ADD_DURATION(&f->next, &period);
            f->due = true;
        }
        if (f->type == KELDCOM_WCAP_TYPE_RSS) rssIdle(f);
        else if (f->type == KELDCOM_WCAP_TYPE_TELEX) telexIdle(f);
    }
    downloadStart();
}

// Returns 0 only when there is no cursor on the rows. A failed query or timer is reported and 1 is
// still returned. A second call while the rows are open changes nothing.
int32_t KELDCOM_WCAP_INIT(ComModule *)
{
    if (sWcap.rows) return 1;
    sWcap.rows = NTM_CURS_NEW(KELD_COM_BASE_ID, kWCAP, kRowsFlags, nullptr, rowsHook, 0);
    if (!sWcap.rows) {
        wcapError("[WCAP] No cursor on the news feeds", nullptr);
        return 0;
    }
    if (!NTM_CURS_QUERY(sWcap.rows, nullptr, 0)) wcapError("[WCAP] The news feeds could not be read", nullptr);
    CPD every{};
    CPD_MAKE_FROM_FRAMES(&every, KELDCOM_WCAP_TIMER_FRAMES);
    if (!CP_ASYNC_NEW_INTERVAL(&sWcap.timer, 0, &every, timerPass, 0)) {
        sWcap.timer = nullptr;
        wcapError("[WCAP] No timer for the news feeds", nullptr);
    }
    return 1;
}

void KELDCOM_WCAP_KILL(ComModule *)
{

    // The timer goes first, so no pass can start work on what is taken down below.
    if (sWcap.timer) CP_ASYNC_ABORT(sWcap.timer, CP_ASYNC_ABORTED);
    sWcap.timer = nullptr;
    // Must be 0 before the loop: feedRemove would only mark the feed in use and leave it in the
    // list, and the loop would never end.
    sWcap.inUse = 0;
    while (!sWcap.feeds.empty()) feedRemove(sWcap.feeds.front().get());
    cursorDrop(&sWcap.rows);
    // Replies still awaited are cancelled; a late one finds nothing.
    std::list<uint32_t> running;
    // The ids are copied and the map emptied before the aborts, so a reply delivered during an
    // abort finds no entry and only frees its data.
    for (const auto &[key, ref] : sWcap.requests) running.push_back(ref.httpId);
    sWcap.requests.clear();
    for (uint32_t id : running) HTTP_ABORT(id);
    sWcap.polls = 0;
    sWcap.unseenKeys.clear();
    while (!sWcap.downloads.empty()) {
        Enclosure *e = sWcap.downloads.front().get();
        // Read before the entry is freed; 0 when no request runs. Here too the entry goes before
        // the abort, so a late part finds nothing.
        const uint32_t id = e->requestKey ? e->httpId : 0;
        downloadRemove(e);
        if (id) HTTP_ABORT(id);
    }
    if (sWcap.parser) XML_PARSE_KILL(sWcap.parser);
    sWcap.parser = nullptr;
}

// Feeds marked dead are counted too until a pass frees them.
uint32_t _KELDCOM_WCAP_FEED_COUNT(void) { return uint32_t(sWcap.feeds.size()); }
uint32_t _KELDCOM_WCAP_POLLS_RUNNING(void) { return sWcap.polls; }
// Runs on across KELDCOM_WCAP_KILL, which does not reset it, so compare two readings instead of
// expecting a start at 0.
uint32_t _KELDCOM_WCAP_POLLS_ENDED(void) { return sWcap.pollsEnded; }
uint32_t _KELDCOM_WCAP_DOWNLOADS(void) { return uint32_t(sWcap.downloads.size()); }
uint32_t _KELDCOM_WCAP_PIPES_OPEN(void)
{
    uint32_t n = 0;
    for (auto &f : sWcap.feeds) n += f->pipe && CLS_PIPE_IS_OPEN(f->pipe);
    return n;
}
