# The logon exchange derives its keys with Argon2id and signs with
# HMAC-SHA-256: libsodium.
target_link_libraries(${name} PUBLIC sodium)
