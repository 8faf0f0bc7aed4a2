// A data-entry control that includes the kernel itself rather than its link: the include check
// must reject it, so that the controls and the kernel do not reach each other both ways.
#include "controls/vyx_kernel.h"
