/*
 * serial.h -- the connection manager: the machine's serial lines as
 * connections (C_CON) with lasting indexes, their settings file, and one
 * byte-stream interface over them (open, listen, send, receive, flush,
 * break, close). The serial pipe transport and the device drivers sit on
 * it.
 *
 * Ports are the entries of the tty class folder of sysfs that have a
 * "device" link (a port whose driver reports type 0 has no hardware and is
 * left out), in name order; a port is named by its kernel name (cut to 32)
 * and opened at "<device folder>/<name>". Both folders are settings
 * (C_SET_PORT_FOLDERS), so a test can list pseudo-terminals.
 *
 * Line settings, ten bytes (defaults in brackets):
 *   baud index (9)    1 300, 2 600, 3 1200, 4 1800, 5 2400, 7 4800, 8 7200,
 *                     10 14400, 11 19200, 12 38400, 13 57600, 14 115200,
 *                     15 230400; anything else 9600
 *   data bits (4)     1 five, 2 six, 3 seven, else eight
 *   parity (1)        1 none, 2 even, 3 odd
 *   stop bits (1)     3 two, else one
 *   flow (1)          1 none, 2 XON/XOFF, 3 hardware, 4 both
 *   output handshake (1)  1 output flow by CTS, 8 input flow by RTS
 *   XON, XOFF (17, 19)
 *   input handshake (8)   1 output flow by DSR, 8 input flow by DTR: Linux
 *                     has no such flow; kept, and logged once when asked for
 *   options (0)       1 dump the traffic, 8 writes through the
 *                     asynchronous call (set at every open)
 *
 * Settings file "Serial Port Setup" in the application's settings folder,
 * type 'pref', big-endian, one tagged record per connection in list order:
 * u32 'COMM', u32 306, u32 1, then the 306-byte record:
 *   OFFSET SIZE DESCRIPTION
 *   0      8    reserved, 0
 *   8      2    i16 connection type
 *   10     4    reserved, 0
 *   14     33   connection name (32)
 *   47     73   reserved, 0
 *   120    10   the line settings in the order above (type 1 only, else 0)
 *   130    4    reserved, 0
 *   134    2    u16 buffer size        (type 1 only)
 *   136    2    u16 custom rate        (type 1 only)
 *   138    2    u16 reserved word      (type 1 only)
 *   140    41   reserved, 0
 *   181    1    modem flag
 *   182    64   modem initialisation string (63)
 *   246    16   dial prefix (15)
 *   262    2    u16 dial method: 1 pulse, 2 tone
 *   264    42   reserved, 0
 * The older file "<application name>.con" has the same form; it is taken
 * over once, deleted and saved under the new name.
 *
 * Dump file "<connection name>_dump.txt" in the same folder, appended:
 * date and time, " READ  " or " WRITE ", a blank more for counts up to 9,
 * the count, "  - ", then the bytes in dump lines of 16, each ended by
 * CR LF, every line after the first indented by 37 blanks.
 *
 * Invariants:
 *  (1) an index is given once and stays with its connection for the life
 *      of the process; deleting a connection leaves the others' indexes.
 *  (2) state C_STATE_OPEN <=> fd >= 0.
 *
 * Main thread only. Waits yield to the system and honour the user's cancel.
 */
#pragma once
#include <cstdint>

#include "core/fsspec.h"
#include "core/memory.h"

struct C_CON;

enum : int16_t {
    C_TYPE_SERIAL = 1,
    C_TYPE_CMTB   = 2,   // a toolbox connection: never opens
};
enum : int16_t {
    C_STATE_NEVER  = 0,
    C_STATE_CLOSED = 1,
    C_STATE_OPEN   = 2,
};
// Send and receive kinds.
enum : int16_t {
    C_DATA_RAW   = 0,
    C_DATA_PSTR  = 1,
    C_DATA_CSTR  = 2,
    C_DATA_BREAK = 3,    // send only: a break of the given duration
};
enum : uint8_t {
    C_PARITY_NONE = 1, C_PARITY_EVEN = 2, C_PARITY_ODD = 3,
    C_DATA_5 = 1, C_DATA_6 = 2, C_DATA_7 = 3, C_DATA_8 = 4,
    C_STOP_2 = 3,
    C_FLOW_NONE = 1, C_FLOW_XONXOFF = 2, C_FLOW_HARDWARE = 3, C_FLOW_BOTH = 4,
    C_OUT_CTS = 1, C_OUT_RTS = 8,           // output handshake bits
    C_IN_DSR = 1, C_IN_DTR = 8,             // input handshake bits
    C_OPT_DUMP = 1, C_OPT_ASYNC_WRITE = 8,  // option bits
};
enum : uint8_t {
    C_BAUD_300 = 1, C_BAUD_2400 = 5, C_BAUD_9600 = 9, C_BAUD_38400 = 12, C_BAUD_CUSTOM = 17,
};
enum : uint16_t { C_DIAL_PULSE = 1, C_DIAL_TONE = 2 };
// A control line's state as the idle read it (a line without them keeps
// what was set, so a pseudo-terminal's states are set by hand).
enum : uint8_t { C_LINE_STATE_CLOSED = 0, C_LINE_STATE_ON = 1, C_LINE_STATE_OFF = 2 };

