# What this build has and what it has not, and why, said once configuring
# ends; and the tests of a part it has not, still registered, each saying it
# is skipped and why (status 77, which CTest counts as skipped).

# Records a part: built (ON or OFF), and the reason when it is not.
function(vek_part name built reason)
  if(built)
    set_property(GLOBAL APPEND PROPERTY VEK_PARTS "${name}: yes")
  else()
    set_property(GLOBAL APPEND PROPERTY VEK_PARTS "${name}: no, ${reason}")
    set_property(GLOBAL PROPERTY VEK_PARTS_MISSING ON)
  endif()
endfunction()

# A test of a part this build has not.
function(vek_skipped_test name reason)
  add_test(NAME ${name} COMMAND sh -c "echo \"skipped: $0\"; exit 77" "${reason}")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

# A test that runs where what it needs is there when it runs (npm ci may
# come after configuring): each requirement is WHAT=PATH.
#   vek_test_requiring(NAME name REQUIRES what=path... COMMAND command... [WORKING_DIRECTORY dir])
function(vek_test_requiring)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;WORKING_DIRECTORY" "REQUIRES;COMMAND")
  set(where)
  if(arg_WORKING_DIRECTORY)
    set(where WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
  endif()
  add_test(NAME ${arg_NAME}
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/requires.sh ${arg_REQUIRES} -- ${arg_COMMAND}
           ${where})
  set_tests_properties(${arg_NAME} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

function(vek_parts_summary)
  get_property(parts GLOBAL PROPERTY VEK_PARTS)
  get_property(missing GLOBAL PROPERTY VEK_PARTS_MISSING)
  message(STATUS "vek: what this build makes")
  foreach(line IN LISTS parts)
    message(STATUS "  ${line}")
  endforeach()
  if(missing)
    message(STATUS "  (the tests of what is not here are registered and report themselves skipped)")
  endif()
endfunction()
