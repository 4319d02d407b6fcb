#pragma once

// The banners the programs show at their start, drawn in the suite's
// colours.

// The suite's credit line of the banners, as pieces (the line is not ended).
void print_suite_credit();

// The banner of wishly and halloma: an empty line, the title line (from
// the running program's description), the suite's credit line, an empty
// line.
void print_door_banner();
