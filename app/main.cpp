// The entry point: the program runs in LunedraMain (app/program.cpp).

#include "app/program.h"

int main(int argc, char** argv) { return LunedraMain(argc, argv); }
