// content_base.h -- a local content base for a benchmark: 'KLDC' "COM DB"
// in a fresh temporary folder, with the tables and indexed fields given.
#pragma once
#include <stdlib.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/files.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/table.h"

struct BENCH_BASE_FIELD {
    const char *table, *field;
    uint16_t type;
};

inline uint32_t BENCH_CODE(const char *s)
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// The base made in /tmp/keld-NAME-bench-XXXXXX, its tables created and
// mounted; null when a step fails (`made` then holds the base when it was
// made, for its owner to kill).
inline NTM_BASE *BENCH_CONTENT_BASE(const char *name, std::initializer_list<const char *> tables,
                                    std::initializer_list<BENCH_BASE_FIELD> fields, NTM_BASE *&made)
{
    made = nullptr;
    std::string path = std::string("/tmp/keld-") + name + "-bench-XXXXXX";
    CP_FSSPEC folder{};
    if (!mkdtemp(path.data()) || FT_PATH_TO_SPEC(path.c_str(), &folder, 1) != 0) return nullptr;
    uint8_t text[16];
    STR_C2P("COM DB", text);
    made = NTM_BASE_NEW(&folder, text, BENCH_CODE("KLDC"));
    if (!made) return nullptr;
    for (const char *table : tables) {
        STR_C2P(table, text);
        NTM_BASE_TABLE_CREATE_BEGIN(made, text, BENCH_CODE(table));
        for (const BENCH_BASE_FIELD &f : fields)
            if (std::string(f.table) == table) {
                STR_C2P(f.field, text);
                NTM_BASE_TABLE_CREATE_FIELD(made, BENCH_CODE(table), BENCH_CODE(f.field), text, f.type, 0,
                                            NTM_FIELD_F_INDEXED);
            }
        NTM_BASE_TABLE_CREATE_END(made, BENCH_CODE(table));
    }
    return NTM_BASE_MOUNT_EXT(made, 0, 0) ? made : nullptr;
}
