/*
 * Defines the debug flag, initially off, and the message manager pointer.
 */
#include "services/service_globals.h"

namespace kalbrin {

bool DebugMode = false;
TMessagesManager* SysMsgManager = nullptr;

} // namespace kalbrin
