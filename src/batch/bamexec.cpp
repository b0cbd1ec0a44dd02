/*
 * bamexec.cpp -- the script executor (bamexec.h): loading a run, its
 * variables, the step timer's walk through the command tree, the dispatch
 * by command type and the If, Then and Else commands.
 */
#include "batch/bamexec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/appl.h"
#include "app/clmsess.h"
#include "app/imc.h"
#include "app/sysmess.h"
#include "batch/bamarch.h"
#include "batch/bamcat.h"
#include "batch/bamcmds.h"
#include "batch/bamcons.h"
#include "batch/bamdm.h"
#include "batch/bamfcp.h"
#include "batch/bamsetp.h"
#include "batch/bamtv.h"
#include "batch/bamwatch.h"
#include "content/project.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"

std::vector<KELDBAM_SCRIPT_RUNTIME *> gKELD_BAM_SCRIPTs;
uint32_t gKELD_BAM_SCRIPTS_IDs;

namespace {

constexpr uint32_t kCursorFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;
constexpr uint32_t kPbin = CP_FOURCC("pbin"), kFieldName = CP_FOURCC("NAME"), kContentBase = CP_FOURCC("KLDC");
constexpr uint32_t kKindNameMax = 53;
const char kUnknownObject[] = "Unknown Object";
const char kNoErrorText[] = "No error information available";

const uint8_t *var(const char *name, uint8_t *out)
{
    STR_C2P(name, out);
    return out;
}

void setScriptVar(KELDBAM_SCRIPT_RUNTIME *run, const char *name, const char *value)
{
    uint8_t n[256];
    _KELD_BAM_SCRIPT_SET_VAR(run, 1, 0, var(name, n), value);
}

void log(const KELDBAM_SCRIPT_RUNTIME *run, const std::string &text, int32_t code = 0, const uint8_t *detail = nullptr)
{
    uint8_t t[256];
    STR_SET_TEXT(t, text, 255);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_BATCH, t, detail ? detail : run->scriptName, code);
}

bool alive(const KELDBAM_SCRIPT_RUNTIME *run)
{
    return run && std::find(gKELD_BAM_SCRIPTs.begin(), gKELD_BAM_SCRIPTs.end(), run) != gKELD_BAM_SCRIPTs.end();
}

KELDBAM_SCRIPT_RUNTIME *runById(uint32_t id)
{
    for (KELDBAM_SCRIPT_RUNTIME *r : gKELD_BAM_SCRIPTs)
        if (r->runtimeId == id) return r;
    return nullptr;
}

std::string commandName(uint32_t type)
{
    uint8_t name[256] = {};
    if (type) GET_IND_STRING(name, KELDBAM_CMD_NAMES, int16_t(type));
    return STR_TEXT(name);
}

void putText(uint8_t *at, const std::string &text, uint32_t max) { STR_SET_TEXT(at, text, max); }

/* ---- the tree ------------------------------------------------------------------------------- */

void freeTree(KELDBAM_COMMAND_NODE *n)
{
    while (n) {
        KELDBAM_COMMAND_NODE *next = n->next;
        freeTree(n->child);
        delete n;
        n = next;
    }
}

uint32_t descendants(const KELDBAM_COMMAND_NODE *n)
{
    uint32_t count = 0;
    for (const KELDBAM_COMMAND_NODE *c = n->child; c; c = c->next) count += 1 + descendants(c);
    return count;
}

struct StepRow {
    uint32_t id, parent, type;
    uint16_t order;
    std::vector<uint8_t> setup;
    KELDBAM_OBJECT_SPEC object;
};

// The children of node (whose STEP id is parentId) from rows sorted by order;
// every row has one parent, so each is placed once.
bool buildChildren(KELDBAM_COMMAND_NODE *node, uint32_t parentId, const std::vector<StepRow> &rows)
{
    KELDBAM_COMMAND_NODE **tail = &node->child;
    for (const StepRow &r : rows) {
        if (r.parent != parentId || r.id == parentId) continue;
        auto *c = new (std::nothrow) KELDBAM_COMMAND_NODE{};
        if (!c) return false;
        c->parent = node;
        c->type = r.type;
        c->setup = r.setup;
        c->object = r.object;
        *tail = c;
        tail = &c->next;
        if (!buildChildren(c, r.id, rows)) return false;
    }
    return true;
}

/* ---- disposal ------------------------------------------------------------------------------- */

