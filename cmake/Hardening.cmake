# Hardening, as distributions build their programs. Every object is position-independent.
# The optimised builds (Release, RelWithDebInfo, MinSizeRel) get the stack protector,
# FORTIFY (level 3 where the compiler and the C library have it, else 2; none of ours where
# CPPFLAGS names a level), and stack-clash and control-flow protection where the compiler
# has them. The sanitizers' and the fuzzer's builds get none of these: their own checks
# conflict with them.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)

check_cxx_compiler_flag(-fPIE ZORBLE_HAS_FPIE)
if(ZORBLE_HAS_FPIE)
    add_compile_options(-fPIE)
endif()

if(NOT ZORBLE_SANITIZE AND NOT ZORBLE_FUZZ)
    set(zorble_hardening -fstack-protector-strong)
    foreach(flag -fstack-clash-protection -fcf-protection)
        string(MAKE_C_IDENTIFIER "ZORBLE_HAS${flag}" has_flag)
        check_cxx_compiler_flag(${flag} ${has_flag})
        if(${has_flag})
            list(APPEND zorble_hardening ${flag})
        endif()
    endforeach()
    if(NOT ZORBLE_CPPFLAGS MATCHES "_FORTIFY_SOURCE")
        # glibc takes level 3 only from a compiler that has __builtin_dynamic_object_size.
        set(CMAKE_REQUIRED_FLAGS "-O2 -D_FORTIFY_SOURCE=3")
        check_cxx_source_compiles([[
#include <cstdio>
#if !defined(__USE_FORTIFY_LEVEL) || __USE_FORTIFY_LEVEL < 3
#error FORTIFY level 3 not taken
#endif
int main() {}
]] ZORBLE_HAS_FORTIFY_3)
        unset(CMAKE_REQUIRED_FLAGS)
        if(ZORBLE_HAS_FORTIFY_3)
            set(fortify_level 3)
        else()
            set(fortify_level 2)
        endif()
        # -U first: some compilers define a level of their own.
        list(APPEND zorble_hardening -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=${fortify_level})
    endif()
    add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:${zorble_hardening}>")
endif()

# zorble_static_link_options(VARIABLE): how a static program is linked, into VARIABLE:
# static-pie with full RELRO where the C library, the C++ runtime and libtinfo.a link as
# one (the program then relocates itself at start), else plain -static.
function(zorble_static_link_options variable)
    set(CMAKE_REQUIRED_FLAGS -fPIE)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
    set(CMAKE_REQUIRED_LIBRARIES ${TINFO_STATIC_LIBRARY})
    check_cxx_source_compiles([[
#include <iostream>
#include <string>
extern "C" int setupterm(const char*, int, int*);
int main(int argc, char**) {
    std::string name(static_cast<std::size_t>(argc), 'x');
    std::cout << name << setupterm(nullptr, 1, nullptr);
}
]] ZORBLE_HAS_STATIC_PIE)
    if(ZORBLE_HAS_STATIC_PIE)
        set(${variable} -static-pie -Wl,-z,relro,-z,now PARENT_SCOPE)
    else()
        set(${variable} -static -Wl,-z,relro PARENT_SCOPE)
    endif()
endfunction()
