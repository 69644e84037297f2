# What `cmake --install` installs, and the Debian package `./talven.sh package` makes of it (CPack, DEB).
# Included once from the top CMakeLists.txt after every add_subdirectory, so that every program target exists here.
# Destinations are relative: `cmake --install` puts them under CMAKE_INSTALL_PREFIX (/usr/local unless given), the
# package under /usr.
include(GNUInstallDirs)

set(TALVEN_PACKAGE_NAME simulator-talven)
set(TALVEN_PACKAGE_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/${TALVEN_PACKAGE_NAME})
set(talven_packaging_dir ${CMAKE_CURRENT_LIST_DIR})
set(talven_packaging_out ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${talven_packaging_out})

# The programs: only those this tree builds, so that a program added later joins the package by its target alone.
set(talven_programs)
foreach(program simulator_talven simulator_talven_headless talven_master)
    if(TARGET ${program})
        list(APPEND talven_programs ${program})
    endif()
endforeach()
install(TARGETS ${talven_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The help file with its version filled in (made by app/CMakeLists.txt); the window program falls back to this copy,
# found from its own bin directory, when its working directory has none.
install(FILES ${PROJECT_BINARY_DIR}/app/Simulator_Talven.html
        DESTINATION ${CMAKE_INSTALL_DATADIR}/${TALVEN_PACKAGE_NAME})

# The desktop entry starts the program by name from the PATH; the help file is found beside the installed program.
configure_file(${PROJECT_SOURCE_DIR}/app/simulator-talven.desktop.in ${talven_packaging_out}/simulator-talven.desktop
               @ONLY)
install(FILES ${talven_packaging_out}/simulator-talven.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/app/simulator-talven.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The program without a window as a system service: the template unit (one instance per bench, named after its
# profile) and a commented example of the configuration file. Both at the system's own places, whatever the prefix:
# systemd reads units from /lib/systemd/system and the instances read /etc/simulator-talven.
if(TARGET simulator_talven_headless)
    install(FILES ${talven_packaging_dir}/service/simulator-talven@.service DESTINATION /lib/systemd/system)
    install(FILES ${talven_packaging_dir}/service/example.conf DESTINATION /etc/simulator-talven)
endif()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${TALVEN_PACKAGE_DOCDIR}/examples
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The Python package (the client and its pytest plugin) where Debian's python3 finds it, beside a dist-info whose
# entry point (group pytest11) lets pytest load the plugin by itself; its example suite goes with the examples. The
# package compiles it at installation (postinst) and removes what was compiled before its files go (prerm).
set(TALVEN_PYTHON_DIR lib/python3/dist-packages CACHE STRING
    "Where the Python package talven is installed, below the prefix (Debian's python3 reads /usr/lib/python3/dist-packages)")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/talven DESTINATION ${TALVEN_PYTHON_DIR}
        FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
configure_file(${talven_packaging_dir}/python/METADATA.in ${talven_packaging_out}/python/METADATA @ONLY)
install(FILES ${talven_packaging_out}/python/METADATA ${talven_packaging_dir}/python/entry_points.txt
        DESTINATION ${TALVEN_PYTHON_DIR}/talven-${PROJECT_VERSION}.dist-info)
install(FILES ${PROJECT_SOURCE_DIR}/python/examples/test_bench_example.py
        DESTINATION ${TALVEN_PACKAGE_DOCDIR}/examples/python)
install(FILES ${talven_packaging_dir}/copyright DESTINATION ${TALVEN_PACKAGE_DOCDIR})

# Manual pages and the changelog go in compressed with `gzip -9n` (no name, no time stamp: the same bytes each
# build), as Debian wants them.
find_program(TALVEN_GZIP gzip REQUIRED)
function(talven_gzip source output)
    add_custom_command(OUTPUT ${output}
                       COMMAND ${TALVEN_GZIP} -9n -c ${source} > ${output}
                       DEPENDS ${source}
                       COMMENT "Compressing ${source}")
endfunction()

set(talven_compressed)
foreach(program ${talven_programs})
    set(page ${talven_packaging_dir}/man/${program}.1)
    if(NOT EXISTS ${page})
        message(FATAL_ERROR "${program} has no manual page: ${page}")
    endif()
    # The page's header line carries the project's version.
    configure_file(${page} ${talven_packaging_out}/${program}.1 @ONLY)
    talven_gzip(${talven_packaging_out}/${program}.1 ${talven_packaging_out}/${program}.1.gz)
    list(APPEND talven_compressed ${talven_packaging_out}/${program}.1.gz)
    install(FILES ${talven_packaging_out}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The package version has no Debian revision (the package is made here, not by Debian), so it counts as native and
# its changelog is changelog.gz. The newest entry must be the project's version: one version, checked here.
file(STRINGS ${talven_packaging_dir}/changelog talven_changelog_head LIMIT_COUNT 1)
if(NOT talven_changelog_head MATCHES "^${TALVEN_PACKAGE_NAME} \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "The newest entry of packaging/changelog is \"${talven_changelog_head}\"; "
                        "the project's version is ${PROJECT_VERSION}. Add an entry for it.")
endif()
talven_gzip(${talven_packaging_dir}/changelog ${talven_packaging_out}/changelog.gz)
list(APPEND talven_compressed ${talven_packaging_out}/changelog.gz)
install(FILES ${talven_packaging_out}/changelog.gz DESTINATION ${TALVEN_PACKAGE_DOCDIR})
add_custom_target(talven_package_files ALL DEPENDS ${talven_compressed})

# --- The Debian package ----------------------------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TALVEN_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Talven bench team")
set(CPACK_PACKAGE_CONTACT "Talven bench team <bench@talven.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bench simulator of an electricity meter's two measuring modules")
# Debian wants the extended description in lines of at most 80 columns, and CPack does not wrap it: each argument is
# one paragraph (no semicolons, which CMake takes for list separators), wrapped at 78 columns.
function(talven_wrap_paragraphs output)
    set(text "")
    foreach(paragraph IN LISTS ARGN)
        string(REGEX REPLACE " +" ";" words "${paragraph}")
        set(line "")
        foreach(word IN LISTS words)
            string(LENGTH "${line} ${word}" width)
            if(line STREQUAL "")
                set(line "${word}")
            elseif(width GREATER 78)
                string(APPEND text "${line}\n")
                set(line "${word}")
            else()
                string(APPEND line " ${word}")
            endif()
        endforeach()
        string(APPEND text "${line}\n\n")
    endforeach()
    string(STRIP "${text}" text)
    set(${output} "${text}" PARENT_SCOPE)
endfunction()

string(CONCAT talven_purpose
    "Simulator Talven stands in on a test bench for the two measuring modules of a three-phase, three-wire "
    "electricity meter (two-wattmeter connection). A data-collecting master is wired to two serial ports, and on "
    "each port the simulator answers as one real module would, at 57600 baud, 8N1, with short and full replies, "
    "network events (sag, interruption, swell) and the energy pulses of the network it computes.")
string(CONCAT talven_contents
    "The package holds the window program (simulator_talven) and the same simulator without a window for a rack PC "
    "(simulator_talven_headless), both with a control interface over HTTP and JSON and scenario files")
if(TARGET talven_master)
    string(APPEND talven_contents ", a master that polls the modules and decodes their frames (talven_master)")
endif()
string(APPEND talven_contents ", the manual pages and example scenarios, and the Python module talven with a pytest "
    "plugin that starts a bench for each test.")
talven_wrap_paragraphs(CPACK_PACKAGE_DESCRIPTION "${talven_purpose}" "${talven_contents}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # simulator-talven_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies come from the programs themselves (dpkg-shlibdeps reads the libraries they link).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The maintainer scripts make the service's system user (adduser) and remove it on purge; the example configuration
# is a conffile, kept through upgrades when the administrator changed it. The Python package needs python3, its
# plugin pytest.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, python3")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS python3-pytest)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${talven_packaging_dir}/debian/conffiles
    ${talven_packaging_dir}/debian/postinst
    ${talven_packaging_dir}/debian/prerm
    ${talven_packaging_dir}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Not a library, so not found that way: the window's layout is measured in Arial, and Liberation Sans is the face
# metric-compatible with it that Debian has.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-liberation)
# Debian ships stripped programs; the build keeps its debugging information.
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
# lintian (packaging/check_package.sh fails on its errors) reports no error and no warning on this package. What it
# still notes at the level "information", on purpose:
# - package-contains-documentation-outside-usr-share-doc: the help file lies in /usr/share/simulator-talven because
#   the window program opens it from there at run time, and /usr/share/doc may be left out of an installation.
# - hardening-no-fortify-functions, hardening-no-bindnow: the programs are built with the project's own flags
#   (RelWithDebInfo), not with dpkg-buildflags' hardening set.
# - binary-has-unneeded-section .comment: CMake's strip keeps the compiler's version note.
include(CPack)
