# Fails when the plug-in calls the C++ runtime's lock around function-local statics: the export's
# guard is a plain flag, as the plug-in takes no locks.
# Usage: cmake -DOBJDUMP=<objdump> -DFLAG=<-p for a DLL's imports, -T for an ELF library's
#        dynamic symbols> -DLIB=<file> -P check_no_guard_lock.cmake
execute_process(COMMAND ${OBJDUMP} ${FLAG} ${LIB} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${LIB}")
endif()
if(dump MATCHES "__cxa_guard_acquire")
  message(FATAL_ERROR "${LIB} imports __cxa_guard_acquire: a function-local static takes a lock")
endif()
message(STATUS "${LIB}: no guard lock imported")
