# The SNMP manager of the TT1100 receiver speaks through the system's SNMP
# library (net-snmp) for its messages.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KELD_SNMP REQUIRED IMPORTED_TARGET netsnmp)
target_link_libraries(${name} PUBLIC PkgConfig::KELD_SNMP)
