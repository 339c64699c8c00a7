# Runs every benchmark in BENCHES in turn, each to its end whatever the one
# before found, so one run prints every figure; fails at the end when any of
# them missed its target.
set(missed "")
foreach(bench IN LISTS BENCHES)
  execute_process(COMMAND ${bench} RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    get_filename_component(name ${bench} NAME)
    list(APPEND missed "${name} (${code})")
  endif()
endforeach()
if(missed)
  message(FATAL_ERROR "Targets missed: ${missed}")
endif()
