#include "platform/secure_wipe.h"
#include "shell/application.h"

int main(int argc, char** argv)
{
    // First of all, before anything holds a secret.
    kalbrin::DisableCoreDumps();
    return kalbrin::RunApplication(argc, argv);
}