void dispose(KELDBAM_SCRIPT_RUNTIME *run, const char *text = nullptr, int32_t code = 0)
{
    if (code) {
        log(run, std::string("[SCR] ") + text, code);
        _KELDBAM_SCRIPT_SEND_INFO(run, KELDBAM_REPORT_MESSAGE, KELDBAM_LEVEL_ERROR, text, 0);
        _KELDBAM_SCRIPT_SEND_INFO(run, KELDBAM_REPORT_FINISHED, 0, nullptr, 0);
    }
    freeTree(run->root);
    if (run->timer) CP_ASYNC_ABORT(run->timer, CP_ASYNC_ABORTED);
    gKELD_BAM_SCRIPTs.erase(std::remove(gKELD_BAM_SCRIPTs.begin(), gKELD_BAM_SCRIPTs.end(), run),
                            gKELD_BAM_SCRIPTs.end());
    delete run;
}

/* ---- commands ------------------------------------------------------------------------------- */

void commandDone(KELDBAM_SCRIPT_RUNTIME *run)
{
    setScriptVar(run, "_KELDPreviousCommandFailed_", "false");
    run->done = 1;
    run->counter++;
}

void commandFailed(KELDBAM_SCRIPT_RUNTIME *run, const std::string &text)
{
    setScriptVar(run, "_KELDLastErrorMessage_", text.c_str());
    setScriptVar(run, "_KELDPreviousCommandFailed_", "true");
    log(run, "[SCR] " + text, -8);
    _KELDBAM_SCRIPT_SEND_INFO(run, KELDBAM_REPORT_MESSAGE, KELDBAM_LEVEL_ERROR, text.c_str(), 0);
    if (run->flags & KELDBAM_SCRIPT_F_CONTINUE) {
        run->done = 1;
        run->counter++;
        return;
    }
    run->stop = 1;
    if (run->clientId) {
        uint8_t t[256];
        STR_SET_TEXT(t, text, 255);
        KELDACM_IMC_SYSTEM_MESSAGE(KELDBAM_SMES_SCRIPT_ERROR, KELD_MOD_BATCH, run->clientId, t);
    }
    log(run, "[SCR] Aborting Script because of error", -7);
}

// A variable of an expression's operand for an object; null when missing or empty.
const char *operand(KELDBAM_SCRIPT_RUNTIME *run, uint16_t type, const uint8_t *name, uint32_t object, int32_t *found)
{
    return _KELD_BAM_SCRIPT_GET_VAR(run, type == KELDBAM_IF_OPD_SCRIPT ? 1 : 0, object, name, found);
}

// Whether the object goes to Then.
bool evaluate(KELDBAM_SCRIPT_RUNTIME *run, const std::vector<uint8_t> &setup, uint32_t object)
{
    const bool all = setup[KELDBAM_IF_MODE] != 0;
    const uint32_t count = std::min(CORE_GET_BE32(&setup[KELDBAM_IF_COUNT]), KELDBAM_IF_MAX);
    bool result = false;
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t *x = &setup[KELDBAM_IF_FIRST + i * KELDBAM_IF_EXPRESSION_SIZE];
        const uint16_t type1 = CORE_GET_BE16(x + KELDBAM_IFX_TYPE1), op = CORE_GET_BE16(x + KELDBAM_IFX_OPERATOR),
                       type2 = CORE_GET_BE16(x + KELDBAM_IFX_TYPE2);
        uint8_t name1[256] = {}, value2[256] = {};
        STR_COPY_MAX(name1, x + KELDBAM_IFX_NAME1, 63);
        STR_COPY_MAX(value2, x + KELDBAM_IFX_VALUE2, 255);
        const bool nullTest = op == KELDBAM_IF_IS_NULL || op == KELDBAM_IF_NOT_NULL;
        if (!name1[0] || (!value2[0] && !nullTest)) {
            log(run, "If Command: Skipping incomplete expression", int32_t(i));
            continue;
        }
        int32_t found1 = 0, found2 = 0;
        const char *a = operand(run, type1, name1, object, &found1);
        if (nullTest) {
            result = op == KELDBAM_IF_IS_NULL ? !found1 : found1 != 0;
        } else {
            char fixed[256];
            STR_P2C(value2, fixed);
            const char *b = type2 == KELDBAM_IF_OPD_FIXED ? fixed : operand(run, type2, value2, object, &found2);
            if (!a || !b || !*b) continue;
            const bool equal = strcasecmp(a, b) == 0;
            result = op == KELDBAM_IF_EQUALS ? equal : !equal;
        }
        if (all && !result) return false;
        if (!all && result) return true;
    }
    return result;
}

