/*
 * Passes the command line to RunApplication and exits with its result.
 */
#include "shell/application.h"

int main(int argc, char** argv)
{
    return kalbrin::RunApplication(argc, argv);
}
