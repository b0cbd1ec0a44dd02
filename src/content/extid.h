/*
 * extid.h -- external keys of things: the key an outside service knows a
 * clip, material or other thing by, one 'THID' row per thing and service
 * (thing type 'FLAV', thing 'ID  ', service 'SERV'), holding a text key
 * ('TEXT') or a number key ('NUMB').
 *
 * A registration is one asynchronous cursor on the application context's
 * content connection:
 *  1 mounted: query the thing's row for the service;
 *  2 no row: insert one with the text key, else the number key; with
 *    neither key nothing is written;
 *  3 a row: a text key replaces the text and empties the number, a number
 *    key the other way round, the flag and an empty 'FREE' written with it;
 *    with neither key the rows are deleted;
 *  4 the write done: the cursor goes, the smart-bin engine hears of the
 *    thing (gKELDCOM_SBIN_HANDLERS), the request is freed.
 * The rows are written with the user's rights: the server admits the
 * station's writes on 'THID' (KELDACM_DB_ADMIT).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct NTM_CURS;

// The smart-bin engine runs in the content engine, above this folder: the
// engine fills this at start-up; null on a workstation (nothing to tell).
struct KELDCOM_SBIN_HANDLERS {
    void (*thingChanged)(uint32_t thingType, uint32_t thingId);
};
extern KELDCOM_SBIN_HANDLERS gKELDCOM_SBIN_HANDLERS;

// textKey: length-prefixed, empty or null for none; numberKey 0 for none.
// The registration's cursor, or null when none could be made (reported).
NTM_CURS *KELDCOM_EXTID_REGISTER(uint32_t thingType, uint32_t thingId, uint32_t serviceId, const uint8_t *textKey,
                                 uint32_t numberKey, uint8_t flag);
// The thing's key for the service removed.
NTM_CURS *KELDCOM_EXTID_UNREGISTER(uint32_t thingType, uint32_t thingId, uint32_t serviceId);
// Registrations running (tests); all of them dropped (tests).
uint32_t _KELDCOM_EXTID_COUNT(void);
void _KELDCOM_EXTID_RESET(void);