// Type 30: the objects split between the If's Then and Else children.
int32_t ifCommand(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *node, std::string *)
{
    node->objects = run->objects;
    KELDBAM_COMMAND_NODE *thenNode = nullptr, *elseNode = nullptr;
    for (KELDBAM_COMMAND_NODE *c = node->child; c; c = c->next) {
        if (c->type != KELDBAM_CMD_THEN && c->type != KELDBAM_CMD_ELSE) continue;
        c->objects.clear();
        c->objects.reserve(run->objects.size());
        (c->type == KELDBAM_CMD_THEN ? thenNode : elseNode) = c;   // the last of a type receives
    }
    for (uint32_t id : node->objects) {
        const bool toThen = evaluate(run, node->setup, id);
        KELDBAM_COMMAND_NODE *to = toThen ? thenNode : elseNode;
        if (to) {
            to->objects.push_back(id);
            log(run, toThen ? "If Command: Adding Object to Then block" : "If Command: Adding object to Else block", 0,
                _KELDBAM_SCRIPT_OBJECT_GET_NAME_BY_ID(run, id));
        } else {
            log(run, toThen ? "If Command: Can't add Object to missing Then block"
                            : "If Command: Can't add Object to missing Else block");
        }
    }
    return KELDBAM_CMD_DONE;
}

// Types 31 and 32: the block runs on its objects, or is skipped.
int32_t blockCommand(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *node, std::string *)
{
    const std::string block = node->type == KELDBAM_CMD_THEN ? "Then block: " : "Else block: ";
    if (!node->objects.empty()) {
        run->objects = node->objects;
        log(run, block + "Entering block", int32_t(node->objects.size()));
    } else {
        log(run, block + "No objects assigned. Skipping block");
        node->skipChildren = 1;
        run->counter += descendants(node);
    }
    return KELDBAM_CMD_DONE;
}

// Type 20: the form's values written to every object; done later.
void setPropsDone(int32_t result, uintptr_t runtimeId)
{
    KELDBAM_SCRIPT_RUNTIME *run = runById(uint32_t(runtimeId));
    if (run) _KELDBAM_EXECUTE_ACTIONS_ASYNC_DONE(run, result == 0 ? KELDBAM_CMD_DONE : KELDBAM_CMD_FAILED,
                                                 "SET Properties: Error");
}

int32_t setPropsCommand(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *, std::string *failure)
{
    std::vector<KELD_BAM_SET_PROP_OBJECT> objects;
    for (uint32_t id : run->objects) objects.push_back({run->objectKind, id});
    if (KELD_BAM_SET_PROP_EXECUTE(run, objects.data(), uint32_t(objects.size()), setPropsDone, run->runtimeId))
        return KELDBAM_CMD_PENDING;
    *failure += "Failed to initialize Command";
    return KELDBAM_CMD_FAILED;
}

constexpr uint32_t kClip = CP_FOURCC("clip"), kProj = CP_FOURCC("proj"), kTiml = CP_FOURCC("timl");

