# Installs the driver's component into STAGE (as DESTDIR) and fails unless
# the library carries its soname, the header, filter and PPD are where CUPS
# and compilers look, and nothing installed runs from the build tree.
# Run with -DBUILD=... -DSTAGE=... -DLIBRARY=... -DHEADER=... -DFILTER=...
# -DPPD=... -DREADELF=... (the last five are paths inside STAGE).
file(REMOVE_RECURSE ${STAGE})
set(ENV{DESTDIR} ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --component labeldrv
                OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(file ${LIBRARY} ${HEADER} ${FILTER} ${PPD})
  if(NOT EXISTS ${STAGE}${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
execute_process(COMMAND ${READELF} -d ${STAGE}${LIBRARY}
                OUTPUT_VARIABLE library_dynamic)
if(NOT library_dynamic MATCHES "Library soname: \\[liblabeldrv\\.so\\.1\\]")
  message(FATAL_ERROR "no soname liblabeldrv.so.1:\n${library_dynamic}")
endif()
execute_process(COMMAND ${READELF} -d ${STAGE}${FILTER}
                OUTPUT_VARIABLE filter_dynamic)
foreach(dynamic "${library_dynamic}" "${filter_dynamic}")
  string(FIND "${dynamic}" "${BUILD}" build_path)
  if(NOT build_path EQUAL -1)
    message(FATAL_ERROR "run path into the build tree:\n${dynamic}")
  endif()
endforeach()
