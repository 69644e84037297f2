# The model's sources, for its library and for the fuzz build, which compiles them once more.
set(TALVEN_MODEL_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/math_error.cpp
    ${CMAKE_CURRENT_LIST_DIR}/phasor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/number_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/method_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/load_method.cpp
    ${CMAKE_CURRENT_LIST_DIR}/current_method.cpp
    ${CMAKE_CURRENT_LIST_DIR}/result_rows.cpp
)
