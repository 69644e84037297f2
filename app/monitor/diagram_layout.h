#pragma once

// The diagram's layout lives in the station, so that the window and the control interface place the vectors by the
// same rules.
#include "station/diagram_layout.h"
