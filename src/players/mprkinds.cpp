/*
 * mprkinds.cpp -- the one list of this folder's player kinds, each file's
 * constant descriptor; KELD_PLAYERS_REGISTER registers them.
 */
#include "players/mpr.h"

extern const MPR_KIND_DESC gMPR_KIND_STILL;
extern const MPR_KIND_DESC gMPR_KIND_DUMMY;
extern const MPR_KIND_DESC gMPR_KIND_HUMAN;
extern const MPR_KIND_DESC gMPR_KIND_DUMMY_CLIPS;

namespace {

const MPR_KIND_DESC *const kKinds[] = {
    &gMPR_KIND_STILL,          // 4
    &gMPR_KIND_DUMMY,          // 14
    &gMPR_KIND_HUMAN,          // 15
    &gMPR_KIND_DUMMY_CLIPS,    // 30
};

}  // namespace

void MPR_KINDS_REGISTER(void)
{
    for (const MPR_KIND_DESC *k : kKinds) MPR_KIND_REGISTER(k);
}
