/*
 * comwrapmat.h -- step 4 of a material job (comcjob.h): a movie wrapper
 * for media the players want as a movie, kept in the work container of the
 * material's container.
 *
 * The work container of a container is an MCON record with 'FLAG' 1 whose
 * parent ('MCON') is the container; its folder is "-KELD-WORK-" inside the
 * parent's, made again when it went. A wrapper is a MEDI record in it:
 * master the wrapped material, flavour 'MooW', flag 0x20, its file the
 * wrapped file's name with ".mov" (a movie whose data reference names the
 * wrapped file), its name the material's with ".qtw". It is made once and
 * remade when the wrapped file's date, duration or status changed.
 *
 * Step 5: a movie track whose data lies in a file of its own, in the
 * movie's folder or a short way below it (or, on containers with flag
 * 0x40, in a "media.dir" folder), becomes a material of its own: master the
 * movie's material, flag 0x80, its file named relative to the container
 * ("Sound:take.aif"), with a copy of the movie's component row for it.
 *
 * Runs inside the job's transaction on the content base.
 */
#pragma once
#include <cstdint>
#include <string>

#include "content/container.h"

struct KELDCOM_CJOB;

constexpr char KELDCOM_WORK_FOLDER[] = "-KELD-WORK-";
constexpr uint32_t KELDCOM_MCON_F_WORK = 1;   // MCON 'FLAG': a work container

// The work container of the container (made when missing) into *info;
// its id, or 0.
uint32_t _KELDCOM_MATERIAL_CREATE_WORK_CONTAINER(uint32_t containerId, KELDCOM_CONTAINER_INFO *info,
                                                 uint32_t transaction);
// Step 4; 0 (end the job) without a work container, else 1.
int32_t _KELDCOM_CJOB_SYNCHRONIZE_MATERIAL_CHECKWRAPPER(KELDCOM_CJOB *job);
// Step 5; 0 without the movie's or the track file's name, else 1.
int32_t _KELDCOM_CJOB_SYNCHRONIZE_MATERIAL_ADD_FCP_TRACKS(KELDCOM_CJOB *job);
// The name of a track's data file relative to the movie's folder ("" when
// it lies elsewhere): its name beside the movie, "sub:name" below it
// (the path at most 10 characters), "media.dir:name" on containers with
// flag 0x40.
std::string KELDCOM_TRACK_FILE_NAME(const std::string &moviePath, const std::string &trackPath,
                                    uint32_t containerFlags);
// Makes the movie at `movie` whose data reference names `media`; 1 done.
int32_t KELDCOM_MAKE_WRAPPER_MOVIE(const CP_FSSPEC *media, const CP_FSSPEC *movie);
