/*
 * qrcp.h -- the remote-control link of a disk-based editing server's port
 * and its player kind (29). The server takes lines of text, one command
 * per line, over a TCP connection or a serial line (the pipe of the
 * configured address); each command is answered by one reply line whose
 * first word is "OK", "ERR" or "DATA".
 *
 * qrcp.cpp is the link: the settings, the driver record, the connection
 * and its watchdog, the framing, the send-and-wait cycle with its
 * acknowledgements and recovery, the command words, the logging and the
 * monitor's state. mprqrcp.cpp is the player side: clip slots, cue, play,
 * record, status, the clip list and its updates.
 *
 * Command packet: start byte 0xC9 in checksum mode (else 0xC8); "P" and the
 * port number as two digits when the port is addressed; the command word
 * and its argument; in checksum mode the sum of the word and argument bytes
 * modulo 256 as two upper-case hex digits; CR. Text going out in an
 * argument (clip titles, categories, catalogue numbers, file ids) loses
 * control bytes and the frame bytes 0xC8 to 0xCC, so a name can neither end
 * a command nor start one. Reply checksums are not verified.
 *
 * Received text is only ever an argument of a log line, never its format;
 * a reply line is cut at 255 characters.
 *
 * QRCP_PREFS, 488 bytes, big-endian where stored (the start of the
 * player's kind area):
 *   OFFSET SIZE DESCRIPTION
 *   0      456  CLS_ADR of the server connection, stored form
 *   456    2    port number 1..99 (default 1)
 *   458    4    u8 each: record audio channel 1..4
 *   462    1    address the port (each command begins with "Pnn")
 *   463    1    checksum mode (default 1)
 *   464    1    timed-play reference: 1 the lead counts from the command's
 *               arrival, 0 from the command's time
 *   465    1    delay play and record start
 *   466    2    timed-play lead in frames, 0..100
 *   468    2    play and record-start delay in frames, 0..100
 *   470    1    list all clips when the connection is made
 *   471    1    log the traffic
 *   472    2    device id 0..100 (log info, clip-list notification commands)
 *   474    1    watch the server for clip changes
 *   476    4    default record length in frames ("Open Rec. Time")
 *   480    4    temporary record clip number 12..8999 (default 8999)
 *   484    1    request control of the port
 *   485    3    reserved
 *
 * The windows (the setup dialog and the monitor) are the window storey's,
 * reached through gQRCP_UI; unfilled (a server), the link runs without.
 *
 * Main thread only; one command is in flight at a time.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "comm/address.h"
#include "core/cpt.h"
#include "players/mpr.h"

struct CLS_PIPE;
struct CP_TIMER;

/* ---- settings ---------------------------------------------------------------------- */

struct QRCP_PREFS {
    uint8_t address[CLS_ADR_SIZE];
    uint16_t port;
    uint8_t audio[4];
    uint8_t addressPort;
    uint8_t checksum;
    uint8_t timedFromArrival;
    uint8_t delayStart;
    uint16_t timedLead;
    uint16_t startDelay;
    uint8_t listAtConnect;
    uint8_t log;
    uint16_t deviceId;
    uint8_t watch;
    uint8_t pad475;
    uint32_t openRecTime;
    uint32_t tempNumber;
    uint8_t requestControl;
    uint8_t reserved[3];
};
static_assert(sizeof(QRCP_PREFS) == 488 && offsetof(QRCP_PREFS, port) == 456 &&
              offsetof(QRCP_PREFS, addressPort) == 462 && offsetof(QRCP_PREFS, timedLead) == 466 &&
              offsetof(QRCP_PREFS, deviceId) == 472 && offsetof(QRCP_PREFS, openRecTime) == 476 &&
              offsetof(QRCP_PREFS, tempNumber) == 480 && offsetof(QRCP_PREFS, requestControl) == 484);

constexpr uint16_t QRCP_KIND = 29;
constexpr uint16_t QRCP_PORT_MAX = 99;
constexpr uint16_t QRCP_FRAMES_MAX = 100;
constexpr uint16_t QRCP_DEVICE_ID_MAX = 100;
constexpr uint32_t QRCP_TEMP_MIN = 12;
constexpr uint32_t QRCP_TEMP_DEFAULT = 8999;

// Defaults into a host-order record.
void QRCP_INIT_PREFS(QRCP_PREFS *prefs);
// Host order <-> the stored bytes of a kind area.
void QRCP_PREFS_FROM_STORED(const uint8_t *stored, QRCP_PREFS *prefs);
void QRCP_PREFS_TO_STORED(const QRCP_PREFS *prefs, uint8_t *stored);

/* ---- commands ----------------------------------------------------------------------- */