// One descriptor per type; a handler of null is not available here.
const KELDBAM_COMMAND_DESC kCommands[] = {
    {1, {kClip}, 0, KELDBAM_CMD_TV_REGISTER_START, 8},
    {2, {KELDBAM_KIND_NONE}, 0, nullptr, 0},
    {3, {kClip}, 0, KELDBAM_CMD_DATIQ_START, 10},
    {4, {kClip, kPbin, kTiml, kProj}, 0, KELDBAM_CMD_FCP_START, 11},
    {5, {}, 0, KELDBAM_CMD_TV_DELETE_START, 8},
    {6, {kClip}, 0, KELDBAM_CMD_PROXY_START, 17},
    {7, {kClip}, 0, KELDBAM_CMD_PACKAGER_START, 13},
    {8, {}, 0, KELDBAM_CMD_MESSAGE_START, 0},
    {9, {KELDBAM_KIND_NONE}, 0, nullptr, 14},
    {10, {kClip}, 0, KELDBAM_CMD_PURGE_START, 21},
    {11, {}, kPbin, KELDBAM_CMD_BINS_START, 20},
    {12, {}, kPbin, KELDBAM_CMD_BINS_START, 20},
    {13, {kClip}, 0, KELDBAM_CMD_WATCH_ARCHIVE_START, 15},
    {14, {kClip}, 0, KELDBAM_CMD_WATCH_RESTORE_START, 15},
    {15, {kClip}, 0, KELDBAM_CMD_CUSTOMER_ARCHIVE_START, 15},
    {16, {kClip}, 0, KELDBAM_CMD_TV_REGISTER_START, 16},
    {17, {kClip}, 0, KELDBAM_CMD_CONSOLIDATE_START, 18},
    {18, {kClip, kProj}, 0, KELDBAM_CMD_RUNDOWN_START, 0},
    {19, {}, 0, KELDBAM_CMD_DELAY_START, 27},
    {20, {}, 0, setPropsCommand, 19},
    {21, {kClip}, 0, nullptr, 21},
    {22, {kClip}, 0, nullptr, 21},
    {23, {kClip}, 0, nullptr, 21},
    {24, {}, kPbin, KELDBAM_CMD_DELETE_START, 22},
    {25, {kClip}, 0, nullptr, 21},
    {26, {}, 0, KELDBAM_CMD_PROPS_START, 23},
    {27, {KELDBAM_KIND_NONE}, 0, nullptr, 24},
    {28, {}, 0, KELDBAM_CMD_LAUNCH_START, 25},
    {29, {}, 0, KELDBAM_CMD_HTTP_START, 26},
    {KELDBAM_CMD_IF, {}, 0, ifCommand, 28},
    {KELDBAM_CMD_THEN, {}, 0, blockCommand, 0},
    {KELDBAM_CMD_ELSE, {}, 0, blockCommand, 0},
    {KELDBAM_CMD_BASIC_DM, {kClip}, 0, KELDBAM_CMD_BASIC_DM_START, 29},
};

int32_t dispatch(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *node, std::string *failure)
{
    const KELDBAM_COMMAND_DESC *d = KELDBAM_COMMAND_DESC_OF(run->type);
    if (!d) return KELDBAM_CMD_FAILED;
    if (d->doneKind && d->doneKind == run->objectKind) return KELDBAM_CMD_DONE;
    if (d->kinds[0] && std::find(std::begin(d->kinds), std::end(d->kinds), run->objectKind) == std::end(d->kinds))
        return KELDBAM_CMD_FAILED;
    if (KELDBAM_ARCHIVE_IS_JOB(run->type, run->setup)) {
        if (KELDBAM_ARCHIVE_SCRIPTCMD(run)) return KELDBAM_CMD_PENDING;
        *failure += "Failed to initialize Command";
        return KELDBAM_CMD_FAILED;
    }
    if (!d->start) {
        *failure += "Failed to initialize Command";
        return KELDBAM_CMD_FAILED;
    }
    return d->start(run, node, failure);
}

int32_t execute(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *node)
{
    run->objectIndex = 0;
    _KELDBAM_SCRIPT_SEND_INFO(run, KELDBAM_REPORT_COMMAND, 0, nullptr, 0);
    const std::string name = commandName(run->type);
    if (run->object.kind && run->object.kind != run->objectKind) {
        const std::string text = "Object type mismatch, skipping Command: " + name;
        _KELDBAM_SCRIPT_SEND_INFO(run, KELDBAM_REPORT_MESSAGE, KELDBAM_LEVEL_WARNING, text.c_str(), 0);
        log(run, "[SCR] " + text);
        node->skipChildren = 1;
        setScriptVar(run, "_KELDPreviousCommandFailed_", "false");
        setScriptVar(run, "_KELDPreviousCommandSkipped_", "true");
        commandDone(run);
        return KELDBAM_CMD_DONE;
    }
    log(run, "[SCR] Executing Command: " + name);
    const std::string prefix = name + " - ";
    std::string failure = prefix;
    const uint32_t id = run->runtimeId;
    const int32_t result = dispatch(run, node, &failure);
    if (runById(id) != run) return KELDBAM_CMD_PENDING;   // gone meanwhile
    setScriptVar(run, "_KELDPreviousCommandSkipped_", "false");
    if (result == KELDBAM_CMD_FAILED) {
        if (failure == prefix) failure += "Object type not supported";
        commandFailed(run, failure);
    } else if (result == KELDBAM_CMD_DONE) {
        commandDone(run);
    }
    return result;
}

// The walk's next node, restoring an If's objects on climbing out of it;
// false at the end of the script.
bool nextCommand(KELDBAM_SCRIPT_RUNTIME *run)
{
    KELDBAM_COMMAND_NODE *n = run->current;
    if (n->child && !n->skipChildren) {
        n = n->child;
    } else {
        while (!n->next) {
            n = n->parent;
            if (!n || n == run->root) return false;
            if (n->type == KELDBAM_CMD_IF) run->objects = n->objects;
        }
        n = n->next;
    }
    run->current = n;
    run->type = n->type;
    run->setup = n->setup;
    run->object = n->object;
    execute(run, n);
    return true;
}

