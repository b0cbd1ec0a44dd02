// ham_site.h -- a site at scale in the resource base of the running
// resource engine: 200 devices of 10 components each (2000), the first two
// devices' first components 64 x 64 routers, every other component a
// transcoder with one track from its input to its output connector, and
// wires from each transcoder's output to a router input and from a router
// output to the next transcoder's input. For the path searches' benchmark
// and the graph's tests.
#pragma once
#include <cstdint>
#include <string>

#include "app/rem.h"
#include "app/remdata.h"
#include "core/strings.h"
#include "db/cursor.h"
#include "hardware/hamgraph.h"

namespace ham_site {

constexpr uint32_t kDevices = 200, kPerDevice = 10, kComponents = kDevices * kPerDevice;
constexpr uint32_t kRouters = 2, kPorts = 64;
constexpr uint32_t kTranscoders = kComponents - kRouters;
// Fixed record ids by kind.
constexpr uint32_t kDeviceBase = 100000, kComponentBase = 200000, kConnectorBase = 300000;

constexpr uint32_t F(const char (&s)[5]) { return CP_FOURCC(s); }
inline bool isRouter(uint32_t component) { return component % kPerDevice == 0 && component / kPerDevice < kRouters; }
// Connectors: per router 64 inputs then 64 outputs; per transcoder one input, one output.
inline uint32_t routerPort(uint32_t router, bool output, uint32_t n)
{
    return kConnectorBase + router * 2 * kPorts + (output ? kPorts : 0) + n;
}
constexpr uint32_t kTranscoderConnectors = kConnectorBase + kRouters * 2 * kPorts;
// The component of transcoder t (0 .. kTranscoders - 1), counted past the routers.
inline uint32_t transcoderComponent(uint32_t t)
{
    uint32_t c = t;
    for (uint32_t r = 0; r < kRouters; r++) c += r * kPerDevice <= c ? 1 : 0;
    return c;
}
inline uint32_t transcoderConnector(uint32_t t, bool output) { return kTranscoderConnectors + 2 * t + (output ? 1 : 0); }

inline void name(NTM_CURS *c, uint32_t i, const char *prefix, uint32_t n)
{
    _KELDREM_SET_TEXT(c, F("NAME"), i, (std::string(prefix) + " " + std::to_string(n)).c_str());
}
inline void set(NTM_CURS *c, uint32_t i, const char (&field)[5], uint32_t v) { NTM_CURS_FIELD_SET_BY_VAL(c, 1, F(field), i, v); }

// The rows, written in batches; 1 when every batch ran.
inline int32_t SEED(void)
{
    int32_t ok = 1;
    ok &= _KELDREM_FILL(KELDREM_BASE_ID, F("DEVE"), kDevices, [](NTM_CURS *c, uint32_t i) {
        name(c, i, "Device", i);
        return kDeviceBase + i;
    });
    ok &= _KELDREM_FILL(KELDREM_BASE_ID, F("DEVI"), kComponents, [](NTM_CURS *c, uint32_t i) {
        name(c, i, "Component", i);
        set(c, i, "DEVE", kDeviceBase + i / kPerDevice);
        set(c, i, "KIND", uint32_t(isRouter(i) ? KELDHAM_KIND_ROUTER : KELDHAM_KIND_TRANSCODER));
        return kComponentBase + i;
    });
    ok &= _KELDREM_FILL(KELDREM_BASE_ID, F("DEVP"), kRouters * 2 * kPorts, [](NTM_CURS *c, uint32_t i) {
        const uint32_t router = i / (2 * kPorts);
        const bool output = i % (2 * kPorts) >= kPorts;
        name(c, i, output ? "Out" : "In", i);
        set(c, i, "DEVE", kDeviceBase + router);
        set(c, i, "KIND", uint32_t(output ? KELDHAM_CONNECTOR_OUT : KELDHAM_CONNECTOR_IN));
        return kConnectorBase + i;
    });
    ok &= _KELDREM_FILL(KELDREM_BASE_ID, F("DEVP"), 2 * kTranscoders, [](NTM_CURS *c, uint32_t i) {
        const bool output = i % 2;
        name(c, i, output ? "Video Out" : "Video In", i / 2);
        set(c, i, "DEVE", kDeviceBase + transcoderComponent(i / 2) / kPerDevice);
        set(c, i, "KIND", uint32_t(output ? KELDHAM_CONNECTOR_OUT : KELDHAM_CONNECTOR_IN));
        return kTranscoderConnectors + i;
    });
    ok &= _KELDREM_FILL(KELDREM_BASE_ID, F("ROUT"), kRouters * 2 * kPorts, [](NTM_CURS *c, uint32_t i) {
        const uint32_t router = i / (2 * kPorts), n = i % kPorts;
        const bool output = i % (2 * kPorts) >= kPorts;
        set(c, i, "DEVI", kComponentBase + router * kPerDevice);
        set(c, i, "DEVP", routerPort(router, output, n));
        set(c, i, "OFFS", 1);
        set(c, i, "DATA", n + 1);
        return 0u;
    });
    ok &= _KELDREM_FILL(KELDREM_BASE_ID, F("DEVT"), kTranscoders, [](NTM_CURS *c, uint32_t t) {
        set(c, t, "DEVI", kComponentBase + transcoderComponent(t));
        set(c, t, "TRCK", 1);
        set(c, t, "FROM", transcoderConnector(t, false));
        set(c, t, "TO  ", transcoderConnector(t, true));
        return 0u;
    });
    // Transcoder t's output into a router input; a router output into transcoder t + 1.
    ok &= _KELDREM_FILL(KELDREM_BASE_ID, F("WIRE"), 2 * kTranscoders, [](NTM_CURS *c, uint32_t i) {
        const uint32_t t = i / 2, router = t % kRouters, n = t % kPorts;
        const bool in = i % 2 == 0;
        set(c, i, "FROM", in ? transcoderConnector(t, true) : routerPort(router, true, n));
        set(c, i, "TO  ", in ? routerPort(router, false, n) : transcoderConnector((t + 1) % kTranscoders, false));
        return 0u;
    });
    return ok;
}

}  // namespace ham_site
