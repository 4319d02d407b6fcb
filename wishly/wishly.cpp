#include "door.h"
int main(int argc, char **argv) { static const ProgramInfo info = {PROGRAM_WISHLY, "x", "1", "s", ""}; start_door(info, argc, argv); exit_sequence(); }