int32_t stepDue(int32_t code, uintptr_t refcon)
{
    KELDBAM_SCRIPT_RUNTIME *run = code ? nullptr : runById(uint32_t(refcon));
    if (!run) return 0;
    run->progressSent = 0;
    if (run->stop) {
        _KELDBAM_SCRIPT_SEND_INFO(run, KELDBAM_REPORT_FINISHED, 0, nullptr, 0);
        log(run, "[SCR] Finished Script");
        dispose(run);
        return 0;
    }
    if (run->done) {
        run->done = 0;
        if (!nextCommand(run) && runById(uint32_t(refcon)) == run) run->stop = 1;
    } else if (run->delayFrames) {
        CPT now;
        CPT_GET(&now);
        CPD elapsed{};
        CPT_COMPARE(&now, &run->delayStart, &elapsed);
        _KELDBAM_SCRIPT_SEND_PROGRESS(run, CPD_TO_FRAMES(&elapsed), run->delayFrames, "Delay");
    }
    return 0;
}

/* ---- loading -------------------------------------------------------------------------------- */

NTM_CURS *cursorOn(uint32_t base, uint32_t table, uint32_t connection)
{
    return NTM_CURS_NEW(base, table, kCursorFlags, KELDACM_CLIENT_CONNECTION(nullptr, connection), nullptr, 0);
}

// The objects' names; false (the run disposed) on an error.
bool loadObjects(KELDBAM_SCRIPT_RUNTIME *run, const std::vector<uint32_t> &ids)
{
    uint32_t base = kContentBase, table = KELDBAM_TABLE_PBIN, connection = KELDACM_CONN_CONTENT;
    const char *cursorError = "Error starting Script. Failed to open Bin cursor";
    if (run->objectKind == kPbin) {
        GET_IND_STRING(run->kindName, KELDBAM_EXEC_STRINGS, KELDBAM_EXEC_STR_BIN);
    } else {
        const int32_t k = KELD_COM_PROJECT_KIND_OF(run->objectKind);
        if (k < 0) {
            const char kind[5] = {char(run->objectKind >> 24), char(run->objectKind >> 16), char(run->objectKind >> 8),
                                  char(run->objectKind), 0};
            dispose(run, (std::string("Error starting Script. Unknown Object kind: ") + kind).c_str(), -5);
            return false;
        }
        const KELD_COM_PROJECT_THING &t = gKELD_COM_PROJECT_THINGS[k];
        base = t.baseId;
        table = t.tableId;
        connection = base == kContentBase ? KELDACM_CONN_CONTENT : KELDACM_CONN_EVENT;
        GET_IND_STRING(run->kindName, KELD_COM_PROJECT_STRINGS, int16_t(t.kind));
        cursorError = "Error starting Script. Failed to open Object cursor";
    }
    NTM_CURS *c = cursorOn(base, table, connection);
    if (!c || (!ids.empty() && !NTM_CURS_FETCH_BY_ID(c, ids.data(), uint32_t(ids.size()), 1, 0))) {
        if (c) NTM_CURS_DISPOSE(&c);
        dispose(run, cursorError, -6);
        return false;
    }
    const uint32_t found = NTM_CURS_RECORD_COUNT(c, 0);
    if (found < ids.size()) {
        const uint32_t missing = uint32_t(ids.size()) - found;
        const std::string text = "WARNING: Unable to find " + std::to_string(missing) +
                                 (missing == 1 ? " object" : " objects") + " in Database!";
        _KELDBAM_SCRIPT_SEND_INFO(run, KELDBAM_REPORT_MESSAGE, KELDBAM_LEVEL_WARNING, text.c_str(), 0);
        log(run, "[SCR] " + text);
    }
    run->names.reserve(ids.size());
    for (uint32_t id : ids) {
        KELDBAM_OBJECT_NAME entry{id, {}};
        const int32_t i = NTM_CURS_RECORD_FIND_BY_ID(c, 0, id);
        if (i >= 0) {
            uint8_t name[256] = {};
            NTM_CURS_FIELD_GET(c, 0, kFieldName, uint32_t(i), name, 64);
            STR_COPY_MAX(entry.name, name, 63);
        } else {
            uint8_t kindName[256];
            STR_COPY_MAX(kindName, run->kindName, kKindNameMax);
            char hex[16];
            snprintf(hex, sizeof hex, " #%08X", id);
            STR_SET_TEXT(entry.name, STR_TEXT(kindName) + hex, 63);
        }
        run->names.push_back(entry);
    }
    NTM_CURS_DISPOSE(&c);
    return true;
}

