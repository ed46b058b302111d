#include "quillan.h"

int main(int argc, char** argv) { return RunQuillan(argc, argv); }
