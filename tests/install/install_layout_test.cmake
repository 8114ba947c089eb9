# Installs the build into a fresh prefix and checks what an operator gets there: the daemons where
# msghub starts them, the client and the simulator, the unit naming the installed msghub, the man pages,
# and --version/--help of every installed program.
# Run as: cmake -DBUILD_DIR=... -DPREFIX=... -DVERSION=... -P install_layout_test.cmake
function(fail)
  message(FATAL_ERROR ${ARGN})
endfunction()

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  fail("cmake --install failed: ${rc}")
endif()

foreach(f bin/mlink bin/msghub bin/smsctl bin/smsweb bin/modemsim share/man/man8/mlink.8 share/man/man8/msghub.8
          share/man/man8/smsweb.8
          share/man/man1/smsctl.1 share/man/man1/modemsim.1 lib/systemd/system/msghub.service)
  if(NOT EXISTS ${PREFIX}/${f})
    fail("not installed: ${f}")
  endif()
endforeach()

file(READ ${PREFIX}/lib/systemd/system/msghub.service unit)
foreach(line "ExecStart=${PREFIX}/bin/msghub\n" "Type=simple\n" "Restart=on-failure\n")
  string(FIND "${unit}" "${line}" at)
  if(at LESS 0)
    fail("msghub.service lacks ${line}")
  endif()
endforeach()

foreach(program mlink msghub smsctl smsweb modemsim)
  execute_process(COMMAND ${PREFIX}/bin/${program} --version RESULT_VARIABLE rc OUTPUT_VARIABLE out TIMEOUT 20)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "${program} ${VERSION}\n")
    fail("${program} --version: status ${rc}, output [${out}]")
  endif()
  execute_process(COMMAND ${PREFIX}/bin/${program} --help RESULT_VARIABLE rc OUTPUT_VARIABLE out TIMEOUT 20)
  string(FIND "${out}" "usage: ${program}" at)
  if(NOT rc EQUAL 0 OR NOT at EQUAL 0)
    fail("${program} --help: status ${rc}, output [${out}]")
  endif()
endforeach()

# mlink takes its last argument as the device, so --help behind a device is that device, not an option.
# A root of its own without segments makes it stop at once.
file(MAKE_DIRECTORY ${PREFIX}/root)
execute_process(COMMAND ${CMAKE_COMMAND} -E env SMSGW_ROOT=${PREFIX}/root SMSGW_IPC_KEY_OFFSET=7340000
                        ${PREFIX}/bin/mlink /dev/ttyS0 --help
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 20)
string(FIND "${err}" "Starting MLINK on --help" at)
if(rc EQUAL 0 OR NOT out STREQUAL "" OR at LESS 0)
  fail("mlink /dev/ttyS0 --help: status ${rc}, output [${out}], errors [${err}]")
endif()
file(REMOVE_RECURSE ${PREFIX})
