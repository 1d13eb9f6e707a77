// kescon, the console program of Kestrowan.
#include "console_main.h"

int main(int argc, char** argv) { return ConsoleMain(argc, argv); }
