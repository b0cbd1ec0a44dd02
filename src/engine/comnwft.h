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
 * template.
 *
 * A material template copies the template material's file into the
 * destination container (+12; 0: the "COM Setup" default), both folder
 * containers, and adds the copy as a new material (with a new clip when
 * it is a movie), filed like a project. The copy's name is the request's
 * name made one clean file-name component, then " [n]" for the first n
 * that names no file there yet (none for n = 0) and the template file's
 * extension, within 63 characters; it always lands directly inside the
 * destination folder. The copy runs on a worker thread, unbounded in time.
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
    KELDCOM_NWFT_NO_MATERIAL = -4,
    KELDCOM_NWFT_NO_SOURCE_CONTAINER = -5,
    KELDCOM_NWFT_NO_SOURCE_FILE = -6,
    KELDCOM_NWFT_NO_DEFAULT_CONTAINER = -7,
    KELDCOM_NWFT_NO_DEST_CONTAINER = -8,
    KELDCOM_NWFT_NO_DEST_FILE = -9,
    KELDCOM_NWFT_COPY_INIT = -10,
    KELDCOM_NWFT_COPY_FAILED = -11,
    KELDCOM_NWFT_NO_MATERIAL_ADDED = -12,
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

// The project server hands 88 and 100 here: 1 taken (answered when the chain
// ends), 0 when the job cannot be made (nothing is answered).
int32_t KELDCOM_NWFT_FROM_TEMPLATE(KELDACM_IMC_MSG *message, uint8_t *request, uint32_t size);
int32_t KELDCOM_NWFT_SBIN_FROM_FORM(KELDACM_IMC_MSG *message, uint8_t *request, uint32_t size);
