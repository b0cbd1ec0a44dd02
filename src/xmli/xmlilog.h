/*
 * xmlilog.h -- the "logging" and "script" groups of request documents.
 *
 *   setCrossPoint  switches the trace log of a caller: "caller" (empty:
 *                  the batch manager's picture export, the only one, which
 *                  must run here), "listener" (read, not used), "levelList"
 *                  of "level" ("trace"; none: tracing off; no list: on)
 *   sendTo         drops "object" on the destination "dropTarget" (by
 *                  name): posts the batch manager's trigger as a drop in
 *                  the user interface would, in the name of "userData"
 *                  when given. Another user's name than the logged-on
 *                  one's is the Administrator's privilege (-13).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct KELD_XMLI_REQUEST;

void _KELD_XMLI_JOB_LOGGING(KELD_XMLI_REQUEST *r);
void _KELD_XMLI_JOB_SCRIPT(KELD_XMLI_REQUEST *r);