constexpr uint32_t C_NAME_MAX = 32;
constexpr uint32_t C_NUMBER_MAX = 31;
constexpr uint32_t C_INIT_STRING_MAX = 63;
constexpr uint32_t C_PREFIX_MAX = 15;
constexpr uint16_t C_BUFFER_DEFAULT = 2000;
constexpr uint16_t C_CUSTOM_RATE_DEFAULT = 75;
constexpr uint32_t C_CAPS_FOUND = 17;             // ports found in the system
constexpr uint32_t C_SETTINGS_TAG = 0x434F4D4D;   // 'COMM'
constexpr uint32_t C_SETTINGS_SIZE = 306;
constexpr uint32_t C_SETTINGS_HEADER = 12;
constexpr uint32_t C_RECEIVE_MAX_TEXT = 255;      // kinds 1 and 2
constexpr uint32_t C_DUMP_INDENT = 37;

struct C_LINE {
    uint8_t baud, dataBits, parity, stopBits, flow, outHandshake, xon, xoff, inHandshake, options;
};
static_assert(sizeof(C_LINE) == 10);

// A connection's transport (per type).
struct C_TRANSPORT {
    int32_t (*open)(C_CON *con);
    int32_t (*close)(C_CON *con);
    int32_t (*write)(C_CON *con, const void *data, uint32_t *count);   // count in/out
    int32_t (*read)(C_CON *con, void *data, uint32_t *count);
    int32_t (*idle)(C_CON *con);
    int32_t (*writeAsync)(C_CON *con, const void *data, uint32_t *count);
    int32_t (*writeAsyncTest)(C_CON *con);   // 0 done
    int32_t (*sendBreak)(C_CON *con, uint32_t duration);
};

struct C_CON {
    LLD links;
    int16_t type;                 // C_TYPE_*
    int16_t state;                // C_STATE_*
    int16_t index;                // lasting, 0-based
    uint8_t name[C_NAME_MAX + 1];
    uint16_t waiting;             // bytes waiting at the last idle
    C_LINE line;
    uint16_t bufferSize;          // the serial pipe's maximum packet size
    uint16_t customRate;          // kept for baud index 17
    uint16_t reservedWord;
    int32_t fd;                   // -1 while closed
    char path[256];               // the device
    uint8_t number[C_NUMBER_MAX + 1];
    uint8_t modem;
    uint8_t initString[C_INIT_STRING_MAX + 1];
    uint8_t dialPrefix[C_PREFIX_MAX + 1];
    uint16_t dialMethod;
    const C_TRANSPORT *ops;
    int16_t modemStep;
    void *modemState;
    uint32_t caps;                // line options the port supports
    uint8_t lineFailed;           // the driver refused the last idle: the line is gone
    uint8_t flowWarned;           // DSR or DTR flow asked for: told once
    uint8_t parityWarned;         // parity dropped on a pseudo-terminal: told once
    uint8_t lineStates[2];        // CTS, DSR at the last idle: C_LINE_STATE_*
};

struct C_SYSTEM {
    C_CON *list;
    uint16_t count;
    int16_t nextIndex;            // the index the next connection gets
    uint8_t restored;             // settings read once per process
    uint32_t hangupDeadline;      // ticks; one for all modems
    uint32_t killHook;
};

// Where ports are found; null keeps a folder. Takes effect at the next
// start of the manager. Defaults "/sys/class/tty" and "/dev".
void C_SET_PORT_FOLDERS(const char *sysfsTty, const char *devices);

