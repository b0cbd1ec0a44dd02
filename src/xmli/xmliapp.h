/*
 * xmliapp.h -- the "application" group of request documents: what runs on
 * this station and who uses it.
 *
 *   about            "infoList": one "info" (name, version, description)
 *                    for the application (version: its file's creation
 *                    date as "yymmddHH.MM"), each module running here in
 *                    table order, and this interface
 *   currentUser      "userData" of the logged-on user (-90 without one)
 *   logonUser        logs a user on: "userData" once logged on; -91 to -94
 *                    otherwise. A logon that goes on (the logon dialog
 *                    is open) keeps the request waiting for the client
 *                    session's notification, which names it by id.
 *   applicationFile  "path" of the application's file
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct KELD_XMLI_REQUEST;

void _KELD_XMLI_JOB_APPLICATION(KELD_XMLI_REQUEST *r);
// A logon's result for the request of that id; nothing for a request that
// is gone or no longer waits for it.
void _KELD_XMLI_JOB_APPLICATION_LOGON_USER_NOTIFICATION(int32_t result, uintptr_t requestId);

// The caller name of the batch manager's XML export (its properties:
// batch/bamfcp.h).
constexpr const char *KELD_XMLI_FCP_EXPORT = "FCP Export";
