/*
 * serpipe.h -- the serial pipe transport (CLS_PIPE_CMTB_): a connection of
 * the connection manager (serial.h) as a pipe, outgoing or listening.
 *
 * A listening pipe is always listening or connected: a caller is accepted
 * on its first byte (status 1), and every close or loss listens again on
 * its port. An outgoing pipe opens the connection named by the address's
 * serial port, with the address's connection name as the number a modem
 * dials. The only loss signal is a failed read (or a line the driver
 * reports gone), told as closed (status 4) at the next idle. Serial pipes
 * never reconnect by themselves.
 *
 * Maximum packet size: the connection's buffer size for a direct line (no
 * modem), at least CLS_SERIAL_PACKET_MIN so a packet has room for data;
 * CLS_SERIAL_PACKET_OTHER for any other connection.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "comm/pipe.h"
#include "comm/serial.h"

constexpr uint32_t CLS_SERIAL_PACKET_MIN = 128;
constexpr uint32_t CLS_SERIAL_PACKET_OTHER = 2000;

struct CLS_PIPE_CMTB {
    C_CON *con;          // null while closed
    uint8_t listening;
    uint8_t lost;        // the last read failed
    uint16_t index;      // the serial port's connection index
};

int32_t CLS_PIPE_CMTB_INIT(CLS_PIPE *pipe, uint16_t index, int32_t listen);
int32_t CLS_PIPE_CMTB_OPEN(CLS_PIPE *pipe, CLS_ADR *adr);
int32_t CLS_PIPE_CMTB_CLOSE(CLS_PIPE *pipe);
void CLS_PIPE_CMTB_KILL(CLS_PIPE *pipe);
int32_t CLS_PIPE_CMTB_READ(CLS_PIPE *pipe, void *buffer, uint32_t *size);
int32_t CLS_PIPE_CMTB_WRITE(CLS_PIPE *pipe, const void *buffer, uint32_t *size);
int32_t CLS_PIPE_CMTB_COUNT(CLS_PIPE *pipe, uint32_t *count);
int16_t CLS_PIPE_CMTB_WDONE(CLS_PIPE *pipe);
int32_t CLS_PIPE_CMTB_IDLE(CLS_PIPE *pipe);
// The maximum packet size a connection gives its pipe.
uint32_t CLS_PIPE_CMTB_PACKET_SIZE(const C_CON *con);

extern const CLS_PIPE_TRANSPORT gCLS_SERIAL_TRANSPORT;
