/*
 * loglines.h -- a log listener that keeps every line it receives.
 */
#pragma once
#include <string>
#include <vector>

#include "core/logrouter.h"

struct LogLine {
    const void *caller;
    std::string level, name, message;
};

class RecordingListener : public CLogListener {
public:
    explicit RecordingListener(ELogBitmap mask = LOG_ALL) : CLogListener("Recorder", mask) {}
    void Log(const void *caller, CRealTime, const char *levelText, const char *callerName,
             const char *message) override
    {
        lines.push_back({caller, levelText, callerName, message});
    }
    // Messages of the lines whose level text is exactly `level`.
    std::vector<std::string> At(const char *level) const
    {
        std::vector<std::string> out;
        for (const LogLine &l : lines)
            if (l.level == level) out.push_back(l.message);
        return out;
    }
    std::vector<LogLine> lines;
};
