# Install-time step: writes the systemd units from their templates in
# NEXLOR_UNIT_SOURCES (<unit>.in) into NEXLOR_UNIT_OUTPUT, with the programs'
# folder below the prefix this installation uses.
set(NEXLOR_BINDIR "${CMAKE_INSTALL_PREFIX}/${NEXLOR_BINDIR_RELATIVE}")
foreach(unit ${NEXLOR_UNITS})
  configure_file("${NEXLOR_UNIT_SOURCES}/${unit}.in" "${NEXLOR_UNIT_OUTPUT}/${unit}" @ONLY)
endforeach()
