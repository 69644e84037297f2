# The platform sources that need nothing but the standard library, for the fuzz build.
set(TALVEN_PLATFORM_PURE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/break_decoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/rfc2217_client.cpp
)
