// orvikEQ with every stage running: each switch of the stage table on, and the bass stage
// away from its 0 dB identity. `set(index, value)` writes one parameter, through the host
// interface or on the core.
#pragma once

#include <cstdint>

#include "params.h"
#include "stages.h"

namespace orvik::bench {

template <class Set>
void switchAllStagesOn(const Set& set) {
    set(kBassGain, 0.75f);
    for (const StageInfo& st : kStages)
        if (st.switchParam != kAlwaysOn) set(st.switchParam, 1.0f);
}

}  // namespace orvik::bench