enum : uint32_t {
    QRCP_STS_PRO = 0, QRCP_STS_VER = 1, QRCP_STS_STA = 2, QRCP_REQ_NOR = 3, QRCP_FIL_RES = 4,
    QRCP_VOL_SPA = 5, QRCP_SPA_COM = 6, QRCP_STS_VID = 7, QRCP_REL_FOR = 8, QRCP_DIR_B = 9,
    QRCP_DIR_F = 10, QRCP_DIR_S = 11, QRCP_JUM = 12, QRCP_NSC_CLI = 13, QRCP_GET_TIM = 14,
    QRCP_GET_DUR = 15, QRCP_GET_CAT = 16, QRCP_SET_NUM = 17, QRCP_SET_CAT = 18, QRCP_SET_TIT = 19,
    QRCP_DEL = 20, QRCP_IRE = 21, QRCP_IUN = 22, QRCP_INE = 23, QRCP_IDE = 24, QRCP_IMO = 25,
    QRCP_STA_CLR = 26, QRCP_STQ_REP = 27, QRCP_STA_FOR = 28, QRCP_RES = 29, QRCP_REA = 30,
    QRCP_CUE = 31, QRCP_TAK = 32, QRCP_JOG = 33, QRCP_SHU = 34, QRCP_GOT = 35, QRCP_ABO = 36,
    QRCP_SSE = 37, QRCP_CRE = 38, QRCP_SBY = 39, QRCP_REC_STA = 40, QRCP_REC_STO = 41,
    QRCP_TMR = 42, QRCP_SAV = 43,
    QRCP_COMMANDS = 44,
};
extern const char *const gcQRCP_WORDS[QRCP_COMMANDS];

// Frame bytes.
enum : uint8_t {
    QRCP_START = 0xC8,
    QRCP_START_CHECKSUM = 0xC9,
    QRCP_ACK = 0xCA,
    QRCP_NAK = 0xCB,
    QRCP_IGNORED = 0xCC,
    QRCP_ESCAPE = 0x1B,
    QRCP_CR = 13,
};

// Link states.
enum : uint32_t {
    QRCP_LS_NONE = 0,        // no connection, waiting to connect again
    QRCP_LS_CONNECTING = 1,
    QRCP_LS_READY = 2,
    QRCP_LS_WRITING = 3,
    QRCP_LS_WAIT_ACK = 4,
    QRCP_LS_WAIT_REPLY = 5,
    QRCP_LS_WRITING_ACK = 6,
    QRCP_LS_RECOVERING = 7,
};

constexpr uint32_t QRCP_REPLY_SECONDS = 5;
constexpr uint32_t QRCP_CONNECT_SECONDS = 10;
constexpr uint32_t QRCP_REOPEN_SECONDS = 3;
constexpr uint32_t QRCP_RECOVER_FRAMES = 50;
constexpr uint32_t QRCP_LINE_MAX = 255;
constexpr uint32_t QRCP_READ_MAX = 256;

// Reply kinds (first word).
enum : int32_t {
    QRCP_R_OK = 1,
    QRCP_R_ERR = 2,
    QRCP_R_DATA = 3,
};

struct QRCP_PACKET {
    uint32_t number;
    std::string argument;
    std::string bytes;      // start byte .. CR
    MPR_ACTION *action;     // the command it works for (null: none); ended only while it is current
    uint16_t actionCommand;
};

/* ---- the monitor's state ------------------------------------------------------------- */

enum : uint32_t {
    QRCP_MD_TITLE = 0x1,
    QRCP_MD_DEVICE = 0x2,
    QRCP_MD_TRANSPORT = 0x4,
    QRCP_MD_DRIVER = 0x8,
    QRCP_MD_LAMPS = 0x10,
    QRCP_MD_ALL = 0x1F,
};
enum : uint32_t {
    QRCP_LAMP_ERROR = 0,
    QRCP_LAMP_TIMEOUT = 1,
    QRCP_LAMP_NAK = 2,
    QRCP_LAMPS = 3,
};
struct QRCP_LAMP {
    uint8_t lit;
    uint32_t deadline;   // ticks
};
struct QRCP_MONITOR {
    void *window;        // the window storey's
    uint32_t dirty;
    uint8_t status[256];
    uint32_t timeCode;   // 0xFFFFFFFF none
    uint32_t diskSize, diskUsed, files, freeTime;
    QRCP_LAMP lamps[QRCP_LAMPS];
};

/* ---- the player side's records ------------------------------------------------------- */

