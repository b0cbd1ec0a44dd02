/*
 * comnwft.h -- two 'mcop' requests of the project server that make more
 * than one change: 88, a new project from a template named by an NWFT row,
 * filed into a bin; 100, a smart bin under the Queries bin (5) of the root
 * project as a copy of a query-form bin with copies of its filter rows.
 *
 * Both take the 88-byte project request (content/projreq.h): 88 reads the
 * project (+0) and bin (+4) to file into (project 0: filed nowhere), the
 * NWFT row (+8), the destination container (+12), the name (+17) and the
 * user (+84; 0 keeps the template's); 100 the form bin (+4) and the name.
 *
 * Each runs as one chain from a deferred call on the local content base
 * and logs its steps as "[NFT] ..." or "[QUERY FORM] ..." lines. 88 is
 * answered with code 0 and a 4-byte big-endian status word (0, or the
 * failing step's negative code); 100 with 101 carrying a request whose bin
 * (+4) is the new bin, or 102 without payload. Records written before a
 * failure stay.
 *
 * A project template copies the project and its bins with new ids (the
 * parents remapped) and the filter rows of its smart bins; memberships,
 * project items and timelines are not copied. The root project is no
 * template. A material template is not made here: it answers status
 * KELDCOM_NWFT_NOT_SUPPORTED.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct KELDACM_IMC_MSG;

// Status codes of 88 (the log lines name the step).
enum : int32_t {
    KELDCOM_NWFT_NO_TEMPLATE = -1,
    KELDCOM_NWFT_NOT_SUPPORTED = -2,
    KELDCOM_NWFT_NO_CURSOR = -3,
    KELDCOM_NWFT_ROOT_PROJECT = -13,
    KELDCOM_NWFT_NO_PROJECT = -14,
    KELDCOM_NWFT_NO_BINS = -15,
    KELDCOM_NWFT_NO_ROOT_BIN = -16,
    KELDCOM_NWFT_NO_PARENT = -17,
    KELDCOM_NWFT_NO_FILTER_BIN = -19,
};

// Failures of 100, logged with these codes.
enum : int32_t {
    KELDCOM_QFORM_NO_FORM = -1,
    KELDCOM_QFORM_NO_SELECTION = -2,
    KELDCOM_QFORM_NO_FILTER_SELECTION = -3,
    KELDCOM_QFORM_NO_FILTER_QUERY = -5,
    KELDCOM_QFORM_NO_FILTER_INSERT = -6,
    KELDCOM_QFORM_NO_BIN_INSERT = -7,
};

// The project server's call points: 1 taken (answered when the chain
// ends), 0 when the job cannot be made (nothing is answered).
int32_t KELDCOM_NWFT_FROM_TEMPLATE(KELDACM_IMC_MSG *message, uint8_t *request, uint32_t size);
int32_t KELDCOM_NWFT_SBIN_FROM_FORM(KELDACM_IMC_MSG *message, uint8_t *request, uint32_t size);
