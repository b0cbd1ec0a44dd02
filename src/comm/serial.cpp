/*
 * serial.cpp -- the connection manager: ports from sysfs, the settings
 * file, the connection operations and the serial transport on termios.
 *
 * Divisions: the manager and its ports, settings, the dump file, the
 * serial transport, the toolbox transport, connection operations.
 *
 * Ports open with O_NOCTTY (a line never becomes our controlling
 * terminal) and are made exclusive (TIOCEXCL), so two programs cannot
 * drive one line. A connection with a modem runs the modem dialogue
 * (modem.h) when it opens, listens and closes.
 */
#include "comm/serial.h"

#include "comm/modem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/byteorder.h"
#include "core/core.h"
#include "core/datetext.h"
#include "core/files.h"
#include "core/message.h"
#include "core/numbers.h"
#include "core/prefs.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/types.h"
#include "platform/fsys.h"
#include "platform/ticks.h"

namespace {
// Keeps the process's list of connections behind sSys, fills it from the tty ports the system
// lists, and carries bytes between callers and the lines. C_INIT makes the manager, adds the ports
// and then restores settings by name; _C_KILL saves the settings, closes the connections and frees
// everything. The operations at the end check the state and run the modem dialogue, then go
// through con->ops, the transport chosen by the connection's type. Opening and closing are polled:
// an async call starts the work, its test call advances it, and C_OPEN and C_CLOSE loop over the
// two. Input is polled too: the idle call refreshes con->waiting, and reads take at most that many
// bytes.
C_SYSTEM *sSys;
std::string sSysfsTty = "/sys/class/tty";
std::string sDevices = "/dev";

// Length-prefixed texts: the first byte counts the characters, so 0x11 stands for the 17 of
// "Serial Port Setup". A changed text needs its count changed as well.
const uint8_t kSettingsName[] = "\x11" "Serial Port Setup";
const uint8_t kHookName[] = "\x04" "User";
// The literal is split after the length because a hex escape takes every hex digit that follows:
// written in one piece, the E and 0 of the text would be read as part of the escape.
const uint8_t kDefaultInit[] = "\x0e" "E0Q0V1X4&K3\\N0";
const char kOldSuffix[] = ".con";
const char kDumpSuffix[] = "_dump.txt";
constexpr uint32_t kPrefType = CP_FOURCC("pref");
constexpr uint32_t kTextType = CP_FOURCC("TEXT");
constexpr uint32_t kTextCreator = CP_FOURCC("ttxt");
constexpr C_LINE kLineDefaults = {C_BAUD_9600, C_DATA_8, C_PARITY_NONE, 1, C_FLOW_NONE, C_OUT_CTS, 17, 19, C_IN_DTR, 0};

// Stored record offsets.
enum : uint32_t {
    // These offsets are the file format, so they stay fixed. The gaps bound the fields: the line
    // block has 14 bytes (120 to 134), the init string 64 (182 to 246) and the prefix 16 (246 to
    // 262). A field that outgrows its gap overwrites the next one.
    kOffType = 8, kOffName = 14, kOffLine = 120, kOffBuffer = 134, kOffRate = 136, kOffReserved = 138,
    kOffModem = 181, kOffInit = 182, kOffPrefix = 246, kOffDial = 262,
};

void serError(const char *text, int32_t code, const C_CON *con)
{
    CP_CORE_ERRORC(text, code, con ? STR_TEXT(con->name).c_str() : "");
}

// A length-prefixed text into a field of `size` bytes (at most size - 1
// characters, zero past them), and back with the length byte checked.
void putText(uint8_t *field, uint32_t size, const uint8_t *text)
{
    std::memset(field, 0, size);
    // A field of 16 bytes holds 15 characters, so a text of 20 is cut to 15 and the length byte
    // says 15.
    const uint32_t n = std::min<uint32_t>(text[0], size - 1);
    field[0] = uint8_t(n);
    std::memcpy(field + 1, text + 1, n);
}
void getText(uint8_t *text, uint32_t max, const uint8_t *field, uint32_t size)
{
    // The length byte comes from a file and may be anything: 200 in a 16-byte field with max 15
    // gives 15, so the copy stays inside both field and text. The text needs room for max + 1
    // bytes.
    const uint32_t n = std::min<uint32_t>({field[0], size - 1, max});
    text[0] = uint8_t(n);
    std::memcpy(text + 1, field + 1, n);
}

bool settingsFolder(CP_FSSPEC *out)
{
    return FT_GET_SYSTEM_PATH(2, out, ap.settingsFolder[0] ? ap.settingsFolder : nullptr) != 0;
}
}  // namespace

/* ---- the manager and its ports ----------------------------------------------------------------- */

void C_SET_PORT_FOLDERS(const char *sysfsTty, const char *devices)
{
    // Both folders are read when C_INIT looks for ports, so a change has to come before the first
    // call that makes the manager. A null argument leaves that folder as it is.
    if (sysfsTty) sSysfsTty = sysfsTty;
    if (devices) sDevices = devices;
}

C_SYSTEM *C_GETSYSPTR(void) { return sSys; }

C_LIST_PROC gC_LIST_WATCH;

// Tells the watcher, if there is one, what happened to the list. The connection is null for events
// that concern the whole list and for a removal, where the row alone says which one went.
static void listChanged(int32_t code, const C_CON *con, int32_t row)
{
    if (gC_LIST_WATCH) gC_LIST_WATCH(code, con, row);
}

