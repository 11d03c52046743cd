# The benchmark's floor (floor_main.cpp): the main window showing what the
# program shows, with nothing behind it. Built like the program, with its
# resources on Windows, so that the two differ only in what the program adds.
# The Windows one is made only when asked for (scripts/bench.sh) and is
# never packaged.
add_executable(morvik_floor WIN32
  ${CMAKE_CURRENT_LIST_DIR}/floor_main.cpp
  ${PROJECT_SOURCE_DIR}/virtual_card/card.cpp)
target_include_directories(morvik_floor PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(morvik_floor PRIVATE morvik_core)
if(WIN32)
  morvik_windows_resources(morvik_floor)
  set_target_properties(morvik_floor PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
