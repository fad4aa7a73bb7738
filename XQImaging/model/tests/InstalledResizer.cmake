# ctest script: installs the build tree into a fresh prefix, checks that the resizer lies where
# the imaging library's launcher looks, and runs the launcher of the installed library from
# <prefix>/bin. Called with -DBUILD_DIR= -DPREFIX= -DPROBE=.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status})")
endif()
foreach(file lib/libXQImaging.so lib/libXQPantra.so libexec/XQImaging/pictrim)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "the install holds no ${file}")
  endif()
endforeach()
file(MAKE_DIRECTORY "${PREFIX}/bin" "${PREFIX}/work")
file(COPY "${PROBE}" DESTINATION "${PREFIX}/bin")
get_filename_component(probe_name "${PROBE}" NAME)
execute_process(COMMAND "${PREFIX}/bin/${probe_name}" "${PREFIX}" "${PREFIX}/work" RESULT_VARIABLE status)
file(REMOVE_RECURSE "${PREFIX}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed launcher failed (${status})")
endif()
