/*
 * localchan.h -- CLS_LOCAL: the channel between processes of this machine
 * that carries packets for local delivery, in place of the system's
 * events between processes.
 *
 * Each process that opens the channel binds one Unix-domain datagram
 * socket, named "<pid>-<run number in hex>", in a folder of the user's
 * runtime folder ($XDG_RUNTIME_DIR/keld-cls, else /tmp/keld-cls-<uid>)
 * that only the user may enter (0700, checked to be the user's own and
 * not a link); the socket itself is 0600. A process is addressed by its identity, 8 bytes: the pid
 * (high word) and a random number drawn once per run (low word), so a
 * socket left by a dead process of the same pid is never taken for a
 * live peer and a process never picks itself.
 *
 * A datagram: event class (u32, big-endian), event id (u32), then one
 * whole packet. Received datagrams become CP_AEVENTs with the packet as
 * parameter 'MwAf' of type 'TEXT' and go to the core's event registry
 * (CP_AE_DISPATCH) from the event loop's idle. Datagrams whose sender
 * the kernel does not report as this user (SCM_CREDENTIALS) are dropped.
 * Each event is dispatched with a reply event; a handler that answers
 * later suspends the event (CLS_LOCAL_SUSPEND) and resumes it with the
 * reply's packet, which goes back to the sender's socket as class 'aevt',
 * id 'ansr'. Events not suspended are not answered.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

constexpr uint32_t CLS_LOCAL_IDENTITY_SIZE = 8;
constexpr uint32_t CLS_LOCAL_PARAM = 0x4D774166;        // 'MwAf': the packet
constexpr uint32_t CLS_LOCAL_PARAM_TYPE = 0x54455854;   // 'TEXT'

// Opens the channel (once; later calls answer 1 at once); 0 on failure,
// reported.
int32_t CLS_LOCAL_OPEN(void);
// Closes the socket and removes its name.
void CLS_LOCAL_CLOSE(void);
int32_t CLS_LOCAL_IS_OPEN(void);
// This process's identity (drawn at the first need, again after a fork).
void CLS_LOCAL_IDENTITY(uint8_t identity[CLS_LOCAL_IDENTITY_SIZE]);
// Identity words, as the configuration packet carries them.
uint32_t CLS_LOCAL_IDENTITY_HIGH(const uint8_t identity[CLS_LOCAL_IDENTITY_SIZE]);
uint32_t CLS_LOCAL_IDENTITY_LOW(const uint8_t identity[CLS_LOCAL_IDENTITY_SIZE]);
void CLS_LOCAL_IDENTITY_MAKE(uint32_t high, uint32_t low, uint8_t identity[CLS_LOCAL_IDENTITY_SIZE]);
// 1 when the identity is this process's.
int32_t CLS_LOCAL_IS_SELF(const uint8_t identity[CLS_LOCAL_IDENTITY_SIZE]);
// 1 when a process of that identity, run by this user, listens on the channel.
int32_t CLS_LOCAL_PEER_ANSWERS(const uint8_t identity[CLS_LOCAL_IDENTITY_SIZE]);

enum : int32_t {
    CLS_LOCAL_SENT = 1,
    CLS_LOCAL_AGAIN = 0,    // the peer's queue is full: try again later
    CLS_LOCAL_FAILED = -1,  // reported
};
int32_t CLS_LOCAL_SEND(const uint8_t identity[CLS_LOCAL_IDENTITY_SIZE], uint32_t eventClass, uint32_t eventID,
                       const void *packet, uint32_t size);
constexpr uint32_t CLS_LOCAL_REPLY_CLASS = 0x61657674;   // 'aevt'
constexpr uint32_t CLS_LOCAL_REPLY_ID = 0x616E7372;      // 'ansr'
// Within a handler of a datagram whose sender has a name: a token for
// answering it later; 0 otherwise.
uint32_t CLS_LOCAL_SUSPEND(void);
// Sends the reply to a suspended event's sender and forgets the token.
int32_t CLS_LOCAL_RESUME(uint32_t token, const void *packet, uint32_t size);
// Drops a suspended event without a reply.
void CLS_LOCAL_FORGET(uint32_t token);
// Dispatches every waiting datagram; the number dispatched.
int32_t CLS_LOCAL_IDLE(void);
