#pragma once

// What a run wrote is put on the disk before any record says so: each
// screen's directory is noted as it is written, and before a record of the
// run is replaced, every file system noted is flushed once (not once a
// screen), so that a power cut after the record cannot lose what it tells
// of. What belongs here: the noting and the flushes of a run's screens;
// a record's own flushes are replacement.h's.

#include "dos_names.h"
#include "errors.h"

// A screen in this directory has been written (or a write in it has
// failed, which may have changed it too).
void note_written(const HostFile &file);
// Flushes each file system that holds a directory noted since the last
// flush, once; the first failure is the outcome (a record must then not
// be written as if the screens were on the disk).
Status flush_written();
