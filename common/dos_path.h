#pragma once

// DOS names on the host. A name is made canonical (its drive, whether it
// starts at a root, its components), checked against the device names, and
// then mapped onto the host's directory tree: three separate small steps.

#include <string>
#include <vector>

enum DosRoot {
    ROOT_NONE,          // relative to the working directory
    ROOT_CURRENT_DRIVE, // "\X": the root of the current drive
    ROOT_HOST,          // "/X": the host's own root
    ROOT_DRIVE,         // "C:\X" or "C:X": the directory mapped to drive C
};

struct DosName {
    DosRoot root = ROOT_NONE;
    char drive = 0;                  // 'A' to 'Z' with ROOT_DRIVE
    std::vector<std::string> parts;  // components, none empty
};

enum DosDevice { DEVICE_NONE, DEVICE_NUL, DEVICE_CON };

DosName canonical_dos_name(const std::string &name);
DosDevice dos_device_of(const DosName &name);

// The host path of a name: each existing component is found
// case-insensitively when its exact spelling does not exist; a component
// that does not exist keeps its spelling. Returns 0 or the error number (an
// unmapped drive reads as a missing file, a missing directory on the way as
// a missing path).
int map_to_host(const DosName &name, std::string &host_path,
                bool exact_missing = false);

// The host path of a name spelt exactly as written, whether or not it
// exists; an unmapped drive reads as a missing file.
int exact_host_path(const DosName &name, std::string &host_path);

// All three steps: the host path and the device a DOS name stands for.
int resolve_dos_name(const std::string &name, std::string &host_path,
                     DosDevice &device);
