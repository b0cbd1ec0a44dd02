/*
 * xmlgseq.cpp -- the order of a graphics sequence file's events (see
 * xmlgseq.h).
 */
#include "comm/xmlgseq.h"

#include <algorithm>

#include "core/strings.h"

// Sorts the caller's vector in place. The indexes in the steps refer to that new order, so points
// must not be reordered while the steps are in use.
std::vector<XML_GSEQ_STEP> XML_GSEQ_ORDER(std::vector<XML_GSEQ_POINT> *points)
{
    std::vector<XML_GSEQ_STEP> steps;
    if (!points) return steps;
    std::vector<XML_GSEQ_POINT> &p = *points;
    // At equal times hides come before shows, so a hide finds its matching show by looking
    // forward. Ties otherwise keep their input order.
    std::stable_sort(p.begin(), p.end(), [](const XML_GSEQ_POINT &a, const XML_GSEQ_POINT &b) {
        return a.time != b.time ? a.time < b.time : a.hide && !b.hide;
    });
    std::vector<bool> done(p.size());
    for (size_t i = 0; i < p.size(); i++) {
        if (done[i]) continue;
        done[i] = true;
        if (!p[i].hide) {
            steps.push_back({XML_GSEQ_SHOW, uint32_t(i)});
            continue;
        }
        size_t next = p.size();
        for (size_t j = i + 1; j < p.size() && p[j].time == p[i].time; j++) {
            if (done[j] || p[j].hide) continue;
            // Points without a template name never pair.
            if (p[j].templateName && p[i].templateName && STR_COMPARE(p[j].templateName, p[i].templateName) == 0) {
                next = j;
                break;
            }
        }
        if (next < p.size()) {
            // Marking the show as done keeps it from also becoming a SHOW. Hide A and show A, both
            // at time 5, yield one UPDATE with index 1.
            done[next] = true;
            steps.push_back({XML_GSEQ_UPDATE, uint32_t(next)});
        } else {
            steps.push_back({XML_GSEQ_HIDE, uint32_t(i)});
        }
    }
    return steps;
}

const char *XML_GSEQ_ACTION_TEXT(uint8_t action)
{
    switch (action) {
    case XML_GSEQ_SHOW: return "SHOW";
    case XML_GSEQ_UPDATE: return "UPDATE";
    default: return "HIDE";
    }
}
