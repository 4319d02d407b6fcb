# Run by make install (cmake --install): makes each template of man/,
# examples/ and systemd/ (NAME.in) into NAME with the paths of the prefix
# being installed under, and installs it (DESTDIR in front, as for every
# other file). The top CMakeLists.txt sets door_source, door_binary,
# door_version, the relative directories door_bindir, door_mandir and
# door_docdir, and the systemd places (door_unitdir, door_generatordir,
# door_environment_file: empty for their defaults under the prefix).
#
# In a template, @DOOR_BINDIR@, @DOOR_DOCDIR@, @DOOR_UNITDIR@ and
# @DOOR_ENVIRONMENT_FILE@ are the installed paths, @DOOR_VERSION@ the
# suite's version.

set(prefix "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "(.)/+$" "\\1" prefix "${prefix}")

# A directory relative to the prefix, made absolute.
function(door_under_prefix out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  elseif(prefix STREQUAL "/")
    set(${out} "/${dir}" PARENT_SCOPE)
  else()
    set(${out} "${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

door_under_prefix(DOOR_BINDIR "${door_bindir}")
door_under_prefix(DOOR_MANDIR "${door_mandir}")
door_under_prefix(DOOR_DOCDIR "${door_docdir}")
# The configuration directory as GNUInstallDirs places it: /etc for / and
# /usr, /etc/opt/X for /opt/X, else PREFIX/etc.
if(prefix STREQUAL "/" OR prefix STREQUAL "/usr")
  set(sysconfdir /etc)
elseif(prefix MATCHES "^/opt/")
  set(sysconfdir "/etc${prefix}")
else()
  set(sysconfdir "${prefix}/etc")
endif()
set(DOOR_ENVIRONMENT_FILE "${door_environment_file}")
if(NOT DOOR_ENVIRONMENT_FILE)
  set(DOOR_ENVIRONMENT_FILE "${sysconfdir}/default/kestro-doors")
endif()
set(DOOR_UNITDIR "${door_unitdir}")
if(NOT DOOR_UNITDIR)
  door_under_prefix(DOOR_UNITDIR lib/systemd/system)
endif()
set(DOOR_GENERATORDIR "${door_generatordir}")
if(NOT DOOR_GENERATORDIR)
  door_under_prefix(DOOR_GENERATORDIR lib/systemd/system-generators)
endif()
set(DOOR_VERSION "${door_version}")

# The files made, in a directory of this install's own (installs into two
# staging directories may run at once).
string(MD5 install_key "$ENV{DESTDIR}|${prefix}")
set(made "${door_binary}/installed/${install_key}")

# configure_file with only the @DOOR_...@ names put in: the pages and
# screens speak of the host's own @-codes (@CLS@, @FIRST@), which stay.
function(door_make_file template made_file)
  file(READ "${template}" text)
  foreach(name DOOR_BINDIR DOOR_DOCDIR DOOR_UNITDIR DOOR_ENVIRONMENT_FILE DOOR_VERSION)
    string(REPLACE "@${name}@" "${${name}}" text "${text}")
  endforeach()
  file(WRITE "${made_file}" "${text}")
endfunction()
file(REMOVE_RECURSE "${made}")

# Makes one template into made/WHERE/NAME and installs that into dest,
# with the permissions of a program or of a file.
function(door_install_template template where dest kind)
  get_filename_component(name "${template}" NAME)
  string(REGEX REPLACE "\\.in$" "" name "${name}")
  door_make_file("${template}" "${made}/${where}/${name}")
  if(kind STREQUAL "program")
    file(INSTALL "${made}/${where}/${name}" DESTINATION "${dest}"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                          WORLD_READ WORLD_EXECUTE)
  else()
    file(INSTALL "${made}/${where}/${name}" DESTINATION "${dest}"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endfunction()

file(GLOB pages "${door_source}/man/*.[1-9].in")
foreach(page ${pages})
  string(REGEX REPLACE ".*\\.([1-9])\\.in$" "\\1" section "${page}")
  door_install_template("${page}" man "${DOOR_MANDIR}/man${section}" file)
endforeach()

file(GLOB examples "${door_source}/examples/*")
foreach(example ${examples})
  if(example MATCHES "\\.in$")
    door_install_template("${example}" examples "${DOOR_DOCDIR}/examples" file)
  else()
    file(INSTALL "${example}" DESTINATION "${DOOR_DOCDIR}/examples"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()

file(GLOB units "${door_source}/systemd/*.service.in" "${door_source}/systemd/*.timer.in"
     "${door_source}/systemd/*.path.in")
foreach(unit ${units})
  door_install_template("${unit}" systemd "${DOOR_UNITDIR}" file)
endforeach()
door_install_template("${door_source}/systemd/kestro-doors-generator.in" systemd
                      "${DOOR_GENERATORDIR}" program)
# The environment file under its own name; one that is there already is
# the sysop's, and a new install keeps it.
door_make_file("${door_source}/systemd/kestro-doors.default.in"
               "${made}/environment/kestro-doors.default")
get_filename_component(environment_dir "${DOOR_ENVIRONMENT_FILE}" DIRECTORY)
get_filename_component(environment_name "${DOOR_ENVIRONMENT_FILE}" NAME)
if(EXISTS "$ENV{DESTDIR}${DOOR_ENVIRONMENT_FILE}")
  message(STATUS "Kept: $ENV{DESTDIR}${DOOR_ENVIRONMENT_FILE}")
else()
  file(INSTALL "${made}/environment/kestro-doors.default" DESTINATION "${environment_dir}"
       RENAME "${environment_name}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