constexpr uint32_t QRCP_SLOTS = 20;
constexpr uint32_t QRCP_NONE = QRCP_SLOTS;
constexpr uint32_t QRCP_NAME_MAX = 63;
constexpr uint32_t QRCP_PORT_TEXT_MAX = 10;
constexpr uint32_t QRCP_READY_SECONDS = 10;
constexpr uint32_t QRCP_WATCH_SECONDS = 10;
constexpr uint32_t QRCP_SPACE_SECONDS = 60;
constexpr uint32_t QRCP_ATTENTION_FRAMES = 50;
constexpr uint32_t QRCP_IMMINENT_FRAMES = 5;
constexpr uint32_t QRCP_RECORD_NUMBER_MIN = 11;
constexpr uint32_t QRCP_RECORD_NUMBER_MAX = 9999;
constexpr uint32_t QRCP_DIR_NAME_COLUMN = 60;
constexpr const char *QRCP_TEMP_TITLE = "_RECTMP_";

struct QRCP_CLIP_SLOT {
    uint32_t number;     // 0 free
    uint32_t inTime;     // SMPTE words, 0 when not given
    uint32_t outTime;
    uint32_t startTime;  // from "GET TIM"
    uint32_t ref;
};

struct QRCP_CLIP_ENTRY {
    uint8_t name[QRCP_NAME_MAX + 1];
    uint32_t number;
    uint32_t duration;
    uint32_t seen;
    uint8_t category[QRCP_NAME_MAX + 1];
};

struct QRCP_MODIFY {
    uint32_t number;
    MPR_CLIPSPEC spec;
};

// Scan states with a meaning of their own.
enum : uint16_t {
    QRCP_SCAN_OFF = 0,
    QRCP_SCAN_NEXT = 1,
    QRCP_SCAN_LISTING_END = 99,
    QRCP_SCAN_WATCH = 100,
    QRCP_SCAN_ADDED = 101,
    QRCP_SCAN_ADDED_CAT = 102,
    QRCP_SCAN_MODIFIED = 104,
    QRCP_SCAN_MODIFIED_CAT = 105,
    QRCP_SCAN_DELETED = 107,
    QRCP_SCAN_DELETED_READ = 108,
};

struct QRCP_DRIVER {
    // The link.
    MPR_DEVICE *player;
    QRCP_PREFS prefs;
    CLS_PIPE *pipe;
    CP_TIMER *timer;
    uint32_t state;
    std::deque<QRCP_PACKET> queue;   // the head is the command in progress
    std::string writing;             // the bytes on their way out
    uint8_t line[QRCP_LINE_MAX + 1];
    QRCP_MONITOR monitor;
    uint8_t initialised;
    uint8_t controlGranted;
    uint8_t product[64];
    uint8_t version[64];
    uint8_t ntsc;
    uint8_t secondField;
    uint8_t portText[QRCP_PORT_TEXT_MAX + 1];
    uint32_t diskSize, diskUsed, files, freeTime;
    // The player side.
    uint32_t mode;                   // 0 none yet, 1 play side, 2 record side
    uint8_t readyWait;
    CPT readyDeadline;
    QRCP_CLIP_SLOT slots[QRCP_SLOTS];
    uint32_t controlClip, frontClip, openingClip;
    std::vector<uint32_t> deleteList;
    std::vector<QRCP_MODIFY> modifyList;
    uint8_t playPending, timedPlay, playing, cueNeeded, inFlight, release, unexpected, attention, imminent;
    CPT attentionDeadline, startTime, recoveryTime;
    int32_t shuttleSent, shuttleWanted, gotoSent, gotoWanted, jogSteps;
    CP_TIMER *spaceTimer;
    uint8_t hasRecordClip;
    uint32_t recordRef;
    MPR_CLIPSPEC recordSpec;
    uint32_t recordDescription;      // SMPTE word
    uint32_t recordNumber;
    uint32_t plannedLength, recordedLength;
    uint8_t fileId[64];
    uint8_t recording, renumber;
    uint8_t lastStatus[64];          // word 2 of the last "STS VID" reply
    uint16_t scan;
    CP_TIMER *watch[3];              // added, modified, deleted
    uint8_t resumeKey[64];
    uint32_t currentEntry;
    std::vector<QRCP_CLIP_ENTRY> list;
    QRCP_CLIP_ENTRY spare;
};

/* ---- the window storey ---------------------------------------------------------------- */

struct QRCP_UI_HANDLERS {
    // The monitor window on the driver (its handle, null: none) and its end.
    void *(*monitorNew)(QRCP_DRIVER *driver);
    void (*monitorKill)(void *window);
    // The setup dialog on a host-order record: 1 confirmed, 0 cancelled.
    int32_t (*prefDialog)(QRCP_PREFS *prefs);
};
extern QRCP_UI_HANDLERS gQRCP_UI;

/* ---- the link (qrcp.cpp) ---------------------------------------------------------------- */

