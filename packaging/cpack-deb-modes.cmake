# Run by cpack once it has made the package, before it copies it out of its staging folder:
# every member of the .deb's ar archive (debian-binary, control.tar.gz, data.tar.gz) gets
# the mode rw-r--r--. cpack gives each member the mode of the file it wrote, which is the
# umask's (rw-rw-r-- under umask 002), and the package's bytes must not depend on it.
# An ar member's header is 60 bytes: name 16, time 12, owner 6, group 6, mode 8, size 10,
# end 2; the member's data follows, padded to an even length.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.deb$")
        continue()
    endif()
    set(mode_file "${package}.mode")
    file(WRITE "${mode_file}" "100644  ")
    file(SIZE "${package}" package_size)
    set(offset 8)
    while(offset LESS package_size)
        file(READ "${package}" header OFFSET ${offset} LIMIT 60)
        string(SUBSTRING "${header}" 48 10 member_size)
        string(STRIP "${member_size}" member_size)
        math(EXPR mode_offset "${offset} + 40")
        execute_process(COMMAND dd "if=${mode_file}" "of=${package}" bs=1 seek=${mode_offset}
                                count=8 conv=notrunc status=none
                        RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "could not set the mode of a member of ${package}")
        endif()
        math(EXPR offset "${offset} + 60 + ${member_size} + ${member_size} % 2")
    endwhile()
    file(REMOVE "${mode_file}")
endforeach()
