/*
 * freedb.h -- FREEDB_: the CD database client. It looks up the artist,
 * title and track titles of the disc in a CD reader (cdreader.h) on a
 * server speaking the CDDB text protocol over TCP, and keeps a list of
 * mirror servers fetched from the main server.
 *
 * One connection record per exchange, stepped by the idle hook "FreeDB":
 * states 1 connecting, 2 sign-on awaited, 3 handshake answer awaited,
 * 4 handshake done, 5 site list awaited, 6 query answer awaited, 7 read
 * answer awaited, 8 closing, 9 finished (deleted at the next idle). Each
 * reply is parsed as its bytes come, a line at a time, from the state the
 * parser saved.
 *
 * Inexact matches: a one-shot idle hook hands them to the window storey
 * (FREEDB_UI_HANDLERS.chooseMatch), which answers with FREEDB_CHOOSE; where
 * no window takes them the lookup ends as cancelled (code 9).
 *
 * Safe forms: the category and disc id of a reply that go back to the
 * server keep only printable characters other than blanks; the match list
 * holds at most 100 entries and the site list 1,000 (further lines are
 * read and dropped); fields are cut to their widths; the server count
 * never exceeds the entries held, also when a list is lost after its 210.
 *
 * The main server is a setting without a built-in default: while it is
 * empty no server list is fetched and no lookup starts.
 *
 * Preferences, big-endian:
 *   "FreeDB", 76 bytes: 0 u8 flag (the panel's check box), 4 u32 server
 *   count, 8 main host (64, length-prefixed), 72 u16 port (8880).
 *   "FreeDB Servers", count x 552 bytes: 0 CLS_ADR stored form (host at
 *   108, port at 172, kind 2 at 454), 456 latitude (16), 472 longitude
 *   (16), 488 description (64), each length-prefixed.
 *
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/setrec.h"

struct CD_AUDIO_PLAYER;

constexpr uint16_t FREEDB_DEFAULT_PORT = 8880;
// No main server until the settings name one ("FreeDB.host", or the
// panel): nothing is fetched from a server nobody chose.
constexpr const char *FREEDB_DEFAULT_HOST = "";
constexpr const char *FREEDB_PREFS_KEY = "FreeDB";
constexpr const char *FREEDB_SERVERS_KEY = "FreeDB Servers";
constexpr uint32_t FREEDB_MATCHES_MAX = 100;
constexpr uint32_t FREEDB_SERVERS_MAX = 1000;

struct FREEDB_PREFS {
    uint8_t flag;
    uint8_t reserved[3];
    uint32_t count;
    uint8_t host[64];
    uint16_t port;
    uint8_t reserved2[2];
};
static_assert(sizeof(FREEDB_PREFS) == 76 && offsetof(FREEDB_PREFS, host) == 8 && offsetof(FREEDB_PREFS, port) == 72);

struct FREEDB_SERVER {
    uint8_t address[456];      // CLS_ADR, stored form
    uint8_t latitude[16];
    uint8_t longitude[16];
    uint8_t description[64];
};
static_assert(sizeof(FREEDB_SERVER) == 552 && offsetof(FREEDB_SERVER, description) == 488);

struct FREEDB_MATCH {
    uint8_t category[33];
    uint8_t title[256];
    uint8_t discId[16];
};
static_assert(sizeof(FREEDB_MATCH) == 305);

struct FREEDB_TRACK_TEXT {
    uint8_t title[256];
    uint8_t extended[256];
};
static_assert(sizeof(FREEDB_TRACK_TEXT) == 512);

struct FREEDB_CD_INFO {
    uint8_t artist[100];
    uint8_t title[256];
    uint8_t extended[256];
    uint8_t category[33];
    uint8_t discId[17];
    uint16_t trackCount;
    FREEDB_TRACK_TEXT *tracks;
};

// The caller's codes.
enum : int32_t {
    FREEDB_OK = 0,
    FREEDB_E_CONNECT = 1,
    FREEDB_E_LOST = 2,
    FREEDB_E_HELLO = 3,
    FREEDB_E_PIPE = 4,
    FREEDB_E_NO_TRACKS = 5,
    FREEDB_E_QUERY = 6,
    FREEDB_E_NO_MATCH = 7,
    FREEDB_E_READ = 8,
    FREEDB_E_CANCELLED = 9,
};

// Connection states.
enum : uint8_t {
    FREEDB_S_CONNECTING = 1,
    FREEDB_S_SIGN_ON = 2,
    FREEDB_S_HANDSHAKE = 3,
    FREEDB_S_SHAKEN = 4,
    FREEDB_S_SITES = 5,
    FREEDB_S_QUERY = 6,
    FREEDB_S_READ = 7,
    FREEDB_S_CLOSING = 8,
    FREEDB_S_FINISHED = 9,
};

// (code, reference, information or null): code 0 hands the information over.
typedef void (*FREEDB_CALLBACK)(int32_t code, uintptr_t reference, FREEDB_CD_INFO *info);

// The window storey (ui/players fills it once); every entry may be null.
struct FREEDB_UI_HANDLERS {
    // The selection of an inexact match for the lookup: non-zero when a
    // window took it (it answers with FREEDB_CHOOSE, then or later).
    int32_t (*chooseMatch)(uint32_t lookup, const FREEDB_MATCH *matches, uint32_t count);
    // The server list changed or a refresh ended (the panel redraws).
    void (*serversChanged)(void);
};
extern FREEDB_UI_HANDLERS gFREEDB_UI;

struct FREEDB_CLIENT {
    int32_t options;
    uint32_t idleHook;
    uint8_t panelOpen;         // the preferences panel is showing
    uint8_t refreshing;        // its refresh button is greyed
    uint32_t savedCount;
    FREEDB_PREFS prefs;        // host order
    std::vector<FREEDB_SERVER> servers;
};
extern FREEDB_CLIENT *gFREEDB;

int32_t FREEDB_INIT(int32_t options);
void FREEDB_KILL(void);
int32_t FREEDB_LOAD_PREFS(void);
int32_t FREEDB_SAVE_PREFS(void);
int32_t FREEDB_GET_CD_INFO(CD_AUDIO_PLAYER *reader, FREEDB_CALLBACK callback, uintptr_t reference);
void FREEDB_DISPOSE_CD_INFO(FREEDB_CD_INFO *info);
// A server-list request on the main server: 1 when its connection opened
// (0 without a main server).
int32_t FREEDB_FETCH_SERVERS(void);
// The answer of the selection: the match's index, or -1 for Cancel. 0 when
// the lookup is gone or not waiting.
int32_t FREEDB_CHOOSE(uint32_t lookup, int32_t index);
// Open connections (tests and the panel).
uint32_t FREEDB_CONNECTIONS(void);

// The query line of the reader's disc ("cddb query ..." without CR LF);
// empty when it lists no tracks.
std::vector<uint8_t> FREEDB_QUERY_LINE(CD_AUDIO_PLAYER *reader);

// The settings command's records.
extern const CP_SETREC_DESC gcFREEDB_PREFS_SETREC;
extern const CP_SETREC_DESC gcFREEDB_SERVERS_SETREC;
