/*
 * mprkinds.cpp -- the players' one list of kinds (see mprkinds.h).
 */
#include "players/mprkinds.h"

namespace {
// Walks one constant table and registers a descriptor for each row, with the row's settings fields
// where it has some. The table is the one place where a kind is paired with its fields, so a new
// kind of this folder is added as a row.
struct Entry {
    const MPR_KIND_DESC *desc;
    const MPR_KIND_FIELDS *fields;   // may be null
};
// A row holds one set of fields, so kinds 6 and 10 have a second row for the emulation port's set.
// Their descriptor is therefore registered twice with the same pointer, which MPR_KIND_REGISTER
// has to accept.
const Entry kKinds[] = {
    {&gcMPR_KIND_SOUND, &gcMPR_KIND_SOUND_FIELDS},   // 1
    // 2 (movies) and 27 (texts) draw into windows: ui/players registers them.
    {&gcMPR_KIND_CD, &gcMPR_KIND_CD_FIELDS},   // 3
    {&gMPR_KIND_STILL, nullptr},         // 4
    {&gcMPR_KIND_UVW, &gcMPR_KIND_UVW_FIELDS},   // 5
    {&gcMPR_KIND_TAPE, &gcMPR_KIND_TAPE_FIELDS},   // 6
    {&gcMPR_KIND_TAPE, &gcMPR_KIND_TAPE_EMU_FIELDS},   // 6, the emulation port's
    {&gcMPR_KIND_MAV, nullptr},   // 7
    {&gcMPR_KIND_VSR, &gcMPR_KIND_VSR_FIELDS},   // 8
    {&gcMPR_KIND_VDCP_OMNEON, &gcMPR_KIND_VDCP_FIELDS},        // 9
    {&gcMPR_KIND_VDCP, nullptr},                               // 10 (the fields are shared)
    {&gcMPR_KIND_VDCP, &gcMPR_KIND_VDCP_EMU_FIELDS},   // 10, the emulation port's
    {&gcMPR_KIND_KELD_GC, &gcMPR_KIND_KELD_GC_FIELDS},   // 11
    {&gcMPR_KIND_REMOTE, &gcMPR_KIND_REMOTE_FIELDS},   // 13
    {&gMPR_KIND_DUMMY, nullptr},         // 14
    {&gMPR_KIND_HUMAN, nullptr},         // 15
    {&gcMPR_KIND_OMNEON, &gcMPR_KIND_OMNEON_FIELDS},   // 17
    {&gcMPR_KIND_VDCP_MEDIASTREAM, nullptr},   // 18
    {&gMPR_KIND_DUMMY_CLIPS, nullptr},   // 30
    {&gcMPR_KIND_FWDV_STREAM, &gcMPR_KIND_FWDV_FIELDS},   // 19
    {&gcMPR_KIND_FWDV_DECK, nullptr},    // 20 (the fields are shared)
    {&gcMPR_KIND_DEKO, &gcMPR_KIND_DEKO_FIELDS},   // 21
    {&gcMPR_KIND_TCGEN, &gcMPR_KIND_TCGEN_FIELDS},   // 22
    {&gcMPR_KIND_MEDIA_STREAM, &gcMPR_KIND_MEDIA_STREAM_FIELDS},   // 23
    {&gcMPR_KIND_NET_STREAM, &gcMPR_KIND_NET_STREAM_FIELDS},   // 24
    {&gcMPR_KIND_MIRRORED, &gcMPR_KIND_MIRRORED_FIELDS},   // 25
    {&gcMPR_KIND_PROMPTER, &gcMPR_KIND_PROMPTER_FIELDS},   // 26
    {&gcMPR_KIND_QRCP, &gcMPR_KIND_QRCP_FIELDS},   // 29
    {&gcMPR_KIND_VDCP_AMP, nullptr},     // 31
};
}  // namespace

void MPR_KINDS_REGISTER(void)
{
    for (const Entry &e : kKinds) {
        MPR_KIND_REGISTER(e.desc);
        // Rows without fields stop at the descriptor: kind 20, for one, uses the set added by the
        // row of kind 19.
        if (e.fields) MPR_SETUP_ADD_FIELDS(e.fields->fields, e.fields->count, e.fields->changed, e.fields->emulators);
    }
}
