# The Windows stand-ins: there is no Python under Wine, so the interpreter that plays the
# stand-in scripts (python.exe) and the game (tavo_game.exe) are small programs of their own.
# They land in <tests>/standins beside copies of the scripts they play and the Windows launch
# script, which is where the tests look for the stand-ins on Windows.
set(TAVO_STANDINS_OUT ${CMAKE_CURRENT_BINARY_DIR}/standins)
set(TAVO_STANDINS_SRC ${CMAKE_CURRENT_LIST_DIR})

add_executable(tavo_standin_python ${TAVO_STANDINS_SRC}/python.cpp ${TAVO_STANDINS_SRC}/engine.cpp
                                   ${TAVO_STANDINS_SRC}/scripts.cpp)
add_executable(tavo_standin_game ${TAVO_STANDINS_SRC}/game.cpp)
foreach(target tavo_standin_python tavo_standin_game)
  target_link_libraries(${target} PRIVATE nlohmann_json::nlohmann_json)
  target_compile_definitions(${target} PRIVATE _WIN32_WINNT=0x0A00 UNICODE _UNICODE)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TAVO_STANDINS_OUT})
  # Copied into every laid-out launcher: small without their debug information.
  target_link_options(${target} PRIVATE -s)
  tavo_warnings(${target})
endforeach()
set_target_properties(tavo_standin_python PROPERTIES OUTPUT_NAME python)
set_target_properties(tavo_standin_game PROPERTIES OUTPUT_NAME tavo_game)

# curl.exe and tar.exe, which Windows keeps in its system folder and Wine lacks. They go into a
# folder of their own, which the download tests put first on PATH (tests/fetch/standin_tools.hpp).
add_executable(tavo_standin_curl ${TAVO_STANDINS_SRC}/curl.cpp)
add_executable(tavo_standin_tar ${TAVO_STANDINS_SRC}/tar.cpp)
foreach(target tavo_standin_curl tavo_standin_tar)
  target_link_libraries(${target} PRIVATE nlohmann_json::nlohmann_json)
  target_compile_definitions(${target} PRIVATE _WIN32_WINNT=0x0A00 UNICODE _UNICODE)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TAVO_STANDINS_OUT}/tools)
  tavo_warnings(${target})
endforeach()
target_link_libraries(tavo_standin_curl PRIVATE ws2_32)
set_target_properties(tavo_standin_curl PROPERTIES OUTPUT_NAME curl)
set_target_properties(tavo_standin_tar PROPERTIES OUTPUT_NAME tar)

set(staged)
foreach(file tavo_setup.py report.py build_cache.py make_layout.py win32/play-tavo.cmd)
  get_filename_component(name ${file} NAME)
  add_custom_command(OUTPUT ${TAVO_STANDINS_OUT}/${name}
                     COMMAND ${CMAKE_COMMAND} -E copy ${TAVO_STANDINS_SRC}/../${file} ${TAVO_STANDINS_OUT}/${name}
                     DEPENDS ${TAVO_STANDINS_SRC}/../${file})
  list(APPEND staged ${TAVO_STANDINS_OUT}/${name})
endforeach()
add_custom_target(tavo_standin_scripts DEPENDS ${staged})
add_dependencies(tavo_unit_tests tavo_standin_python tavo_standin_game tavo_standin_scripts tavo_standin_curl
                 tavo_standin_tar)
