/*
 * packers.h -- run-length ('RLEC') and Huffman ('hUFf') packing of byte
 * blocks, and the keyless byte-chain scrambler.
 *
 * The packed forms travel in packets to other stations and to the server
 * and are stored in files: their bytes and the rules for accepting them are
 * fixed (see packers.cpp). Results:
 *   MEM_PACK_OK (1)          packed or unpacked
 *   MEM_PACK_NOT_PACKED (2)  not suited or not worth packing / not a packed
 *                            block: the caller uses the data as it is
 *   MEM_PACK_CORRUPT (3)     packed data that cannot be unpacked
 *   MEM_PACK_NO_MEMORY (0)   memory exhausted (or a null / empty argument)
 *
 * Every block handed back is a pointer block (core/memory.h) owned by the
 * caller. A packer that answers anything but 1 leaves no block behind.
 *
 * Threading: the run-length functions and the scrambler keep no state; the
 * Huffman functions keep their work tables on the stack and are reentrant.
 */
#pragma once
#include <cstdint>

enum : int32_t {
    MEM_PACK_NO_MEMORY  = 0,
    MEM_PACK_OK         = 1,
    MEM_PACK_NOT_PACKED = 2,
    MEM_PACK_CORRUPT    = 3,
};

// The run-length decoder's error: text, code and info.
#define MEM_RLE_PARSE_ERROR_TEXT "MEM_RLE Parsing Error, out of sequence..."
constexpr int32_t MEM_RLE_PARSE_ERROR = -2995;

/*
 * Packs length bytes into a new 'RLEC' block of exactly its size in
 * *result (and its size in *resultLength when given). 2 for a null source,
 * fewer than 20 bytes or data that does not get smaller. *result and
 * *resultLength are cleared first.
 */
int32_t MEM_RLE_ENCODE(const void *source, uint32_t length, void **result, uint32_t *resultLength);

/*
 * Run-length packing in pieces, for bytes whose middle was packed
 * elsewhere (another thread) before they were put together. A split point
 * of some bytes is a byte that differs from the one before it and equals
 * the one after it: the items of bytes around it are those of the bytes
 * before it followed by those from it on, wherever those bytes lie.
 *
 * MEM_RLE_SPLITS gives the first and the last split point of the bytes
 * (first < last); 0 when they have fewer than two.
 * MEM_RLE_ITEMS writes the items of length bytes into items, which must
 * hold MEM_RLE_ITEMS_ROOM(length) bytes, and answers their length (0 for
 * none). Items of bytes that begin and end at split points (or at the
 * ends of the whole) are those MEM_RLE_ENCODE makes of them in the whole.
 * MEM_RLE_ENCODE_AROUND makes the block MEM_RLE_ENCODE makes of length
 * bytes, given the items of its bytes from .. to - 1 (each of from and to
 * a split point of the whole, or one of its ends): only the bytes before
 * and after them are packed. Results as MEM_RLE_ENCODE's.
 */
constexpr uint32_t MEM_RLE_ITEMS_EXTRA = 24;
constexpr uint32_t MEM_RLE_ITEMS_ROOM(uint32_t length) { return 2 * length + MEM_RLE_ITEMS_EXTRA; }
int32_t MEM_RLE_SPLITS(const void *bytes, uint32_t length, uint32_t *first, uint32_t *last);
uint32_t MEM_RLE_ITEMS(const void *bytes, uint32_t length, uint8_t *items);
int32_t MEM_RLE_ENCODE_AROUND(const void *source, uint32_t length, uint32_t from, uint32_t to, const uint8_t *items,
                              uint32_t itemsLength, void **result, uint32_t *resultLength);

/*
 * Unpacks an 'RLEC' block. When *output already holds a block the data are
 * written into it (it must hold the unpacked length), otherwise a new block
 * of the unpacked length is made. *outputLength (when given) receives the
 * unpacked length. maxLength, when non-zero, is the most the caller accepts
 * as unpacked length; a larger one is answered 3. On 2 and 3 the variable
 * and the length are cleared; on 3 a block in *output is freed.
 */
int32_t MEM_RLE_DECODE(const void *block, uint32_t blockLength, void **output, uint32_t *outputLength,
                       uint32_t maxLength = 0);

// MEM_HUF_ENCODE options.
enum : uint32_t {
    MEM_HUF_FORCE = 1,   // pack whenever a valid stream can be written, larger or not
};

/*
 * Packs length bytes into a new 'hUFf' stream in *result, *packedLength
 * its length in bytes (the block is zero-filled and its allocation rounded
 * up to a multiple of 4). 2 for a null source, a length of 0 or data that
 * would not shrink or does not meet the stream's size rule. With
 * MEM_HUF_FORCE the data are packed even when they grow, and a stream that
 * would miss the size rule gets an unused table entry that brings it there
 * (streams the default packs are the same bytes either way); 2 then only
 * when no stream can carry the data (codes over 32 bits).
 */
int32_t MEM_HUF_ENCODE(const void *source, uint32_t length, void **result, uint32_t *packedLength,
                       uint32_t options = 0);

/*
 * Unpacks a 'hUFf' stream of packedLength bytes into a new block in
 * *output, *unpackedLength its length. 2 when the tag is not 'hUFf';
 * 3 for a corrupt stream (output freed, variable cleared). maxLength as for
 * MEM_RLE_DECODE.
 */
int32_t MEM_HUF_DECODE(const void *stream, uint32_t packedLength, void **output, uint32_t *unpackedLength,
                       uint32_t maxLength = 0);

/*
 * The byte-chain scrambler: each byte is XORed with its successor, the last
 * with the new first. It hides nothing from anyone who knows the rule: it
 * is a compatibility format, not a cipher. Blocks under 2 bytes stay as they
 * are.
 */
void MEM_ENCRYPT(void *block, uint32_t length);
void MEM_DECRYPT(void *block, uint32_t length);
