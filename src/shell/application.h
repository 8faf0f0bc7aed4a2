#pragma once

namespace kalbrin {

// Builds the application and runs the program; returns the process exit code.
int RunApplication(int argc, char** argv);

} // namespace kalbrin
