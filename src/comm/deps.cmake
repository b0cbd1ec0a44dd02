# Name resolution queries a name server itself for mail exchangers (and for
# everything when one is configured): the system's resolver library.
target_link_libraries(${name} PUBLIC resolv)