// Needs con->type to be set already, since the line, buffer and init string defaults are given to
// serial connections only. Name, path and index are left alone.
void _C_CON_DEFAULTS(C_CON *con)
{
    con->state = C_STATE_NEVER;
    con->modem = 0;
    con->dialMethod = C_DIAL_TONE;
    if (con->type != C_TYPE_SERIAL) return;
    con->line = kLineDefaults;
    con->bufferSize = C_BUFFER_DEFAULT;
    con->customRate = C_CUSTOM_RATE_DEFAULT;
    con->reservedWord = 0;
    STR_COPY(con->initString, kDefaultInit);
}

// Adds a connection at the end of the list, which is why its row is count - 1 once the count has
// gone up. It needs the manager and a name; the path may be null for a port without a device.
C_CON *_C_CON_ADD(int16_t type, const uint8_t *name, const char *path, uint32_t caps)
{
    if (!sSys || !name) return nullptr;
    auto *con = static_cast<C_CON *>(MEM_LLD_CREATE_END(&sSys->list, sizeof(C_CON), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!con) return nullptr;
    con->type = type;
    // The index only counts up and is not given back on removal, so an index held by a caller
    // cannot come to mean another connection.
    con->index = sSys->nextIndex++;
    // Zero is a valid descriptor, so a cleared record would look as if it had one open; -1 marks
    // it closed for serialClose and serialFail.
    con->fd = -1;
    STR_COPY_MAX(con->name, name, C_NAME_MAX);
    if (path) snprintf(con->path, sizeof con->path, "%s", path);
    con->caps = caps;
    con->ops = type == C_TYPE_SERIAL ? &gC_SERIAL_TRANSPORT : &gC_CMTB_TRANSPORT;
    _C_CON_DEFAULTS(con);
    sSys->count++;
    listChanged(C_LIST_ADDED, con, int32_t(sSys->count - 1));
    return con;
}

// A port of the tty class: it has a device behind it, and a driver that
// knows the port's kind (type 0 is a placeholder without hardware).
static bool isPort(const std::string &entry)
{
    struct stat st;
    if (stat((entry + "/device").c_str(), &st) != 0) return false;
    std::ifstream typeFile(entry + "/type");
    int type = -1;
    // Only a type that can be read and is 0 rules the entry out. A driver without a type file
    // still counts as a port.
    if (typeFile >> type && type == 0) return false;
    return true;
}

static void addPorts(void)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(sSysfsTty.c_str())) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            if (isPort(sSysfsTty + "/" + e->d_name)) names.push_back(e->d_name);
        }
        closedir(d);
    }
    // readdir gives no fixed order, and the order here decides indexes and rows. The sort is by
    // text, so ttyS10 comes before ttyS2.
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        uint8_t name[C_NAME_MAX + 1];
        STR_C2P_MAX(n.c_str(), name, C_NAME_MAX);
        const std::string path = sDevices + "/" + n;
        // A path that leaves no room for the closing zero is skipped, as a shortened one could
        // name another device.
        if (path.size() >= sizeof(C_CON::path)) continue;
        _C_CON_ADD(C_TYPE_SERIAL, name, path.c_str(), C_CAPS_FOUND);
    }
}

