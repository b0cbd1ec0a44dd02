/*
 * projreq.h -- requests to the project module 'mcop' of the content
 * engine: put a thing into a bin or take it out, delete a bin, set a
 * project's final clip, make a project or bin from a template, make a
 * smart bin from a query form.
 *
 * Every request is one 88-byte record, zero-filled, its words big-endian:
 *   OFFSET SIZE DESCRIPTION
 *   0      4    project id                      66, 67, 88, 104
 *   4      4    bin id (66, 67: 0 with a name; 100: the query-form bin)
 *   8      4    thing id (88: the template; 104: the clip)
 *   12     4    thing type (88: the destination container)
 *   16     1    linked: the membership owns the thing   54, 66
 *   17     64   name, length-prefixed (at most 63)      66, 67, 88, 100
 *   81     3    0
 *   84     4    display attribute (54, 66; bit 31 also overwrites an
 *               existing membership's); 88: the user id
 * A receiver of the other byte order swaps the words at 0, 4, 8, 12, 84.
 *
 * Only the smart-bin request has a result the caller waits for: it is a
 * job, numbered from the project objects' counter (ids unique across
 * both), completed by reply 101 (the new bin at offset 4) or 102, or
 * aborted. Answers to the other requests are dropped here; their effects
 * come back as the project objects' cursor echoes.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/types.h"

constexpr uint32_t KELD_IMC_ID_PROJECT = CP_FOURCC("mcop");

// Request codes; the answers are code + 1.
enum : uint32_t {
    KELD_COM_PROJECT_DELETE_BIN = 52,
    KELD_COM_PROJECT_ADD_ITEM = 54,
    KELD_COM_PROJECT_REMOVE_ITEM = 56,
    KELD_COM_PROJECT_QUICK_ADD = 66,
    KELD_COM_PROJECT_QUICK_REMOVE = 67,
    KELD_COM_PROJECT_FROM_TEMPLATE = 88,
    KELD_COM_PROJECT_SMART_BIN = 100,
    KELD_COM_PROJECT_SMART_BIN_DONE = 101,     // the record, the new bin at offset 4
    KELD_COM_PROJECT_SMART_BIN_FAILED = 102,   // no data
    KELD_COM_PROJECT_FINAL_VERSION = 104,
};

// The request record.
enum : uint32_t {
    KELD_COM_PROJECT_REQUEST_SIZE = 88,
    KELD_COM_PROJECT_REQ_PROJECT = 0,
    KELD_COM_PROJECT_REQ_BIN = 4,
    KELD_COM_PROJECT_REQ_THING = 8,
    KELD_COM_PROJECT_REQ_TYPE = 12,
    KELD_COM_PROJECT_REQ_LINKED = 16,
    KELD_COM_PROJECT_REQ_NAME = 17,
    KELD_COM_PROJECT_REQ_DISPLAY = 84,
    KELD_COM_PROJECT_REQ_NAME_MAX = 63,
};
// Display bit 31: an existing membership's display is overwritten too.
constexpr uint32_t KELD_COM_PROJECT_DISPLAY_OVERWRITE = 0x80000000u;

// Each answers the bus's send (non-zero when sent), or 0 when the
// arguments are refused (nothing is sent). Names are length-prefixed.

// A bin of a project by id, or (bin 0) by name. reserved is ignored.
int32_t KELD_COM_PROJECT_QUICK_ITEM_ADD_EXT(uint32_t project, uint32_t bin, const uint8_t *binName, uint32_t thing,
                                            uint32_t type, uint32_t reserved, uint32_t display, uint8_t linked);
int32_t KELD_COM_PROJECT_QUICK_ITEM_REMOVE(uint32_t project, uint32_t bin, const uint8_t *binName, uint32_t thing,
                                           uint32_t type);
int32_t KELD_COM_PROJECT_QUICK_BIN_DELETE(uint32_t bin);
int32_t KELD_COM_PROJECT_QUICK_SET_FINAL(uint32_t project, uint32_t clip);
// A bin of the open object's tree (a hidden bin is refused).
int32_t KELD_COM_PROJECT_ITEM_ADD(uint32_t id, uint32_t bin, uint32_t thing, uint32_t type, uint8_t linked,
                                  uint32_t display);
int32_t KELD_COM_PROJECT_ITEM_REMOVE(uint32_t id, uint32_t bin, uint32_t thing);

// A new project or bin from a template ('NWFT' record). forMe: the request
// carries the logged-on user's id.
struct KELD_COM_NEW_FROM_TEMPLATE {
    uint32_t project;
    uint32_t bin;
    uint32_t container;   // the target bin's default container
    uint32_t templateId;
    uint8_t name[64];     // length-prefixed
    uint8_t forMe;
};
int32_t KELD_COM_PROJECT_NEW_FROM_TEMPLATE(const KELD_COM_NEW_FROM_TEMPLATE *request);
// 1 when the shared template cursor holds a template.
int32_t KELD_COM_PROJECT_NEW_FROM_TEMPLATE_POSSIBLE(void);

// (job, success 1/0, new bin or 0, refcon)
typedef void (*KELD_COM_SBIN_COMPLETION)(uint32_t job, uint32_t success, uint32_t bin, uintptr_t refcon);
// The job id, 0 when refused or not sent. The name is cut to 63.
uint32_t KELD_COM_PROJECT_SBIN_FROM_QUERY_FORM(uint32_t formBin, const uint8_t *name,
                                               KELD_COM_SBIN_COMPLETION completion, uintptr_t refcon);
// Forgets the job; call non-zero: its completion hears failure first.
void KELD_COM_PROJECT_SBIN_FROM_QUERY_FORM_ABORT(uint32_t job, int32_t call);

// The reply hook of every request (a KELDACM_IMC_REPLY_HOOK).
void _KELD_COM_PROJECT_IMC_REPLY_HOOK(uint32_t code, void *data, uint32_t size, uintptr_t refcon,
                                      int32_t foreignOrder, int32_t last);
// Smart-bin jobs waiting (tests); back to none without completions.
uint32_t _KELD_COM_PROJECT_SBIN_JOBS(void);
void _KELD_COM_PROJECT_SBIN_RESET(void);
