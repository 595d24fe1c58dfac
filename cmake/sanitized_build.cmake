# Configures and builds the native and service tests with sanitizers in a
# folder of their own (run by `cmake -P` from a CTest fixture):
# -DSOURCE=... -DBINARY=... -DSANITIZE=address,undefined|thread. Warnings are
# the main build's to judge: GCC's flow warnings go wrong under the sanitizers.
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -DCMAKE_BUILD_TYPE=RelWithDebInfo
          -DDORVELLE_WERROR=OFF -DDORVELLE_SANITIZE=${SANITIZE}
  OUTPUT_QUIET RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring the ${SANITIZE} build failed")
endif()
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BINARY} -j${cores}
          --target dorvelle_tests pairing_service_tests dorvelle-pairing-service
  RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "building the ${SANITIZE} build failed")
endif()
