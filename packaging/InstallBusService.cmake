# Run by `cmake --install` (and CPack): installs the D-Bus service with its Exec naming the
# installed program by the absolute path the bus needs, under the prefix of this installation.
if(IS_ABSOLUTE "${KESTRUNE_INSTALL_BINDIR}")
  set(program "${KESTRUNE_INSTALL_BINDIR}/kestrune")
else()
  set(program "${CMAKE_INSTALL_PREFIX}/${KESTRUNE_INSTALL_BINDIR}/kestrune")
endif()
# The bus reads the value as a key file string, then with shell quoting: a prefix needing either is
# refused rather than installed broken.
if(NOT program MATCHES "^[A-Za-z0-9/._+-]+$")
  message(FATAL_ERROR "The D-Bus service cannot name ${program}: its path holds characters the bus would read otherwise")
endif()
file(READ "${KESTRUNE_BUS_SERVICE}" service)
string(REGEX REPLACE "\nExec=kestrune\n" "\nExec=${program}\n" installed "${service}")
if(installed STREQUAL service)
  message(FATAL_ERROR "${KESTRUNE_BUS_SERVICE} has no line Exec=kestrune to fill in")
endif()
# Written aside per staging root and prefix, so that two installations at once (the tests') never
# share the file.
string(MD5 staging "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
get_filename_component(name "${KESTRUNE_BUS_SERVICE}" NAME)
set(staged "${KESTRUNE_BUS_SERVICE_STAGED}/${staging}/${name}")
file(WRITE "${staged}" "${installed}")
if(IS_ABSOLUTE "${KESTRUNE_INSTALL_DATADIR}")
  set(destination "${KESTRUNE_INSTALL_DATADIR}/dbus-1/services")
else()
  set(destination "${CMAKE_INSTALL_PREFIX}/${KESTRUNE_INSTALL_DATADIR}/dbus-1/services")
endif()
file(INSTALL DESTINATION "${destination}" TYPE FILE FILES "${staged}")
file(REMOVE_RECURSE "${KESTRUNE_BUS_SERVICE_STAGED}/${staging}")
