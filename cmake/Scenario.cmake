# velto_add_scenario(NAME name SCRIPT file [LABEL label...] [CARD dir] [CARD_OUT] [INTERNAL dir]
#                    [PLAYER target-or-path] [CHECK command...] [TIMEOUT seconds]
#                    [CLOCK_SCALE factor] [NOTES KEY=VALUE...])
#
# A CTest test that runs the player through `veltosim --headless --fresh` on
# a private root (<build>/scenarios/<name>/root) with the script, the audio
# written to <build>/scenarios/<name>/audio.wav and relative screenshots in
# that folder. CARD and INTERNAL are folders whose files the card and the
# internal storage hold; CARD_OUT powers on with the card out of the slot
# (the script's `event card-in` inserts it). CHECK (optional) runs
# afterwards with SCENARIO_OUT (the folder) and SCENARIO_ROOT (the root) in
# its environment; the test passes when both succeed. PLAYER defaults to
# veltoplayer beside veltosim. CLOCK_SCALE runs the player's idle countdowns
# that many times as fast. NOTES are in the note store when the player
# first starts, as if an earlier run had stored them.
set(VELTO_SCENARIO_RUNNER ${CMAKE_CURRENT_LIST_DIR}/ScenarioRun.cmake)

function(velto_add_scenario)
  cmake_parse_arguments(A "CARD_OUT" "NAME;SCRIPT;CARD;INTERNAL;PLAYER;TIMEOUT;CLOCK_SCALE" "LABEL;CHECK;NOTES" ${ARGN})
  if(NOT A_NAME OR NOT A_SCRIPT)
    message(FATAL_ERROR "velto_add_scenario needs NAME and SCRIPT")
  endif()
  if(NOT TARGET veltosim)
    message(STATUS "scenario ${A_NAME}: no veltosim in this build, not added")
    return()
  endif()
  if(NOT A_LABEL)
    set(A_LABEL app)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  get_filename_component(script ${A_SCRIPT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(player "")
  if(A_PLAYER)
    if(TARGET ${A_PLAYER})
      set(player "$<TARGET_FILE:${A_PLAYER}>")
    else()
      get_filename_component(player ${A_PLAYER} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
  endif()
  foreach(v CARD INTERNAL)
    if(A_${v})
      get_filename_component(A_${v} ${A_${v}} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
  endforeach()
  # The check's words go through a generated file, so lists, quotes and
  # generator expressions in them arrive as written.
  set(driver ${CMAKE_BINARY_DIR}/scenarios/${A_NAME}.driver.cmake)
  set(check_words "")
  foreach(w ${A_CHECK})
    string(APPEND check_words " [==[${w}]==]")
  endforeach()
  set(note_words "")
  foreach(w ${A_NOTES})
    string(APPEND note_words " [==[${w}]==]")
  endforeach()
  file(GENERATE OUTPUT ${driver} CONTENT
"set(VELTOSIM [==[$<TARGET_FILE:veltosim>]==])
set(PLAYER [==[${player}]==])
set(SCRIPT [==[${script}]==])
set(OUT [==[${CMAKE_BINARY_DIR}/scenarios/${A_NAME}]==])
set(CARD [==[${A_CARD}]==])
set(INTERNAL [==[${A_INTERNAL}]==])
set(CARD_OUT ${A_CARD_OUT})
set(CLOCK_SCALE [==[${A_CLOCK_SCALE}]==])
set(CHECK${check_words})
set(NOTES${note_words})
")
  add_test(NAME ${A_NAME} COMMAND ${CMAKE_COMMAND} -DDRIVER=${driver} -P ${VELTO_SCENARIO_RUNNER})
  set_tests_properties(${A_NAME} PROPERTIES LABELS "${A_LABEL}" TIMEOUT ${A_TIMEOUT})
endfunction()
