# The module's sources, for its library and for the fuzz build, which compiles them once more.
set(TALVEN_MODULE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/codec.cpp
    ${CMAKE_CURRENT_LIST_DIR}/energy_totals.cpp
    ${CMAKE_CURRENT_LIST_DIR}/energy_ledger.cpp
    ${CMAKE_CURRENT_LIST_DIR}/event_record.cpp
    ${CMAKE_CURRENT_LIST_DIR}/exchange_rows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/exchange_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fault_injector.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fault_rule_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fault_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_decoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_layout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/measurement.cpp
    ${CMAKE_CURRENT_LIST_DIR}/module_engine.cpp
)
