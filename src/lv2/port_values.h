// Between the physical values of the LV2 control ports and the normalized values the
// parameter store keeps: the descriptions, the presets and the plug-in all go through here.
#pragma once

#include <cstdint>

#include "params.h"

namespace orvik::lv2 {

// The physical value the store derives from normalized `x` (a switch: 0 or 1).
double physicalOf(int32_t param, float x);

// The port's physical range: the curve's values at 0 and 1.
inline double portMinimum(int32_t param) { return physicalOf(param, 0.0f); }
inline double portMaximum(int32_t param) { return physicalOf(param, 1.0f); }
// The value the instance is constructed with.
inline double portDefault(int32_t param) { return physicalOf(param, kParams[param].initial); }

// The normalized value a port's physical value stands for, limited to the port's range, so
// that the physical value of a stored float gives that float back. A switch is on above zero.
// False for NaN, which changes nothing.
bool normalizedOf(int32_t param, float physical, float& x);

// The port's symbol: the parameter's name in lower case, other characters as '_'.
void portSymbol(int32_t param, char* buf, int size);

}  // namespace orvik::lv2