// The new packet at the queue's end, or null for a number above 43 or
// without memory. The argument is appended when not empty.
QRCP_PACKET *_MPR_QRCP_PARSE_QUEUE_CMD(QRCP_DRIVER *d, uint32_t number, const std::string &argument);
void _MPR_QRCP_DRV_IDLE(QRCP_DRIVER *d);
void _MPR_QRCP_PARSE_DATA(QRCP_DRIVER *d, const uint8_t *bytes, uint32_t count);
void _MPR_QRCP_PARSE_HAVE_PACK(QRCP_DRIVER *d);
void _MPR_QRCP_PARSE_ERROR(QRCP_DRIVER *d);
// Skips blanks from *position (counted from 1), copies up to the next blank
// or CR into word (length-prefixed, at most 255) and leaves the position
// behind it; 1 when a word was found.
int32_t _MPR_QRCP_PARSE_GET_WORD(const uint8_t *line, uint32_t *position, uint8_t *word);
// Word n (from 1) of the line; "" when it has fewer words.
std::string QRCP_WORD(const uint8_t *line, uint32_t n);
// 1 and the value when every character is a digit (empty: 1 and 0).
int32_t _MPR_QRCP_PARSE_WORD_IS_NUM(const uint8_t *word, uint32_t *value);
// 1 and the SMPTE word for exactly "HH:MM:SS:FF".
int32_t _MPR_QRCP_PARSE_WORD_IS_TC(const uint8_t *word, uint32_t *time);
// With the log setting: the text logged (code 0) with the info "QRCP#",
// the device id and, given one, a blank and the prefix.
void _MPR_QRCP_DRV_LOG(QRCP_DRIVER *d, const char *prefix, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// The setup dialog on the setup's kind area: its result (0 without windows).
int32_t _MPR_QRCP_DRV_PREF(uint8_t *kindArea);
// A new driver record on the stored settings, or null.
QRCP_DRIVER *_MPR_QRCP_DRV_INIT(const uint8_t *kindArea);
void _MPR_QRCP_DRV_KILL(QRCP_DRIVER **driver);
void _MPR_QRCP_DRV_DESCRIBE(MPR_DEVICE *player, MPR_DESCRIPTION *description);
// Text safe to send in an argument: no control bytes, no frame bytes.
std::string QRCP_CLEAN(const uint8_t *pstr);

// The monitor.
void _MPR_QRCP_MONI_NEW(QRCP_DRIVER *d);
void _MPR_QRCP_MONI_KILL(QRCP_DRIVER *d);
void _MPR_QRCP_MONI_STS(QRCP_DRIVER *d, const char *text);
void _MPR_QRCP_MONI_TC(QRCP_DRIVER *d, uint32_t time);
void _MPR_QRCP_MONI_LAMP(QRCP_DRIVER *d, uint32_t lamp);
inline void _MPR_QRCP_MONI_ERR(QRCP_DRIVER *d) { _MPR_QRCP_MONI_LAMP(d, QRCP_LAMP_ERROR); }
inline void _MPR_QRCP_MONI_TOUT(QRCP_DRIVER *d) { _MPR_QRCP_MONI_LAMP(d, QRCP_LAMP_TIMEOUT); }
inline void _MPR_QRCP_MONI_NAK(QRCP_DRIVER *d) { _MPR_QRCP_MONI_LAMP(d, QRCP_LAMP_NAK); }
// The monitor's buttons: a full listing, forget every open clip and reset,
// a scan without marking, release.
void QRCP_MONI_CLICK_LIST(QRCP_DRIVER *d);
void QRCP_MONI_CLICK_RESET(QRCP_DRIVER *d);
void QRCP_MONI_CLICK_SCAN(QRCP_DRIVER *d);
void QRCP_MONI_CLICK_RELEASE(QRCP_DRIVER *d);

// The commands whose lines are not logged while a listing runs.
bool QRCP_QUIET(const QRCP_DRIVER *d, uint32_t number);

/* ---- the player side (mprqrcp.cpp) ------------------------------------------------------- */

// The link is ready with an empty queue: what the player needs next.
void _MPR_QRCP_PARSE_INSERT_CMD(QRCP_DRIVER *d);
// A reply line in state 5 to the head command.
void _MPR_QRCP_PARSE_REPLY(QRCP_DRIVER *d, const QRCP_PACKET &packet, int32_t kind, const uint8_t *line);
// A time-out of the link: the player side forgets what was going on.
void _MPR_QRCP_FORGET(QRCP_DRIVER *d);
// The recovery's end for the control clip's command.
void _MPR_QRCP_RECOVERED(QRCP_DRIVER *d);
// Whether "TAK" or "REC STA" at the head may go now.
bool _MPR_QRCP_START_DUE(QRCP_DRIVER *d);
// A scan from the monitor or a full listing.
void _MPR_QRCP_SCAN_START(QRCP_DRIVER *d, int32_t full);
