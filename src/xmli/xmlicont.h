/*
 * xmlicont.h -- the "container" group of request documents: where media
 * are stored.
 *
 *   getDefaultContainer  "containerData" of the container the content
 *                        manager's settings name as the default (-100
 *                        when none is assigned or it is gone)
 *   getContainer         the request's "containerData" (by recordID or
 *                        name) replaced by the container's
 *
 * Main thread only.
 */
#pragma once

struct KELD_XMLI_REQUEST;

void _KELD_XMLI_JOB_CONTAINER(KELD_XMLI_REQUEST *r);
