/*
 * Hands the command line to brell::appMain and returns its exit status as the process's own.
 */
#include "brell/app/App.h"

int main(int argc, char** argv) {
    return brell::appMain(argc, argv);
}
