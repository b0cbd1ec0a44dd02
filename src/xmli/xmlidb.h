/*
 * xmlidb.h -- the "database" group of request documents: record-level
 * access to any table of the server's bases.
 *
 *   select      the records matching "filterList" (every record without one)
 *   selectByID  the records of "recordIDList"
 *   update      "setFields" of every record matching "filterList" take the
 *               values of the first "record" of "recordList"
 *   insert      one new record per "record" of "recordList"
 *   delete      the records matching "filterList" (every record without one)
 *
 * Each job opens a remote cursor on the base's server over the logged-on
 * user's connection, so the server admits every read and write by that
 * user's rights (a cursor the server refuses never mounts: the job
 * fails after KELD_XMLI_DB_MOUNT_SECONDS); one hook (_KELD_XMLI_JOB_DB_CURS_HOOK) drives the job
 * from mounted to done. The job element becomes "result", keeps "base",
 * "table", "view" (added with every field when missing), "filterList"
 * (select, update, delete) and "recordIDList" (selectByID), and gains
 *   <recordList count="n"><record><value>...</value>...</record>...</recordList>
 * listing the records read, written or deleted, one "value" per view
 * field in view order.
 *
 * Field texts are the database layer's (db/fieldtext.h) with the checks
 * and reasons of this interface: the record header 'NULL' is the id as 8
 * lower-case hexadecimal digits; a blob is a CDATA "binaryObject".
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>

#include "db/cursor.h"

struct KELD_XMLI_REQUEST;
struct KELD_XMLI_FAULT;
struct NTM_FIELD;

// Seconds a job's cursor has to mount before the job fails with -20.
constexpr uint8_t KELD_XMLI_DB_MOUNT_SECONDS = 30;

// The job function of the group; _KELD_XMLI_JOB_EXECUTE calls it.
void _KELD_XMLI_JOB_DB(KELD_XMLI_REQUEST *r);
// The cursor hook; user: the request's id.
int32_t _KELD_XMLI_JOB_DB_CURS_HOOK(NTM_CURS *c, int32_t code, void *param, uintptr_t user);

// Names of bases ("COM DB" ...), tables ("Clips" ...) and operators
// ("equals" ...), any case; 1, or 0 with the fault (-13) filled.
int32_t _KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_BASE_ID(const char *text, uint32_t *baseId, KELD_XMLI_FAULT *fault);
int32_t _KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_TABLE_ID(const char *text, uint32_t *tableId, KELD_XMLI_FAULT *fault);
int32_t _KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_OPERATOR_TYPE(const char *text, uint16_t *keyType,
                                                          KELD_XMLI_FAULT *fault);
// The cursor's field of that name (any case, 31 characters looked at), or null.
const NTM_FIELD *_KELD_XMLI_TOOLS_FIND_FIELD_IN_CURS_DESC(const NTM_CURS *c, const char *name);

// A field of a record as text: the id for 'NULL', nothing when unfilled.
std::string _KELD_XMLI_TOOLS_FIELD_DATA_TO_CSTRING(NTM_CURS *c, const NTM_FIELD *f, const uint8_t *record);
// A blob field's CDATA text: a "binaryObject" document.
std::string _KELD_XMLI_TOOLS_FIELD_DATA_BLOB_TO_CDATA(const NTM_CURS *c, const NTM_FIELD *f, const uint8_t *record);
// Text into field data (data: at least the field's size, at most 256
// bytes used). 1, or 0 with *reason set ("String too long", ...).
int32_t _KELD_XMLI_TOOLS_CSTRING_TO_FIELD_DATA(NTM_CURS *c, const NTM_FIELD *f, const char *text, uint8_t *data,
                                               std::string *reason);
