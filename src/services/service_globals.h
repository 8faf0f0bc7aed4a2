#pragma once

// The start-up settings the common services read. Declared here until the start-up settings
// unit holds them; they keep the names and start values it gives them.
namespace kalbrin {

class TMessagesManager;

// The debug switch: start-up clears it and nothing sets it.
extern bool DebugMode;
// The catalogue that messages by code are looked up in (not owned); null until start-up.
extern TMessagesManager* SysMsgManager;

} // namespace kalbrin
