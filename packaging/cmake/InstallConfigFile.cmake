# Install-time step for one configuration file: installs NEXLOR_CONFIG_SOURCE as
# NEXLOR_CONFIG_TARGET (absolute; below DESTDIR when that is set) unless a file
# of that name is already there. An upgrade thus keeps the administrator's
# configuration; the shipped version stays in the source tree and the package.
get_filename_component(directory "${NEXLOR_CONFIG_TARGET}" DIRECTORY)
get_filename_component(name "${NEXLOR_CONFIG_TARGET}" NAME)
if(EXISTS "$ENV{DESTDIR}${NEXLOR_CONFIG_TARGET}")
  message(STATUS "Keeping: $ENV{DESTDIR}${NEXLOR_CONFIG_TARGET} (configuration already there)")
else()
  file(INSTALL DESTINATION "${directory}" TYPE FILE RENAME "${name}"
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ FILES "${NEXLOR_CONFIG_SOURCE}")
endif()
