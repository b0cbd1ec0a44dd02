/*
 * mosset.h -- the newsroom driver's settings record and NCS list: the
 * preference files "MOS Settings" and "MOS NCS List", their defaults,
 * loading and saving, and the list's add and remove.
 *
 * "MOS Settings", MOS_SETTINGS, 1316 bytes, big-endian on disk:
 *   OFFSET SIZE DESCRIPTION                                  DEFAULT
 *   0      132  MOS ID, zero-terminated, 128 characters at most  empty
 *   132    312  lower-port listener (CLS_SERVER_SETTINGS)    TCP, 10 pipes, 10540
 *   444    312  upper-port listener                          TCP, 10 pipes, 10541
 *   756    2    zero
 *   758    2    NCS list entries                             0
 *   760    4    reply time-out, seconds                      30
 *   764    4    heartbeat interval, seconds                  15
 *   768    1    heartbeats on                                1
 *   769    1    logging on                                   1
 *   770    1    heartbeats not logged                        0
 *   771    1    one log file per connection                  1
 *   772    522  log file (CP_FSSPEC)                         home folder, "MOS log file.txt"
 *   1294   1    old-style request of all objects             0
 *   1295   1    empty object ids allowed in items            0
 *   1296   1    sub-items on                                 0
 *   1297   1    extension elements ("octext_") accepted      0
 *   1298   1    zero
 *   1299   1    new-log-files switch (the panel's only)      0
 *   1300   2    new-log-file period 1..6                     1
 *   1302   1    verbose log                                  0
 *   1303   1    replace unconvertible characters             0
 *   1304   2    replacement character, length-prefixed       "-"
 *   1306   1    detail log                                   0
 *   1307   1    messageID in every message                   0
 *   1308   1    UTC times                                    0
 *   1309   1    job-status log lines                         0
 *   1310   2    zero
 *   1312   4    written 0: the list is held apart in memory
 *
 * "MOS NCS List": count x MOS_NCS_ENTRY (1044 bytes): NCS ID length-
 * prefixed in 132 bytes, then the lower-port and the upper-port address
 * (CLS_ADR, 456 stored bytes each). The list is taken only when the file
 * holds exactly count entries; otherwise the driver has none.
 *
 * The listeners' records are the one listener settings format of the
 * communication layer, edited by its own server panel.
 *
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "comm/address.h"
#include "comm/server.h"
#include "core/fsspec.h"
#include "core/setrec.h"

constexpr uint32_t MOS_ID_MAX = 128;                  // characters of an id or text field
constexpr uint16_t MOS_LOWER_PORT = 10540, MOS_UPPER_PORT = 10541;
constexpr uint16_t MOS_PRE_OPENED_PIPES = 10;
constexpr uint32_t MOS_TRANSPORT_TCP = 2;
constexpr uint16_t MOS_LOG_PERIOD_MIN = 1, MOS_LOG_PERIOD_MAX = 6;
constexpr uint32_t MOS_SETTINGS_SIZE = 1316, MOS_NCS_ENTRY_SIZE = 1044;

struct MOS_SETTINGS {
    char mosID[132];
    CLS_SERVER_SETTINGS lower;
    CLS_SERVER_SETTINGS upper;
    uint8_t zero1[2];
    uint16_t ncsCount;
    uint32_t replyTimeout;
    uint32_t heartbeatInterval;
    uint8_t heartbeatsOn;
    uint8_t loggingOn;
    uint8_t heartbeatsNotLogged;
    uint8_t logPerConnection;
    CP_FSSPEC logFile;
    uint8_t oldStyleReqAll;
    uint8_t emptyObjIds;
    uint8_t subItems;
    uint8_t extensions;
    uint8_t zero2;
    uint8_t newLogFiles;
    uint16_t newLogPeriod;
    uint8_t verboseLog;
    uint8_t replaceUnconvertible;
    uint8_t replacement[2];
    uint8_t detailLog;
    uint8_t messageID;
    uint8_t utc;
    uint8_t jobStatusLog;
    uint8_t zero3[2];
    uint32_t listSlot;
};
static_assert(sizeof(MOS_SETTINGS) == MOS_SETTINGS_SIZE && offsetof(MOS_SETTINGS, lower) == 132 &&
              offsetof(MOS_SETTINGS, upper) == 444 && offsetof(MOS_SETTINGS, ncsCount) == 758 &&
              offsetof(MOS_SETTINGS, logFile) == 772 && offsetof(MOS_SETTINGS, oldStyleReqAll) == 1294 &&
              offsetof(MOS_SETTINGS, newLogPeriod) == 1300 && offsetof(MOS_SETTINGS, replacement) == 1304 &&
              offsetof(MOS_SETTINGS, listSlot) == 1312);

struct MOS_NCS_ENTRY {
    uint8_t ncsID[132];
    CLS_ADR lower;
    CLS_ADR upper;
};
static_assert(sizeof(MOS_NCS_ENTRY) == MOS_NCS_ENTRY_SIZE && offsetof(MOS_NCS_ENTRY, upper) == 588);

struct MOS_DRIVER;

// The defaults of the table (the log file in the application's home
// folder); the list pointer is not touched.
void _MOS_PREFS_DEFAULTS(MOS_SETTINGS *s);
// Host order <-> big-endian, its own inverse.
void _MOS_PREFS_SWIXEL(MOS_SETTINGS *s);
// The stored (big-endian) record: the defaults, then "MOS Settings" of the
// folder (the settings folder when null) over them; 1 read, 0 missing.
int32_t MOS_SETTINGS_READ(MOS_SETTINGS *stored, const CP_FSSPEC *folder);
// The field tables of both files, registered by KELD_MOS_REGISTER; saving
// the list writes its count into "MOS Settings".
extern const CP_SETREC_DESC gcMOS_SETTINGS_SETREC;
extern const CP_SETREC_DESC gcMOS_NCS_LIST_SETREC;

// Reads both files into the running driver (the defaults where the
// settings file gives nothing). Nothing while the driver is stopped.
void MOS_PREFS_LOAD(void);
// Writes the record and, with entries, the list: the last write's result
// (1 written), 0 while the driver is stopped.
int32_t MOS_PREFS_SAVE(void);

const char *_MOS_PREFS_GET_MOS_ID(void);
const uint8_t *_MOS_PREFS_GET_FIRST_NCS_ID(void);
// Zero-fills an address, then the port of its side and TCP.
void _MOS_PREFS_NCS_LIST_INIT_CONNECTION(CLS_ADR *address, int32_t upper);
// Appends an entry (NCS ID length-prefixed, cut to 128 characters): 1,
// or 0 when the list cannot grow.
int32_t _MOS_PREFS_NCS_LIST_ITEM_ADD(MOS_DRIVER *driver, const uint8_t *ncsID);
// Removes the entry at index; ignored past the end.
void _MOS_PREFS_NCS_LIST_ITEM_REMOVE(MOS_DRIVER *driver, uint32_t index);
