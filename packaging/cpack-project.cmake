# Read by cpack before it packs. Every file of the package gets the time SOURCE_DATE_EPOCH:
# unless the caller set it, the last commit's time, or outside a git checkout the day of
# the latest release in NEWS.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND git -C ${CPACK_ZORBLE_SOURCE_DIR} log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE status ERROR_QUIET)
    if(NOT (status EQUAL 0 AND epoch MATCHES "^[0-9]+$"))
        file(STRINGS ${CPACK_ZORBLE_SOURCE_DIR}/NEWS release LIMIT_COUNT 1
             REGEX "^zorble [^ ]+ \\([0-9]+-[0-9]+-[0-9]+\\)$")
        string(REGEX MATCH "[0-9]+-[0-9]+-[0-9]+" day "${release}")
        execute_process(COMMAND date -u -d "${day}" +%s OUTPUT_VARIABLE epoch
                        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(epoch MATCHES "^[0-9]+$")
        set(ENV{SOURCE_DATE_EPOCH} ${epoch})
    endif()
endif()

# The package's Depends are what dpkg-shlibdeps finds; without it cpack would make a
# package that depends on nothing.
if(CPACK_GENERATOR STREQUAL "DEB")
    find_program(ZORBLE_SHLIBDEPS dpkg-shlibdeps)
    if(NOT ZORBLE_SHLIBDEPS)
        message(FATAL_ERROR "The Debian package needs dpkg-shlibdeps (Debian: dpkg-dev)")
    endif()
endif()
