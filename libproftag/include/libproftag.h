/* Capability tag parser.
 *
 * A monitor describes its capabilities, and per colour mode its mode features, as a tag
 * block: a flat run of entries [tag (1 byte)][length (1 byte)][length data bytes], ended by
 * the tag 0xFF or by the end of the block. The parser splits a block into its tags and hands
 * out each tag's data by number.
 *
 * Every calling thread has a parser of its own, made by its first OxpTagParse: a thread parses
 * a block and then fetches its tags one by one while other threads do the same with theirs.
 * A block parsed on one thread cannot be read on another. Any number of threads may call in
 * at the same time, first calls included.
 *
 * Every function returns 0 on success and OXP_FAILED on any failure: a malformed block, an
 * absent tag, a buffer too small, a missing argument, or a thread that never parsed. */
#ifndef LIBPROFTAG_H
#define LIBPROFTAG_H

#include <stdint.h>

#include <oxerror.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OXP_API __attribute__((visibility("default")))

typedef uint16_t OXP_TAG; /* tag number */

#define OXP_FAILED ((OxError)0x80000000u)
#define OXP_END_TAG ((OXP_TAG)0xFF) /* ends a block; always reported with size 0 */

/* Parses the block of *totalLength bytes into the calling thread's parser, replacing the tags
 * of its previous block. A malformed block fails but keeps the tags read before the fault. */
OXP_API OxError OxpTagParse(const uint8_t* data, const uint16_t* totalLength);

/* The data size of *tag. The end tag has size 0 whether or not the block had one. */
OXP_API OxError OxpGetTagDataSize(const OXP_TAG* tag, uint16_t* size);

/* Copies the data of *tag into buffer, whose size *bufferSize must be at least the tag's. */
OXP_API OxError OxpGetTagData(const OXP_TAG* tag, uint8_t* buffer, const uint16_t* bufferSize);

/* Frees the calling thread's tags; its parser stays for the next block. */
OXP_API OxError OxpReleaseTagData(void);

/* 0x0100050C */
OXP_API uint32_t OxplibproftagVer(void);

#ifdef __cplusplus
}
#endif

#endif