// The script's rows read, the tree built and the objects named; false when
// the run ended.
bool load(KELDBAM_SCRIPT_RUNTIME *run, NTM_CURS *scripts, const std::vector<uint32_t> &ids)
{
    const bool read = NTM_CURS_FETCH_BY_ID(scripts, &run->scriptId, 1, 1, 0) && NTM_CURS_RECORD_COUNT(scripts, 0);
    if (read) {
        NTM_CURS_FIELD_GET(scripts, 0, KELDBAM_F_FLAG, 0, &run->flags, sizeof run->flags);
        uint8_t name[256] = {};
        NTM_CURS_FIELD_GET(scripts, 0, KELDBAM_F_NAME, 0, name, 64);
        STR_COPY_MAX(run->scriptName, name, 63);
    }
    NTM_CURS_DISPOSE(&scripts);
    if (!read) {
        dispose(run, "Error starting Script. Script not found.", -3);
        return false;
    }
    setScriptVar(run, "_KELDScriptName_", STR_TEXT(run->scriptName).c_str());
    _KELDBAM_SCRIPT_SEND_INFO(run, KELDBAM_REPORT_NAME, 0, nullptr, 0);

    NTM_CURS *steps = NTM_CURS_NEW(KELD_BAM_BASE_ID, KELDBAM_TABLE_STEP, kCursorFlags, nullptr, nullptr, 0);
    NTM_QUERY *q = steps ? NTM_QUERY_BY_FIELD(&steps->desc, KELDBAM_F_NAME, &run->scriptId) : nullptr;
    if (!q || !NTM_CURS_QUERY(steps, q, 1)) {
        NTM_QUERY_DISPOSE(&q);
        if (steps) NTM_CURS_DISPOSE(&steps);
        dispose(run, "Error starting Script. Failed to open Script Commands cursor", -2);
        return false;
    }
    NTM_QUERY_DISPOSE(&q);
    std::vector<StepRow> rows(NTM_CURS_RECORD_COUNT(steps, 0));
    for (uint32_t i = 0; i < rows.size(); i++) {
        StepRow &r = rows[i];
        r.id = NTM_CURS_RECORD_GET_ID(steps, 0, i);
        NTM_CURS_FIELD_GET(steps, 0, KELDBAM_F_STEP, i, &r.parent, sizeof r.parent);
        NTM_CURS_FIELD_GET(steps, 0, KELDBAM_F_DESC, i, &r.type, sizeof r.type);
        NTM_CURS_FIELD_GET(steps, 0, KELDBAM_F_TO, i, &r.order, sizeof r.order);
        r.setup.assign(KELDBAM_COMMAND_SETUP_SIZE, 0);
        NTM_CURS_FIELD_GET(steps, 0, KELDBAM_F_DATA, i, r.setup.data(), KELDBAM_COMMAND_SETUP_SIZE);
        NTM_CURS_FIELD_GET(steps, 0, KELDBAM_F_FROM, i, &r.object, sizeof r.object);
    }
    NTM_CURS_DISPOSE(&steps);
    run->commands = uint32_t(rows.size());
    if (rows.empty()) {
        dispose(run, "Error starting Script. No Script Commands found", -4);
        return false;
    }
    std::stable_sort(rows.begin(), rows.end(), [](const StepRow &a, const StepRow &b) { return a.order < b.order; });
    if (!buildChildren(run->root, 0, rows)) {
        dispose(run, "Error starting Script. Failed to build Script Command tree", -9);
        return false;
    }
    if (run->clientId) log(run, "[SCR] Started Script from Client", int32_t(run->clientId));
    else log(run, "[SCR] Started Script from Server");
    if (!loadObjects(run, ids)) return false;

    CPD every{};
    CPD_MAKE_FROM_FRAMES(&every, KELDBAM_STEP_FRAMES);
    if (!CP_ASYNC_NEW_INTERVAL(&run->timer, 0, &every, stepDue, run->runtimeId)) {
        run->timer = nullptr;
        dispose(run, "Error starting Script. Failed to start the step timer", -1);
        return false;
    }
    run->done = 1;
    return true;
}

}  // namespace

/* ---- variables ------------------------------------------------------------------------------ */

