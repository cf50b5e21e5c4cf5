/*
 * Hands the command line to KorvaneMenuApp::run() and returns its result.
 */
#include "KorvaneMenuApp.h"

int main(int argc, char** argv)
{
    return KorvaneMenuApp::run(argc, argv);
}
