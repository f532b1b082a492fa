# Where an installation keeps its files. Programs, man pages and units go below
# the install prefix (/usr for the package); configuration, data and logs have
# fixed places, which the programs' defaults name (the registry file and the
# key file in /etc/nexlor are built into the libraries).
include(GNUInstallDirs)

set(NEXLOR_VERSION 1.0.0)
set(NEXLOR_CONFIG_DIR /etc/nexlor)
set(NEXLOR_DATA_DIR /var/lib/nexlor)
set(NEXLOR_LOG_DIR /var/log/nexlor)
set(NEXLOR_SYSTEMD_UNIT_DIR /lib/systemd/system)
# The system user the services run as.
set(NEXLOR_USER nexlor)
