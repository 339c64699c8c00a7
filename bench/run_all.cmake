# Runs every benchmark named in BENCHES (comma-separated, in BENCH_DIR) in
# turn, each to its end whatever the one before found, so one run prints
# every figure; fails at the end when any of them missed its target.
string(REPLACE "," ";" names "${BENCHES}")
set(missed "")
foreach(name IN LISTS names)
  execute_process(COMMAND ${BENCH_DIR}/${name} RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    list(APPEND missed "${name} (${code})")
  endif()
endforeach()
if(missed)
  message(FATAL_ERROR "Targets missed: ${missed}")
endif()
