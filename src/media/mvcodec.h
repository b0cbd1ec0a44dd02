/*
 * mvcodec.h -- MV_COMPRESS_IMAGE: 32-bit pixels of ours compressed into one
 * video sample and its image description, through the libraries'
 * encoders: 'rle ' (lossless), 'rpza' (15-bit), 'jpeg', and DV ('dvc '
 * 720 x 480, 'dvcp' 720 x 576: the pixels are scaled to the frame).
 */
#pragma once
#include <cstdint>
#include <vector>

#include "media/mvplay.h"

constexpr uint32_t MV_QUALITY_LOSSLESS = 0x400;
constexpr uint32_t MV_QUALITY_NORMAL = 0x200;

// The most bytes one compressed image of that size can take.
int32_t MV_GET_MAX_COMPRESSION_SIZE(int32_t width, int32_t height, uint32_t codec, uint32_t *size);
// 0, or MV_ERR_PARAM for a codec or pixels it does not take (queued).
int32_t MV_COMPRESS_IMAGE(const MV_PIXELS *src, uint32_t codec, uint32_t quality, std::vector<uint8_t> *data,
                          std::vector<uint8_t> *desc);

// A compressor kept open for a run of pictures of one size (the scaler
// follows the source's size). Begin: null, with a queued message, for a
// codec it does not take. Frame: as MV_COMPRESS_IMAGE. End: frees it (null
// is fine) and clears the variable.
struct MV_COMPRESSOR;
MV_COMPRESSOR *MV_COMPRESS_SEQUENCE_BEGIN(uint32_t codec, int32_t width, int32_t height, uint32_t quality);
int32_t MV_COMPRESS_SEQUENCE_FRAME(MV_COMPRESSOR *c, const MV_PIXELS *src, std::vector<uint8_t> *data,
                                   std::vector<uint8_t> *desc);
void MV_COMPRESS_SEQUENCE_END(MV_COMPRESSOR **c);

// The library's decoder for a video sample format, from its table of the
// movie file's tags ('rle ', 'dvhq', 'avc1', ...); AV_CODEC_ID_NONE when
// it has none.
int MV_VIDEO_DECODER_ID(uint32_t format);
// A decoder opened for a whole image description (size field first): its
// size, depth and the codec's setup atoms ('avcC', 'hvcC', 'glbl') taken
// from it; threads 0 lets the library choose. Null, with a queued
// message, when the format has no decoder or it does not open.
struct AVCodecContext;
AVCodecContext *MV_OPEN_VIDEO_DECODER(const std::vector<uint8_t> &desc, int threads);