void _KELD_BAM_SCRIPT_SET_VAR(KELDBAM_SCRIPT_RUNTIME *run, int32_t script, uint32_t objectId, const uint8_t *name,
                              const char *value)
{
    if (!run || !name) return;
    const uint8_t scope = script ? 1 : 0;
    const uint32_t object = script ? 0 : objectId;
    const std::string n(reinterpret_cast<const char *>(name + 1), std::min<uint32_t>(name[0], 63));
    const auto key = std::make_tuple(scope, object, n);
    if (!value) {
        run->variables.erase(key);
        return;
    }
    KELDBAM_SCRIPT_VAR &v = run->variables[key];
    v.scope = scope;
    v.objectId = object;
    STR_COPY_MAX(v.name, name, 63);
    v.value = value;
    v.valueLength = uint32_t(v.value.size() + 1);
}

KELDBAM_SCRIPT_VAR *_KELD_BAM_SCRIPT_FIND_VAR(KELDBAM_SCRIPT_RUNTIME *run, int32_t script, uint32_t objectId,
                                              const uint8_t *name)
{
    if (!run || !name) return nullptr;
    const std::string n(reinterpret_cast<const char *>(name + 1), std::min<uint32_t>(name[0], 63));
    const auto it = run->variables.find(std::make_tuple(uint8_t(script ? 1 : 0), script ? 0 : objectId, n));
    return it == run->variables.end() ? nullptr : &it->second;
}

const char *_KELD_BAM_SCRIPT_GET_VAR(KELDBAM_SCRIPT_RUNTIME *run, int32_t script, uint32_t objectId,
                                     const uint8_t *name, int32_t *found)
{
    const KELDBAM_SCRIPT_VAR *v = _KELD_BAM_SCRIPT_FIND_VAR(run, script, objectId, name);
    if (found) *found = v ? 1 : 0;
    return v && !v->value.empty() ? v->value.c_str() : nullptr;
}

const uint8_t *_KELDBAM_SCRIPT_OBJECT_GET_NAME_BY_ID(const KELDBAM_SCRIPT_RUNTIME *run, uint32_t id)
{
    static uint8_t unknown[64];
    if (run)
        for (const KELDBAM_OBJECT_NAME &n : run->names)
            if (n.id == id) return n.name;
    STR_C2P(kUnknownObject, unknown);
    return unknown;
}

/* ---- reports -------------------------------------------------------------------------------- */

void _KELDBAM_SCRIPT_SEND_INFO(KELDBAM_SCRIPT_RUNTIME *run, uint32_t kind, uint32_t level, const char *text,
                               uint32_t objectNumber)
{
    if (!run || !run->clientId) return;
    uint8_t r[KELDBAM_INFO_SIZE] = {};
    CORE_PUT_BE32(r + KELDBAM_INFO_KEY, run->runtimeId);
    CORE_PUT_BE32(r + KELDBAM_INFO_KIND, kind);
    switch (kind) {
    case KELDBAM_REPORT_OBJECT: {
        const uint32_t index = objectNumber ? objectNumber - 1 : run->objectIndex;
        CORE_PUT_BE32(r + KELDBAM_INFO_OBJECT_KIND, run->objectKind);
        CORE_PUT_BE32(r + KELDBAM_INFO_OBJECT_NO, index + 1);
        if (run->type == KELDBAM_CMD_PACKAGER) {
            // The packager's step of its five, named by the text.
            CORE_PUT_BE32(r + KELDBAM_INFO_OBJECTS, KELDBAM_PACKAGER_STEPS);
            putText(r + KELDBAM_INFO_OBJECT, text ? text : "", 63);
        } else {
            CORE_PUT_BE32(r + KELDBAM_INFO_OBJECTS, uint32_t(run->objects.size()));
            if (index < run->objects.size())
                STR_COPY_MAX(r + KELDBAM_INFO_OBJECT, _KELDBAM_SCRIPT_OBJECT_GET_NAME_BY_ID(run, run->objects[index]),
                             63);
        }
    }
        [[fallthrough]];
    case KELDBAM_REPORT_COMMAND:
        STR_COPY_MAX(r + KELDBAM_INFO_SCRIPT, run->scriptName, 63);
        putText(r + KELDBAM_INFO_COMMAND, commandName(run->type), 63);
        CORE_PUT_BE32(r + KELDBAM_INFO_COMMAND_NO, run->counter + 1);
        CORE_PUT_BE32(r + KELDBAM_INFO_COMMANDS, run->commands);
        CORE_PUT_BE32(r + KELDBAM_INFO_TYPE, run->type);
        break;
    case KELDBAM_REPORT_MESSAGE:
        CORE_PUT_BE32(r + KELDBAM_INFO_LEVEL, level);
        putText(r + KELDBAM_INFO_TEXT, text ? text : "", 255);
        break;
    case KELDBAM_REPORT_CREATED:
    case KELDBAM_REPORT_NAME:
        STR_COPY_MAX(r + KELDBAM_INFO_SCRIPT, run->scriptName, 63);
        break;
    default:
        break;
    }
    KELDACM_IMC_BROADCAST_EVENT_TO_CLIENT(KELDCLM_EVENT_SCRIPT_INFO, r, sizeof r, run->clientId, 0);
}

