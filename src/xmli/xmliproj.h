/*
 * xmliproj.h -- the "project" group of request documents.
 *
 *   addObject, removeObject  "projectData", "binData" (of that project),
 *                  "object": the thing filed into or taken out of a
 *                  standard or root bin through the project module, which
 *                  checks the logged-on user's rights; dynamic, smart and
 *                  form bins refuse (-111). The module's answer is not
 *                  awaited.
 *   getBinList, getBinTree   "projectData", "userData", optional
 *                  "binTypeList" of "binType" (every type without it):
 *                  the bins of those types as the user's project object
 *                  shows them, a flat "binDataList" or one nested in each
 *                  bin's "binData".
 *   getBinObjects  "projectData", "userData", "binData", optional
 *                  "typeList" of "type": "objectList count=n" with one
 *                  "object" per item of the bin, of the listed types only
 *                  when a list is given.
 *
 * The project object comes from the object cache (one per user), so the
 * next request of the same user and project is answered from what it has
 * loaded.
 *
 * Main thread only.
 */
#pragma once

struct KELD_XMLI_REQUEST;

void _KELD_XMLI_JOB_PROJECT(KELD_XMLI_REQUEST *r);
