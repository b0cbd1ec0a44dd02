// fuzz_base.h -- a small base on disk for the database targets: Clips
// (a number, a container and, last in the record, an indexed 16-byte
// name) and Reels (a relation to a clip by its name), a few records each,
// made once as a template; a working base made once (a base opens its
// monitor window) whose tables are put back from the template for every
// input; and the idle passes that run its jobs.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/files.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/disk.h"
#include "db/index.h"
#include "db/job.h"
#include "db/table.h"

namespace fuzz {

constexpr uint32_t kBaseId = CP_FOURCC("FBAS");
constexpr uint32_t kClips = CP_FOURCC("CLIP"), kReels = CP_FOURCC("REEL");
constexpr uint32_t kNum = CP_FOURCC("NUM "), kData = CP_FOURCC("DATA"), kName = CP_FOURCC("NAME"),
                   kClip = CP_FOURCC("CLIP");

inline const uint8_t *pstr(const char *s)
{
    static uint8_t p[4][256];
    static int at;
    uint8_t *out = p[at++ & 3];
    STR_C2P(s, out);
    return out;
}

// A record of t with id and every field filled; the name is "clipN".
inline void storeRecord(NTM_TABLE *t, uint32_t id, uint32_t value)
{
    std::vector<uint8_t> r(t->live.d.recordSize, 0);
    for (uint16_t i = 0; i < t->live.d.fieldCount; i++) {
        const NTM_FIELD &f = t->live.fields[i];
        if (f.offset + f.size < r.size()) r[f.offset + f.size] = NTM_FILL_FILLED;
        if (f.fieldId == kName) {
            const std::string n = "clip" + std::to_string(value);
            r[f.offset] = uint8_t(n.size());
            std::memcpy(&r[f.offset + 1], n.data(), n.size());
        } else if (f.type == NTM_TYPE_ULONG || f.type == NTM_TYPE_RECID) {
            NTM_PUT<uint32_t>(&r[f.offset], value);
        }
    }
    NTM_PUT<uint32_t>(r.data(), id);
    uint32_t n = NTM_NONE;
    if (!_NTM_DISK_SAVE_RECORD(t, r.data(), &n, 1)) return;
    for (NTM_INDEX *x = t->indexes; x; x = reinterpret_cast<NTM_INDEX *>(x->link.next))
        _NTM_IDX_INSERT(x, r.data(), n, 0, 0, 0, x->field.fieldId != NTM_HEADER_ID);
}

// The base in a new folder under parent, with its tables and records.
inline NTM_BASE *makeBase(const std::string &parent)
{
    CP_FSSPEC p{};
    if (FT_PATH_TO_SPEC(parent.c_str(), &p, 1) != 0) return nullptr;
    NTM_BASE *b = NTM_BASE_NEW(&p, pstr("Base"), kBaseId);
    if (!b) return nullptr;
    bool ok = NTM_BASE_TABLE_CREATE_BEGIN(b, pstr("Clips"), kClips) &&
              NTM_BASE_TABLE_CREATE_FIELD(b, kClips, kNum, pstr("Number"), NTM_TYPE_ULONG, 0, 0) &&
              NTM_BASE_TABLE_CREATE_FIELD(b, kClips, kData, pstr("Data"), NTM_TYPE_CONTAINER, 0, 0) &&
              NTM_BASE_TABLE_CREATE_FIELD(b, kClips, kName, pstr("Name"), NTM_TYPE_STR15, 0, NTM_FIELD_F_INDEXED) &&
              NTM_BASE_TABLE_CREATE_END(b, kClips) && NTM_BASE_TABLE_CREATE_BEGIN(b, pstr("Reels"), kReels) &&
              NTM_BASE_TABLE_CREATE_FIELD(b, kReels, kClip, pstr("Clip"), NTM_TYPE_RECID, 0, NTM_FIELD_F_INDEXED) &&
              NTM_BASE_TABLE_CREATE_END(b, kReels) &&
              NTM_BASE_TABLE_CREATE_RELATION(b, kReels, kClip, kClips, kName, 0);
    if (!ok) {
        NTM_BASE_KILL(&b);
        return nullptr;
    }
    for (uint32_t i = 1; i <= 4; i++) {
        storeRecord(_NTM_BASE_TABLE_FIND(b, kClips), 100 + i, i);
        storeRecord(_NTM_BASE_TABLE_FIND(b, kReels), 200 + i, 100 + i);
    }
    return b;
}

inline const char *const kTables[] = {"Clips", "Reels"};

// The template's tables in a folder of their own: template/Base/...
inline bool makeTemplate(const std::string &dir)
{
    std::error_code ec;
    std::filesystem::create_directories(dir + "/template", ec);
    NTM_BASE *b = makeBase(dir + "/template");
    if (!b) return false;
    NTM_BASE_KILL(&b);   // everything written and closed
    return true;
}

// Unmounts every table of b, puts the template's table folders (changed
// by `change` first, when given) in place of b's and mounts them again.
template <class F> inline void remount(NTM_BASE *b, const std::string &dir, F change)
{
    while (b->tables) _NTM_BASE_TABLE_UNMOUNT(b, b->tables);
    std::error_code ec;
    for (const char *t : kTables) {
        const std::string to = dir + "/work/Base/" + t;
        std::filesystem::remove_all(to, ec);
        std::filesystem::copy(dir + "/template/Base/" + t, to, std::filesystem::copy_options::recursive, ec);
    }
    change(dir + "/work/Base");
    NTM_BASE_TABLE_MOUNT(b, pstr("Clips"), kClips);
    NTM_BASE_TABLE_MOUNT(b, pstr("Reels"), kReels);
    NTM_BASE_TABLE_CREATE_RELATION(b, kReels, kClip, kClips, kName, 0);
}

// The working base under dir/work, opened once.
inline NTM_BASE *workBase(const std::string &dir)
{
    std::error_code ec;
    std::filesystem::create_directories(dir + "/work", ec);
    CP_FSSPEC p{};
    if (FT_PATH_TO_SPEC((dir + "/work").c_str(), &p, 1) != 0) return nullptr;
    return NTM_BASE_NEW(&p, pstr("Base"), kBaseId);
}

// Idle passes until no job is left (or a bound is reached: a job may wait
// for a station that never answers).
inline void runJobs(NTM_BASE *b, int passes = 100)
{
    for (int i = 0; i < passes && !NTM_JOB_CUE_EMPTY(b); i++) _NTM_JOB_IDLE_ALL(b);
}

}  // namespace fuzz
