/*
 * mvcomp.cpp -- MV_ components: the registry (mvcomp.h).
 */
#include "media/mvcomp.h"

#include <iterator>

#include "media/qtatom.h"
#include "platform/movielib.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {
// Answers searches over a fixed table of exporters, compressors and importers, filtered by what
// the linked libraries really hold. A search goes through the rows in table order: matches
// compares the description, then offered asks libavformat or libavcodec for the row's lib name, in
// the way its Need says. Results are pointers into the table, so they stay valid, are not freed,
// and serve as the cursor for the next call. Counting is the same walk run to its end.
enum Need { kMuxer, kEncoder, kDecoder };
// need tells which library lookup c.lib is meant for; the same name can stand in two rows, as
// "png" does for encoder and decoder.
struct Row {
    MV_COMPONENT c;
    Need need;
};
constexpr uint32_t kAppl = MV_FOUR("appl"), kSoun = MV_FOUR("soun"), kSpit = MV_FOUR("spit");
constexpr uint32_t kScom = MV_FOUR("scom"), kGrex = MV_FOUR("grex"), kGrip = MV_FOUR("grip");

// Row order is the order callers see. Flags and masks are zero throughout, so a search that
// demands a set flag finds nothing.
const Row kRows[] = {
    {{{kSpit, MV_FOUR("MooV"), kAppl, 0, 0}, "Movie", "Movie file", "mov"}, kMuxer},
    {{{kSpit, MV_FOUR("AIFF"), kSoun, 0, 0}, "AIFF", "AIFF sound file", "aiff"}, kMuxer},
    {{{kSpit, MV_FOUR("WAVE"), kSoun, 0, 0}, "Wave", "Wave sound file", "wav"}, kMuxer},
    {{{kSpit, MV_FOUR("dvc!"), kAppl, 0, 0}, "DV Stream", "Raw DV frames", "dv"}, kMuxer},
    {{{kSpit, MV_FOUR("mpg4"), kAppl, 0, 0}, "MPEG-4", "MPEG-4 file", "mp4"}, kMuxer},
    {{{kSpit, MV_FOUR("VfW "), kAppl, 0, 0}, "AVI", "AVI file", "avi"}, kMuxer},
    {{{kSpit, MV_FOUR("MPEG"), kAppl, 0, 0}, "MPEG", "MPEG program stream", "mpeg"}, kMuxer},
    {{{kSpit, MV_FOUR("3gpp"), kAppl, 0, 0}, "3G", "3GPP file", "3gp"}, kMuxer},
    {{{kScom, MV_FOUR("ima4"), kAppl, 0, 0}, "IMA 4:1", "IMA ADPCM, 4:1", "adpcm_ima_qt"}, kEncoder},
    {{{kScom, MV_FOUR("ulaw"), kAppl, 0, 0}, "mu-Law 2:1", "mu-law companding", "pcm_mulaw"}, kEncoder},
    {{{kScom, MV_FOUR("alaw"), kAppl, 0, 0}, "A-Law 2:1", "A-law companding", "pcm_alaw"}, kEncoder},
    {{{kScom, MV_FOUR("aac "), kAppl, 0, 0}, "AAC", "MPEG-4 AAC", "aac"}, kEncoder},
    {{{kGrex, MV_FOUR("BMPf"), kAppl, 0, 0}, "BMP", "Windows bitmap", "bmp"}, kEncoder},
    {{{kGrex, MV_FOUR("JPEG"), kAppl, 0, 0}, "JPEG", "JPEG image", "mjpeg"}, kEncoder},
    {{{kGrex, MV_FOUR("TPIC"), kAppl, 0, 0}, "TGA", "Targa image", "targa"}, kEncoder},
    {{{kGrex, MV_FOUR(".SGI"), kAppl, 0, 0}, "SGI", "SGI image", "sgi"}, kEncoder},
    {{{kGrex, MV_FOUR("TIFF"), kAppl, 0, 0}, "TIFF", "TIFF image", "tiff"}, kEncoder},
    {{{kGrex, MV_FOUR("PNGf"), kAppl, 0, 0}, "PNG", "PNG image", "png"}, kEncoder},
    {{{kGrip, MV_FOUR("BMPf"), kAppl, 0, 0}, "BMP", "Windows bitmap", "bmp"}, kDecoder},
    {{{kGrip, MV_FOUR("JPEG"), kAppl, 0, 0}, "JPEG", "JPEG image", "mjpeg"}, kDecoder},
    {{{kGrip, MV_FOUR("TPIC"), kAppl, 0, 0}, "TGA", "Targa image", "targa"}, kDecoder},
    {{{kGrip, MV_FOUR(".SGI"), kAppl, 0, 0}, "SGI", "SGI image", "sgi"}, kDecoder},
    {{{kGrip, MV_FOUR("TIFF"), kAppl, 0, 0}, "TIFF", "TIFF image", "tiff"}, kDecoder},
    {{{kGrip, MV_FOUR("PNGf"), kAppl, 0, 0}, "PNG", "PNG image", "png"}, kDecoder},
    {{{kGrip, MV_FOUR("GIFf"), kAppl, 0, 0}, "GIF", "GIF image", "gif"}, kDecoder},
};

// lib must be the library's short name, not a file extension: "adpcm_ima_qt" is looked up as an
// encoder, "mov" as a muxer.
bool offered(const Row &r)
{
    switch (r.need) {
    case kMuxer: return av_guess_format(r.c.lib, nullptr, nullptr) != nullptr;
    case kEncoder: return avcodec_find_encoder_by_name(r.c.lib) != nullptr;
    case kDecoder: return avcodec_find_decoder_by_name(r.c.lib) != nullptr;
    }
    // Reached only by a need outside the three cases; such a row is not offered.
    return false;
}

// A null want matches any row, and a zero field is a wildcard. Type 'grex' with all else zero
// matches the six graphics exporters. A zero flagsMask makes both sides of the flags test 0, so
// flags are then ignored.
bool matches(const MV_COMPONENT_DESC &have, const MV_COMPONENT_DESC *want)
{
    if (!want) return true;
    return (!want->type || want->type == have.type) && (!want->subtype || want->subtype == have.subtype) &&
           (!want->manufacturer || want->manufacturer == have.manufacturer) &&
           (have.flags & want->flagsMask) == (want->flags & want->flagsMask);
}
}  // namespace

const MV_COMPONENT *MV_FIND_NEXT_COMPONENT(const MV_COMPONENT *prev, const MV_COMPONENT_DESC *looking)
{
    if (!QT_INSTALLED()) return nullptr;
    size_t i = 0;
    // prev is found by address, so it has to be a pointer this function returned, not a copy of
    // the component. An unknown pointer runs i past the table, and the search ends with null.
    if (prev) {
        while (i < std::size(kRows) && &kRows[i].c != prev) i++;
        i++;
    }
    for (; i < std::size(kRows); i++)
        if (matches(kRows[i].c.desc, looking) && offered(kRows[i])) return &kRows[i].c;
    return nullptr;
}

// Takes the same wildcards as the search, with null counting all offered rows. The result is 0
// while the layer is absent.
int32_t MV_COUNT_COMPONENTS(const MV_COMPONENT_DESC *looking)
{
    int32_t n = 0;
    for (const MV_COMPONENT *c = MV_FIND_NEXT_COMPONENT(nullptr, looking); c; c = MV_FIND_NEXT_COMPONENT(c, looking)) n++;
    return n;
}
