#pragma once

// The start-up settings the common services read (DebugMode, SysMsgManager) live with the others.
#include "services/startup_settings.h"
