/*
 * applsetup.h -- "KELD Setup": the application's settings record.
 *
 * 1840 bytes, kept big-endian in memory as on disk, read and written whole
 * as one preference file of the settings folder:
 *
 *   OFFSET  SIZE  DESCRIPTION
 *      0     456  address of the access-manager server (CLS_ADR stored form,
 *                 comm/address.h): its own defaults, port 8039, kind 4 none
 *     34      33    within it: AppleTalk entity type, length-prefixed
 *    456     312  this process's server settings (used with the access bit)
 *    456       4    transport mask (1 AppleTalk, 2 TCP, 4 serial)
 *    460      33    AppleTalk entity name, length-prefixed
 *    493      33    AppleTalk entity type, length-prefixed
 *    526       2    AppleTalk pipes opened in advance
 *    562       2    TCP pipes opened in advance
 *    564       2    TCP port
 *    757       1    keep-alive interval of the pipes, seconds
 *    762       2    packet compression: 0 none, 1 run-length, 2 Huffman
 *    768    1072  real-time clock settings
 *
 * Both entity types read "KELD_HOST" whatever the file held.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/fsspec.h"
#include "core/setrec.h"

enum : uint32_t {
    KELD_SETUP_SIZE = 1840,
    KELD_SETUP_ADR_SIZE = 456,
    KELD_SETUP_SRV_SIZE = 312,
    KELD_SETUP_RTC_SIZE = 1072,
    // in the address record (comm/address.h)
    KELD_ADR_ENTITY_TYPE = 34,
    KELD_ADR_PORT = 172,
    KELD_ADR_KIND = 454,
    // in the server settings
    KELD_SRV_TRANSPORTS = 0,
    KELD_SRV_ENTITY_NAME = 4,
    KELD_SRV_ENTITY_TYPE = 37,
    KELD_SRV_AT_PIPES = 70,
    KELD_SRV_TCP_PIPES = 106,
    KELD_SRV_TCP_PORT = 108,
    KELD_SRV_KEEPALIVE = 301,
    KELD_SRV_COMPRESSION = 306,
    KELD_ENTITY_SIZE = 33,   // a length byte and 32 characters
};

// Server transports.
enum : uint32_t { KELD_SRV_T_APPLETALK = 1, KELD_SRV_T_TCP = 2, KELD_SRV_T_SERIAL = 4 };

// Defaults.
enum : uint32_t {
    KELD_SETUP_DEFAULT_PORT = 8039,
    KELD_SETUP_DEFAULT_PIPES = 20,
    KELD_SETUP_DEFAULT_KEEPALIVE = 60,
    KELD_SETUP_DEFAULT_COMPRESSION = 1,
};

struct KELD_APPL_SETUP_REC {
    uint8_t serverAdr[KELD_SETUP_ADR_SIZE];
    uint8_t server[KELD_SETUP_SRV_SIZE];
    uint8_t rtc[KELD_SETUP_RTC_SIZE];
};
static_assert(sizeof(KELD_APPL_SETUP_REC) == KELD_SETUP_SIZE && offsetof(KELD_APPL_SETUP_REC, rtc) == 768);

extern const uint8_t gcKELD_SETUP_KEY[];      // "KELD Setup"
extern const uint8_t gcKELD_HOST_ENTITY[];    // "KELD_HOST"

// The defaults; the clock part through the clock's own defaults when the
// clock module is there (else zero).
void KELD_APPL_SETUP_DEFAULTS(KELD_APPL_SETUP_REC *s);
// Defaults, then the file of the folder (the settings folder when null)
// over them, then the entity types forced. The preference read status
// (0 missing, 1 whole, 2 shorter, 3 longer).
int32_t KELD_APPL_SETUP_READ(KELD_APPL_SETUP_REC *s, const CP_FSSPEC *folder);
// Replaces the file of the folder (the settings folder when null); 1 written.
int32_t KELD_APPL_SETUP_WRITE(const KELD_APPL_SETUP_REC *s, const CP_FSSPEC *folder);
// The record's field table, registered by KELD_APPL_REGISTER.
extern CP_SETREC_DESC gcKELD_SETUP_SETREC;
// A module's fields of its own bytes in the record (the clock's), with its
// hook after one was set (may be null): 1 added, 0 refused (said).
int32_t KELD_APPL_SETUP_ADD_FIELDS(const CP_SETREC_FIELD *fields, uint32_t count, CP_SETREC_CHANGED changed);
// The folder `sub` of the modules' folder "KELD Modules" in the settings
// folder, both made when missing with create; 1 when there.
int32_t KELD_APPL_MODULE_FOLDER(const CP_FSSPEC *settings, const uint8_t *sub, CP_FSSPEC *out, int32_t create);
