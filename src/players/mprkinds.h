/*
 * mprkinds.h -- the player kinds built so far, in the players' one list:
 * each kind is one file with one constant descriptor (and, for a kind
 * with settings of its own, the fields of its kind area for the settings
 * command). MPR_KINDS_REGISTER registers them all; the folder's register
 * function calls it once.
 */
#pragma once
#include <cstdint>

#include "core/setrec.h"
#include "players/mpr.h"

// A kind's fields of its kind area (offsets from a setup's start) and its
// hook after one was set; emulators: the entries that have them
// (MPR_SETUP_FIELDS_*).
struct MPR_KIND_FIELDS {
    const CP_SETREC_FIELD *fields;
    uint32_t count;
    CP_SETREC_CHANGED changed;
    int32_t emulators;
};

extern const MPR_KIND_DESC gMPR_KIND_STILL;
extern const MPR_KIND_DESC gcMPR_KIND_TAPE;
extern const MPR_KIND_DESC gMPR_KIND_DUMMY;
extern const MPR_KIND_DESC gMPR_KIND_HUMAN;
extern const MPR_KIND_DESC gMPR_KIND_DUMMY_CLIPS;
extern const MPR_KIND_FIELDS gcMPR_KIND_TAPE_FIELDS;
extern const MPR_KIND_FIELDS gcMPR_KIND_TAPE_EMU_FIELDS;   // the emulation port's
extern const MPR_KIND_DESC gcMPR_KIND_VDCP_OMNEON;
extern const MPR_KIND_DESC gcMPR_KIND_VDCP;
extern const MPR_KIND_DESC gcMPR_KIND_VDCP_MEDIASTREAM;
extern const MPR_KIND_DESC gcMPR_KIND_VDCP_AMP;
extern const MPR_KIND_FIELDS gcMPR_KIND_VDCP_FIELDS;
extern const MPR_KIND_FIELDS gcMPR_KIND_VDCP_EMU_FIELDS;   // the VDCP emulation port's
// The VDCP kind's emulator (mprvdcpemu.cpp).
uint32_t _MPR_DEV_EMU_MAIN_VDCP(MPR_DEVICE *d, int32_t selector, void *arg);
// A VTR's general settings: play latency 16 frames, search 2 minutes,
// record start and stop latencies 6 frames (mprtape.cpp).
void _MPR_VTR_GENERAL_DEFAULTS(MPR_DEVICE_SETUP *s);
// The VDCP kinds' general settings (AMP's for kind 31) (mprvdcp.cpp).
void _MPR_VDCP_GENERAL_DEFAULTS(MPR_DEVICE_SETUP *s);
extern const MPR_KIND_DESC gcMPR_KIND_OMNEON;
extern const MPR_KIND_FIELDS gcMPR_KIND_OMNEON_FIELDS;
// Kind 17's callback of its link: the server's reports onto the player
// (the refcon), kept for the network path (mpromneon.cpp).
void _MPR_DEV_CONTROL_OMNEON_CALLBACK(void *player, int32_t event, int32_t result, int32_t reserved,
                                      const void *data, uint32_t secondData, uint32_t command, uintptr_t refcon);
extern const MPR_KIND_DESC gcMPR_KIND_MAV;
extern const MPR_KIND_DESC gcMPR_KIND_UVW;
extern const MPR_KIND_FIELDS gcMPR_KIND_UVW_FIELDS;
extern const MPR_KIND_DESC gcMPR_KIND_PROMPTER;
extern const MPR_KIND_FIELDS gcMPR_KIND_PROMPTER_FIELDS;
extern const MPR_KIND_DESC gcMPR_KIND_TCGEN;
extern const MPR_KIND_FIELDS gcMPR_KIND_TCGEN_FIELDS;
extern const MPR_KIND_DESC gcMPR_KIND_VSR;
extern const MPR_KIND_FIELDS gcMPR_KIND_VSR_FIELDS;
extern const MPR_KIND_DESC gcMPR_KIND_CD;
extern const MPR_KIND_FIELDS gcMPR_KIND_CD_FIELDS;
extern const MPR_KIND_DESC gcMPR_KIND_SOUND;
extern const MPR_KIND_FIELDS gcMPR_KIND_SOUND_FIELDS;
extern const MPR_KIND_DESC gcMPR_KIND_KELD_GC;
extern const MPR_KIND_FIELDS gcMPR_KIND_KELD_GC_FIELDS;
extern const MPR_KIND_DESC gcMPR_KIND_DEKO;
extern const MPR_KIND_FIELDS gcMPR_KIND_DEKO_FIELDS;
extern const MPR_KIND_DESC gcMPR_KIND_REMOTE;
extern const MPR_KIND_FIELDS gcMPR_KIND_REMOTE_FIELDS;
extern const MPR_KIND_DESC gcMPR_KIND_QRCP;
extern const MPR_KIND_FIELDS gcMPR_KIND_QRCP_FIELDS;
extern const MPR_KIND_DESC gcMPR_KIND_MIRRORED;
extern const MPR_KIND_FIELDS gcMPR_KIND_MIRRORED_FIELDS;

extern const MPR_KIND_DESC gcMPR_KIND_FWDV_STREAM;
extern const MPR_KIND_DESC gcMPR_KIND_FWDV_DECK;
extern const MPR_KIND_FIELDS gcMPR_KIND_FWDV_FIELDS;   // both FireWire kinds'

extern const MPR_KIND_DESC gcMPR_KIND_NET_STREAM;
extern const MPR_KIND_FIELDS gcMPR_KIND_NET_STREAM_FIELDS;
extern const MPR_KIND_DESC gcMPR_KIND_MEDIA_STREAM;
extern const MPR_KIND_FIELDS gcMPR_KIND_MEDIA_STREAM_FIELDS;

void MPR_KINDS_REGISTER(void);