void _KELDBAM_SCRIPT_SEND_PROGRESS(KELDBAM_SCRIPT_RUNTIME *run, uint32_t value, uint32_t total, const char *text)
{
    if (!run || !run->clientId || run->progressSent) return;
    run->progressSent = 1;
    uint8_t r[KELDBAM_INFO_SIZE] = {};
    CORE_PUT_BE32(r + KELDBAM_INFO_KEY, run->runtimeId);
    CORE_PUT_BE32(r + KELDBAM_INFO_KIND, KELDBAM_REPORT_PROGRESS);
    CORE_PUT_BE32(r + KELDBAM_INFO_VALUE, value);
    CORE_PUT_BE32(r + KELDBAM_INFO_TOTAL, total);
    putText(r + KELDBAM_INFO_TEXT, text ? text : "", 255);
    KELDACM_IMC_BROADCAST_EVENT_TO_CLIENT(KELDCLM_EVENT_SCRIPT_INFO, r, sizeof r, run->clientId, 0);
}

/* ---- runs ----------------------------------------------------------------------------------- */

const KELDBAM_COMMAND_DESC *KELDBAM_COMMAND_DESC_OF(uint32_t type)
{
    for (const KELDBAM_COMMAND_DESC &d : kCommands)
        if (d.type == type) return &d;
    return nullptr;
}

int32_t KELDBAM_EXECUTE_ACTIONS(uint32_t sourceKind, uint32_t scriptId, uint32_t clientId, const uint32_t *ids,
                                uint32_t n, uint32_t userId, const uint8_t *userName)
{
    auto *run = new (std::nothrow) KELDBAM_SCRIPT_RUNTIME{};
    if (run) run->root = new (std::nothrow) KELDBAM_COMMAND_NODE{};
    if (!run || !run->root) {
        delete run;
        CP_CORE_ERRORC("[SCR] A script run could not be made", -1, "BAM SCRIPT");
        return 0;
    }
    run->scriptId = scriptId;
    run->runtimeId = ++gKELD_BAM_SCRIPTS_IDs;
    run->objectKind = sourceKind;
    run->clientId = clientId;
    run->current = run->root;
    const std::vector<uint32_t> objects(ids, ids + (ids ? n : 0));
    run->objects = objects;
    gKELD_BAM_SCRIPTs.push_back(run);

    if (userId) {
        char hex[16];
        snprintf(hex, sizeof hex, "%08x", userId);
        setScriptVar(run, "_KELDUserID_", hex);
    }
    if (userName && userName[0]) setScriptVar(run, "_KELDUserName_", STR_TEXT(userName).c_str());
    setScriptVar(run, "_KELDRuntimeID_", std::to_string(run->runtimeId).c_str());
    setScriptVar(run, "_KELDPreviousCommandFailed_", "false");
    setScriptVar(run, "_KELDPreviousCommandSkipped_", "false");
    _KELDBAM_SCRIPT_SEND_INFO(run, KELDBAM_REPORT_CREATED, 0, nullptr, 0);

    NTM_CURS *scripts = NTM_CURS_NEW(KELD_BAM_BASE_ID, KELDBAM_TABLE_IMPA, kCursorFlags, nullptr, nullptr, 0);
    if (!scripts) {
        dispose(run, "Error starting Script. Failed to open Scripts cursor", -1);
        return 0;
    }
    load(run, scripts, objects);
    return 1;
}

void _KELDBAM_EXECUTE_ACTIONS_ASYNC_DONE(KELDBAM_SCRIPT_RUNTIME *run, int32_t result, const char *text)
{
    if (!alive(run)) return;
    if (result == KELDBAM_CMD_DONE) commandDone(run);
    else commandFailed(run, text && *text ? text : kNoErrorText);
}
