/*
 * filepkt.h -- whole files carried in packets between the ends of a pipe,
 * between the owners' other messages.
 *
 * File descriptor, 320 bytes, big-endian, the first data of a start packet:
 *   OFFSET SIZE DESCRIPTION
 *   0      4    data stream length
 *   4      4    resource stream length
 *   8      36   file name, length-prefixed (35 characters)
 *   44     4    creator
 *   48     4    file type
 *   52     2    not used by the receiver
 *   54     2    sender's volume reference
 *   56     4    sender's parent folder id
 *   60     260  not used by the receiver
 *
 * A transfer: part 1 (flag 0x2) the descriptor and the sender's extra data,
 * total length 320 + extra; then the data stream's pieces (0x2), then the
 * resource stream's (0x4), each at most the maximum packet size minus 44
 * before packing. The part count covers the whole transfer.
 *
 * The receiver writes a file only inside its receive folder
 * (CLS_PAD_SET_RECEIVE_FOLDER) under the descriptor's name taken as one path
 * component ("", ".", "..", "/" and NUL refused), into a temporary file
 * that replaces the target only when complete. A write error, a packet that
 * cannot be unpacked or bytes beyond the announced stream lengths end the
 * receive, delete the partial file and are logged. The files layer keeps no
 * resource streams: resource packets are dropped with one warning per
 * transfer and the data stream still arrives.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "comm/packet.h"
#include "core/fsspec.h"

constexpr uint32_t CLS_FILE_DESC_SIZE = 320;
constexpr uint32_t CLS_FILE_NAME_MAX = 35;

// File procedure codes.
enum : uint16_t {
    CLS_FILE_ARRIVING = 8,   // a start packet arrived: non-zero accepts
    CLS_FILE_RECEIVED = 9,   // the file is complete: zero has it deleted
    CLS_FILE_SENT = 10,      // the file was sent completely
    CLS_FILE_SEND_FAILED = 11,
};

// Progress window texts: string list 4561, items 1 (receiving) and 2 (sending).
constexpr int16_t CLS_FILE_STRINGS = 4561;
constexpr int16_t CLS_FILE_STR_RECEIVING = 1;
constexpr int16_t CLS_FILE_STR_SENDING = 2;

struct CLS_FILE_DESC {
    uint32_t dataLength;
    uint32_t rsrcLength;
    uint8_t name[36];
    uint32_t creator;
    uint32_t type;
    uint16_t unused52;
    int16_t vRefNum;
    int32_t parID;
    uint8_t unused60[260];
};
static_assert(sizeof(CLS_FILE_DESC) == CLS_FILE_DESC_SIZE && offsetof(CLS_FILE_DESC, creator) == 44 &&
              offsetof(CLS_FILE_DESC, vRefNum) == 54 && offsetof(CLS_FILE_DESC, parID) == 56);
void CLS_FILE_DESC_SWIXEL(CLS_FILE_DESC *d);

// The part count of a transfer at a maximum packet size.
uint32_t CLS_FILE_PART_COUNT(uint32_t dataLength, uint32_t rsrcLength, uint32_t maxPacketSize);

/*
 * Queues a file request on an open pipe: the file of spec, sent as message
 * type `type` with extra bytes for the receiver's file procedure. 0 when the
 * file cannot be read, its name is longer than 35 characters, the extra
 * data does not fit the start packet, or the pipe is not open (reported).
 */
int32_t CLS_PAD_SEND_FILE(CLS_PIPE *pipe, const CP_FSSPEC *spec, uint32_t type, const void *extra,
                          uint32_t extraLength);

// Where received files go (a POSIX folder, made 0700 when missing). The
// default is "keld-received" in the system's temporary folder.
void CLS_PAD_SET_RECEIVE_FOLDER(const char *path);
const char *CLS_PAD_GET_RECEIVE_FOLDER(void);

/* ---- called by the packet layer ---------------------------------------------- */
int32_t CLS_PAD_FILE_SENDING(const CLS_PIPE *pipe);
int32_t _CLS_PROCESS_PIPE_OUT_FILE_PACKET_START(CLS_PIPE *pipe, CLS_DATAPROC data, CLS_FILEPROC file, uintptr_t user);
int32_t _CLS_PROCESS_PIPE_OUT_FILE_PACKET_CONT(CLS_PIPE *pipe, CLS_DATAPROC data, CLS_FILEPROC file, uintptr_t user);
// A written file packet was finished; ends the send after its last one.
void _CLS_PAD_FILE_PACKET_SENT(CLS_PIPE *pipe, CLS_FILEPROC file, uintptr_t user);
// The current packet is a file packet about to be written.
void _CLS_PAD_FILE_PROGRESS(CLS_PIPE *pipe);
int32_t _CLS_PROCESS_PIPE_IN_FILE_PACKET_START(CLS_PACKET *packet, CLS_PIPE *pipe, CLS_FILEPROC file, uintptr_t user);
int32_t _CLS_PROCESS_PIPE_IN_FILE_PACKET_DATA(CLS_PACKET *packet, CLS_PIPE *pipe, CLS_FILEPROC file, uintptr_t user);
int32_t _CLS_PROCESS_PIPE_IN_FILE_PACKET_RSRC(CLS_PACKET *packet, CLS_PIPE *pipe, CLS_FILEPROC file, uintptr_t user);
// Ends both directions: progress windows close, a partial file is deleted.
void _CLS_PAD_FILE_CLEANUP(CLS_PIPE *pipe);
