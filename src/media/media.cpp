/*
 * media.cpp -- the media folder's one registration.
 */
#include "media/media.h"

#include "core/applrecs.h"
#include "core/tools.h"
#include "media/dffqt.h"
#include "media/fileformat.h"
#include "media/gvrdemux.h"
#include "media/gvrdv.h"
#include "media/gvrfile.h"
#include "media/gvrsplay.h"
#include "media/gvrtvx.h"
#include "media/gvrvideo.h"
#include "media/gvrvu.h"
#include "media/gvrxcode.h"
#include "media/mst.h"
#include "media/qtutil.h"
#include "media/smsnd.h"

// The application's contract: 0 for a file that is not recognised.
static uint32_t detectFormat(const CP_FSSPEC *file)
{
    const uint32_t code = DEF_FILEFORMATS_DETECT(file, nullptr);
    // The detector has its own code for an unknown format, so it is translated here; other codes
    // pass through unchanged.
    return code == DEF_FILEFORMAT_UNKNOWN ? 0 : code;
}

// The application's start-up ignores the answer.
static void mstInit(int32_t) { MST_INIT(); }

// The initialisers are stored as function pointers here and not run: QT_INIT and MST_INIT wait for
// a call through the record. File types and modules, in contrast, are registered at once.
void KELD_MEDIA_REGISTER(void)
{
    gKELD_APPL_MEDIA.qtInit = QT_INIT;
    gKELD_APPL_MEDIA.mstInit = mstInit;
    gKELD_APPL_MEDIA.dffFileFormatsDetect = detectFormat;
    gKELD_APPL_MEDIA.dffDescribeReferences = DFF_MOV_DESCRIBE_REFERENCES;
    gCP_TOOLS_HANDLERS.playSound = [](int16_t id) { return SM_PLAY_SND(id); };
    DEF_FILEFORMATS_REGISTER_TYPES();
    // The list holds the addresses of global descriptors, so they stay valid after the loop. A new
    // module has to be added here to be declared with the rest.
    for (const MST_MODULE_DESC *d :
         {&gMST_AUDIO_PLAYER, &gMST_AUDIO_CODEC, &gMST_AUDIO_DEMUX, &gMST_DV_DEMUX, &gMST_AUDIO_VU, &gMST_STREAM_TO_FILE,
          &gMST_VIDEO_MONITOR, &gMST_VIDEO_TRANSCODER, &gMST_TVX_ENCODER, &gMST_TVX_DECODER, &gMST_DV_MUX})
        MST_MODULE_DECLARE(d);
}
