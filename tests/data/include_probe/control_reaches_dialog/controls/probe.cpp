// A control that reaches up into a dialog of the shell: the include check must reject it.
#include "shell/verify_dialogs.h"
