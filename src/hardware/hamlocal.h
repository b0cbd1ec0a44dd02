/*
 * hamlocal.h -- this computer in the resource base: its device row
 * (DEVE, found by its network hardware address in DATE "Enetkey"), its
 * network connector and the wire from it to the network's own connector
 * (record 1), made when the computer is new; refreshed at every logon and
 * engine start.
 *
 * Device setup (DATA, 2000 bytes): offset 240 holds the computer's local
 * IPv4 address, big-endian; a known computer keeps every other byte.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct KELDACM_CLIENT_INFO;

constexpr uint32_t KELDHAM_COMPUTER_IP = 240;           // in the device's setup
constexpr uint32_t KELDHAM_NETWORK_CONNECTOR = 1;       // the network's own connector
constexpr int16_t KELDHAM_CONNECTOR_NETWORK = 3;
constexpr int16_t KELDHAM_COMPUTER_TEXTS = 3462;        // 'STR#': brand, description, -, -, connector label

// At logon, where the engine is not here: with the record's hardware-manager
// connection set, this machine is registered through its resource
// connection (whose server admits the writes by the user's rights); a
// refusal is logged and the logon goes on. Without one nothing is done.
void KELDHAM_LOCAL_INIT(KELDACM_CLIENT_INFO *info);
// Registers the computer by its hardware address: a known device row gets
// the name and address, a new one its row, connector and wire. With a
// client record the cursors go over its resource connection, else to the
// local base. The fifth word is not used.
void KELDHAM_REGISTER_COMPUTER(const KELDACM_CLIENT_INFO *info, const uint8_t *machineName, uint32_t hardwareAddress,
                               uint32_t ipAddress, uint32_t reserved);
// This machine's name and addresses registered, as the engine's start does.
void _KELDHAM_REGISTER_THIS_COMPUTER(void);
// This computer's device row id and its location's id and name
// (length-prefixed, 64 bytes) when asked. Without a callback the answer
// comes at once: the id, 0 when not registered or the query failed. With
// one the query runs without waiting and the answer is 1 (0 when no cursor
// could be made): the callback hears the id (0 when there is none) exactly
// once, with the name written by then; the name's buffer must outlive it.
typedef void (*KELDHAM_FIND_CALLBACK)(uint32_t deviceId, uintptr_t refcon);
uint32_t KELDHAM_FIND_THIS_COMPUTER(const KELDACM_CLIENT_INFO *info, uint32_t *locationId, uint8_t *locationName,
                                    KELDHAM_FIND_CALLBACK callback, uintptr_t refcon);
