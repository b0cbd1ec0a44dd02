/*
 * hamavmon.h -- AV monitors as destinations of the site: 'mham' codes 4
 * and 5 where the engine runs.
 *
 * Registering makes a DEST row in 'KLDR' named after the monitor (DATA
 * 8368 bytes, kind 13 in its first word; DESC the station's client id),
 * a transcoder component for each of its players in this computer's
 * device of the graph (a device "TEMP NEW PC" when the graph has none of
 * that id) with the tracks scouting follows and their nodes, and a DSTC
 * row for each kind of material a player shows, by the base flavours of
 * the COMP rows. The record comes back with the destination id (156) and
 * the component ids (160 to 172).
 *
 * Unregistering deletes the DEST row and its DSTC rows and removes the
 * components named in the record, each only where the record's client
 * (the pipe's, set by the engine) owns it.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "hardware/hamrec.h"

constexpr uint16_t KELDHAM_AVMON_DEST_KIND = 13;
constexpr uint32_t KELDHAM_AVMON_DEST_SIZE = 8368;
constexpr const char *KELDHAM_AVMON_NEW_DEVICE = "TEMP NEW PC";
constexpr uint32_t KELDHAM_AVMON_SUMMARY_MAX = 99;

// 1 when the destination was made (the record completed as far as it got).
int32_t _KELDHAM_AVMON_CREATE(KELDHAM_AVMON *record);
void _KELDHAM_AVMON_DISPOSE(const KELDHAM_AVMON *record);