int32_t C_INIT(void)
{
    // Most entry points call this to start the manager when needed. C_RESTORE_SETTINGS, called
    // below, does so too, and ends here at once because sSys is set by then.
    if (sSys) return 1;
    sSys = static_cast<C_SYSTEM *>(MEM_NEW_PTR(sizeof(C_SYSTEM), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!sSys) return 0;
    sSys->killHook = CP_CORE_HOOK_REGISTER_EXTENDED(_C_KILL, 0, CP_HOOK_LATE_EXIT, kHookName, 1);
    // The watcher hears of the new list before addPorts reports its rows one by one.
    listChanged(C_LIST_MADE, nullptr, 0);
    addPorts();
    // Comes after addPorts because stored records are matched by name against connections that
    // already exist.
    C_RESTORE_SETTINGS(nullptr, ap.settingsFolder);
    return 1;
}

void _C_KILL(uint32_t)
{
    if (!sSys) return;
    // Saved first, while the list is still whole; after the loop there would be nothing to write.
    C_SAVE_SETTINGS(ap.settingsFolder);
    while (C_CON *con = sSys->list) {
        // C_CLOSE takes the address of a pointer, so it gets a copy and con stays valid for the
        // unlinking and freeing below.
        C_CON *c = con;
        C_CLOSE(&c);
        MEM_LLD_UNLINK(con, &sSys->list);
        MEM_DISPOSE_PTR(&con->modemState);
        MEM_DISPOSE_PTR(&con);
    }
    listChanged(C_LIST_GONE, nullptr, 0);
    if (sSys->killHook) CP_CORE_HOOK_UNREGISTER(sSys->killHook);
    MEM_DISPOSE_PTR(&sSys);
}

C_CON *C_CON_FROM_INDEX(int16_t index)
{
    if (!C_INIT()) return nullptr;
    for (C_CON *c = sSys->list; c; c = reinterpret_cast<C_CON *>(c->links.next))
        if (c->index == index) return c;
    return nullptr;
}

void C_NAME_FROM_INDEX(int16_t index, uint8_t *name)
{
    if (!name) return;
    name[0] = 0;
    if (const C_CON *c = C_CON_FROM_INDEX(index)) STR_COPY(name, c->name);
}

// Returns -1 for a null or unknown name, and 0 when the manager could not be made. With equal
// names the first in the list is found.
int16_t C_INDEX_FROM_NAME(const uint8_t *name)
{
    if (!C_INIT()) return 0;
    if (!name) return -1;
    for (C_CON *c = sSys->list; c; c = reinterpret_cast<C_CON *>(c->links.next))
        if (STR_COMPARE(c->name, name) == 0) return c->index;
    return -1;
}

// Rows are positions in the list and shift when an earlier connection is removed, unlike indexes.
// This call does not start the manager.
C_CON *_C_CON_AT_ROW(int32_t row)
{
    if (!sSys || row < 0) return nullptr;
    return static_cast<C_CON *>(MEM_LLD_GET_Nth(sSys->list, uint32_t(row)));
}

int32_t C_PREF_ADD_PORT(C_SYSTEM *sys)
{
    if (!sys || sys != sSys) return 0;
    // Named by the count, as the user counts them; the index is one no
    // connection has had, so no two connections ever share one.
    uint8_t name[C_NAME_MAX + 1];
    STR_C2P(("COM" + std::to_string(sys->count)).c_str(), name);
    C_CON *con = _C_CON_ADD(C_TYPE_SERIAL, name, nullptr, 0);
    // The new port has neither a path nor the found flag; it is a named entry whose settings can
    // be kept.
    return con != nullptr;
}

int32_t C_PREF_DEL_PORT(C_SYSTEM *sys, int32_t row)
{
    // Rows 0 and 1 cannot be removed, whatever they hold; the first removable row is 2.
    if (!sys || sys != sSys || row < 2) return 0;
    C_CON *con = _C_CON_AT_ROW(row);
    if (!con) return 0;
    C_CON *c = con;
    // The line is closed before the record leaves the list, with any modem hang-up run to its end,
    // because the record is freed a few lines on.
    C_CLOSE(&c);
    MEM_LLD_UNLINK(con, &sys->list);
    listChanged(C_LIST_REMOVED, nullptr, row);
    MEM_DISPOSE_PTR(&con->modemState);
    MEM_DISPOSE_PTR(&con);
    sys->count--;
    return 1;
}

/* ---- settings -------------------------------------------------------------------------------- */

void _C_SETTINGS_TO_STORED(const C_CON *con, uint8_t out[C_SETTINGS_SIZE])
{
    // Zeroed first, so the gaps between fields, and the serial fields of other connection types,
    // are written as zeros rather than stack contents.
    std::memset(out, 0, C_SETTINGS_SIZE);
    CORE_PUT_BE16(out + kOffType, uint16_t(con->type));
    putText(out + kOffName, C_NAME_MAX + 1, con->name);
    if (con->type == C_TYPE_SERIAL) {
        // Copied as the struct lies in memory, so the layout of C_LINE is part of the file format
        // and must fit the 14 bytes before the buffer size.
        std::memcpy(out + kOffLine, &con->line, sizeof con->line);
        CORE_PUT_BE16(out + kOffBuffer, con->bufferSize);
        CORE_PUT_BE16(out + kOffRate, con->customRate);
        CORE_PUT_BE16(out + kOffReserved, con->reservedWord);
    }
    out[kOffModem] = con->modem;
    putText(out + kOffInit, C_INIT_STRING_MAX + 1, con->initString);
    putText(out + kOffPrefix, C_PREFIX_MAX + 1, con->dialPrefix);
    CORE_PUT_BE16(out + kOffDial, con->dialMethod);
}

void _C_SETTINGS_FROM_STORED(const uint8_t in[C_SETTINGS_SIZE], C_CON *con)
{
    // Type and name are not taken from the record: the caller has matched both already, and the
    // connection keeps its own.
    con->modem = in[kOffModem];
    getText(con->initString, C_INIT_STRING_MAX, in + kOffInit, C_INIT_STRING_MAX + 1);
    getText(con->dialPrefix, C_PREFIX_MAX, in + kOffPrefix, C_PREFIX_MAX + 1);
    con->dialMethod = CORE_GET_BE16(in + kOffDial);
    std::memcpy(&con->line, in + kOffLine, sizeof con->line);
    con->bufferSize = CORE_GET_BE16(in + kOffBuffer);
    con->customRate = CORE_GET_BE16(in + kOffRate);
    con->reservedWord = CORE_GET_BE16(in + kOffReserved);
}

// Applies the tagged records of a file up to the first bad tag; 1 when the
// file was there.
static bool applySettings(const CP_FSSPEC *spec)
{
    std::string path;
    if (FT_SPEC_TO_PATH(spec, path) != 0) return false;
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    for (;;) {
        uint8_t tag[C_SETTINGS_HEADER], rec[C_SETTINGS_SIZE];
        if (!f.read(reinterpret_cast<char *>(tag), sizeof tag)) break;
        if (CORE_GET_BE32(tag) != C_SETTINGS_TAG || CORE_GET_BE32(tag + 4) != C_SETTINGS_SIZE) break;
        if (!f.read(reinterpret_cast<char *>(rec), sizeof rec)) break;
        // The whole record has been read by now, so skipping one of another type leaves the file
        // at the next header.
        if (int16_t(CORE_GET_BE16(rec + kOffType)) != C_TYPE_SERIAL) continue;
        uint8_t name[C_NAME_MAX + 1];
        getText(name, C_NAME_MAX, rec + kOffName, C_NAME_MAX + 1);
        for (C_CON *c = sSys->list; c; c = reinterpret_cast<C_CON *>(c->links.next)) {
            if (STR_COMPARE(c->name, name) != 0) continue;
            // The first connection of that name gets the record. Should a file hold two records
            // for one name, the later one overwrites the earlier.
            _C_SETTINGS_FROM_STORED(rec, c);
            break;
        }
    }
    return true;
}

void C_RESTORE_SETTINGS(const CP_FSSPEC *folderSpec, const uint8_t *)
{
    if (!C_INIT() || sSys->restored) return;
    // Set before anything can fail, so settings are looked for once in the life of the manager and
    // a later call cannot overwrite changes made since.
    sSys->restored = 1;
    CP_FSSPEC spec;
    if (folderSpec) spec = *folderSpec;
    else if (!settingsFolder(&spec)) return;
    STR_COPY(spec.name, kSettingsName);
    // A current file that exists ends the search, even one that is empty or stops at a bad tag;
    // the older file is then left alone.
    if (applySettings(&spec)) return;
    // The older file, named after the application: taken over once.
    if (!ap.appName[0]) return;
    STR_SET_TEXT(spec.name, STR_TEXT(ap.appName) + kOldSuffix, 255);
    if (!applySettings(&spec)) return;
    FT_DELETE(&spec);
    C_SAVE_SETTINGS(nullptr);
}

void C_SAVE_SETTINGS(const uint8_t *)
{
    if (!sSys) return;
    CP_FSSPEC spec;
    if (!settingsFolder(&spec)) return;
    STR_COPY(spec.name, kSettingsName);
    std::vector<uint8_t> bytes;
    for (C_CON *c = sSys->list; c; c = reinterpret_cast<C_CON *>(c->links.next)) {
        uint8_t rec[C_SETTINGS_HEADER + C_SETTINGS_SIZE];
        CORE_PUT_BE32(rec, C_SETTINGS_TAG);
        CORE_PUT_BE32(rec + 4, C_SETTINGS_SIZE);
        // The third header word is written as 1, and applySettings does not look at it; it checks
        // the tag and the size alone.
        CORE_PUT_BE32(rec + 8, 1);
        _C_SETTINGS_TO_STORED(c, rec + C_SETTINGS_HEADER);
        bytes.insert(bytes.end(), rec, rec + sizeof rec);
    }
    // data() of an empty vector may be null, so the write gets the address of a real byte along
    // with a length of 0.
    static const uint8_t kNone = 0;   // no connections: an empty file
    FT_WRITE_FILE_REPLACE(&spec, bytes.empty() ? &kNone : bytes.data(), uint32_t(bytes.size()), kPrefType, ap.creator,
                          "[SER] Serial Port Setup not written", 0600);
}

/* ---- the dump file ------------------------------------------------------------------------------ */

static void dump(const C_CON *con, bool write, const void *data, uint32_t count)
{
    CP_FSSPEC spec;
    std::string path;
    if (!settingsFolder(&spec) || FT_SPEC_TO_PATH(&spec, path) != 0) return;
    std::string name = STR_TEXT(con->name);
    std::replace(name.begin(), name.end(), '/', '_');   // one path component
    path += "/" + name + kDumpSuffix;
    // Asked before the open below creates the file, as type and creator are set only on a new one.
    const bool fresh = access(path.c_str(), F_OK) != 0;

    uint8_t stamp[256];
    CPT_TO_STRING(nullptr, 0, 1, 1, 1, stamp);
    std::string text = STR_TEXT(stamp);
    text += write ? " WRITE " : " READ  ";
    // One extra space keeps one-digit counts in line with two-digit ones.
    if (count <= 9) text += ' ';
    text += std::to_string(count) + "  - ";
    const auto *b = static_cast<const uint8_t *>(data);
    // Sixteen bytes to a line: a count of 20 gives a line of 16 and an indented one of 4. The test
    // on at == 0 lets a count of 0 through once, so that entry still gets its line end.
    for (uint32_t at = 0; at < count || at == 0; at += 16) {
        if (at) text += std::string(C_DUMP_INDENT, ' ');
        if (count) {
            uint8_t line[256];
            DUMP_MAKE_LINE(b + at, std::min<uint32_t>(16, count - at), line);
            text += STR_TEXT(line);
        }
        text += "\r\n";
        if (!count) break;
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const ssize_t n = ::write(fd, text.data(), text.size());
    close(fd);
    if (n != ssize_t(text.size())) serError("[SER] Dump file not written", errno, con);
    if (fresh) {
        const PFS_FINFO fi{kTextType, kTextCreator, 0, 0, 0, 0};
        PFS_FINFO_SET(path, &fi);
    }
}

/* ---- the serial transport --------------------------------------------------------------------- */

uint32_t _C_BAUD_RATE(uint8_t index)
{
    static const uint32_t kRates[] = {9600, 300, 600, 1200, 1800, 2400, 9600, 4800,
                                      7200, 9600, 14400, 19200, 38400, 57600, 115200, 230400};
    // The index is the stored baud setting, not a rate: 8 gives 7200 and 12 gives 38400. Index 0,
    // and anything past the table's 16 entries, gives 9600.
    return index < sizeof kRates / sizeof kRates[0] ? kRates[index] : 9600;
}

static speed_t speedOf(uint32_t rate)
{
    switch (rate) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 9600: return B9600;
    default: return B0;   // no constant: set through termios2
    }
}

void _C_LINE_TO_TERMIOS(const C_LINE *line, void *termiosOut)
{
    auto *t = static_cast<struct termios *>(termiosOut);
    // Starting from zero gives a raw line: no echo, no line editing, no signals from control
    // characters and no output translation. Whatever the caller had read into the struct is lost.
    std::memset(t, 0, sizeof *t);
    // CLOCAL makes the driver ignore the carrier line, so a missing carrier neither blocks nor
    // hangs up the port; CREAD turns the receiver on.
    t->c_cflag = CLOCAL | CREAD;
    const bool hardware = line->flow == C_FLOW_HARDWARE || line->flow == C_FLOW_BOTH;
    if (hardware && (line->outHandshake & (C_OUT_CTS | C_OUT_RTS))) t->c_cflag |= CRTSCTS;
    if (line->stopBits == C_STOP_2) t->c_cflag |= CSTOPB;
    if (line->parity == C_PARITY_EVEN) t->c_cflag |= PARENB;
    if (line->parity == C_PARITY_ODD) t->c_cflag |= PARENB | PARODD;
    switch (line->dataBits) {
    case C_DATA_5: t->c_cflag |= CS5; break;
    case C_DATA_6: t->c_cflag |= CS6; break;
    case C_DATA_7: t->c_cflag |= CS7; break;
    default: t->c_cflag |= CS8; break;
    }
    t->c_iflag = IGNBRK;
    if (line->dataBits == C_DATA_7) t->c_iflag |= ISTRIP;
    if (line->parity == C_PARITY_NONE) t->c_iflag |= IGNPAR;
    if (line->flow == C_FLOW_XONXOFF || line->flow == C_FLOW_BOTH) {
        t->c_iflag |= IXON | IXOFF;
        t->c_cc[VSTART] = line->xon;
        t->c_cc[VSTOP] = line->xoff;
    }
    // With both at 0 a read returns at once with what is there, or with 0 bytes. Polling relies on
    // this, since the descriptor itself is in blocking mode.
    t->c_cc[VMIN] = 0;
    t->c_cc[VTIME] = 0;
    const speed_t s = speedOf(_C_BAUD_RATE(line->baud));
    // B0 as an output speed means hang up, so it is not passed on. A rate without a constant, such
    // as 7200 or 14400, starts at 9600 here and serialOpen sets the real one afterwards.
    cfsetispeed(t, s == B0 ? B9600 : s);
    cfsetospeed(t, s == B0 ? B9600 : s);
}

static int32_t serialFail(C_CON *con, const char *text)
{
    // Kept before the report and the close, since either may change errno.
    const int err = errno;
    serError(text, err, con);
    if (con->fd >= 0) close(con->fd);
    con->fd = -1;
    return 0;
}

// The slave end of a pseudo-terminal: the kernel's Unix 98 slave majors.
constexpr unsigned kPtySlaveMajorFirst = 136, kPtySlaveMajorLast = 143;
static bool isPseudoTerminal(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned m = major(st.st_rdev);
    return m >= kPtySlaveMajorFirst && m <= kPtySlaveMajorLast;
}

static int32_t serialOpen(C_CON *con)
{
    if (con->state == C_STATE_OPEN) return 1;
    // Set on every open, so serialWriteAsync finds the option on. As it sits in con->line, it is
    // also saved with the settings.
    con->line.options |= C_OPT_ASYNC_WRITE;
    // O_NONBLOCK keeps the open from waiting for a carrier. It is cleared again below so that
    // writes wait for room instead of failing with EAGAIN.
    con->fd = open(con->path, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (con->fd < 0) return serialFail(con, "[SER] Error Opening serialport");
    if (ioctl(con->fd, TIOCEXCL) != 0) return serialFail(con, "[SER] Error Opening serialport");
    if (fcntl(con->fd, F_SETFL, 0) != 0) return serialFail(con, "[SER] Error clearing O_NDELAY");
    struct termios t;
    if (tcgetattr(con->fd, &t) != 0) return serialFail(con, "[SER] Error getting tty attributes");
    _C_LINE_TO_TERMIOS(&con->line, &t);
    const bool hardware = con->line.flow == C_FLOW_HARDWARE || con->line.flow == C_FLOW_BOTH;
    if (hardware && (con->line.inHandshake & (C_IN_DSR | C_IN_DTR)) && !con->flowWarned++)
        CP_CORE_MESSAGEC("[SER] DSR and DTR flow control are not available; the line uses CTS and RTS", 0,
                         STR_TEXT(con->name).c_str(), "C_OPEN", 1, 2);
    if (tcsetattr(con->fd, TCSANOW, &t) != 0) {
        // A pseudo-terminal keeps no parity bit, and Linux refuses (EINVAL) a
        // request for parity that would change nothing else, as every reopen
        // of such a line is: it opens without parity. A real port still fails.
        if (errno != EINVAL || !(t.c_cflag & PARENB) || !isPseudoTerminal(con->fd))
            return serialFail(con, "[SER] Error setting serial attributes");
        // Both bits go together, and only in the local copy: con->line keeps the parity the user
        // chose.
        t.c_cflag &= ~tcflag_t(PARENB | PARODD);
        if (tcsetattr(con->fd, TCSANOW, &t) != 0) return serialFail(con, "[SER] Error setting serial attributes");
        if (!con->parityWarned++)
            CP_CORE_MESSAGEC("[SER] A pseudo-terminal keeps no parity; the line opens without it", 0,
                             STR_TEXT(con->name).c_str(), "C_OPEN", 1, 2);
    }
    const uint32_t rate = _C_BAUD_RATE(con->line.baud);
    if (speedOf(rate) == B0 && !_C_SET_SPEED_BOTHER(con->fd, rate))
        return serialFail(con, "[SER] Error setting serial attributes");
    con->state = C_STATE_OPEN;
    con->waiting = 0;
    con->lineFailed = 0;
    return 1;
}

// Frees the descriptor and marks the line signals closed, but leaves con->state alone; the C_CLOSE
// calls set that. It may be called with no descriptor open.
static int32_t serialClose(C_CON *con)
{
    if (con->fd >= 0) {
        ioctl(con->fd, TIOCNXCL);   // the line is free for the next opener
        close(con->fd);
    }
    con->fd = -1;
    con->waiting = 0;
    con->lineStates[0] = con->lineStates[1] = C_LINE_STATE_CLOSED;
    return 1;
}

static int32_t serialWrite(C_CON *con, const void *data, uint32_t *count)
{
    const auto *b = static_cast<const uint8_t *>(data);
    uint32_t done = 0;
    while (done < *count) {
        // The system may take fewer bytes than offered, so the loop goes on from done. An error
        // sets the count to 0 even if some bytes have already gone out.
        const ssize_t n = ::write(con->fd, b + done, *count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *count = 0;
            return 0;
        }
        done += uint32_t(n);
    }
    // Waits until the bytes have left the port, so a successful write means sent, not just queued.
    // A signal restarts the wait; any other error ends it without failing the write.
    while (tcdrain(con->fd) != 0 && errno == EINTR) {
    }
    if (con->line.options & C_OPT_DUMP) dump(con, true, data, done);
    return 1;
}

static int32_t serialRead(C_CON *con, void *data, uint32_t *count)
{
    ssize_t n;
    do n = ::read(con->fd, data, *count);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        *count = 0;
        return 0;
    }
    *count = uint32_t(n);
    // Empty reads are a normal result of polling and are left out of the dump.
    if (n > 0 && (con->line.options & C_OPT_DUMP)) dump(con, false, data, *count);
    return 1;
}

static int32_t serialIdle(C_CON *con)
{
    int waiting = 0;
    if (ioctl(con->fd, FIONREAD, &waiting) != 0) {
        con->waiting = 0;
        con->lineFailed = 1;   // a line that hung up answers no more
        return 0;
    }
    // The counter is 16 bits wide, so 70000 waiting bytes show as 65535; the rest shows up on a
    // later idle, once some have been read.
    con->waiting = uint16_t(std::clamp(waiting, 0, 65535));
    int bits = 0;
    // Lines without modem signals, such as pseudo-terminals, fail this call. That is no error: the
    // last known states stay.
    if (ioctl(con->fd, TIOCMGET, &bits) == 0) {
        con->lineStates[0] = (bits & TIOCM_CTS) ? C_LINE_STATE_ON : C_LINE_STATE_OFF;
        con->lineStates[1] = (bits & TIOCM_DSR) ? C_LINE_STATE_ON : C_LINE_STATE_OFF;
    }
    _OS_APP_KEEP_PACE();   // the line is read by polling: no quiet gaps while it is open
    return 1;
}

static int32_t serialWriteAsync(C_CON *con, const void *data, uint32_t *count)
{
    if (!(con->line.options & C_OPT_ASYNC_WRITE)) {
        *count = 0;
        return 0;
    }
    // The write has finished when this returns, which is why serialWriteAsyncTest can always
    // answer 0, nothing pending.
    return serialWrite(con, data, count);
}

static int32_t serialWriteAsyncTest(C_CON *) { return 0; }

static int32_t serialBreak(C_CON *con, uint32_t duration) { return tcsendbreak(con->fd, int(duration)) == 0; }

const C_TRANSPORT gC_SERIAL_TRANSPORT = {
    .open = serialOpen,
    .close = serialClose,
    .write = serialWrite,
    .read = serialRead,
    .idle = serialIdle,
    .writeAsync = serialWriteAsync,
    .writeAsyncTest = serialWriteAsyncTest,
    .sendBreak = serialBreak,
};

/* ---- the toolbox transport: never opens ---------------------------------------------------- */

static int32_t cmtbNone(C_CON *) { return 0; }
static int32_t cmtbNoData(C_CON *, const void *, uint32_t *count)
{
    *count = 0;
    return 0;
}
static int32_t cmtbNoRead(C_CON *, void *, uint32_t *count)
{
    *count = 0;
    return 0;
}

const C_TRANSPORT gC_CMTB_TRANSPORT = {
    .open = cmtbNone,
    .close = cmtbNone,
    .write = cmtbNoData,
    .read = cmtbNoRead,
    .idle = cmtbNone,
    .writeAsync = cmtbNoData,
    .writeAsyncTest = cmtbNone,
    .sendBreak = nullptr,
};

/* ---- connection operations ------------------------------------------------------------------ */

static bool isOpen(const C_CON *con) { return con && con->state == C_STATE_OPEN; }

// Closing without hanging up: the modem flag is off while the line closes.
static void closeNoHangup(C_CON *con)
{
    // With the flag at 0, C_CLOSE takes the direct path and skips the hang-up dialogue. The flag
    // is a user setting, so it has to be put back afterwards.
    const uint8_t modem = con->modem;
    con->modem = 0;
    C_CLOSE(&con);
    con->modem = modem;
}

C_CON *C_OPEN_ASYNC(int16_t index, uint8_t *number)
{
    C_CON *con = C_CON_FROM_INDEX(index);
    if (!con) return nullptr;
    con->ops = con->type == C_TYPE_SERIAL ? &gC_SERIAL_TRANSPORT : &gC_CMTB_TRANSPORT;
    // A line already open is handed back as it is: no new dialling, and the number is ignored.
    if (isOpen(con)) return con;
    if (con->modem) {
        if (!number || !number[0]) return nullptr;
        // Shortens the caller's own buffer, so the number must be writable.
        if (number[0] > C_NUMBER_MAX) number[0] = C_NUMBER_MAX;
        // The number comes from an address that travels in messages: only
        // dial characters reach the modem.
        if (!C_IS_DIAL_TEXT(number) || !C_IS_DIAL_TEXT(con->dialPrefix)) {
            serError("[SER] The number to dial holds other characters than dial characters", -1, con);
            return nullptr;
        }
        STR_COPY(con->number, number);
        con->modemStep = 0;
    } else if (number) {
        STR_COPY_MAX(con->number, number, C_NUMBER_MAX);
    }
    if (!con->ops->open(con) || con->state != C_STATE_OPEN) return nullptr;
    if (!con->modem) return con;
    if (!_C_MODEM_STATE(con)) {
        closeNoHangup(con);
        return nullptr;
    }
    con->modemStep = 0;
    // A result of 1 means the dialogue is under way; C_OPEN_ASYNC_TEST carries it on from here.
    // Anything else this early counts as a failure.
    if (_C_MODEM_CONNECT_LOOP(con) != 1) {
        closeNoHangup(con);
        return nullptr;
    }
    return con;
}

// Returns 1 while the call is still being set up, 0 when the line is ready, and -1 when it is
// closed or has failed. After a failure the line has been closed already.
int32_t C_OPEN_ASYNC_TEST(C_CON *con)
{
    if (!isOpen(con)) return -1;
    if (!con->modem) return 0;
    C_MODEM *m = static_cast<C_MODEM *>(con->modemState);
    if (m && m->settling) {   // the modems settle after CONNECT
        // The signed difference stays right when the tick counter wraps: at 0xFFFFFFF0 with an end
        // at 0x10 it is -32, so the wait goes on.
        if (int32_t(PLAT_TICKS() - m->settleUntil) < 0) return 1;
        m->settling = 0;
        return 0;
    }
    const int32_t r = _C_MODEM_CONNECT_LOOP(con);
    if (r < 0) {
        closeNoHangup(con);
        return -1;
    }
    // The pause is taken once per call: settled stays set, so once the pause is over later tests
    // return 0 directly.
    if (r == 0 && m && con->modemStep == C_MODEM_STEP_CONNECTED && !m->settled) {
        m->settled = 1;
        m->settling = 1;
        m->settleUntil = PLAT_TICKS() + C_MODEM_SETTLE_TICKS;
        return 1;
    }
    return r;
}

C_CON *C_OPEN(int16_t index, uint8_t *number)
{
    C_CON *con = C_OPEN_ASYNC(index, number);
    if (!con) return nullptr;
    for (;;) {
        CP_CORE_YIELD_TO_OS();
        const int32_t r = C_OPEN_ASYNC_TEST(con);
        if (r == 0) return con;
        if (r < 0) return nullptr;   // closed without a hang-up already
        if (CP_CORE_USER_ABORTED()) {
            closeNoHangup(con);
            return nullptr;
        }
    }
}

C_CON *C_LISTEN(int16_t index)
{
    C_CON *con = C_CON_FROM_INDEX(index);
    if (!con || con->type != C_TYPE_SERIAL) return nullptr;
    const uint8_t modem = con->modem;
    // With the flag off, C_OPEN only opens the port and dials nothing. The flag is restored before
    // the result is looked at, so a failed open does not lose the setting.
    con->modem = 0;
    uint8_t none[1] = {0};
    C_CON *open = C_OPEN(index, none);
    con->modem = modem;
    if (!open) return nullptr;
    if (!modem) return open;
    if (!_C_MODEM_STATE(con) || !_C_MODEM_PREPARE_ANSWER(con)) {
        closeNoHangup(con);
        return nullptr;
    }
    return open;
}

int32_t C_LISTEN_DONE(C_CON *con)
{
    if (!isOpen(con)) return 0;
    C_IDLE(con);
    // Without a modem there is no answer message to wait for, so the first byte to arrive counts
    // as the caller. That byte stays unread.
    if (!con->modem) return con->waiting > 0;
    while (C_GETINPUTSIZE_CON(con)) {   // every byte that is there, in order
        if (_C_MODEM_CHECK_ANSWER(con)) return 1;
        C_IDLE(con);
    }
    return 0;
}

int32_t C_ACCEPT(C_CON *con) { return con && con->type == C_TYPE_SERIAL; }

// Without a modem the line is closed on return. With one, this only starts the hang-up, and the
// connection stays open until C_CLOSE_ASYNC_TEST has seen it through. The caller's pointer is not
// cleared.
int32_t C_CLOSE_ASYNC(C_CON **conp)
{
    C_CON *con = conp ? *conp : nullptr;
    if (!isOpen(con)) return 0;
    if (con->modem) {
        con->modemStep = 0;
        _C_MODEM_HANGUP_LOOP(con);
    } else {
        con->ops->close(con);
        con->state = C_STATE_CLOSED;
    }
    MEM_DISPOSE_PTR(&con->modemState);
    return 0;
}

// Returns 1 while the hang-up runs and 0 when nothing is left to do. Any result of the dialogue
// other than 1, failure included, closes the port, so a modem that does not answer cannot keep it
// open.
int32_t C_CLOSE_ASYNC_TEST(C_CON **conp)
{
    C_CON *con = conp ? *conp : nullptr;
    if (!isOpen(con) || !con->modem) return 0;
    if (_C_MODEM_HANGUP_LOOP(con) == 1) return 1;
    con->ops->close(con);
    con->state = C_STATE_CLOSED;
    return 0;
}

int32_t C_CLOSE(C_CON **conp)
{
    C_CLOSE_ASYNC(conp);
    while (C_CLOSE_ASYNC_TEST(conp) == 1) CP_CORE_YIELD_TO_OS();
    return 0;
}

// The bytes of a send kind; false for an unknown kind.
static bool sendBytes(int16_t kind, const void *data, uint32_t *length, const uint8_t **bytes, uint32_t *count)
{
    switch (kind) {
    case C_DATA_RAW:
        *bytes = static_cast<const uint8_t *>(data);
        *count = length ? *length : 0;
        return true;
    case C_DATA_PSTR:
        *bytes = static_cast<const uint8_t *>(data) + 1;
        *count = static_cast<const uint8_t *>(data)[0];
        break;
    case C_DATA_CSTR:
        *bytes = static_cast<const uint8_t *>(data);
        *count = uint32_t(strlen(static_cast<const char *>(data)));
        break;
    default: return false;
    }
    // Only the measured kinds get here; the caller learns how long its text was.
    if (length) *length = *count;
    return true;
}

static int32_t send(C_CON *con, int16_t kind, const void *data, uint32_t *length, bool async)
{
    if (!isOpen(con) || (!data && kind != C_DATA_BREAK)) {
        if (length) *length = 0;
        return 0;
    }
    // For a break the length is a duration handed to the transport, not a byte count, and no data
    // is needed. A transport may leave sendBreak null, which counts as failure.
    if (kind == C_DATA_BREAK)
        return con->ops->sendBreak && con->ops->sendBreak(con, length ? *length : 0);
    const uint8_t *bytes;
    uint32_t count;
    if (!sendBytes(kind, data, length, &bytes, &count)) return 0;
    // Sending nothing succeeds without a call to the transport.
    if (!count) return 1;
    const int32_t ok = async ? con->ops->writeAsync(con, bytes, &count) : con->ops->write(con, bytes, &count);
    // The transport sets the count to 0 when it fails, and that passes on to the caller here.
    if (length) *length = count;
    return ok;
}

int32_t C_SEND_DATA(C_CON *con, int16_t kind, const void *data, uint32_t *length)
{
    return send(con, kind, data, length, false);
}

int32_t C_SEND_DATA_ASYNC(C_CON *con, int16_t kind, const void *data, uint32_t *length)
{
    if (con && con->type != C_TYPE_SERIAL) {
        if (length) *length = 0;
        return 0;
    }
    return send(con, kind, data, length, true);
}

int32_t C_SEND_DATA_ASYNC_TEST(C_CON *con) { return isOpen(con) ? con->ops->writeAsyncTest(con) : 0; }

int32_t C_RECEIVE_DATA(C_CON *con, int16_t kind, void *buffer, uint32_t *length)
{
    uint32_t dummy = 0;
    if (!length) length = &dummy;
    if (!isOpen(con) || !buffer || kind < C_DATA_RAW || kind > C_DATA_CSTR) {
        *length = 0;
        return 0;
    }
    if (!con->ops->idle(con) && con->lineFailed) {
        *length = 0;
        return 0;
    }
    // A length of 0 asks for everything waiting, so the buffer must be able to hold it all. With
    // 300 bytes waiting, a length of 10 reads 10 and a length of 0 reads 300, before the limit for
    // texts.
    uint32_t want = *length ? std::min<uint32_t>(*length, con->waiting) : con->waiting;
    if (kind != C_DATA_RAW) want = std::min(want, C_RECEIVE_MAX_TEXT);
    auto *b = static_cast<uint8_t *>(buffer);
    // A length-prefixed text leaves its first byte free for the count, which is filled in after
    // the read. Both text kinds need one byte of buffer beyond the characters.
    uint8_t *dst = kind == C_DATA_PSTR ? b + 1 : b;
    uint32_t got = want;
    const int32_t ok = want ? con->ops->read(con, dst, &got) : 1;
    if (!ok) got = 0;
    // Keeps the count right until the next idle; the min stops it from wrapping below zero.
    con->waiting = uint16_t(con->waiting - std::min<uint32_t>(got, con->waiting));
    // A connected modem call ends with the carrier message.
    if (ok && got && con->modem && _C_MODEM_CHECK_MODEM_MESSAGE(con, dst, got)) {
        got = 0;
        *length = 0;
        if (kind == C_DATA_PSTR) b[0] = 0;
        if (kind == C_DATA_CSTR) b[0] = 0;
        return 0;
    }
    if (kind == C_DATA_PSTR) b[0] = uint8_t(got);
    if (kind == C_DATA_CSTR) b[got] = 0;
    *length = got;
    return ok;
}

// Reads away all waiting input, asking the line again before each byte so that bytes arriving
// meanwhile go too. Going through C_RECEIVE_DATA means the dump and the check for the carrier
// message still see them.
void C_RECEIVE_FLUSH(C_CON *con)
{
    uint8_t b;
    while (isOpen(con) && C_IDLE(con) && con->waiting) {
        uint32_t one = 1;
        if (!C_RECEIVE_DATA(con, C_DATA_RAW, &b, &one) || !one) break;
    }
}

// Gives the count from the last idle or read and does not ask the line, so a caller that waits for
// input has to call C_IDLE in between.
uint16_t C_GETINPUTSIZE_CON(const C_CON *con) { return isOpen(con) ? con->waiting : 0; }

int32_t C_IDLE(C_CON *con)
{
    if (!isOpen(con)) return 0;
    return con->ops->idle(con);
}
