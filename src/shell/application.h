#pragma once

namespace kalbrin {

// Loads Qt's own Traditional Chinese texts (file dialogs, standard buttons) into the application;
// false when they are not installed, and Qt's English texts stay.
bool InstallQtTranslations();

// Builds the application and runs the program; returns the process exit code.
int RunApplication(int argc, char** argv);

} // namespace kalbrin