int32_t C_INIT(void);
C_SYSTEM *C_GETSYSPTR(void);
// What the connection list's watcher hears (the connections menu, kept
// by the windows' side): the list made (before its first connection), a
// connection added at the end, the connection at row removed, the list
// gone (after its last connection).
enum : int32_t { C_LIST_MADE = 1, C_LIST_ADDED, C_LIST_REMOVED, C_LIST_GONE };
typedef void (*C_LIST_PROC)(int32_t code, const C_CON *con, int32_t row);
extern C_LIST_PROC gC_LIST_WATCH;   // null: nobody watches
// The manager's exit work now (saves the settings, closes everything).
void _C_KILL(uint32_t refcon);

C_CON *C_CON_FROM_INDEX(int16_t index);
void C_NAME_FROM_INDEX(int16_t index, uint8_t *name);
// -1 when no connection has the name (any case); 0 without a manager.
int16_t C_INDEX_FROM_NAME(const uint8_t *name);
// A connection at the end of the list with the next index and the defaults
// of its type; the menu gets its name.
C_CON *_C_CON_ADD(int16_t type, const uint8_t *name, const char *path, uint32_t caps);
void _C_CON_DEFAULTS(C_CON *con);

// List editing by row (position in the list). An added connection is a
// serial one named "COM<count>" with no device (it cannot open), the
// serial defaults, capability bits 0 and the next unused index. Rows 0 and
// 1 are never deleted; a deleted open connection is closed first.
int32_t C_PREF_ADD_PORT(C_SYSTEM *sys);
int32_t C_PREF_DEL_PORT(C_SYSTEM *sys, int32_t row);
C_CON *_C_CON_AT_ROW(int32_t row);

C_CON *C_OPEN(int16_t index, uint8_t *number);
C_CON *C_OPEN_ASYNC(int16_t index, uint8_t *number);
int32_t C_OPEN_ASYNC_TEST(C_CON *con);   // 0 connected, 1 dialling, -1 failed
C_CON *C_LISTEN(int16_t index);
int32_t C_LISTEN_DONE(C_CON *con);
int32_t C_ACCEPT(C_CON *con);
int32_t C_CLOSE(C_CON **con);
int32_t C_CLOSE_ASYNC(C_CON **con);
int32_t C_CLOSE_ASYNC_TEST(C_CON **con);   // 1 hanging up, 0 done

int32_t C_SEND_DATA(C_CON *con, int16_t kind, const void *data, uint32_t *length);
int32_t C_SEND_DATA_ASYNC(C_CON *con, int16_t kind, const void *data, uint32_t *length);
int32_t C_SEND_DATA_ASYNC_TEST(C_CON *con);
int32_t C_RECEIVE_DATA(C_CON *con, int16_t kind, void *buffer, uint32_t *length);
void C_RECEIVE_FLUSH(C_CON *con);
uint16_t C_GETINPUTSIZE_CON(const C_CON *con);
int32_t C_IDLE(C_CON *con);

// folder: a settings folder name (length-prefixed; null: the application's).
void C_SAVE_SETTINGS(const uint8_t *folder);
void C_RESTORE_SETTINGS(const CP_FSSPEC *folderSpec, const uint8_t *folder);

// The open flags of a line as termios would carry them (for the tests and
// the port dialog's summary): fills a struct termios.
void _C_LINE_TO_TERMIOS(const C_LINE *line, void *termiosOut);
// The speed of a baud index in bits per second.
uint32_t _C_BAUD_RATE(uint8_t index);
// The 306 stored bytes of a connection, and back (type-1 fields only for type 1).
void _C_SETTINGS_TO_STORED(const C_CON *con, uint8_t out[C_SETTINGS_SIZE]);
void _C_SETTINGS_FROM_STORED(const uint8_t in[C_SETTINGS_SIZE], C_CON *con);

// Any rate through the kernel's own speed field (serialrate.cpp); 1 or 0
// with errno.
int32_t _C_SET_SPEED_BOTHER(int fd, uint32_t rate);
int32_t _C_GET_SPEED_BOTHER(int fd, uint32_t *in, uint32_t *out);

extern const C_TRANSPORT gC_SERIAL_TRANSPORT;
extern const C_TRANSPORT gC_CMTB_TRANSPORT;
