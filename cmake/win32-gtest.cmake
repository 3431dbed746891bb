# GoogleTest for the cross build: Debian ships its sources only, built for the build machine.
# The first configure builds /usr/src/googletest with the same toolchain into
# <build>/win32-gtest (about ten seconds); later configures find it there.
set(KOVARN_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
set(KOVARN_GTEST_PREFIX ${CMAKE_BINARY_DIR}/win32-gtest)
if(NOT EXISTS ${KOVARN_GTEST_PREFIX}/lib/cmake/GTest/GTestConfig.cmake)
  message(STATUS "Building GoogleTest for Windows into ${KOVARN_GTEST_PREFIX}")
  set(work ${CMAKE_BINARY_DIR}/win32-gtest-build)
  execute_process(
    # GoogleTest's own warnings are not the door's: CI's -Werror stays out of this build.
    COMMAND ${CMAKE_COMMAND} -E env --unset=CXXFLAGS --unset=CFLAGS
            ${CMAKE_COMMAND} -S ${KOVARN_GTEST_SOURCE} -B ${work}
            -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=Release
            -DCMAKE_INSTALL_PREFIX=${KOVARN_GTEST_PREFIX} -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON
    OUTPUT_QUIET RESULT_VARIABLE failed)
  if(NOT failed)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${work} --target install -j 8
                    OUTPUT_QUIET RESULT_VARIABLE failed)
  endif()
  if(failed)
    message(FATAL_ERROR "GoogleTest for Windows did not build (from ${KOVARN_GTEST_SOURCE})")
  endif()
endif()
set(GTest_DIR ${KOVARN_GTEST_PREFIX}/lib/cmake/GTest)
