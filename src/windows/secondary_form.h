#pragma once

// The secondary-window base lives with the look; the windows name it from here.
#include "skin/secondary_form.h"
