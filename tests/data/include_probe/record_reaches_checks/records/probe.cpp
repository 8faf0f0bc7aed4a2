// A records file that reaches up into checks: the include check must reject it.
#include "checks/verify_pipeline.h"
