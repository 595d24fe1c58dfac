# One warning set for every compiled target of ours (the app, the tools, the
# service and every test), and with DORVELLE_WERROR a warning fails the
# build. The libraries come in as imported targets, whose headers are system
# headers, so only our own code is judged.
# Tests may pass ARGN extra options (the tests' own: aggregates that leave
# trailing members to their defaults, on purpose).
function(dorvelle_warnings)
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY" OR type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic $<$<BOOL:${DORVELLE_WERROR}>:-Werror> ${ARGN})
  endforeach()
endfunction()
